/*
 * Finds the window and screen the framework works on: findKeyWindow picks a window from the
 * application's scenes, and findTopViewController starts from that window's root screen and hands
 * it to topMostViewController. The walk is a loop, not recursion, so every screen it reaches is
 * checked in the same order: presented screen first, then navigation container, then tab-bar
 * container.
 */
#include "platform/ui/lookup.h"

namespace tvx::platform {

std::shared_ptr<UIWindow> findKeyWindow() {
    auto& app = UIApplication::shared();
    for (auto& scene : app.connectedScenes()) {
        if (scene->activationState != UISceneActivationState::foregroundActive) continue;
        for (auto& w : scene->windows())
            if (w->isKeyWindow()) return w;
        // Reached only when this scene has no key window; returning here means a later
        // foreground-active scene is never looked at once an earlier one has any window with a
        // root screen.
        for (auto& w : scene->windows())
            if (w->rootViewController()) return w;
    }
    if (app.delegateWindow) return app.delegateWindow;
    // Scenes in any activation state count here, so a background scene's window can still be
    // returned.
    for (auto& scene : app.connectedScenes())
        for (auto& w : scene->windows())
            if (w->rootViewController()) return w;
    return nullptr;
}

std::shared_ptr<UIViewController> topMostViewController(const std::shared_ptr<UIViewController>& root) {
    auto s = root;
    while (s) {
        auto p = s->presentedViewController();
        // An alert presented by `s` is not followed, so the walk stays on the screen under it
        // unless a container case below moves on.
        if (p && !std::dynamic_pointer_cast<UIAlertController>(p)) {
            s = p;
            continue;
        }
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(s)) {
            // The visible screen is what the navigation controller presents, else its top screen
            // (an alert it presents is therefore returned, as the platform's lookup does).
            if (auto v = nav->visibleViewController(); v && v != s) {
                s = v;
                continue;
            }
        }
        if (auto tab = std::dynamic_pointer_cast<UITabBarController>(s)) {
            if (auto sel = tab->selectedViewController()) {
                s = sel;
                continue;
            }
        }
        // No presented screen, container step or selection moved the walk, so `s` is the top.
        return s;
    }
    return nullptr;
}

std::shared_ptr<UIViewController> findTopViewController() {
    auto w = findKeyWindow();
    // A window without a root screen gives none rather than walking from null.
    if (!w || !w->rootViewController()) return nullptr;
    return topMostViewController(w->rootViewController());
}

}  // namespace tvx::platform
