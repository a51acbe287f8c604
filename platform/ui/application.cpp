/*
 * Implements the process-wide device, main screen and application, and the windows, window scenes
 * and display links that hang off them. The screen calls its capture observers directly but posts
 * appearance changes through the default notification center; each window subscribes to that
 * notification when it is built and passes the change on as a trait change. Windows join a scene
 * through UIWindow::make, which also sets their safe-area insets from the scene's bars. A display
 * link re-arms itself on the main queue after each tick, and a generation counter bumped on pause
 * or removal makes any tick already queued return without firing.
 */
#include "platform/ui/application.h"

#include <algorithm>

#include "platform/dispatch/queues.h"
#include "platform/ui/trait_changes.h"

namespace tvx::platform {

UIDevice& UIDevice::current() {
    static UIDevice device;
    return device;
}

UIScreen& UIScreen::main() {
    static UIScreen screen;
    return screen;
}

void UIScreen::setCaptured(bool captured) {
    if (captured == captured_) return;
    captured_ = captured;
    // The loop runs over a copy so an observer may add or remove observers during delivery; the
    // count check skips one that an earlier observer removed in the same pass.
    auto observers = observers_;
    for (auto& [token, fn] : observers)
        if (observers_.count(token) && fn) fn(captured);
}

std::size_t UIScreen::observeCaptured(std::function<void(bool)> observer) {
    // Tokens start at 1 and only grow; reset clears the observers but not next_, so a token is
    // never handed out twice.
    observers_[next_] = std::move(observer);
    return next_++;
}

void UIScreen::removeCapturedObserver(std::size_t token) { observers_.erase(token); }

void UIScreen::setUserInterfaceStyle(UIUserInterfaceStyle s) {
    if (s == style_) return;
    auto previous = style_;
    style_ = s;
    // The old style travels in userInfo so each window can report which style was replaced.
    NotificationCenter::defaultCenter().post(appearanceDidChangeNotification, this,
                                             {{previousUserInterfaceStyleKey, previous}});
}

void UIScreen::reset() {
    bounds_ = {0, 0, 390, 844};
    scale = 3;
    maximumFramesPerSecond = 60;
    brightness = 0.5;
    captured_ = false;
    style_ = UIUserInterfaceStyle::light;
    observers_.clear();
    // A fresh display layer drops every window layer that was added to the old one.
    display_ = CALayer::make();
}

UIWindow::UIWindow(CGRect frame) : UIView(frame) {
    // The window's layer joins the screen's display layer as soon as the window is built.
    UIScreen::main().displayLayer()->addSublayer(layer());
    appearanceObserver_ = NotificationCenter::defaultCenter().addObserver(
        UIScreen::appearanceDidChangeNotification, nullptr, NotificationQueue::main, [this](const Notification& n) {
            std::optional<UIUserInterfaceStyle> previous;
            auto it = n.userInfo.find(UIScreen::previousUserInterfaceStyleKey);
            if (it != n.userInfo.end()) {
                // The pointer form of any_cast yields null on a type mismatch, so a value of
                // another type also leaves previous empty.
                if (auto p = std::any_cast<UIUserInterfaceStyle>(&it->second)) previous = *p;
            }
            deliverAppearanceChange(*this, previous);
        });
}

UIWindow::~UIWindow() { NotificationCenter::defaultCenter().removeObserver(appearanceObserver_); }

std::shared_ptr<UIWindow> UIWindow::make(const std::shared_ptr<UIWindowScene>& scene) {
    auto w = std::make_shared<UIWindow>(UIScreen::main().bounds());
    if (scene) {
        scene->addWindow(w);
        // The status bar and the home indicator are outside the safe area of a scene's window.
        w->setSafeAreaInsets({scene->statusBarHeight.value_or(0), 0, scene->homeIndicatorHeight, 0});
    }
    return w;
}

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& vc) {
    if (root_ == vc) return;
    // Only a loaded view is removed, so replacing the root never makes the old controller build
    // its view.
    if (root_ && root_->isViewLoaded()) root_->view()->removeFromSuperview();
    root_ = vc;
    if (!vc) return;
    auto& v = vc->view();
    v->setFrame(bounds());
    // The root's view fills the window and resizes with it; index 0 puts it behind every other
    // subview.
    v->autoresizingMask = UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight;
    insertSubview(v, 0);
}

void UIWindow::makeKey() {
    if (auto scene = windowScene()) {
        // Key state is exclusive within the window's scene; a window with no scene clears the key
        // flag of every window in every connected scene.
        for (auto& w : scene->windows()) w->key_ = false;
    } else {
        for (auto& s : UIApplication::shared().connectedScenes())
            for (auto& w : s->windows()) w->key_ = false;
    }
    key_ = true;
}

