/*
 * Implements the coordinator's two block lists and the presentation controller's swipe-to-dismiss
 * and size forwarding. Blocks queued with animateAlongsideTransition stay until runAlongside or
 * runCompletions drains them. The controller reaches both screens only through weak references.
 * dismissInteractively checks the presented screen's state and style, consults the delegate, then
 * asks the screen to dismiss itself. It reports the end to the delegate through a weak handle to
 * the controller.
 */
#include "platform/ui/transitions.h"

#include "platform/ui/view_controller.h"

namespace tvx::platform {

bool UIViewControllerTransitionCoordinator::animateAlongsideTransition(Block animation, Block completion) {
    // Null blocks are dropped; the call always reports true.
    if (animation) alongside_.push_back(std::move(animation));
    if (completion) completions_.push_back(std::move(completion));
    return true;
}

void UIViewControllerTransitionCoordinator::runAlongside() {
    // The list is moved out before running. A block that registers another block during the run
    // adds it to the emptied list, so it runs on the next call rather than this one.
    auto blocks = std::move(alongside_);
    alongside_.clear();
    for (auto& b : blocks) b(*this);
}

void UIViewControllerTransitionCoordinator::runCompletions() {
    auto blocks = std::move(completions_);
    completions_.clear();
    for (auto& b : blocks) b(*this);
}

UIPresentationController::UIPresentationController(const std::shared_ptr<UIViewController>& presented,
                                                   const std::shared_ptr<UIViewController>& presenting)
    : presented_(presented), presenting_(presenting) {}

bool UIPresentationController::dismissInteractively() {
    auto presented = presented_.lock();
    if (!presented || !presented->presentingViewController() || presented->isBeingPresented() ||
        presented->isBeingDismissed())
        return false;
    using S = UIModalPresentationStyle;
    const auto style = presented->modalPresentationStyle;
    // Any other presentation style cannot be swiped away, and the delegate is not consulted.
    const bool sheet = style == S::pageSheet || style == S::formSheet || style == S::automatic || style == S::custom;
    if (!sheet) return false;
    // Requires the controller to be owned by a shared_ptr.
    auto self = shared_from_this();
    auto d = delegate.lock();
    // A screen that is modal in presentation refuses without asking the delegate, but the delegate
    // still hears of the attempt.
    if (presented->isModalInPresentation || (d && !d->presentationControllerShouldDismiss(*this))) {
        if (d) d->presentationControllerDidAttemptToDismiss(*this);
        return false;
    }
    if (d) d->presentationControllerWillDismiss(*this);
    // The completion holds the controller weakly, so a pending dismissal does not keep it alive;
    // if it is gone by then, did-dismiss is not reported.
    std::weak_ptr<UIPresentationController> weak = self;
    presented->dismiss(true, [weak] {
        auto pc = weak.lock();
        if (!pc) return;
        if (auto d = pc->delegate.lock()) d->presentationControllerDidDismiss(*pc);
    });
    return true;
}

std::shared_ptr<UIView> UIPresentationController::presentedView() const {
    auto presented = presented_.lock();
    return presented ? presented->view() : nullptr;
}

CGRect UIPresentationController::frameOfPresentedViewInContainerView() const {
    return container_ ? container_->bounds() : CGRect::zero();
}

void UIPresentationController::viewWillTransition(CGSize size, const TransitionCoordinatorPtr& coordinator) {
    // If the presented screen no longer exists, the size change is dropped.
    if (auto presented = presented_.lock()) presented->viewWillTransition(size, coordinator);
}

}  // namespace tvx::platform
