/*
 * Runs the modal route of the bottom sheet. The transitioning delegate makes a presentation
 * controller for each presentation and keeps a weak reference to it. It marks that controller
 * presenting or dismissing when asked for an animator, and the same controller acts as animator,
 * interactive transition and the sheet's dismissal delegate. Presenting builds a BottomSheetView
 * around the presented view and springs it to the start detent. Dismissing springs the sheet below
 * its superview and completes the transition from the tear-down callback. transitionState is
 * shared across all of these, and its absence means the sheet is at rest.
 */
#include "ui/bottom_sheet_presentation.h"

#include <algorithm>

namespace tvx {

using namespace platform;

// ---- presentation controller -----------------------------------------------------------------

BottomSheetPresentationController::BottomSheetPresentationController(
    const std::shared_ptr<UIViewController>& presented, const std::shared_ptr<UIViewController>& presenting,
    std::vector<CGFloat> contentHeights, std::size_t startTargetIndex,
    std::weak_ptr<BottomSheetPresentationControllerDelegate> presentationDelegate,
    std::weak_ptr<BottomSheetViewAnimationDelegate> animationDelegate, BottomSheetView::HandleBackground handleBackground,
    std::optional<CGFloat> draggableHeight, bool useSafeAreaInsets, bool stretchOnResize)
    : UIPresentationController(presented, presenting),
      contentHeights(std::move(contentHeights)),
      startTargetIndex(startTargetIndex),
      handleBackground(std::move(handleBackground)),
      useSafeAreaInsets(useSafeAreaInsets),
      draggableHeight(draggableHeight),
      stretchOnResize(stretchOnResize),
      presentationDelegate(std::move(presentationDelegate)),
      animationDelegate(std::move(animationDelegate)) {
    // An empty list becomes one automatic detent. This keeps every later size() - 1 clamp from
    // wrapping around.
    if (this->contentHeights.empty()) this->contentHeights = {bottomSheetAutomatic};
}

std::shared_ptr<BottomSheetPresentationController> BottomSheetPresentationController::self() {
    return std::static_pointer_cast<BottomSheetPresentationController>(shared_from_this());
}

void BottomSheetPresentationController::makeBottomSheetView() {
    auto content = presentedView();
    if (!content) return;
    std::shared_ptr<BottomSheetViewDismissalDelegate> dismissal = self();
    bottomSheetView = BottomSheetView::make(content, contentHeights, handleBackground, draggableHeight,
                                            useSafeAreaInsets, stretchOnResize, dismissal, animationDelegate);
    // This route dims the screen behind the sheet; a tap there dismisses.
    bottomSheetView->dimView()->setHidden(false);
}

void BottomSheetPresentationController::presentationTransitionWillBegin() {
    // The sheet is built here only when the delegate has already marked the transition presenting.
    // Otherwise presentationTransitionDidEnd builds and places it.
    if (transitionState == TransitionState::presenting) makeBottomSheetView();
}

void BottomSheetPresentationController::presentationTransitionDidEnd(bool completed) {
    // No animator ran (the presentation was not animated): the sheet is placed now.
    if (transitionState || !completed) return;
    auto container = containerView();
    if (!container) return;
    makeBottomSheetView();
    // The start index is clamped to the last detent. For example, a start index of 3 with two
    // heights presents at index 1. No animation is used.
    if (bottomSheetView) bottomSheetView->present(container, std::min(startTargetIndex, contentHeights.size() - 1), false);
}

void BottomSheetPresentationController::dismissalTransitionWillBegin() {
    // dismissAction is set only by bottomSheetViewWillDismiss, so it is empty for a dismissal
    // started in code.
    if (auto d = presentationDelegate.lock()) d->bottomSheetPresentationControllerWillDismiss(*this, dismissAction);
}

void BottomSheetPresentationController::dismissalTransitionDidEnd(bool) {
    if (auto d = presentationDelegate.lock()) d->bottomSheetPresentationControllerDidDismiss(*this, dismissAction);
}

CGRect BottomSheetPresentationController::frameOfPresentedViewInContainerView() const {
    auto content = presentedView();
    auto container = containerView();
    if (!content || !container || contentHeights.empty()) return CGRect::zero();
    // The frame spans the container's width, with the height that sheetHeight derives from the
    // clamped start detent.
    CGFloat h = contentHeights[std::min(startTargetIndex, contentHeights.size() - 1)];
    return {0, 0, container->frame().width(),
            BottomSheetView::sheetHeight(h, *container, *content, useSafeAreaInsets)};
}

void BottomSheetPresentationController::viewWillTransition(CGSize size, const TransitionCoordinatorPtr& coordinator) {
    UIPresentationController::viewWillTransition(size, coordinator);
    if (!coordinator) return;
    std::weak_ptr<BottomSheetPresentationController> weak = self();
    // On a size change, such as a rotation, the sheet recomputes its detents and springs back to
    // the current one alongside the platform transition.
    coordinator->animateAlongsideTransition([weak](UIViewControllerTransitionCoordinator&) {
        if (auto s = weak.lock()) s->returnToCurrentDetent();
    });
}

double BottomSheetPresentationController::transitionDuration(const TransitionContextPtr&) { return 0; }

// The interactive start runs the same spring animation; no gesture drives its progress.
void BottomSheetPresentationController::startInteractiveTransition(const TransitionContextPtr& context) {
    animateTransition(context);
}

void BottomSheetPresentationController::animateTransition(const TransitionContextPtr& context) {
    // The context is kept weakly so later callbacks, such as a declined dismissal or a cancelled
    // presentation, can complete it.
    transitionContext = context;
    std::weak_ptr<BottomSheetPresentationController> weak = self();
    std::weak_ptr<UIViewControllerContextTransitioning> weakContext = context;
    auto sheet = bottomSheetView;
    if (!sheet || !context) {
        // Nothing to move: end the transition rather than leave it hanging.
        if (context) context->completeTransition(true);
        transitionState.reset();
        return;
    }
    if (transitionState == TransitionState::presenting) {
        auto container = context->containerView();
        if (!container) return;
        sheet->present(container, std::min(startTargetIndex, contentHeights.size() - 1), true,
                       [weak, weakContext](bool finished) {
                           auto s = weak.lock();
                           // Only a presentation still marked presenting is completed here. Once
                           // the state has been cleared, this callback does nothing, so the
                           // transition is not completed twice.
                           if (!s || s->transitionState != TransitionState::presenting) return;
                           if (auto c = weakContext.lock()) c->completeTransition(finished);
                           s->transitionState.reset();
                       });
    } else if (transitionState == TransitionState::dismissing) {
        // The keyboard is dismissed first, so it does not stay up over the sliding sheet.
        sheet->endEditing(true);
        // The tear-down completion is installed before the animation starts, so the end of the
        // slide completes the transition and clears the state.
        sheet->setTearDownCompletion([weak, weakContext](bool finished) {
            if (auto c = weakContext.lock()) c->completeTransition(finished);
            if (auto s = weak.lock()) s->transitionState.reset();
        });
        auto superview = sheet->superview();
        // The target offset is the superview's height, which moves the sheet fully off screen, or
        // 0 without a superview. The velocity is the one dismissSheet stored: a drag's velocity,
        // or zero for a tap.
        sheet->animate(superview ? superview->frame().height() : 0, dismissVelocity);
    }
}

void BottomSheetPresentationController::bottomSheetViewWillDismiss(BottomSheetView& sheet,
                                                                   const BottomSheetDismissAction& action) {
    auto delegate = presentationDelegate.lock();
    // With no delegate, or a delegate that agrees, the dismissal goes ahead.
    if (delegate && !delegate->bottomSheetPresentationControllerShouldDismiss(*this, action)) {
        // Declined: the removal the tap or drag scheduled is withdrawn and the sheet goes back.
        std::weak_ptr<BottomSheetPresentationController> weak = self();
        std::weak_ptr<UIView> weakSheet = sheet.shared_from_this();
        // The new spring completion forwards the rest event to the animation delegate and finishes
        // any presentation still pending.
        sheet.springAnimator()->completion = [weak, weakSheet](bool finished) {
            auto s = weak.lock();
            auto view = std::static_pointer_cast<BottomSheetView>(weakSheet.lock());
            if (!s || !view) return;
            if (auto d = s->animationDelegate.lock()) d->bottomSheetViewDidCompleteAnimation(*view, finished);
            // A presentation that was still under way ends when the sheet comes to rest.
            if (s->transitionState == TransitionState::presenting) {
                if (auto c = s->transitionContext.lock()) c->completeTransition(finished);
                s->transitionState.reset();
            }
        };
        returnToCurrentDetent();
        // The delegate hears of the cancelled dismissal only after the spring back has been
        // started.
        delegate->bottomSheetPresentationControllerDidCancelDismiss(*this, action);
        return;
    }
    dismissAction = action;
    // Taps pass zero velocity; drags pass their gesture velocity, so the sheet continues the
    // user's motion.
    dismissSheet(action.kind == BottomSheetDismissAction::Kind::drag ? action.velocity : CGPoint{0, 0});
}

void BottomSheetPresentationController::dismissSheet(CGPoint velocity) {
    // At rest, the dismissal goes through the platform. The velocity is saved because
    // animateTransition reads it later as dismissVelocity.
    if (!transitionState) {
        dismissVelocity = velocity;
        if (auto presented = presentedViewController()) presented->dismiss(true);
        return;
    }
    // A second dismissal while one is already running is ignored. So is one made when no sheet
    // exists.
    if (transitionState == TransitionState::dismissing || !bottomSheetView) return;
    // Still coming up: the presentation is cancelled.
    auto sheet = bottomSheetView;
    sheet->endEditing(true);
    std::weak_ptr<BottomSheetPresentationController> weak = self();
    sheet->setTearDownCompletion([weak](bool) {
        auto s = weak.lock();
        if (!s) return;
        // Completing with false cancels the presentation, and the state is cleared.
        if (auto c = s->transitionContext.lock()) c->completeTransition(false);
        s->transitionState.reset();
    });
    auto superview = sheet->superview();
    sheet->animate(superview ? superview->frame().height() : 0, velocity);
}

void BottomSheetPresentationController::returnToCurrentDetent() {
    auto sheet = bottomSheetView;
    if (!sheet) return;
    sheet->updateTargetOffsets();
    if (sheet->targetOffsets.empty()) return;
    // The index is clamped to the new detent count. For example, index 2 with two detents becomes
    // 1.
    sheet->currentTargetOffsetIndex = std::min(sheet->currentTargetOffsetIndex, sheet->targetOffsets.size() - 1);
    sheet->updateTranslationTargets();
    // The sheet springs from rest with zero velocity.
    sheet->animate(sheet->targetOffsets[sheet->currentTargetOffsetIndex], {0, 0});
}

void BottomSheetPresentationController::setContentHeights(std::vector<CGFloat> heights) {
    if (heights.empty()) heights = {bottomSheetAutomatic};
    contentHeights = heights;
    // The start index is clamped too, so a later frame calculation or present stays in range.
    startTargetIndex = std::min(startTargetIndex, contentHeights.size() - 1);
    if (!bottomSheetView) return;
    // The sheet must hold the new heights before returnToCurrentDetent recomputes offsets from
    // them.
    bottomSheetView->contentHeights = std::move(heights);
    returnToCurrentDetent();
}

// ---- transitioning delegate ------------------------------------------------------------------

BottomSheetTransitioningDelegate::BottomSheetTransitioningDelegate(
    std::vector<CGFloat> contentHeights, std::size_t startTargetIndex, BottomSheetView::HandleBackground handleBackground,
    std::optional<CGFloat> draggableHeight, bool useSafeAreaInsets, bool stretchOnResize,
    std::weak_ptr<BottomSheetPresentationControllerDelegate> presentationDelegate,
    std::weak_ptr<BottomSheetViewAnimationDelegate> animationDelegate)
    : contentHeights(std::move(contentHeights)),
      startTargetIndex(startTargetIndex),
      handleBackground(std::move(handleBackground)),
      draggableHeight(draggableHeight),
      useSafeAreaInsets(useSafeAreaInsets),
      stretchOnResize(stretchOnResize),
      presentationDelegate(std::move(presentationDelegate)),
      animationDelegate(std::move(animationDelegate)) {
    if (this->contentHeights.empty()) this->contentHeights = {bottomSheetAutomatic};
}

std::shared_ptr<BottomSheetPresentationController> BottomSheetTransitioningDelegate::keptPresentationController() const {
    // Null once the presentation controller has been released, because the delegate holds it only
    // weakly.
    return weakPresentationController ? weakPresentationController->value.lock() : nullptr;
}

std::shared_ptr<UIPresentationController> BottomSheetTransitioningDelegate::presentationController(
    const std::shared_ptr<UIViewController>& presented, const std::shared_ptr<UIViewController>& presenting,
    const std::shared_ptr<UIViewController>&) {
    auto controller = std::make_shared<BottomSheetPresentationController>(
        presented, presenting, contentHeights, startTargetIndex, presentationDelegate, animationDelegate,
        handleBackground, draggableHeight, useSafeAreaInsets, stretchOnResize);
    // Each presentation replaces the kept controller with the new one.
    weakPresentationController = WeakRef<BottomSheetPresentationController>{controller};
    return controller;
}

std::shared_ptr<UIViewControllerAnimatedTransitioning> BottomSheetTransitioningDelegate::animationController(
    const std::shared_ptr<UIViewController>&, const std::shared_ptr<UIViewController>&,
    const std::shared_ptr<UIViewController>&) {
    auto controller = keptPresentationController();
    // The presentation controller doubles as the animator, and this is where its state becomes
    // presenting. Without a kept controller, null is returned.
    if (controller) controller->transitionState = BottomSheetPresentationController::TransitionState::presenting;
    return controller;
}

std::shared_ptr<UIViewControllerAnimatedTransitioning> BottomSheetTransitioningDelegate::animationControllerForDismissed(
    const std::shared_ptr<UIViewController>&) {
    auto controller = keptPresentationController();
    if (controller) controller->transitionState = BottomSheetPresentationController::TransitionState::dismissing;
    return controller;
}

std::shared_ptr<UIViewControllerInteractiveTransitioning>
BottomSheetTransitioningDelegate::interactionControllerForPresentation(
    const std::shared_ptr<UIViewControllerAnimatedTransitioning>&) {
    // The same object is handed back as the interaction controller, so the presentation starts
    // through startInteractiveTransition.
    return keptPresentationController();
}

// ---- navigation controller -------------------------------------------------------------------

CGSize BottomSheetNavigationController::initialViewSize() {
    // The first call caches the frame size; later frame changes do not alter it.
    if (!initialViewSize_) initialViewSize_ = view()->frame().size;
    return *initialViewSize_;
}

void BottomSheetNavigationController::viewDidLoad() {
    UINavigationController::viewDidLoad();
    // The controller becomes its own navigation delegate so it hears navigationControllerDidShow.
    // shared_from_this requires it to be owned by a shared_ptr.
    delegate = std::static_pointer_cast<BottomSheetNavigationController>(shared_from_this());
}

void BottomSheetNavigationController::navigationControllerDidShow(UINavigationController&,
                                                                  const std::shared_ptr<UIViewController>& vc, bool) {
    updateContentHeight(contentHeight(vc));
}

CGFloat BottomSheetNavigationController::contentHeight(const std::shared_ptr<UIViewController>& vc) {
    // A translucent bar overlaps the content, so only an opaque, visible bar adds its height.
    CGFloat bar = !navigationBar.isTranslucent && !navigationBar.isHidden ? navigationBar.height : 0;
    if (!vc) return bar;
    auto& content = vc->view();
    CGSize target = initialViewSize();
    // The owner's preferred content size, when there is one, replaces the initial size as the
    // fitting target. For example, a 44-point bar plus a fitted height of 300 gives 344, and a
    // negative fitted height counts as 0.
    if (auto owner = content->owningViewController()) target = owner->preferredContentSize;
    return bar + std::max<CGFloat>(0, content->systemLayoutSizeFitting(target).height);
}

void BottomSheetNavigationController::updateContentHeight(CGFloat height) {
    if (!bottomSheetTransitioningDelegate) return;
    // The delegate keeps the single height so a later presentation starts with it, and a live
    // controller takes it at once through setContentHeights.
    bottomSheetTransitioningDelegate->contentHeights = {height};
    if (auto controller = bottomSheetTransitioningDelegate->keptPresentationController())
        controller->setContentHeights({height});
}

}  // namespace tvx
