#pragma once
// Custom presentations: a screen's transitioning delegate hands out a presentation controller (which
// owns the container view the presented screen lives in) and the animators that move it in and out.
// The transition context tells an animator where to work and is told when it is done. Size changes
// reach screens and presentation controllers through a transition coordinator. A custom
// presentation always leaves the presenter's view in the window.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace tvx::platform {

class UIViewController;
class UIPresentationController;

// What an animator is told about the running transition.
class UIViewControllerContextTransitioning {
public:
    virtual ~UIViewControllerContextTransitioning() = default;
    // The view the transition takes place in (the presentation's container view).
    virtual std::shared_ptr<UIView> containerView() const = 0;
    // The screen that is shown before (`from`) and after (`to`) the transition.
    virtual std::shared_ptr<UIViewController> fromViewController() const = 0;
    virtual std::shared_ptr<UIViewController> toViewController() const = 0;
    virtual bool isAnimated() const = 0;
    virtual bool isInteractive() const = 0;
    virtual bool transitionWasCancelled() const = 0;
    // Ends the transition: true when it completed, false when it was cancelled. Only the first call
    // counts.
    virtual void completeTransition(bool didComplete) = 0;
};
using TransitionContextPtr = std::shared_ptr<UIViewControllerContextTransitioning>;

class UIViewControllerAnimatedTransitioning {
public:
    virtual ~UIViewControllerAnimatedTransitioning() = default;
    virtual double transitionDuration(const TransitionContextPtr& context) = 0;
    // Moves the views and calls the context's completeTransition when done.
    virtual void animateTransition(const TransitionContextPtr& context) = 0;
};

class UIViewControllerInteractiveTransitioning {
public:
    virtual ~UIViewControllerInteractiveTransitioning() = default;
    virtual void startInteractiveTransition(const TransitionContextPtr& context) = 0;
};

// Handed to screens whose size changes: blocks registered here run with the new size in place, the
// completions when the change's animation has ended.
class UIViewControllerTransitionCoordinator {
public:
    using Block = std::function<void(UIViewControllerTransitionCoordinator&)>;
    explicit UIViewControllerTransitionCoordinator(double duration) : duration_(duration) {}
    bool animateAlongsideTransition(Block animation, Block completion = nullptr);
    double transitionDuration() const { return duration_; }
    // Run by whoever drives the change.
    void runAlongside();
    void runCompletions();

private:
    double duration_;
    std::vector<Block> alongside_, completions_;
};
using TransitionCoordinatorPtr = std::shared_ptr<UIViewControllerTransitionCoordinator>;

// Hears of a presentation that the user ends interactively (a sheet swiped down); not of
// dismissals made from code.
class UIAdaptivePresentationControllerDelegate {
public:
    virtual ~UIAdaptivePresentationControllerDelegate() = default;
    virtual bool presentationControllerShouldDismiss(UIPresentationController& controller) {
        (void)controller;
        return true;
    }
    virtual void presentationControllerDidAttemptToDismiss(UIPresentationController& controller) { (void)controller; }
    virtual void presentationControllerWillDismiss(UIPresentationController& controller) { (void)controller; }
    virtual void presentationControllerDidDismiss(UIPresentationController& controller) { (void)controller; }
};

// Owns the container view of one presentation and decides where the presented view sits.
class UIPresentationController : public std::enable_shared_from_this<UIPresentationController> {
public:
    UIPresentationController(const std::shared_ptr<UIViewController>& presented,
                             const std::shared_ptr<UIViewController>& presenting);
    virtual ~UIPresentationController() = default;

    std::shared_ptr<UIViewController> presentedViewController() const { return presented_.lock(); }
    std::shared_ptr<UIViewController> presentingViewController() const { return presenting_.lock(); }
    // The container view; none before the presentation begins and after the dismissal ends.
    std::shared_ptr<UIView> containerView() const { return container_; }
    // The presented screen's root view.
    virtual std::shared_ptr<UIView> presentedView() const;

    virtual void presentationTransitionWillBegin() {}
    virtual void presentationTransitionDidEnd(bool completed) { (void)completed; }
    virtual void dismissalTransitionWillBegin() {}
    virtual void dismissalTransitionDidEnd(bool completed) { (void)completed; }
    // Where the presented view sits in the container when no animator places it.
    virtual CGRect frameOfPresentedViewInContainerView() const;
    // The size of the container changes; the base passes it on to the presented screen.
    virtual void viewWillTransition(CGSize size, const TransitionCoordinatorPtr& coordinator);

    std::weak_ptr<UIAdaptivePresentationControllerDelegate> delegate;
    // A user's swipe that dismisses the presented sheet: allowed for sheets that are shown and not
    // modal in presentation, and when the delegate agrees (else it hears of the attempt). The
    // delegate hears will-dismiss at once and did-dismiss once the screen is gone. False when
    // nothing was dismissed.
    bool dismissInteractively();

private:
    friend class UIViewController;
    // Weak: the presented screen holds its presentation controller.
    std::weak_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
    std::shared_ptr<UIView> container_;
};

// Supplies a screen's presentation controller and animators. Every answer may be none: then the
// platform's own presentation and animation are used.
class UIViewControllerTransitioningDelegate {
public:
    virtual ~UIViewControllerTransitioningDelegate() = default;
    // Asked only for the custom presentation style.
    virtual std::shared_ptr<UIPresentationController> presentationController(
        const std::shared_ptr<UIViewController>& presented, const std::shared_ptr<UIViewController>& presenting,
        const std::shared_ptr<UIViewController>& source) {
        (void)presented, (void)presenting, (void)source;
        return nullptr;
    }
    // Asked only for animated transitions.
    virtual std::shared_ptr<UIViewControllerAnimatedTransitioning> animationController(
        const std::shared_ptr<UIViewController>& presented, const std::shared_ptr<UIViewController>& presenting,
        const std::shared_ptr<UIViewController>& source) {
        (void)presented, (void)presenting, (void)source;
        return nullptr;
    }
    virtual std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForDismissed(
        const std::shared_ptr<UIViewController>& dismissed) {
        (void)dismissed;
        return nullptr;
    }
    virtual std::shared_ptr<UIViewControllerInteractiveTransitioning> interactionControllerForPresentation(
        const std::shared_ptr<UIViewControllerAnimatedTransitioning>& animator) {
        (void)animator;
        return nullptr;
    }
    virtual std::shared_ptr<UIViewControllerInteractiveTransitioning> interactionControllerForDismissal(
        const std::shared_ptr<UIViewControllerAnimatedTransitioning>& animator) {
        (void)animator;
        return nullptr;
    }
};

}  // namespace tvx::platform