void UIWindow::transitionToSize(CGSize size, double duration) {
    auto coordinator = std::make_shared<UIViewControllerTransitionCoordinator>(duration);
    if (root_) {
        // The root is told first, then each presented controller down the chain, through its
        // presentation controller when it has one.
        root_->viewWillTransition(size, coordinator);
        for (auto p = root_->presentedViewController(); p; p = p->presentedViewController()) {
            if (auto pc = p->presentationController()) pc->viewWillTransition(size, coordinator);
            else p->viewWillTransition(size, coordinator);
        }
    }
    setFrame({frame().minX(), frame().minY(), size.width, size.height});
    layoutIfNeeded();
    // Alongside blocks run once the new frame is set and laid out; the queued block keeps the
    // coordinator alive until the completions run after duration seconds.
    coordinator->runAlongside();
    MainQueue::shared().asyncAfter(seconds(duration), [coordinator] { coordinator->runCompletions(); });
}

void UIWindow::makeKeyAndVisible() {
    makeKey();
    setHidden(false);
}

void UIWindowScene::addWindow(const std::shared_ptr<UIWindow>& w) {
    if (!w) return;
    // A second add keeps a single entry, but the window's scene still becomes this one.
    if (std::find(windows_.begin(), windows_.end(), w) == windows_.end()) windows_.push_back(w);
    w->scene_ = weak_from_this();
}

void UIWindowScene::removeWindow(const std::shared_ptr<UIWindow>& w) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
}

UIApplication& UIApplication::shared() {
    static UIApplication app;
    return app;
}

std::shared_ptr<UIWindowScene> UIApplication::connectScene(UISceneActivationState state) {
    auto s = std::make_shared<UIWindowScene>();
    s->activationState = state;
    scenes_.push_back(s);
    return s;
}

void UIApplication::disconnectScene(const std::shared_ptr<UIWindowScene>& scene) {
    scenes_.erase(std::remove(scenes_.begin(), scenes_.end(), scene), scenes_.end());
}

std::shared_ptr<UIWindow> UIApplication::windowHolding(const UIViewController& vc) const {
    // Through the presentation chain down to a screen whose view is in a window.
    for (const UIViewController* c = &vc; c;) {
        // Each step tries the controller's own view, when loaded, then the roots of all scene
        // windows, then the delegate window, and then moves to the presenter or, failing that, the
        // parent; the walk returns null once neither exists.
        if (c->isViewLoaded()) {
            // view() is not const, hence the cast.
            auto& v = const_cast<UIViewController*>(c)->view();
            if (auto w = v->window()) return w;
        }
        for (auto& s : scenes_)
            for (auto& w : s->windows())
                if (w->rootViewController().get() == c) return w;
        if (delegateWindow && delegateWindow->rootViewController().get() == c) return delegateWindow;
        auto p = c->presentingViewController();
        if (!p) p = c->parent();
        c = p.get();
    }
    return nullptr;
}

void UIApplication::reset() {
    scenes_.clear();
    delegateWindow.reset();
    openedURLs.clear();
}

std::shared_ptr<CADisplayLink> CADisplayLink::make(std::function<void(CADisplayLink&)> callback) {
    auto link = std::make_shared<CADisplayLink>();
    link->callback_ = std::move(callback);
    return link;
}

void CADisplayLink::addToRunLoop() {
    // Adding twice or after invalidation does nothing, so this call never starts a second tick
    // chain.
    if (invalid_ || inRunLoop_) return;
    inRunLoop_ = true;
    schedule();
}

void CADisplayLink::removeFromRunLoop() {
    inRunLoop_ = false;
    // The queued tick compares generations on arrival and returns, so removal takes effect before
    // the next frame.
    ++generation_;
}

void CADisplayLink::invalidate() {
    invalid_ = true;
    removeFromRunLoop();
    // invalid_ is never cleared, and both addToRunLoop and schedule refuse an invalid link.
    callback_ = nullptr;
}

void CADisplayLink::setPaused(bool p) {
    if (p == paused_) return;
    paused_ = p;
    // Both pause and resume bump the generation, so a resume starts one fresh tick and any tick
    // still queued is dropped; toggling quickly never doubles the rate.
    ++generation_;
    if (!paused_ && inRunLoop_) schedule();
}

void CADisplayLink::schedule() {
    if (paused_ || !inRunLoop_ || invalid_) return;
    // The weak capture lets the link be destroyed while a tick is queued; that tick then finds
    // nothing and stops the chain.
    std::weak_ptr<CADisplayLink> weakSelf = weak_from_this();
    auto gen = generation_;
    // At 60 frames per second each tick is queued about 0.0167 seconds ahead.
    MainQueue::shared().asyncAfter(seconds(duration()), [weakSelf, gen] {
        auto self = weakSelf.lock();
        if (!self || self->generation_ != gen || self->paused_ || !self->inRunLoop_ || self->invalid_) return;
        self->timestamp_ = toSeconds(MainQueue::shared().clock()->now());
        ++self->ticks_;
        // The callback is copied first because it may invalidate the link, which clears callback_
        // while it runs.
        auto cb = self->callback_;
        if (cb) cb(*self);
        // The chain re-arms only if the callback did not pause, remove or re-add the link; those
        // paths bump the generation and schedule their own tick when needed.
        if (self->generation_ == gen) self->schedule();
    });
}

}  // namespace tvx::platform
