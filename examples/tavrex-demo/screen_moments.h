#pragma once
// What the screen recorder reads off the framework's screens: the name a screen's picture takes
// (its class, and which of its uses it is), and the moments on a screen worth a picture of their
// own (the progress ring half-way, the flash colour, the head turned).

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/view_controller.h"

namespace demo {

// The screen's class name without its namespace.
std::string className(const tvx::platform::UIViewController& vc);

// The picture's name for a screen that has just settled on the window: `<Class>` or
// `<Class>-<use>` ("TVXInstructionVC-document", "TVXOCRCameraViewController-back", a timed
// overlay such as the side switch's "TVXAnimationOverlayViewController"); none for a screen not
// worth a picture (a loading overlay, which stays for as long as the network takes and so comes
// and goes between runs).
std::optional<std::string> screenName(tvx::platform::UIViewController& screen);

// The moment a liveness screen is at now, if it is one that matters ("ring" with the progress
// ring between half and three quarters round, "flash" while the screen shows its flash colour,
// "left"/"right" while it asks for the head turned that way).
struct Moment {
    std::string name;
    // The picture is taken once the front camera shows a newer frame (the user's answer to what
    // the screen asks).
    bool afterNextFrame = false;
};
std::optional<Moment> livenessMoment(tvx::platform::UIViewController& screen);

}  // namespace demo
