#pragma once
// Writes pictures of the host's window: one each time a new screen has settled on it, and one at
// each moment that matters on a screen (the QR code in view, the progress ring half-way, the flash
// colour, the head turned). Each picture is `NN-<ScreenClass>[-<moment>].png`, and a name has the
// same number on every run: its place in the recorder's list of the flow's pictures, so a picture
// one run takes and another does not (a message, a moment missed) moves no other number.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/image/pixel_buffer.h"
#include "platform/ui/application.h"

namespace demo {

class ScreenRecorder {
public:
    ScreenRecorder(std::shared_ptr<tvx::platform::UIWindow> window, std::string folder);
    // Called on every turn of the main queue. Records the window when the screen on top is new
    // and has settled (appeared, no transition under way), or has reached a moment that matters.
    // Returns the file written, if any.
    // A running camera counts as settled once its preview shows a frame; a screen faded to
    // nothing is not recorded.
    std::string recordIfChanged();
    // What else a screen must be before its picture is taken (the host knows its screens).
    void setReadiness(std::function<bool()> ready) { ready_ = std::move(ready); }
    // A second look at the screen on top, as `NN-<ScreenClass>-<suffix>.png`: at once, or while a
    // camera films, once it shows a newer frame than now (what the user has just held up to it).
    // Returns the file written now, if any.
    std::string record(const std::string& suffix);
    int count() const { return count_; }

    // The pictures of a run in the order the flow shows them; a name not listed is numbered from
    // 60 on, in the order such names come.
    static const std::vector<std::string>& pictureList();
    // The number of a picture's name.
    int numberOf(const std::string& name);

private:
    struct Pending {
        std::string name;
        std::weak_ptr<tvx::platform::UIViewController> screen;
        std::shared_ptr<const tvx::platform::PixelBuffer> frame;
    };
    std::string write(const std::string& name);
    std::string recordMoment(const std::shared_ptr<tvx::platform::UIViewController>& top);

    std::shared_ptr<tvx::platform::UIWindow> window_;
    std::string folder_;
    std::weak_ptr<tvx::platform::UIViewController> last_;
    std::string lastName_;
    int count_ = 0;
    std::function<bool()> ready_;
    std::map<std::string, int> unlisted_;
    std::set<std::string> written_, momentsTaken_;
    std::optional<Pending> pending_;
};

}  // namespace demo
