#pragma once
// The window the framework presents on and the top-most screen, from the headless tree.

#include <memory>

#include "platform/ui/lookup.h"

namespace tvx {

struct TVXScreenLookup {
    static std::shared_ptr<platform::UIWindow> keyWindow() { return platform::findKeyWindow(); }
    static std::shared_ptr<platform::UIViewController> topViewController() { return platform::findTopViewController(); }
    // Feeds the core's screen helpers from the application's scenes, the main screen and the
    // device, and lends them a navigation bar to measure.
    static void installScreenSource();
};

}  // namespace tvx
