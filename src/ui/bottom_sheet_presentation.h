#pragma once
// The modal route of the bottom sheet: a screen presented with the custom style and a
// `BottomSheetTransitioningDelegate` becomes the content of a `BottomSheetView` that slides up over a
// dimmed background; a tap on the background or a drag down dismisses it. A
// `BottomSheetNavigationController` presented this way makes the sheet follow the height of the
// screen it shows.

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/transitions.h"
#include "platform/ui/view_controller.h"
#include "ui/bottom_sheet_view.h"

namespace tvx {

// A weak reference in a box.
template <class T>
struct WeakRef {
    std::weak_ptr<T> value;
};

class BottomSheetPresentationController;

class BottomSheetPresentationControllerDelegate {
public:
    virtual ~BottomSheetPresentationControllerDelegate() = default;
    // Whether the user's dismissal may go ahead.
    virtual bool bottomSheetPresentationControllerShouldDismiss(BottomSheetPresentationController& controller,
                                                                const BottomSheetDismissAction& action) = 0;
    // The sheet went back to its detent after a declined dismissal.
    virtual void bottomSheetPresentationControllerDidCancelDismiss(BottomSheetPresentationController& controller,
                                                                   const BottomSheetDismissAction& action) = 0;
    // The dismissal transition begins / has ended; no action for a dismissal started in code.
    virtual void bottomSheetPresentationControllerWillDismiss(BottomSheetPresentationController& controller,
                                                              const std::optional<BottomSheetDismissAction>& action) = 0;
    virtual void bottomSheetPresentationControllerDidDismiss(BottomSheetPresentationController& controller,
                                                             const std::optional<BottomSheetDismissAction>& action) = 0;
};

class BottomSheetPresentationController : public platform::UIPresentationController,
                                          public platform::UIViewControllerAnimatedTransitioning,
                                          public platform::UIViewControllerInteractiveTransitioning,
                                          public BottomSheetViewDismissalDelegate {
public:
    enum class TransitionState { presenting, dismissing };

    BottomSheetPresentationController(const std::shared_ptr<platform::UIViewController>& presented,
                                      const std::shared_ptr<platform::UIViewController>& presenting,
                                      std::vector<CGFloat> contentHeights, std::size_t startTargetIndex,
                                      std::weak_ptr<BottomSheetPresentationControllerDelegate> presentationDelegate,
                                      std::weak_ptr<BottomSheetViewAnimationDelegate> animationDelegate,
                                      BottomSheetView::HandleBackground handleBackground,
                                      std::optional<CGFloat> draggableHeight, bool useSafeAreaInsets,
                                      bool stretchOnResize);

    std::optional<TransitionState> transitionState;
    std::vector<CGFloat> contentHeights;
    std::size_t startTargetIndex;
    BottomSheetView::HandleBackground handleBackground;
    bool useSafeAreaInsets;
    std::optional<CGFloat> draggableHeight;
    bool stretchOnResize;
    CGPoint dismissVelocity;
    std::shared_ptr<BottomSheetView> bottomSheetView;
    std::optional<BottomSheetDismissAction> dismissAction;
    std::weak_ptr<BottomSheetPresentationControllerDelegate> presentationDelegate;
    std::weak_ptr<BottomSheetViewAnimationDelegate> animationDelegate;
    std::weak_ptr<platform::UIViewControllerContextTransitioning> transitionContext;

    // Presentation controller.
    void presentationTransitionWillBegin() override;
    void presentationTransitionDidEnd(bool completed) override;
    void dismissalTransitionWillBegin() override;
    void dismissalTransitionDidEnd(bool completed) override;
    platform::CGRect frameOfPresentedViewInContainerView() const override;
    void viewWillTransition(platform::CGSize size, const platform::TransitionCoordinatorPtr& coordinator) override;

    // Animator: the spring decides the real duration.
    double transitionDuration(const platform::TransitionContextPtr& context) override;
    void animateTransition(const platform::TransitionContextPtr& context) override;
    void startInteractiveTransition(const platform::TransitionContextPtr& context) override;

    // The sheet's dismissal delegate.
    void bottomSheetViewWillDismiss(BottomSheetView& sheet, const BottomSheetDismissAction& action) override;

    // New detents: the sheet (if any) takes them and springs to its current detent.
    void setContentHeights(std::vector<CGFloat> heights);

private:
    void makeBottomSheetView();
    void dismissSheet(CGPoint velocity);
    // Recomputes the sheet's detents and zones and springs to the current detent at rest.
    void returnToCurrentDetent();
    std::shared_ptr<BottomSheetPresentationController> self();
};

class BottomSheetTransitioningDelegate : public platform::UIViewControllerTransitioningDelegate {
public:
    BottomSheetTransitioningDelegate(std::vector<CGFloat> contentHeights, std::size_t startTargetIndex,
                                     BottomSheetView::HandleBackground handleBackground,
                                     std::optional<CGFloat> draggableHeight, bool useSafeAreaInsets,
                                     bool stretchOnResize,
                                     std::weak_ptr<BottomSheetPresentationControllerDelegate> presentationDelegate = {},
                                     std::weak_ptr<BottomSheetViewAnimationDelegate> animationDelegate = {});

