/*
 * Holds the parent screen and container only weakly, so it keeps neither alive. Each method checks
 * that they still exist before acting.
 */
#pragma once
// Embeds step screens as children of a parent screen, pinned inside one container view.

#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/view_controller.h"

namespace tvx {

class TVXChildCoordinator {
public:
    TVXChildCoordinator(const std::shared_ptr<platform::UIViewController>& parent,
                        const std::shared_ptr<platform::UIView>& containerView)
        : parent(parent), containerView(containerView) {}

    std::weak_ptr<platform::UIViewController> parent;
    std::weak_ptr<platform::UIView> containerView;
    // Seconds used by an animated add when no duration is passed.
    double defaultAnimationDuration = 0.25;

    void add(const std::shared_ptr<platform::UIViewController>& child, bool animated,
             std::optional<double> duration = std::nullopt, std::function<void()> completion = nullptr);
    void remove(const std::shared_ptr<platform::UIViewController>& child);
    void removeAll();

private:
    void takeOut(const std::shared_ptr<platform::UIViewController>& child);
};

}  // namespace tvx
