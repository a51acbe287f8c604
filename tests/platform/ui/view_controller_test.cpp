/*
 * Checks view controller lifecycle order and presentation rules, with Recorder logging each
 * controller's load and appearance callbacks into a vector the test owns. The tests cover
 * full-screen and over-full-screen presentation, a refused second present, alert taps, the lookup
 * of the top controller and the key window, and child containment. Time moves only through pump on
 * the virtual main queue, so ordering checks fall between pumps.
 */
#include <string>
#include <vector>

#include "platform/ui/lookup.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace tvx::platform;

namespace {
// Writes "name.event" entries into a log it holds by reference; each test declares the log before
// its recorders.
struct Recorder : UIViewController {
    Recorder(std::string n, std::vector<std::string>& log) : name(std::move(n)), log(log) {}
    void viewDidLoad() override { log.push_back(name + ".didLoad"); }
    void viewWillAppear(bool) override { log.push_back(name + ".willAppear"); }
    void viewDidAppear(bool) override { log.push_back(name + ".didAppear"); }
    void viewWillDisappear(bool) override { log.push_back(name + ".willDisappear"); }
    void viewDidDisappear(bool) override { log.push_back(name + ".didDisappear"); }
    std::string name;
    std::vector<std::string>& log;
};
}  // namespace

