#pragma once
// Screens: view controllers with the platform's lifecycle, modal presentation with completions,
// child containment, navigation and tab containers, and alerts whose actions a test can tap.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/transitions.h"
#include "platform/ui/view.h"

namespace tvx::platform {

enum class UIModalPresentationStyle { automatic, fullScreen, pageSheet, formSheet, currentContext, custom, overFullScreen, overCurrentContext, popover };
enum class UIModalTransitionStyle { coverVertical, flipHorizontal, crossDissolve, partialCurl };
// How the status bar draws its time and symbols over a screen: the system's choice for the
// screen's appearance, light (for dark backgrounds) or dark (for light backgrounds).
enum class UIStatusBarStyle { defaultStyle, lightContent, darkContent };

class UINavigationController;
class UITabBarController;

class UIViewController : public std::enable_shared_from_this<UIViewController> {
public:
    UIViewController() = default;
    virtual ~UIViewController() = default;
    template <class T = UIViewController, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // The root view, loaded on first access (loadView then viewDidLoad).
    const std::shared_ptr<UIView>& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }
    std::optional<std::string> title;

    // Lifecycle (override and call the base).
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // The appearance of the screen's view changed from `previous` (see UIView).
    virtual void traitCollectionDidChange(UIUserInterfaceStyle previous) { (void)previous; }

    // Modal presentation.
    UIModalPresentationStyle modalPresentationStyle = UIModalPresentationStyle::automatic;
    UIModalTransitionStyle modalTransitionStyle = UIModalTransitionStyle::coverVertical;
    UIUserInterfaceStyle overrideUserInterfaceStyle = UIUserInterfaceStyle::unspecified;
    CGSize preferredContentSize;
    virtual void present(const std::shared_ptr<UIViewController>& vc, bool animated,
                         std::function<void()> completion = nullptr);
    virtual void dismiss(bool animated, std::function<void()> completion = nullptr);
    std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<UIViewController> presentingViewController() const { return presenting_.lock(); }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    // Seconds an animated present or dismiss takes on the clock.
    static constexpr double transitionDuration = 0.3;
    // Supplies the presentation controller (custom style) and the animators of this screen's
    // presentation and dismissal; held weakly, as the platform does.
    std::weak_ptr<UIViewControllerTransitioningDelegate> transitioningDelegate;
    // The controller of the presentation this screen is (or will be) shown by: for a screen with a
    // transitioning delegate, the custom presentation's while one runs (none otherwise); for any
    // other screen the platform's own, made on first use so that a delegate can be set before
    // presenting.
    std::shared_ptr<UIPresentationController> presentationController() const;
    // Whether the user may not dismiss the screen interactively.
    bool isModalInPresentation = false;
    // The status bar style the screen asks for while it is shown; the system's default unless a
    // screen says otherwise.
    virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyle::defaultStyle; }
    // Asks the system to read the status bar's appearance again; counted for inspection.
    void setNeedsStatusBarAppearanceUpdate() { ++statusBarAppearanceUpdates_; }
    std::size_t statusBarAppearanceUpdateCount() const { return statusBarAppearanceUpdates_; }
    // The size of the screen's container is about to change; the base passes it on to the children.
    virtual void viewWillTransition(CGSize size, const TransitionCoordinatorPtr& coordinator);

    // Containment.
    const std::vector<std::shared_ptr<UIViewController>>& children() const { return children_; }
    std::shared_ptr<UIViewController> parent() const { return parent_.lock(); }
    virtual void addChild(const std::shared_ptr<UIViewController>& child);
    virtual void removeFromParent();
    virtual void willMove(const std::shared_ptr<UIViewController>& parent);
    virtual void didMove(const std::shared_ptr<UIViewController>& parent);
    bool isMovingFromParent() const { return movingFromParent_; }
    bool isMovingToParent() const { return movingToParent_; }
    std::shared_ptr<UINavigationController> navigationController() const;

    // Where the view sits in its appearance: used to keep the lifecycle calls in order.
    enum class Appearance { disappeared, appearing, appeared, disappearing };
    Appearance appearance() const { return appearance_; }
    // Starts or ends an appearance transition by hand (containers do this for their children).
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // The responder-chain lookup of a view's screen.
    static std::shared_ptr<UIViewController> of(const UIView& view) { return view.owningViewController(); }

    // Called when the root view enters or leaves a window (containers and presentation skip
    // screens whose appearance they already manage).
    void viewEnteredWindow();
    void viewLeftWindow();

protected:
    std::shared_ptr<UIView> view_;
    // Called after viewDidAppear / viewDidDisappear (containers use it to follow their appearance).
    virtual void appearanceDidEnd(bool appeared) { (void)appeared; }

