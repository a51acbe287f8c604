#pragma once
// Finding the window the framework presents on and the top-most screen of a window.

#include <memory>

#include "platform/ui/application.h"

namespace tvx::platform {

// The key window: among foreground-active scenes (in order), the first key window of a scene, else
// the scene's first window with a root screen; then the application delegate's window; then, over
// all scenes whatever their state, the first window with a root screen; else none.
std::shared_ptr<UIWindow> findKeyWindow();

// The top-most screen above `root`: follows presented screens (but not alerts), the visible screen
// of navigation controllers and the selected screen of tab-bar controllers.
std::shared_ptr<UIViewController> topMostViewController(const std::shared_ptr<UIViewController>& root);

// The top-most screen of the key window, or none without a key window or root screen.
std::shared_ptr<UIViewController> findTopViewController();

}  // namespace tvx::platform
