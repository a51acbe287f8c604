/*
 * Runs the screen life cycle: views are loaded on first access, and appearance moves through
 * appearing, appeared, disappearing and disappeared, with each will/did callback paired. Modal
 * presentation links presenter and presented through presented_ and presenting_ and marks the
 * transition with beingPresented_ or beingDismissed_. The platform path adds the view to the
 * window and finishes on the main queue, after transitionDuration when animated. The custom path
 * builds a presentation controller and container view and hands a PresentationTransitionContext to
 * the delegate's animator or interactor, whose completeTransition call finishes or undoes the
 * change. Containment, navigation stacks, tab selection and alert taps build on addChild and
 * removeFromParent.
 */
#include "platform/ui/view_controller.h"

#include <algorithm>
#include <cstdio>

#include "platform/dispatch/queues.h"
#include "platform/ui/application.h"

namespace tvx::platform {
namespace {

// When animated, fn waits transitionDuration seconds on the main queue; otherwise it is queued
// with no delay, so in both cases it runs after the caller has returned, once the state it set is
// in place.
void later(bool animated, std::function<void()> fn) {
    if (animated) MainQueue::shared().asyncAfter(seconds(UIViewController::transitionDuration), std::move(fn));
    else MainQueue::shared().async(std::move(fn));
}

// Only fullScreen and currentContext take the presenter off screen; other styles, including
// pageSheet (which automatic becomes), leave the presenter's view and appearance state alone.
bool coversPresenter(UIModalPresentationStyle s) {
    return s == UIModalPresentationStyle::fullScreen || s == UIModalPresentationStyle::currentContext;
}

}  // namespace

// The context of one custom presentation or dismissal; the screen being moved holds it until the
// animator completes it.
class PresentationTransitionContext final : public UIViewControllerContextTransitioning {
public:
    // The screens are held weakly, so the context does not keep them alive; the screen's
    // activeTransition_ owns the context instead.
    PresentationTransitionContext(std::shared_ptr<UIView> container, const std::shared_ptr<UIViewController>& from,
                                  const std::shared_ptr<UIViewController>& to, bool animated, bool interactive,
                                  std::function<void(bool)> onEnd)
        : container_(std::move(container)), from_(from), to_(to), animated_(animated), interactive_(interactive),
          onEnd_(std::move(onEnd)) {}
    std::shared_ptr<UIView> containerView() const override { return container_; }
    std::shared_ptr<UIViewController> fromViewController() const override { return from_.lock(); }
    std::shared_ptr<UIViewController> toViewController() const override { return to_.lock(); }
    bool isAnimated() const override { return animated_; }
    bool isInteractive() const override { return interactive_; }
    bool transitionWasCancelled() const override { return cancelled_; }
    // Only the first call counts; later calls return at once, so an animator that completes twice
    // cannot end the transition twice.
    void completeTransition(bool didComplete) override {
        if (ended_) return;
        ended_ = true;
        cancelled_ = !didComplete;
        // The callback is moved into a local and the member cleared, because a moved-from
        // std::function has an unspecified state and the callback may release this context while
        // it runs.
        auto onEnd = std::move(onEnd_);
        onEnd_ = nullptr;
        if (onEnd) onEnd(didComplete);
    }

private:
    std::shared_ptr<UIView> container_;
    std::weak_ptr<UIViewController> from_, to_;
    bool animated_, interactive_;
    bool ended_ = false, cancelled_ = false;
    std::function<void(bool)> onEnd_;
};

// If a loadView override leaves view_ null, a bare zero-frame view is used. The back-pointer is
// set before viewDidLoad so that code there can reach this screen through the view.
const std::shared_ptr<UIView>& UIViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) view_ = std::make_shared<UIView>();
        view_->viewController_ = weak_from_this();
        viewDidLoad();
    }
    return view_;
}

// The default view is screen-sized and white; overrides that assign view_ replace it.
void UIViewController::loadView() {
    view_ = std::make_shared<UIView>(UIScreen::main().bounds());
    view_->setBackgroundColor(UIColor::whiteColor());
}

