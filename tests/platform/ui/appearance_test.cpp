// A change of the system's appearance reaches the views and screens that follow it.
#include "platform/ui/trait_changes.h"

#include "tests/platform/ui/ui_fixture.h"

using namespace tvx::platform;

namespace {

// Records the previous style passed to each traitCollectionDidChange call, so a test can check
// both how many calls came and what the style had been.
struct RecordingView : UIView {
    std::vector<UIUserInterfaceStyle> calls;
    void traitCollectionDidChange(UIUserInterfaceStyle previous) override { calls.push_back(previous); }
};

// The same recorder for a screen, which receives the same callback as a view.
struct RecordingScreen : UIViewController {
    std::vector<UIUserInterfaceStyle> calls;
    void traitCollectionDidChange(UIUserInterfaceStyle previous) override { calls.push_back(previous); }
};

// The screen and the follower take their style from the system. fixed overrides to light, so
// underFixed should hear nothing. The second setUserInterfaceStyle(dark) changes nothing, so there
// is one post and each follower records a single call whose previous style was light.
TEST_F(UITest, AppearanceChangeReachesWhatFollowsTheSystem) {
    auto scene = UIApplication::shared().connectScene();
    auto window = UIWindow::make(scene);
    auto screen = std::make_shared<RecordingScreen>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto follower = std::make_shared<RecordingView>();
    auto fixed = std::make_shared<UIView>();
    fixed->overrideUserInterfaceStyle = UIUserInterfaceStyle::light;
    auto underFixed = std::make_shared<RecordingView>();
    fixed->addSubview(underFixed);
    screen->view()->addSubview(follower);
    screen->view()->addSubview(fixed);

    int posts = 0;
    auto o = NotificationCenter::defaultCenter().addObserver(UIScreen::appearanceDidChangeNotification, &UIScreen::main(),
                                                             NotificationQueue::posting,
                                                             [&](const Notification&) { ++posts; });
    UIScreen::main().setUserInterfaceStyle(UIUserInterfaceStyle::dark);
    UIScreen::main().setUserInterfaceStyle(UIUserInterfaceStyle::dark);  // no change, no post
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(follower->calls, std::vector<UIUserInterfaceStyle>{UIUserInterfaceStyle::light});
    EXPECT_EQ(screen->calls, std::vector<UIUserInterfaceStyle>{UIUserInterfaceStyle::light});
    EXPECT_TRUE(underFixed->calls.empty());

    // A host's post without the previous style reaches the followers as a change from unspecified.
    NotificationCenter::defaultCenter().post(UIScreen::appearanceDidChangeNotification);
    // The bare post carries no previous style, so the follower records unspecified and the screen
    // gets a second call. The subtree under fixed is still left out.
    EXPECT_EQ(follower->calls.back(), UIUserInterfaceStyle::unspecified);
    EXPECT_EQ(screen->calls.size(), 2u);
    EXPECT_TRUE(underFixed->calls.empty());
    NotificationCenter::defaultCenter().removeObserver(o);
}

// A screen with its own style, dark, is skipped when the system goes to dark, and so are the views
// inside it, which take their style through it.
TEST_F(UITest, AScreenWithItsOwnStyleIsNotTold) {
    auto scene = UIApplication::shared().connectScene();
    auto window = UIWindow::make(scene);
    auto screen = std::make_shared<RecordingScreen>();
    screen->overrideUserInterfaceStyle = UIUserInterfaceStyle::dark;
    window->setRootViewController(screen);
    auto inside = std::make_shared<RecordingView>();
    screen->view()->addSubview(inside);
    UIScreen::main().setUserInterfaceStyle(UIUserInterfaceStyle::dark);
    EXPECT_TRUE(screen->calls.empty());
    EXPECT_TRUE(inside->calls.empty());
}

}  // namespace
