#pragma once
// The application with its scenes and windows, the main screen (bounds, scale, brightness, capture
// state, appearance) and the device. Everything is settable by the host or a test.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace tvx::platform {

enum class UIUserInterfaceIdiom { phone, pad };

class UIDevice {
public:
    static UIDevice& current();
    UIUserInterfaceIdiom userInterfaceIdiom = UIUserInterfaceIdiom::phone;
    int systemMajorVersion = 17;
    void reset() { *this = UIDevice(); }
};

class UIScreen {
public:
    static UIScreen& main();

    CGRect bounds() const { return bounds_; }
    void setBounds(CGRect b) { bounds_ = b; }
    CGFloat scale = 3;
    int maximumFramesPerSecond = 60;
    CGFloat brightness = 0.5;

    // Whether the screen is being recorded, mirrored or cast; observers are told of every change.
    bool isCaptured() const { return captured_; }
    void setCaptured(bool captured);
    std::size_t observeCaptured(std::function<void(bool)> observer);
    void removeCapturedObserver(std::size_t token);
    std::size_t capturedObserverCount() const { return observers_.size(); }

    // The system's light or dark appearance. A change posts `appearanceDidChangeNotification`
    // (with the previous style under `previousUserInterfaceStyleKey`); every window then tells the
    // views and screens that follow the system's appearance (traitCollectionDidChange).
    UIUserInterfaceStyle userInterfaceStyle() const { return style_; }
    void setUserInterfaceStyle(UIUserInterfaceStyle s);

    // Posted (by the host or a test) when the user changed the brightness; sender: the screen.
    static constexpr const char* brightnessDidChangeNotification = "UIScreenBrightnessDidChangeNotification";
    // Posted when the light or dark appearance changed; sender: the screen. A host may post it
    // itself, with or without the previous style.
    static constexpr const char* appearanceDidChangeNotification = "UIScreenAppearanceDidChangeNotification";
    static constexpr const char* previousUserInterfaceStyleKey = "previousUserInterfaceStyle";

    // The layer that hosts the windows' layers (what the display composes).
    const std::shared_ptr<CALayer>& displayLayer() const { return display_; }

    // Back to a 390 × 844 phone at scale 3, light, not captured.
    void reset();

private:
    CGRect bounds_{0, 0, 390, 844};
    bool captured_ = false;
    UIUserInterfaceStyle style_ = UIUserInterfaceStyle::light;
    std::map<std::size_t, std::function<void(bool)>> observers_;
    std::size_t next_ = 1;
    std::shared_ptr<CALayer> display_ = CALayer::make();
};

class UIWindowScene;

class UIWindow : public UIView {
public:
    explicit UIWindow(CGRect frame = UIScreen::main().bounds());
    ~UIWindow() override;
    // A window in a scene (listed by the scene, in creation order).
    static std::shared_ptr<UIWindow> make(const std::shared_ptr<UIWindowScene>& scene);

    std::shared_ptr<UIViewController> rootViewController() const { return root_; }
    void setRootViewController(const std::shared_ptr<UIViewController>& vc);
    std::shared_ptr<UIWindowScene> windowScene() const { return scene_.lock(); }
    bool isKeyWindow() const { return key_; }
    void makeKey();
    void makeKeyAndVisible();
    // The window takes a new size (the device turned): the root screen, its presentations and their
    // presentation controllers are told first; their alongside blocks run with the new size in
    // place, their completions once `duration` has passed.
    void transitionToSize(CGSize size, double duration = UIViewController::transitionDuration);

private:
    friend class UIWindowScene;
    std::shared_ptr<UIViewController> root_;
    std::weak_ptr<UIWindowScene> scene_;
    bool key_ = false;
    NotificationObserverPtr appearanceObserver_;
};

enum class UISceneActivationState { unattached, foregroundActive, foregroundInactive, background };

class UIWindowScene : public std::enable_shared_from_this<UIWindowScene> {
public:
    UISceneActivationState activationState = UISceneActivationState::foregroundActive;
    // The status bar manager's frame height; none when the scene has no manager.
    std::optional<CGFloat> statusBarHeight = 47;
    // The strip the home indicator takes at the bottom of the screen.
    CGFloat homeIndicatorHeight = 34;
    const std::vector<std::shared_ptr<UIWindow>>& windows() const { return windows_; }
    void addWindow(const std::shared_ptr<UIWindow>& w);
    void removeWindow(const std::shared_ptr<UIWindow>& w);
    UIScreen& screen() const { return UIScreen::main(); }

private:
    std::vector<std::shared_ptr<UIWindow>> windows_;
};

class UIApplication {
public:
    static UIApplication& shared();

    // Posted (by the host or a test) when the application came back to the foreground.
    static constexpr const char* didBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
    // Posted (by the host or a test) when the system is short of memory.
    static constexpr const char* didReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";

    const std::vector<std::shared_ptr<UIWindowScene>>& connectedScenes() const { return scenes_; }
    std::shared_ptr<UIWindowScene> connectScene(UISceneActivationState state = UISceneActivationState::foregroundActive);
    void disconnectScene(const std::shared_ptr<UIWindowScene>& scene);
    // The application delegate's window, when the delegate has one.
    std::shared_ptr<UIWindow> delegateWindow;

    // Addresses the application asked the system to open.
    static constexpr const char* openSettingsURLString = "app-settings:";
    void open(const std::string& url) { openedURLs.push_back(url); }
    std::vector<std::string> openedURLs;

    // The window whose tree holds the screen's view, or that the screen was presented from.
    std::shared_ptr<UIWindow> windowHolding(const UIViewController& vc) const;

    // Forgets every scene, window and opened address (tests call this between cases).
    void reset();

private:
    std::vector<std::shared_ptr<UIWindowScene>> scenes_;
};

// A display refresh callback on the process clock (one tick per 1/maximumFramesPerSecond).
class CADisplayLink : public std::enable_shared_from_this<CADisplayLink> {
public:
    static std::shared_ptr<CADisplayLink> make(std::function<void(CADisplayLink&)> callback);
    // Starts ticking (the main run loop is the only one here).
    void addToRunLoop();
    void removeFromRunLoop();
    void invalidate();
    bool isPaused() const { return paused_; }
    void setPaused(bool p);
    bool isInRunLoop() const { return inRunLoop_; }
    bool isInvalidated() const { return invalid_; }
    double duration() const { return 1.0 / UIScreen::main().maximumFramesPerSecond; }
    double timestamp() const { return timestamp_; }
    // Number of ticks delivered so far.
    std::size_t tickCount() const { return ticks_; }

private:
    void schedule();
    std::function<void(CADisplayLink&)> callback_;
    bool paused_ = false, inRunLoop_ = false, invalid_ = false;
    double timestamp_ = 0;
    std::size_t ticks_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace tvx::platform