// A begin in the direction already under way or reached is ignored; for example, a second
// begin(true) while appearing sends no second viewWillAppear. The animated flag is stored for the
// matching did-callback.
void UIViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        if (appearance_ == Appearance::appearing || appearance_ == Appearance::appeared) return;
        appearance_ = Appearance::appearing;
        appearingAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::disappearing || appearance_ == Appearance::disappeared) return;
        appearance_ = Appearance::disappearing;
        appearingAnimated_ = animated;
        viewWillDisappear(animated);
    }
}

// Acts only from appearing or disappearing, so a stray end call after appeared or disappeared does
// nothing. appearanceDidEnd is told which direction finished.
void UIViewController::endAppearanceTransition() {
    if (appearance_ == Appearance::appearing) {
        appearance_ = Appearance::appeared;
        viewDidAppear(appearingAnimated_);
        appearanceDidEnd(true);
    } else if (appearance_ == Appearance::disappearing) {
        appearance_ = Appearance::disappeared;
        viewDidDisappear(appearingAnimated_);
        appearanceDidEnd(false);
    }
}

// Only a disappeared screen gets a full unanimated will/did appear pair here.
void UIViewController::viewEnteredWindow() {
    if (appearance_ == Appearance::disappeared) {
        beginAppearanceTransition(true, false);
        endAppearanceTransition();
    }
}

// Appearing counts as on screen, so an appearance cut short by leaving the window still ends with
// a disappear pair.
void UIViewController::viewLeftWindow() {
    if (appearance_ == Appearance::appeared || appearance_ == Appearance::appearing) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
}

// Lookup order: the running custom controller; then null while a transitioning delegate is set;
// then a lazily made platform controller. That controller is built with the current presenter,
// possibly null, and present() updates it later.
std::shared_ptr<UIPresentationController> UIViewController::presentationController() const {
    if (presentation_) return presentation_;
    // A screen shown by a custom presentation has a controller only while that runs.
    if (!transitioningDelegate.expired()) return nullptr;
    if (!platformPresentation_) {
        auto self = std::const_pointer_cast<UIViewController>(shared_from_this());
        platformPresentation_ = std::make_shared<UIPresentationController>(self, presenting_.lock());
    }
    return platformPresentation_;
}

void UIViewController::present(const std::shared_ptr<UIViewController>& vc, bool animated,
                               std::function<void()> completion) {
    // A null screen is ignored without a message and the completion never runs.
    if (!vc) return;
    // The screen that presents is the root of this screen's containment (as the platform does for
    // full-screen contexts).
    std::shared_ptr<UIViewController> presenter = shared_from_this();
    while (auto p = presenter->parent()) presenter = p;
    // Refuses when the root already presents, the screen is already presented or is someone's
    // child, or the root is mid-dismissal. Only a message is printed; the completion is dropped.
    if (presenter->presented_ || vc->presentingViewController() || vc->parent() || presenter->beingDismissed_) {
        std::fprintf(stderr, "Attempt to present a screen while a presentation is in progress or in place\n");
        return;
    }
    // The presenter's view is not loaded here; an unloaded or windowless presenter cannot present.
    auto window = presenter->isViewLoaded() ? presenter->view_->window() : nullptr;
    if (!window) {
        std::fprintf(stderr, "Attempt to present on a screen whose view is not in a window\n");
        return;
    }
    // The links are set before the path is chosen, so both custom and platform presentations find
    // them.
    presenter->presented_ = vc;
    vc->presenting_ = presenter;
    vc->beingPresented_ = true;
    if (vc->platformPresentation_) vc->platformPresentation_->presenting_ = presenter;
    if (!vc->transitioningDelegate.expired()) {
        presentCustom(presenter, vc, animated, std::move(completion));
        return;
    }
    // automatic resolves to pageSheet, a style that does not cover the presenter.
    if (vc->modalPresentationStyle == UIModalPresentationStyle::automatic)
        vc->modalPresentationStyle = UIModalPresentationStyle::pageSheet;

    // Loading the view here runs viewDidLoad before any appearance callback. The flexible mask
    // makes the view follow window resizes.
    auto& v = vc->view();
    v->setFrame(window->bounds());
    v->autoresizingMask = UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight;
    // The presented screen's willAppear comes before the presenter's willDisappear.
    vc->beginAppearanceTransition(true, animated);
    bool covers = coversPresenter(vc->modalPresentationStyle);
    if (covers) presenter->beginAppearanceTransition(false, animated);
    window->addSubview(v);
    std::weak_ptr<UIViewController> weakPresenter = presenter;
    // The presented screen is held strongly until the deferred step runs; the presenter is held
    // weakly, so if it is gone then, finishPresentation gets null and skips its view.
    later(animated, [vc, weakPresenter, animated, completion = std::move(completion)]() mutable {
        vc->finishPresentation(weakPresenter.lock(), animated, std::move(completion));
    });
}

