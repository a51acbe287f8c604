#include "platform/ui/transitions.h"

#include "platform/ui/view_controller.h"

namespace tvx::platform {

bool UIViewControllerTransitionCoordinator::animateAlongsideTransition(Block animation, Block completion) {
    if (animation) alongside_.push_back(std::move(animation));
    if (completion) completions_.push_back(std::move(completion));
    return true;
}

void UIViewControllerTransitionCoordinator::runAlongside() {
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

std::shared_ptr<UIView> UIPresentationController::presentedView() const {
    auto presented = presented_.lock();
    return presented ? presented->view() : nullptr;
}

CGRect UIPresentationController::frameOfPresentedViewInContainerView() const {
    return container_ ? container_->bounds() : CGRect::zero();
}

void UIPresentationController::viewWillTransition(CGSize size, const TransitionCoordinatorPtr& coordinator) {
    if (auto presented = presented_.lock()) presented->viewWillTransition(size, coordinator);
}

}  // namespace tvx::platform
