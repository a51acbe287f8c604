#include "platform/ui/view_controller.h"

#include <algorithm>
#include <cstdio>

#include "platform/dispatch/queues.h"
#include "platform/ui/application.h"

namespace tvx::platform {
namespace {

void later(bool animated, std::function<void()> fn) {
    if (animated) MainQueue::shared().asyncAfter(seconds(UIViewController::transitionDuration), std::move(fn));
    else MainQueue::shared().async(std::move(fn));
}

bool coversPresenter(UIModalPresentationStyle s) {
    return s == UIModalPresentationStyle::fullScreen || s == UIModalPresentationStyle::currentContext;
}

}  // namespace

const std::shared_ptr<UIView>& UIViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) view_ = std::make_shared<UIView>();
        view_->viewController_ = weak_from_this();
        viewDidLoad();
    }
    return view_;
}

void UIViewController::loadView() {
    view_ = std::make_shared<UIView>(UIScreen::main().bounds());
    view_->setBackgroundColor(UIColor::whiteColor());
}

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

void UIViewController::endAppearanceTransition() {
    if (appearance_ == Appearance::appearing) {
        appearance_ = Appearance::appeared;
        viewDidAppear(appearingAnimated_);
    } else if (appearance_ == Appearance::disappearing) {
        appearance_ = Appearance::disappeared;
        viewDidDisappear(appearingAnimated_);
    }
}

void UIViewController::viewEnteredWindow() {
    if (appearance_ == Appearance::disappeared) {
        beginAppearanceTransition(true, false);
        endAppearanceTransition();
    }
}

void UIViewController::viewLeftWindow() {
    if (appearance_ == Appearance::appeared || appearance_ == Appearance::appearing) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
}

void UIViewController::present(const std::shared_ptr<UIViewController>& vc, bool animated,
                               std::function<void()> completion) {
    if (!vc) return;
    // The screen that presents is the root of this screen's containment (as the platform does for
    // full-screen contexts).
    std::shared_ptr<UIViewController> presenter = shared_from_this();
    while (auto p = presenter->parent()) presenter = p;
    if (presenter->presented_ || vc->presentingViewController() || vc->parent() || presenter->beingDismissed_) {
        std::fprintf(stderr, "Attempt to present a screen while a presentation is in progress or in place\n");
        return;
    }
    auto window = presenter->isViewLoaded() ? presenter->view_->window() : nullptr;
    if (!window) {
        std::fprintf(stderr, "Attempt to present on a screen whose view is not in a window\n");
        return;
    }
    presenter->presented_ = vc;
    vc->presenting_ = presenter;
    vc->beingPresented_ = true;
    if (vc->modalPresentationStyle == UIModalPresentationStyle::automatic)
        vc->modalPresentationStyle = UIModalPresentationStyle::pageSheet;

    auto& v = vc->view();
    v->setFrame(window->bounds());
    v->autoresizingMask = UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight;
    vc->beginAppearanceTransition(true, animated);
    bool covers = coversPresenter(vc->modalPresentationStyle);
    if (covers) presenter->beginAppearanceTransition(false, animated);
    window->addSubview(v);
    std::weak_ptr<UIViewController> weakPresenter = presenter;
    later(animated, [vc, weakPresenter, animated, completion = std::move(completion)]() mutable {
        vc->finishPresentation(weakPresenter.lock(), animated, std::move(completion));
    });
}