// The unnamed bool is the animated flag, which is not used here.
void UIViewController::finishPresentation(const std::shared_ptr<UIViewController>& presenter, bool,
                                          std::function<void()> completion) {
    beingPresented_ = false;
    if (presenter && coversPresenter(modalPresentationStyle) && presenter->isViewLoaded()) {
        // A full-screen presentation takes the presenter's view out of the window.
        presenter->removedPresenterView_ = true;
        auto pv = presenter->view_;
        // Reasserted so that endAppearanceTransition below delivers viewDidDisappear whatever
        // state the presenter was left in meanwhile.
        presenter->appearance_ = Appearance::disappearing;
        pv->removeFromSuperview();
        presenter->endAppearanceTransition();
    }
    endAppearanceTransition();
    // Lays the window out once the new view is in it, before the completion runs.
    if (auto w = view_ ? view_->window() : nullptr) w->layoutIfNeeded();
    if (completion) completion();
}

// The target is found from the containment root: what the root presents, else the root itself if
// presented. For example, a navigation child of a presented screen dismisses that navigation
// controller. With no target the completion is still queued.
void UIViewController::dismiss(bool animated, std::function<void()> completion) {
    // A screen that presents another dismisses that one; otherwise it asks its presenter.
    std::shared_ptr<UIViewController> target;
    std::shared_ptr<UIViewController> self = shared_from_this();
    std::shared_ptr<UIViewController> root = self;
    while (auto p = root->parent()) root = p;
    if (root->presented_) target = root->presented_;
    else if (root->presentingViewController()) target = root;
    if (!target) {
        if (completion) MainQueue::shared().async(std::move(completion));
        return;
    }
    auto presenter = target->presentingViewController();
    // A dismissal during a transition is refused and its completion dropped.
    if (target->beingDismissed_ || target->beingPresented_) {
        std::fprintf(stderr, "Attempt to dismiss during a transition\n");
        return;
    }
    if (target->presentation_) {
        dismissCustom(target, animated, std::move(completion));
        return;
    }
    // Everything presented above the target goes with it.
    std::vector<std::shared_ptr<UIViewController>> chain;
    // For example, if A presents B and B presents C, dismissing from A gives the chain [B, C].
    for (auto c = target; c; c = c->presented_) chain.push_back(c);
    target->beingDismissed_ = true;
    auto top = chain.back();
    // Only the topmost, visible screen gets willDisappear now; takeDown ends the rest.
    top->beginAppearanceTransition(false, animated);
    // Read before the deferred step, since takeDown clears links that the flags relate to.
    bool coveredPresenter = target->removedPresenterView_ || (presenter && presenter->removedPresenterView_);
    // The presenter gets willAppear only when the target's style had covered it.
    if (presenter && coversPresenter(target->modalPresentationStyle)) presenter->beginAppearanceTransition(true, animated);
    // The chain and presenter are captured strongly, so they live until the views come down.
    later(animated, [chain, presenter, coveredPresenter, completion = std::move(completion)] {
        auto target = chain.front();
        takeDown(chain);
        target->beingDismissed_ = false;
        if (presenter) {
            if (presenter->removedPresenterView_ || coveredPresenter) {
                presenter->removedPresenterView_ = false;
                // The presenter's view goes back at index 0, beneath the window's other subviews,
                // and only if a window holding the presenter is found. Its state is set to
                // appearing so the end call delivers viewDidAppear.
                if (auto w = UIApplication::shared().windowHolding(*presenter)) {
                    presenter->appearance_ = Appearance::appearing;
                    w->insertSubview(presenter->view(), 0);
                }
            }
            presenter->endAppearanceTransition();
        }
        if (completion) completion();
    });
}

