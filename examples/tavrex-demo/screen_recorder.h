#pragma once
// Writes a picture of the host's window each time a new screen has settled on it:
// `NN-<ScreenClass>.png` in a folder, numbered from 01 in the order the screens were shown.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/application.h"

namespace demo {

class ScreenRecorder {
public:
    ScreenRecorder(std::shared_ptr<tvx::platform::UIWindow> window, std::string folder);
    // Records the window when the screen on top is new and has settled (appeared, no transition
    // under way). Returns the file written, if any.
    // A running camera counts as settled once its preview shows a frame; a screen faded to
    // nothing is not recorded.
    std::string recordIfChanged();
    // What else a screen must be before its picture is taken (the host knows its screens).
    void setReadiness(std::function<bool()> ready) { ready_ = std::move(ready); }
    // Records the window now, as `NN-<ScreenClass>-<suffix>.png` (a second look at one screen).
    std::string record(const std::string& suffix);
    int count() const { return count_; }

private:
    std::string write(const std::string& name);

    std::shared_ptr<tvx::platform::UIWindow> window_;
    std::string folder_;
    std::weak_ptr<tvx::platform::UIViewController> last_;
    int count_ = 0;
    std::function<bool()> ready_;
};

}  // namespace demo