void UIViewController::finishPresentation(const std::shared_ptr<UIViewController>& presenter, bool,
                                          std::function<void()> completion) {
    beingPresented_ = false;
    if (presenter && coversPresenter(modalPresentationStyle) && presenter->isViewLoaded()) {
        // A full-screen presentation takes the presenter's view out of the window.
        presenter->removedPresenterView_ = true;
        auto pv = presenter->view_;
        presenter->appearance_ = Appearance::disappearing;
        pv->removeFromSuperview();
        presenter->endAppearanceTransition();
    }
    endAppearanceTransition();
    if (auto w = view_ ? view_->window() : nullptr) w->layoutIfNeeded();
    if (completion) completion();
}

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
    if (target->beingDismissed_ || target->beingPresented_) {
        std::fprintf(stderr, "Attempt to dismiss during a transition\n");
        return;
    }
    // Everything presented above the target goes with it.
    std::vector<std::shared_ptr<UIViewController>> chain;
    for (auto c = target; c; c = c->presented_) chain.push_back(c);
    target->beingDismissed_ = true;
    auto top = chain.back();
    top->beginAppearanceTransition(false, animated);
    bool coveredPresenter = target->removedPresenterView_ || (presenter && presenter->removedPresenterView_);
    if (presenter && coversPresenter(target->modalPresentationStyle)) presenter->beginAppearanceTransition(true, animated);
    later(animated, [chain, presenter, coveredPresenter, completion = std::move(completion)] {
        auto target = chain.front();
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
        target->beingDismissed_ = false;
        if (presenter) {
            if (presenter->removedPresenterView_ || coveredPresenter) {
                presenter->removedPresenterView_ = false;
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

void UIViewController::addChild(const std::shared_ptr<UIViewController>& child) {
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
    v.erase(std::remove(v.begin(), v.end(), self), v.end());
    parent_.reset();
    didMove(nullptr);
}

void UIViewController::willMove(const std::shared_ptr<UIViewController>& parent) {
    if (parent) movingToParent_ = true;
    else movingFromParent_ = true;
}

void UIViewController::didMove(const std::shared_ptr<UIViewController>& parent) {
    if (parent) movingToParent_ = false;
    else movingFromParent_ = false;
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    for (auto p = parent(); p; p = p->parent())
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(p)) return nav;
    return nullptr;
}

// --- navigation --------------------------------------------------------------------------------

ViewControllerPtr UINavigationController::visibleViewController() const {
    if (auto p = presentedViewController()) return p;
    return topViewController();
}

void UINavigationController::viewDidLoad() {
    if (pendingRoot_) {
        auto root = pendingRoot_;
        pendingRoot_.reset();
        pushViewController(root, false);
    }
}

void UINavigationController::show(const ViewControllerPtr& vc) {
    auto& container = view();
    for (auto& c : children())
        if (c != vc && c->isViewLoaded() && c->view()->superview() == container) c->view()->removeFromSuperview();
    auto& v = vc->view();
    v->setFrame(container->bounds());
    v->autoresizingMask = UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight;
    container->addSubview(v);
}

void UINavigationController::pushViewController(const ViewControllerPtr& vc, bool) {
    if (!vc) return;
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
}

ViewControllerPtr UINavigationController::popViewController(bool) {
    if (children().size() < 2) return nullptr;
    auto top = children().back();
    top->willMove(nullptr);
    if (top->isViewLoaded()) top->view()->removeFromSuperview();
    top->removeFromParent();
    show(children().back());
    return top;
}

void UINavigationController::setViewControllers(const std::vector<ViewControllerPtr>& vcs, bool animated) {
    auto old = children();
    for (auto& c : old) {
        c->willMove(nullptr);
        if (c->isViewLoaded()) c->view()->removeFromSuperview();
        c->removeFromParent();
    }
    for (auto& c : vcs) pushViewController(c, animated);
}

void UITabBarController::setViewControllers(const std::vector<ViewControllerPtr>& vcs) {
    auto old = children();
    for (auto& c : old) {
        c->willMove(nullptr);
        if (c->isViewLoaded()) c->view()->removeFromSuperview();
        c->removeFromParent();
    }
    for (auto& c : vcs) {
        addChild(c);
        c->didMove(shared_from_this());
    }
    setSelectedIndex(0);
}

ViewControllerPtr UITabBarController::selectedViewController() const {
    return selected_ < children().size() ? children()[selected_] : nullptr;
}

void UITabBarController::setSelectedIndex(std::size_t i) {
    if (i >= children().size()) return;
    if (auto old = selectedViewController(); old && old->isViewLoaded()) old->view()->removeFromSuperview();
    selected_ = i;
    auto& v = children()[i]->view();
    v->setFrame(view()->bounds());
    view()->addSubview(v);
}

// --- alerts ------------------------------------------------------------------------------------

bool UIAlertController::tapAction(std::size_t index) {
    if (index >= actions_.size() || tapped_ || !presentingViewController() || isBeingPresented()) return false;
    if (!actions_[index].isEnabled) return false;
    tapped_ = true;
    auto action = actions_[index];
    auto self = std::static_pointer_cast<UIAlertController>(shared_from_this());
    dismiss(true, [self, action] {
        if (action.handler) action.handler(action);
    });
    return true;
}

bool UIAlertController::tapAction(const std::string& t) {
    for (std::size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i].title == t) return tapAction(i);
    return false;
}

}  // namespace tvx::platform