// --- custom presentations ----------------------------------------------------------------------

namespace {
// Hands the transition to the interaction controller or the animator; without either, the
// platform completes it itself (after its own animation time when animated).
void runTransition(const std::shared_ptr<UIViewControllerContextTransitioning>& context,
                   const std::shared_ptr<UIViewControllerAnimatedTransitioning>& animator,
                   const std::shared_ptr<UIViewControllerInteractiveTransitioning>& interactor, bool animated) {
    // An interactor takes priority over an animator. With neither, the fallback holds the context
    // weakly and completes it with success unless the context is gone by then.
    if (interactor) {
        interactor->startInteractiveTransition(context);
    } else if (animator) {
        animator->animateTransition(context);
    } else {
        std::weak_ptr<UIViewControllerContextTransitioning> weakContext = context;
        later(animated, [weakContext] {
            if (auto c = weakContext.lock()) c->completeTransition(true);
        });
    }
}
}  // namespace

// Screens are taken down top first. An appeared or appearing screen is forced to disappearing so
// the end call after its view leaves gives viewDidDisappear, even for screens that never got
// willDisappear. Screens already disappeared only lose their view. Each then drops its
// presentation links.
void UIViewController::takeDown(const std::vector<std::shared_ptr<UIViewController>>& chain) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto& c = *it;
        if (c->appearance_ == Appearance::appeared || c->appearance_ == Appearance::appearing)
            c->appearance_ = Appearance::disappearing;
        bool wasDisappearing = c->appearance_ == Appearance::disappearing;
        if (c->view_) c->view_->removeFromSuperview();
        if (wasDisappearing) c->endAppearanceTransition();
        if (auto p = c->presentingViewController()) p->presented_.reset();
        c->presenting_.reset();
    }
}

// The delegate is asked for a presentation controller only for the custom style; otherwise a plain
// controller is used. A delegate set on the platform controller carries over if the new one has
// none.
void UIViewController::presentCustom(const std::shared_ptr<UIViewController>& presenter,
                                     const std::shared_ptr<UIViewController>& vc, bool animated,
                                     std::function<void()> completion) {
    auto window = presenter->view_->window();
    auto delegate = vc->transitioningDelegate.lock();
    auto source = shared_from_this();
    std::shared_ptr<UIPresentationController> pc;
    if (delegate && vc->modalPresentationStyle == UIModalPresentationStyle::custom)
        pc = delegate->presentationController(vc, presenter, source);
    if (!pc) pc = std::make_shared<UIPresentationController>(vc, presenter);
    // A delegate set before the presentation stays with it.
    if (vc->platformPresentation_ && pc->delegate.expired()) pc->delegate = vc->platformPresentation_->delegate;
    vc->presentation_ = pc;
    // A container covering the window, resizing with it, is where the presented view goes.
    auto container = std::make_shared<UIView>(window->bounds());
    container->autoresizingMask = UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight;
    window->addSubview(container);
    pc->container_ = container;

    std::shared_ptr<UIViewControllerAnimatedTransitioning> animator;
    std::shared_ptr<UIViewControllerInteractiveTransitioning> interactor;
    // An animator is used only for animated presentations, and an interactor is requested only
    // once an animator exists.
    if (animated && delegate) {
        animator = delegate->animationController(vc, presenter, source);
        if (animator) interactor = delegate->interactionControllerForPresentation(animator);
    }
    std::weak_ptr<UIViewController> weakVc = vc, weakPresenter = presenter;
    // The callback holds both screens weakly and does nothing if the presented screen has gone.
    auto onEnd = [weakVc, weakPresenter, animated, completion = std::move(completion)](bool completed) {
        auto vc = weakVc.lock();
        if (!vc) return;
        auto pc = vc->presentation_;
        // keep holds the context until this callback returns, since the reset drops the screen's
        // reference while completeTransition is still running.
        auto keep = vc->activeTransition_;
        vc->activeTransition_.reset();
        // On success the presenter gets no appearance callbacks on this path; only the presented
        // screen finishes appearing, then the completion runs.
        if (completed) {
            if (pc) pc->presentationTransitionDidEnd(true);
            vc->beingPresented_ = false;
            vc->endAppearanceTransition();
            if (completion) completion();
            return;
        }
        // Cancelled: the screen leaves again and the presentation is undone.
        vc->beginAppearanceTransition(false, animated);
        if (vc->view_) vc->view_->removeFromSuperview();
        if (pc) {
            pc->presentationTransitionDidEnd(false);
            if (pc->container_) pc->container_->removeFromSuperview();
            pc->container_.reset();
        }
        vc->beingPresented_ = false;
        vc->endAppearanceTransition();
        if (auto presenter = weakPresenter.lock(); presenter && presenter->presented_ == vc) presenter->presented_.reset();
        vc->presenting_.reset();
        vc->presentation_.reset();
    };
    // The context's from side is the presenter and its to side is the presented screen; it is
    // interactive exactly when an interactor was supplied.
    auto context = std::make_shared<PresentationTransitionContext>(container, presenter, vc, animated,
                                                                   interactor != nullptr, std::move(onEnd));
    vc->activeTransition_ = context;
    pc->presentationTransitionWillBegin();
    vc->beginAppearanceTransition(true, animated);
    // Only without an animator or interactor does the platform insert the view; an animator must
    // put the presented view into the container itself.
    if (!interactor && !animator) {
        // No animator: the platform places the view where the presentation controller says.
        auto& v = vc->view();
        v->setFrame(pc->frameOfPresentedViewInContainerView());
        container->addSubview(v);
    }
    runTransition(context, animator, interactor, animated);
}