    std::vector<CGFloat> contentHeights;
    std::size_t startTargetIndex;
    BottomSheetView::HandleBackground handleBackground;
    std::optional<CGFloat> draggableHeight;
    bool useSafeAreaInsets;
    bool stretchOnResize;
    std::optional<WeakRef<BottomSheetPresentationController>> weakPresentationController;
    std::weak_ptr<BottomSheetPresentationControllerDelegate> presentationDelegate;
    std::weak_ptr<BottomSheetViewAnimationDelegate> animationDelegate;

    std::shared_ptr<platform::UIPresentationController> presentationController(
        const std::shared_ptr<platform::UIViewController>& presented,
        const std::shared_ptr<platform::UIViewController>& presenting,
        const std::shared_ptr<platform::UIViewController>& source) override;
    std::shared_ptr<platform::UIViewControllerAnimatedTransitioning> animationController(
        const std::shared_ptr<platform::UIViewController>& presented,
        const std::shared_ptr<platform::UIViewController>& presenting,
        const std::shared_ptr<platform::UIViewController>& source) override;
    std::shared_ptr<platform::UIViewControllerAnimatedTransitioning> animationControllerForDismissed(
        const std::shared_ptr<platform::UIViewController>& dismissed) override;
    std::shared_ptr<platform::UIViewControllerInteractiveTransitioning> interactionControllerForPresentation(
        const std::shared_ptr<platform::UIViewControllerAnimatedTransitioning>& animator) override;

    // The presentation controller it made last, while that presentation lasts.
    std::shared_ptr<BottomSheetPresentationController> keptPresentationController() const;
};

class BottomSheetNavigationController : public platform::UINavigationController,
                                        public platform::UINavigationControllerDelegate {
public:
    BottomSheetNavigationController() = default;

    // The delegate that presents this controller (held strongly; none at construction).
    std::shared_ptr<BottomSheetTransitioningDelegate> bottomSheetTransitioningDelegate;
    // The size of the view's frame, taken the first time it is needed.
    platform::CGSize initialViewSize();

    void viewDidLoad() override;
    void navigationControllerDidShow(platform::UINavigationController& nav,
                                     const std::shared_ptr<platform::UIViewController>& vc, bool animated) override;
    // The sheet content height for a shown screen: the bar (when opaque and shown) plus the screen's
    // fitted height.
    virtual CGFloat contentHeight(const std::shared_ptr<platform::UIViewController>& vc);
    virtual void updateContentHeight(CGFloat height);

private:
    std::optional<platform::CGSize> initialViewSize_;
};

}  // namespace tvx
