/*
 * Embeds child screens into a parent and removes them. add attaches the child, pins its view to
 * all four edges of the container and can fade it in. remove and removeAll detach only children
 * whose parent is this coordinator's parent, and both go through takeOut, which keeps the
 * containment calls in their required order.
 */
#include "ui/child_coordinator.h"

namespace tvx {

using namespace platform;

void TVXChildCoordinator::add(const std::shared_ptr<UIViewController>& child, bool animated,
                              std::optional<double> duration, std::function<void()> completion) {
    auto p = parent.lock();
    auto container = containerView.lock();
    // The completion runs even when nothing can be added, so a caller waiting on it is not left
    // hanging.
    if (!p || !container || !child) {
        if (completion) completion();
        return;
    }
    // A child already under this parent is not added a second time; the completion still runs.
    if (child->parent() == p) {
        if (completion) completion();
        return;
    }
    // Containment order: addChild first, then the view is inserted and pinned, and didMove only
    // once the move is complete.
    p->addChild(child);
    auto& v = child->view();
    container->addSubview(v);
    v->translatesAutoresizingMaskIntoConstraints = false;
    NSLayoutConstraint::activate({v->topAnchor().constraint(container->topAnchor()),
                                  v->leadingAnchor().constraint(container->leadingAnchor()),
                                  v->trailingAnchor().constraint(container->trailingAnchor()),
                                  v->bottomAnchor().constraint(container->bottomAnchor())});
    child->didMove(p);
    if (animated) {
        // Starts transparent and fades to opaque over the given duration, or
        // defaultAnimationDuration when none is passed.
        v->setAlpha(0);
        UIView::animate(duration.value_or(defaultAnimationDuration), 0, UIViewAnimationOptions::none,
                        [v] { v->setAlpha(1); }, [completion](bool) {
                            if (completion) completion();
                        });
    } else if (completion) {
        completion();
    }
}

void TVXChildCoordinator::takeOut(const std::shared_ptr<UIViewController>& child) {
    // Cancels running animations, such as an unfinished fade from add, but only when the view is
    // loaded.
    if (child->isViewLoaded()) child->view()->layer()->removeAllAnimations();
    // willMove(nullptr) must come before the view and the child are removed, mirroring didMove in
    // add.
    child->willMove(nullptr);
    if (child->isViewLoaded()) child->view()->removeFromSuperview();
    child->removeFromParent();
}

void TVXChildCoordinator::remove(const std::shared_ptr<UIViewController>& child) {
    if (!child) return;
    auto p = parent.lock();
    if (child->parent() != p) return;  // also: no parent screen matches only a gone coordinator parent
    takeOut(child);
}

void TVXChildCoordinator::removeAll() {
    auto p = parent.lock();
    if (!p) return;
    // A copy, so takeOut can detach children while the loop walks the list.
    auto children = p->children();
    for (auto& c : children)
        if (c->parent() == p) takeOut(c);
}

}  // namespace tvx