// The reverse of presentCustom: the context's from side is the target, its to side the presenter,
// and it reuses the presentation's container. The target is taken down only when the transition
// completes.
void UIViewController::dismissCustom(const std::shared_ptr<UIViewController>& target, bool animated,
                                     std::function<void()> completion) {
    auto pc = target->presentation_;
    auto presenter = target->presentingViewController();
    auto delegate = target->transitioningDelegate.lock();
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animator;
    std::shared_ptr<UIViewControllerInteractiveTransitioning> interactor;
    if (animated && delegate) {
        animator = delegate->animationControllerForDismissed(target);
        if (animator) interactor = delegate->interactionControllerForDismissal(animator);
    }
    target->beingDismissed_ = true;
    std::weak_ptr<UIViewController> weakTarget = target;
    auto onEnd = [weakTarget, animated, completion = std::move(completion)](bool completed) {
        auto target = weakTarget.lock();
        if (!target) return;
        auto pc = target->presentation_;
        auto keep = target->activeTransition_;
        target->activeTransition_.reset();
        target->beingDismissed_ = false;
        if (!completed) {
            // Cancelled: the screen stays and appears again.
            if (pc) pc->dismissalTransitionDidEnd(false);
            // Set to disappeared because begin(true) is ignored while appearing; this way the pair
            // yields viewWillAppear and viewDidAppear again. The completion is not run.
            target->appearance_ = Appearance::disappeared;
            target->beginAppearanceTransition(true, animated);
            target->endAppearanceTransition();
            return;
        }
        if (pc) pc->dismissalTransitionDidEnd(true);
        // Everything presented above the target goes with it.
        std::vector<std::shared_ptr<UIViewController>> chain;
        // Screens presented above the target are taken down too, before the container is removed.
        // Clearing presentation_ makes presentationController() fall back to the platform
        // controller.
        for (auto c = target; c; c = c->presented_) chain.push_back(c);
        takeDown(chain);
        if (pc) {
            if (pc->container_) pc->container_->removeFromSuperview();
            pc->container_.reset();
        }
        target->presentation_.reset();
        if (completion) completion();
    };
    auto context = std::make_shared<PresentationTransitionContext>(pc->container_, target, presenter, animated,
                                                                   interactor != nullptr, std::move(onEnd));
    target->activeTransition_ = context;
    pc->dismissalTransitionWillBegin();
    target->beginAppearanceTransition(false, animated);
    runTransition(context, animator, interactor, animated);
}