TEST_F(UITest, PresentAndDismissCallLifecycleInOrderWithCompletions) {
    std::vector<std::string> log;
    auto root = std::make_shared<Recorder>("root", log);
    auto w = makeKeyWindow(root);
    auto modal = std::make_shared<Recorder>("modal", log);
    modal->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    // The log is cleared after makeKeyWindow, so root's own load and appearance entries are
    // dropped.
    log.clear();
    root->present(modal, true, [&] { log.push_back("presented"); });
    // presentedViewController is set at the moment present is called, before any transition time
    // passes.
    EXPECT_EQ(root->presentedViewController(), modal);
    pump(0.1);
    EXPECT_EQ(log.back(), "root.willDisappear");  // transition still running
    pump(1);
    // The modal loads before its willAppear, and root's didDisappear comes before the modal's
    // didAppear, with the completion last.
    EXPECT_EQ(log, (std::vector<std::string>{"modal.didLoad", "modal.willAppear", "root.willDisappear",
                                             "root.didDisappear", "modal.didAppear", "presented"}));
    EXPECT_EQ(root->view()->window(), nullptr);  // full screen takes the presenter's view out
    log.clear();
    modal->dismiss(false, [&] { log.push_back("dismissed"); });
    pump();
    // In a non-animated dismissal, both "will" callbacks come before both "did" callbacks, and the
    // completion comes after all four.
    EXPECT_EQ(log, (std::vector<std::string>{"modal.willDisappear", "root.willAppear", "modal.didDisappear",
                                             "root.didAppear", "dismissed"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(root->view()->window(), w);
}

// With over-full-screen, root's view stays in the window. The second present, made while `a` is
// presented, is refused: its completion never runs, so done stays at 1.
TEST_F(UITest, OverFullScreenKeepsPresenterAndSecondPresentIsRefused) {
    std::vector<std::string> log;
    auto root = std::make_shared<Recorder>("root", log);
    makeKeyWindow(root);
    auto a = std::make_shared<UIViewController>();
    a->modalPresentationStyle = UIModalPresentationStyle::overFullScreen;
    auto b = std::make_shared<UIViewController>();
    int done = 0;
    root->present(a, false, [&] { ++done; });
    root->present(b, false, [&] { ++done; });
    pump();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(root->presentedViewController(), a);
    EXPECT_NE(root->view()->window(), nullptr);
}

// Taps are refused before the alert is presented. The first accepted tap starts dismissal, so any
// later tap is refused, and the OK handler's effect shows only after the next pump.
TEST_F(UITest, AlertActionTapDismissesThenRunsHandler) {
    auto root = std::make_shared<UIViewController>();
    makeKeyWindow(root);
    auto alert = std::make_shared<UIAlertController>("T", "M");
    std::vector<std::string> taps;
    alert->addAction({"OK", UIAlertActionStyle::defaultStyle, [&](const UIAlertAction& a) { taps.push_back(a.title); }});
    alert->addAction({"Cancel", UIAlertActionStyle::cancel, nullptr});
    EXPECT_FALSE(alert->tapAction(0));  // not shown yet
    root->present(alert, true);
    pump();
    EXPECT_TRUE(alert->tapAction("OK"));
    EXPECT_FALSE(alert->tapAction("Cancel"));  // one tap closes it
    pump();
    EXPECT_EQ(taps, std::vector<std::string>{"OK"});
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// The lookup walks presented controllers and into a navigation controller's top screen. The alert
// presented from `second` ends up presented by nav and counts as top. An alert presented by plain
// root is skipped, so root stays top.
TEST_F(UITest, TopViewControllerFollowsPresentationsNavigationAndSkipsAlerts) {
    auto root = std::make_shared<UIViewController>();
    makeKeyWindow(root);
    auto first = std::make_shared<UIViewController>();
    auto nav = std::make_shared<UINavigationController>(first);
    nav->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    root->present(nav, false);
    pump();
    EXPECT_EQ(findTopViewController(), first);
    auto second = std::make_shared<UIViewController>();
    nav->pushViewController(second, false);
    EXPECT_EQ(findTopViewController(), second);
    auto alert = std::make_shared<UIAlertController>("t", std::nullopt);
    second->present(alert, false);
    pump();
    EXPECT_EQ(nav->presentedViewController(), alert);  // the container presents
    // A navigation controller's visible screen is what it presents, alerts included.
    EXPECT_EQ(findTopViewController(), alert);
    alert->dismiss(false);
    pump();
    // A plain screen's alert is skipped.
    auto plainAlert = std::make_shared<UIAlertController>("t", std::nullopt);
    // Nav is dismissed first so that root has no presented controller when it presents the plain
    // alert.
    nav->dismiss(false);
    pump();
    root->present(plainAlert, false);
    pump();
    EXPECT_EQ(findTopViewController(), root);
}

// The lookup order shown here is: nullptr with no windows; then a background scene's window with a
// root; then the app delegate's window, which wins over that; then windows of active scenes, where
// s1, the first connected, wins over s2 even though w2 was made key.
TEST_F(UITest, KeyWindowRulesOverScenes) {
    auto& app = UIApplication::shared();
    EXPECT_EQ(findKeyWindow(), nullptr);
    auto inactive = app.connectScene(UISceneActivationState::background);
    auto wi = UIWindow::make(inactive);
    wi->setRootViewController(std::make_shared<UIViewController>());
    EXPECT_EQ(findKeyWindow(), wi);  // inactive scene as the last resort
    app.delegateWindow = std::make_shared<UIWindow>();
    EXPECT_EQ(findKeyWindow(), app.delegateWindow);
    auto s1 = app.connectScene();
    auto s2 = app.connectScene();
    auto w1 = UIWindow::make(s1);
    w1->setRootViewController(std::make_shared<UIViewController>());
    auto w2 = UIWindow::make(s2);
    w2->setRootViewController(std::make_shared<UIViewController>());
    w2->makeKey();
    EXPECT_EQ(findKeyWindow(), w1);  // first active scene wins, by its window with a root screen
    // Inside s1, a window made key wins over w1 even though w1b has no root controller.
    auto w1b = UIWindow::make(s1);
    w1b->makeKey();
    EXPECT_EQ(findKeyWindow(), w1b);
}

// After addChild, adding the view and didMove, the child has loaded and appeared. Removal runs
// willMove(nullptr), removes the view and calls removeFromParent; it ends with didDisappear and an
// empty children list.
TEST_F(UITest, ChildContainmentAppearsWithParent) {
    std::vector<std::string> log;
    auto root = std::make_shared<Recorder>("root", log);
    makeKeyWindow(root);
    auto child = std::make_shared<Recorder>("child", log);
    log.clear();
    root->addChild(child);
    EXPECT_TRUE(child->isMovingToParent());
    root->view()->addSubview(child->view());
    child->didMove(root);
    EXPECT_EQ(log, (std::vector<std::string>{"child.didLoad", "child.willAppear", "child.didAppear"}));
    child->willMove(nullptr);
    child->view()->removeFromSuperview();
    EXPECT_TRUE(child->isMovingFromParent());
    child->removeFromParent();
    EXPECT_EQ(log.back(), "child.didDisappear");
    EXPECT_TRUE(root->children().empty());
}
