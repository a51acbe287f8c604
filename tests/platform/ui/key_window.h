#pragma once
// A key, visible window on a newly connected scene, showing `root`.

#include <memory>

#include "platform/ui/application.h"

inline std::shared_ptr<tvx::platform::UIWindow> makeKeyWindow(std::shared_ptr<tvx::platform::UIViewController> root) {
    auto scene = tvx::platform::UIApplication::shared().connectScene();
    auto w = tvx::platform::UIWindow::make(scene);
    w->setRootViewController(root);
    w->makeKeyAndVisible();
    return w;
}