void UIViewController::viewWillTransition(CGSize size, const TransitionCoordinatorPtr& coordinator) {
    // The size change is forwarded to the children in order; the base does nothing else with it.
    for (auto& child : children_) child->viewWillTransition(size, coordinator);
}

void UIViewController::addChild(const std::shared_ptr<UIViewController>& child) {
    // Null, self and an existing child are ignored. A child of another parent is detached first,
    // which sends it didMove(nullptr). willMove is sent here but didMove is not: callers send it,
    // as the navigation and tab code does.
    if (!child || child.get() == this) return;
    if (child->parent().get() == this) return;
    child->removeFromParent();
    child->willMove(shared_from_this());
    children_.push_back(child);
    child->parent_ = weak_from_this();
}

void UIViewController::removeFromParent() {
    auto p = parent();
    if (!p) return;
    auto self = shared_from_this();
    auto& v = p->children_;
    // Every equal entry is erased. willMove(nullptr) is left to the caller, as pop does;
    // didMove(nullptr) is sent after the parent link is cleared.
    v.erase(std::remove(v.begin(), v.end(), self), v.end());
    parent_.reset();
    didMove(nullptr);
}

void UIViewController::willMove(const std::shared_ptr<UIViewController>& parent) {
    // willMove and didMove only raise and lower the moving flags; they do not touch views.
    if (parent) movingToParent_ = true;
    else movingFromParent_ = true;
}

void UIViewController::didMove(const std::shared_ptr<UIViewController>& parent) {
    if (parent) movingToParent_ = false;
    else movingFromParent_ = false;
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    // Starts at the parent, so a navigation controller is not its own navigationController.
    for (auto p = parent(); p; p = p->parent())
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(p)) return nav;
    return nullptr;
}

// --- navigation --------------------------------------------------------------------------------

ViewControllerPtr UINavigationController::visibleViewController() const {
    // A screen presented over the stack counts as visible ahead of the top one.
    if (auto p = presentedViewController()) return p;
    return topViewController();
}

// The bar is 50 points tall on pad and 44 elsewhere.
UINavigationController::NavigationBar::NavigationBar()
    : height(UIDevice::current().userInterfaceIdiom == UIUserInterfaceIdiom::pad ? 50 : 44) {}

void UINavigationController::viewDidLoad() {
    // A container paints nothing of its own: where its screens leave their backgrounds clear, the
    // window shows through.
    view_->setBackgroundColor(std::nullopt);
    // pendingRoot_ is cleared before the push, and view_ already exists here, so the push takes
    // the full path and shows the root at once.
    if (pendingRoot_) {
        auto root = pendingRoot_;
        pendingRoot_.reset();
        pushViewController(root, false);
    } else if (auto top = topViewController()) {
        // Screens pushed before the view existed: the top one is shown now.
        show(top);
    }
}

void UINavigationController::reportShown(bool animated) {
    // Nothing is reported during a batch or before the controller has appeared. The appear
    // callback then reports through appearanceDidEnd.
    if (batching_ || appearance() != Appearance::appeared) return;  // reported once it has appeared
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    auto deliver = [weakSelf, animated] {
        auto self = std::static_pointer_cast<UINavigationController>(weakSelf.lock());
        if (!self) return;
        auto top = self->topViewController();
        // A top already reported is skipped, so repeated calls give one delegate call per new top.
        if (!top || top == self->reported_.lock()) return;
        self->reported_ = top;
        if (auto d = self->delegate.lock()) d->navigationControllerDidShow(*self, top, animated);
    };
    // An animated change is reported after transitionDuration; the weak self lets a destroyed
    // controller skip it.
    if (animated) MainQueue::shared().asyncAfter(seconds(transitionDuration), deliver);
    else deliver();
}

void UINavigationController::appearanceDidEnd(bool appeared) {
    // On appearing, the top screen is reported unanimated, including any pushed before then.
    if (appeared) reportShown(false);
}

void UINavigationController::show(const ViewControllerPtr& vc) {
    // This loads the container's view if needed. Other children's views in the container are
    // removed, so only vc's view stays, filling the bounds and resizing with it.
    auto& container = view();
    for (auto& c : children())
        if (c != vc && c->isViewLoaded() && c->view()->superview() == container) c->view()->removeFromSuperview();
    auto& v = vc->view();
    v->setFrame(container->bounds());
    v->autoresizingMask = UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight;
    container->addSubview(v);
}

