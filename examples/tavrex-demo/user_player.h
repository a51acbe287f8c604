#pragma once
// The user of the demo: looks at the framework's built-in screens and acts on them as a person
// would (continue on a guide, hold a document under the camera and take each side, check the
// preview, show a QR code, scan the machine-readable zone, close a message). The back camera
// films what the user holds up for the step on screen: a synthetic document (a card's front, then
// its back with the machine-readable zone; a passport's data page with its zone), a QR code, the
// zone for the chip step; the front camera films the user's face.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document_types.h"
#include "face_camera.h"
#include "platform/camera/frame_source.h"
#include "platform/foundation/bytes.h"
#include "platform/image/pixel_buffer.h"
#include "platform/ui/view_controller.h"

namespace demo {

class UserPlayer {
public:
    // `document`: what the user holds up; `zone`: its machine-readable zone (on a card's back, at
    // the foot of a passport's data page); `face`: the user's face before the front camera (none:
    // the front camera films nothing).
    UserPlayer(tvx::TVXOCRType document, std::vector<std::string> zone, std::shared_ptr<FaceCamera> face);

    // Takes one action on the screen the flow shows over `host`, when it is ready for one. `record`
    // writes a picture of the window under a name suffix (a second look at the same screen).
    bool play(const std::shared_ptr<tvx::platform::UIViewController>& host,
              const std::function<void(const std::string& suffix)>& record);

    // False while the shown step's screen is still being put together: a camera screen whose
    // camera has not been embedded or shows no frame yet.
    bool shownScreenReady() const;

    // Closes the message the framework shows over `host` (its own popup, or a plain alert) once it
    // is on screen, as the user would: the dialog's button, or a tap beside the card when it has
    // none. Gives the message's text when it closed one.
    std::optional<std::string> closeShownMessage(const std::shared_ptr<tvx::platform::UIViewController>& host);

    // The payload of the QR code the user shows.
    const tvx::Bytes& qrPayload() const;

    // What the user last did, for telling why a run did not finish.
    const std::string& lastAction() const { return lastAction_; }

private:
    // Writes what the user does, and remembers it.
    void say(const std::string& action);
    // The document's sides as the camera sees them, for the model group the session uses (its
    // detector tells the document and side by the marker printed in the corner).
    void prepareDocument();
    // Points the back camera at `source`; true when it filmed something else before.
    bool film(const std::shared_ptr<tvx::platform::FrameSource>& source);
    // Holds the face where the liveness screen's oval asks for it, turned as it asks.
    void faceTheCamera(const std::shared_ptr<tvx::platform::UIViewController>& screen);

    tvx::TVXOCRType document_;
    std::shared_ptr<tvx::platform::FrameSource> documentFront_, documentBack_, qrCode_, mrzCard_;
    std::shared_ptr<tvx::platform::FrameSource> filming_;
    // The camera's latest frame when the user changed what it films.
    std::shared_ptr<const tvx::platform::PixelBuffer> staleFrame_;
    std::weak_ptr<tvx::platform::UIViewController> lookingAt_, lastPlayed_, lastClosed_, scrolledDown_;
    bool lookedAtBack_ = false;
    // The zone on the card's back, and whether the user has lined it up inside the MRZ scanner's
    // frame since tapping the MRZ card.
    std::vector<std::string> zone_;
    bool zoneLinedUp_ = true;
    // The host the flow is shown over (the last one played on).
    std::weak_ptr<tvx::platform::UIViewController> host_;
    std::shared_ptr<FaceCamera> face_;
    std::string lastAction_;
};

}  // namespace demo