private:
    friend class PresentationTransitionContext;
    void presentCustom(const std::shared_ptr<UIViewController>& presenter,
                       const std::shared_ptr<UIViewController>& vc, bool animated, std::function<void()> completion);
    void dismissCustom(const std::shared_ptr<UIViewController>& target, bool animated,
                       std::function<void()> completion);
    // Takes a chain of presented screens (presenter first) off the screen, topmost first.
    static void takeDown(const std::vector<std::shared_ptr<UIViewController>>& chain);
    void finishPresentation(const std::shared_ptr<UIViewController>& presenter, bool animated,
                            std::function<void()> completion);
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
    std::shared_ptr<UIPresentationController> presentation_;
    mutable std::shared_ptr<UIPresentationController> platformPresentation_;
    TransitionContextPtr activeTransition_;
    std::vector<std::shared_ptr<UIViewController>> children_;
    std::weak_ptr<UIViewController> parent_;
    Appearance appearance_ = Appearance::disappeared;
    bool appearingAnimated_ = false;
    bool beingPresented_ = false, beingDismissed_ = false;
    bool movingFromParent_ = false, movingToParent_ = false;
    bool removedPresenterView_ = false;
    std::size_t statusBarAppearanceUpdates_ = 0;
};

using ViewControllerPtr = std::shared_ptr<UIViewController>;

class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
    // The screen is on top and its view in the window (after the push or pop animation).
    virtual void navigationControllerDidShow(UINavigationController& nav, const std::shared_ptr<UIViewController>& vc,
                                             bool animated) = 0;
};

// How a navigation bar looks: only its background's kind is modelled.
struct UINavigationBarAppearance {
    enum class Background { opaque, defaultBackground, transparent };
    Background background = Background::defaultBackground;
    void configureWithDefaultBackground() { background = Background::defaultBackground; }
    void configureWithOpaqueBackground() { background = Background::opaque; }
    void configureWithTransparentBackground() { background = Background::transparent; }
};

class UINavigationController : public UIViewController {
public:
    UINavigationController() = default;
    explicit UINavigationController(const ViewControllerPtr& root) { pendingRoot_ = root; }
    const std::vector<ViewControllerPtr>& viewControllers() const { return children(); }
    ViewControllerPtr topViewController() const { return children().empty() ? nullptr : children().back(); }
    // The top screen, or what it presents.
    ViewControllerPtr visibleViewController() const;
    virtual void pushViewController(const ViewControllerPtr& vc, bool animated);
    virtual ViewControllerPtr popViewController(bool animated);
    void setViewControllers(const std::vector<ViewControllerPtr>& vcs, bool animated);
    void viewDidLoad() override;
    struct NavigationBar {
        // 44 points high on a phone, 50 on a pad, as the platform's bars are.
        NavigationBar();
        CGFloat height = 44;
        bool prefersLargeTitles = false;
        // The looks of the bar in its standard, scroll-edge and compact states; none: the
        // platform's own.
        std::optional<UINavigationBarAppearance> standardAppearance, scrollEdgeAppearance, compactAppearance;
        bool isTranslucent = true;
        bool isHidden = false;
        // Asks the bar to lay itself out again; counted for inspection.
        void setNeedsLayout() { ++layoutRequests; }
        std::size_t layoutRequests = 0;
    } navigationBar;
    std::weak_ptr<UINavigationControllerDelegate> delegate;

protected:
    void appearanceDidEnd(bool appeared) override;

private:
    void show(const ViewControllerPtr& vc);
    // Tells the delegate the top screen is shown: now when the navigation is on screen (after the
    // animation when animated), else once it has appeared.
    void reportShown(bool animated);
    bool batching_ = false;
    ViewControllerPtr pendingRoot_;
    std::weak_ptr<UIViewController> reported_;
};

class UITabBarController : public UIViewController {
public:
    void setViewControllers(const std::vector<ViewControllerPtr>& vcs);
    const std::vector<ViewControllerPtr>& viewControllers() const { return children(); }
    ViewControllerPtr selectedViewController() const;
    std::size_t selectedIndex() const { return selected_; }
    void setSelectedIndex(std::size_t i);

private:
    std::size_t selected_ = 0;
};

enum class UIAlertActionStyle { defaultStyle, cancel, destructive };
enum class UIAlertControllerStyle { actionSheet, alert };

struct UIAlertAction {
    std::string title;
    UIAlertActionStyle style = UIAlertActionStyle::defaultStyle;
    std::function<void(const UIAlertAction&)> handler;
    bool isEnabled = true;
};

class UIAlertController : public UIViewController {
public:
    UIAlertController(std::optional<std::string> title, std::optional<std::string> message,
                      UIAlertControllerStyle style = UIAlertControllerStyle::alert)
        : message(std::move(message)), preferredStyle(style) {
        this->title = std::move(title);
        modalPresentationStyle = UIModalPresentationStyle::overFullScreen;
    }
    std::optional<std::string> message;
    UIAlertControllerStyle preferredStyle;
    void addAction(UIAlertAction action) { actions_.push_back(std::move(action)); }
    const std::vector<UIAlertAction>& actions() const { return actions_; }
    // A user's tap on the action at `index` (or titled `title`): the alert dismisses itself and the
    // action's handler runs. False when there is no such action or the alert is not shown.
    bool tapAction(std::size_t index);
    bool tapAction(const std::string& title);

private:
    std::vector<UIAlertAction> actions_;
    bool tapped_ = false;
};

}  // namespace tvx::platform