void UINavigationController::pushViewController(const ViewControllerPtr& vc, bool animated) {
    if (!vc) return;
    // Before the view loads, a first screen is only added as a child; viewDidLoad shows it later.
    // Further pushes fall through, and show() then loads the container's view.
    if (!isViewLoaded()) {
        if (!pendingRoot_ && children().empty()) {
            addChild(vc);
            vc->didMove(shared_from_this());
            return;
        }
    }
    addChild(vc);
    show(vc);
    vc->didMove(shared_from_this());
    reportShown(animated);
}

ViewControllerPtr UINavigationController::popViewController(bool animated) {
    // The root is never popped: with fewer than two screens nothing happens and null is returned.
    if (children().size() < 2) return nullptr;
    auto top = children().back();
    // The popped screen gets willMove(nullptr) here and didMove(nullptr) from removeFromParent,
    // and loses its view before the new top is shown.
    top->willMove(nullptr);
    if (top->isViewLoaded()) top->view()->removeFromSuperview();
    top->removeFromParent();
    show(children().back());
    reportShown(animated);
    return top;
}

void UINavigationController::setViewControllers(const std::vector<ViewControllerPtr>& vcs, bool animated) {
    // A copy is iterated because removeFromParent edits the children vector.
    auto old = children();
    for (auto& c : old) {
        c->willMove(nullptr);
        if (c->isViewLoaded()) c->view()->removeFromSuperview();
        c->removeFromParent();
    }
    // Batching holds back the per-push reports so the new stack is reported once, with its final
    // top; an empty list reports nothing.
    batching_ = true;
    for (auto& c : vcs) pushViewController(c, animated);
    batching_ = false;
    reportShown(animated);
}

void UITabBarController::setViewControllers(const std::vector<ViewControllerPtr>& vcs) {
    auto old = children();
    for (auto& c : old) {
        c->willMove(nullptr);
        if (c->isViewLoaded()) c->view()->removeFromSuperview();
        c->removeFromParent();
    }
    // Each tab gets willMove from addChild and didMove here; the first tab is then selected.
    for (auto& c : vcs) {
        addChild(c);
        c->didMove(shared_from_this());
    }
    setSelectedIndex(0);
}

ViewControllerPtr UITabBarController::selectedViewController() const {
    // An out-of-range index, including one into an empty list, yields null.
    return selected_ < children().size() ? children()[selected_] : nullptr;
}

void UITabBarController::setSelectedIndex(std::size_t i) {
    // Out-of-range indices are ignored. Both the container's and the tab's views are loaded as
    // needed, and the tab's view is sized to the container's bounds.
    if (i >= children().size()) return;
    if (auto old = selectedViewController(); old && old->isViewLoaded()) old->view()->removeFromSuperview();
    selected_ = i;
    auto& v = children()[i]->view();
    v->setFrame(view()->bounds());
    view()->addSubview(v);
}

// --- alerts ------------------------------------------------------------------------------------

bool UIAlertController::tapAction(std::size_t index) {
    // A tap is refused when the index is out of range, a tap was already taken, the alert is not
    // presented or is still being presented, or the action is disabled.
    if (index >= actions_.size() || tapped_ || !presentingViewController() || isBeingPresented()) return false;
    if (!actions_[index].isEnabled) return false;
    // Set before dismissing, so later taps are refused even while the dismissal runs.
    tapped_ = true;
    auto action = actions_[index];
    auto self = std::static_pointer_cast<UIAlertController>(shared_from_this());
    // The handler runs only after the dismissal completes, with a copy of the action; capturing
    // self keeps the alert alive until then.
    dismiss(true, [self, action] {
        if (action.handler) action.handler(action);
    });
    return true;
}

bool UIAlertController::tapAction(const std::string& t) {
    // The first action with a matching title is used, so duplicate titles reach only the earliest;
    // no match returns false.
    for (std::size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i].title == t) return tapAction(i);
    return false;
}

}  // namespace tvx::platform
