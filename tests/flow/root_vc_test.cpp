// The root screen: brightness raised while shown (and raised again after the user or the system
// changed it), theme colours per appearance, the container between the safe area's edges (the
// liveness screen down to the view's bottom), and the step screens embedded through the
// child-screen embedder.
#include "flow/root_vc.h"

#include "core/resource_provider.h"
#include "flow/flow_steps.h"
#include "platform/ui/application.h"
#include "tests/flow/flow_fixture.h"
#include "testkit/virtual_time.h"

namespace tvx {
namespace {

using platform::NotificationCenter;
using platform::UIApplication;
using platform::UIColor;
using platform::UIScreen;

// A host provider that supplies nothing unless a test overrides it.
struct NoResources : KYCResourceProvider {
    // Every provider returns null, so a test type that derives from this struct overrides only the
    // provider it needs.
    std::shared_ptr<KYCColorProvider> colors() const override { return nullptr; }
    std::shared_ptr<KYCImageProvider> images() const override { return nullptr; }
    std::shared_ptr<KYCAnimationProvider> jsons() const override { return nullptr; }
    std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const override { return nullptr; }
    std::shared_ptr<KYCPopupStyleProvider> popupStyles() const override { return nullptr; }
    std::shared_ptr<platform::Bundle> localizationBundle() const override { return nullptr; }
};

// The background is picked by reading the main screen's style each time it is asked for, so a
// later style change can give a new colour: black in dark, white in any other style.
struct StyleColors : KYCColorProvider {
    std::optional<UIColor> backgroundColor() const override {
        return UIScreen::main().userInterfaceStyle() == platform::UIUserInterfaceStyle::dark ? UIColor(0, 0, 0, 1)
                                                                                              : UIColor(1, 1, 1, 1);
    }
};
struct StyleResources : NoResources {
    // Only the colour provider is replaced; a new StyleColors is made on each call.
    std::shared_ptr<KYCColorProvider> colors() const override { return std::make_shared<StyleColors>(); }
};

// An empty subclass whose only role is its type, which the predicate set in the container test
// checks with dynamic_cast.
struct LivenessScreen : platform::UIViewController {};

class RootScreenTest : public testing::FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        // Virtual time lets settle() move the main queue's clock by a set amount; TearDown undoes
        // the steps in reverse order.
        tvx::testkit::installVirtualTime();
        // Resetting the shared screen keeps brightness and interface style from leaking between
        // tests.
        UIScreen::main().reset();
        // A top inset of 47 and a bottom inset of 34 give the container test its numbers: 844 - 47
        // - 34 = 763 points of height.
        window->setSafeAreaInsets({47, 0, 34, 0});
        session->setFlow(KYCFlow::ocr());
    }
    void TearDown() override {
        UIScreen::main().reset();
        tvx::testkit::restoreRealTime();
        FlowTest::TearDown();
    }
    // Drains queued work, moves virtual time forward by secs so delayed work comes due, drains
    // again for whatever that work queued, then forces layout so the frames can be compared.
    void settle(double secs = 0.5) {
        auto& q = platform::MainQueue::shared();
        q.drain();
        q.advance(platform::seconds(secs));
        q.drain();
        window->layoutIfNeeded();
    }
    // The root is wrapped in a full-screen navigation controller and presented without animation;
    // the controller is kept in the field so tests can check its navigation bar.
    std::shared_ptr<TVXRootVC> present() {
        auto root = std::make_shared<TVXRootVC>();
        navigation = std::make_shared<platform::UINavigationController>(root);
        navigation->modalPresentationStyle = platform::UIModalPresentationStyle::fullScreen;
        host->present(navigation, false);
        settle();
        return root;
    }
    std::shared_ptr<platform::UINavigationController> navigation;
};

TEST_F(RootScreenTest, BrightnessStaysRaisedWhileShownAndComesBackOnClose) {
    UIScreen::main().brightness = 0.4;
    auto root = present();
    EXPECT_EQ(UIScreen::main().brightness, 1.0);
    // The value from before presenting, 0.4, is saved before the screen is raised to 1.0.
    EXPECT_EQ(root->originalScreenBrightness(), 0.4);
    ASSERT_TRUE(root->brightnessObserver());
    ASSERT_TRUE(root->appActiveObserver());

    // The user dims the screen; the app comes back from the background.
    UIScreen::main().brightness = 0.3;
    // The notification carries the main screen as its object; the root's observer raises the
    // brightness back to 1.0.
    NotificationCenter::defaultCenter().post(UIScreen::brightnessDidChangeNotification, &UIScreen::main());
    EXPECT_EQ(UIScreen::main().brightness, 1.0);
    UIScreen::main().brightness = 0.2;
    // Coming back to the foreground raises the brightness again, through the second observer.
    NotificationCenter::defaultCenter().post(UIApplication::didBecomeActiveNotification);
    EXPECT_EQ(UIScreen::main().brightness, 1.0);

    // Appearing again keeps the first saved value and the same observers.
    auto observer = root->brightnessObserver();
    // A second viewWillAppear must not save the raised 1.0 over 0.4, and must not add a second
    // observer, so the count stays at 1.
    root->viewWillAppear(false);
    EXPECT_EQ(root->originalScreenBrightness(), 0.4);
    EXPECT_EQ(root->brightnessObserver(), observer);
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(UIScreen::brightnessDidChangeNotification), 1u);

    root->closeFlow();
    // A full second of virtual time lets the close finish before the restore is checked.
    settle(1);
    EXPECT_EQ(UIScreen::main().brightness, 0.4);
    EXPECT_FALSE(root->brightnessObserver());
    EXPECT_FALSE(root->appActiveObserver());
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(UIScreen::brightnessDidChangeNotification), 0u);
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(UIApplication::didBecomeActiveNotification), 0u);
    // With both observers gone, a change made by the user after closing is left as it is.
    UIScreen::main().brightness = 0.3;
    NotificationCenter::defaultCenter().post(UIScreen::brightnessDidChangeNotification, &UIScreen::main());
    EXPECT_EQ(UIScreen::main().brightness, 0.3);
    // A second restore leaves 0.3, so the saved 0.4 is used only once.
    root->restoreScreenBrightness();  // twice restores once
    EXPECT_EQ(UIScreen::main().brightness, 0.3);
}

TEST_F(RootScreenTest, ThemeColoursFollowTheAppearance) {
    // The provider is installed before presenting, so the root reads its colours on first display.
    TVXResources::setResource(std::make_shared<StyleResources>());
    auto root = present();
    EXPECT_EQ(root->view()->backgroundColor(), UIColor(1, 1, 1, 1));
    // The background follows the style change without presenting again.
    UIScreen::main().setUserInterfaceStyle(platform::UIUserInterfaceStyle::dark);
    EXPECT_EQ(root->view()->backgroundColor(), UIColor(0, 0, 0, 1));
}

TEST_F(RootScreenTest, AThemeFixesTheStyleAndRefreshesTheBars) {
    // With a fixed theme the root takes on its style, asks for a status bar update and a bar
    // layout at least once, and hides the navigation bar.
    session->setTheme(TEKYCThemes::dark);
    auto root = present();
    EXPECT_EQ(root->overrideUserInterfaceStyle, platform::UIUserInterfaceStyle::dark);
    EXPECT_GE(root->statusBarAppearanceUpdateCount(), 1u);
    EXPECT_GE(navigation->navigationBar.layoutRequests, 1u);
    EXPECT_TRUE(navigation->navigationBar.isHidden);
    // A step bar installed after presenting inherits the same fixed style.
    root->configureStepNavigation(TVXStepNavigation::Flow::customOCR, TVXStepNavigation::Step::ocr);
    EXPECT_EQ(root->installedStepNavigationView()->view()->overrideUserInterfaceStyle,
              platform::UIUserInterfaceStyle::dark);
}

TEST_F(RootScreenTest, TheContainerStopsAtTheSafeAreaExceptForTheLivenessScreen) {
    // The predicate is replaced so that only a LivenessScreen counts as the liveness screen.
    TVXFlowSteps::isLivenessScreen = [](const platform::UIViewController& vc) {
        return dynamic_cast<const LivenessScreen*>(&vc) != nullptr;
    };
    auto root = present();
    auto container = root->containerView();
    root->hideStepNavigation();
    settle();
    // With no step bar the container spans the safe area: y from 47 to 810, on the 390 by 844
    // window.
    EXPECT_EQ(container->frame(), platform::CGRect(0, 47, 390, 844 - 47 - 34));

    root->configureStepNavigation(TVXStepNavigation::Flow::customOCR, TVXStepNavigation::Step::ocr);
    settle();
    auto bar = root->installedStepNavigationView()->view();
    // The step bar sits right under the top inset at height 44, so the container starts at 47 + 44
    // = 91.
    EXPECT_EQ(bar->frame(), platform::CGRect(0, 47, 390, 44));
    EXPECT_EQ(container->frame().minY(), 47 + 44);

    auto liveness = std::make_shared<LivenessScreen>();
    // For the liveness screen the container bottom is pinned to the view's bottom at 844, not to
    // the safe area.
    root->pinContainerBottom(liveness);
    settle();
    EXPECT_EQ(container->frame().maxY(), 844);
    // Any other screen pins it back to the safe area, at 844 - 34 = 810.
    root->pinContainerBottom(std::make_shared<platform::UIViewController>());
    settle();
    EXPECT_EQ(container->frame().maxY(), 844 - 34);

    // Hiding the bar again moves the container top back to the safe area at 47.
    root->hideStepNavigation();
    settle();
    EXPECT_EQ(container->frame().minY(), 47);
}

TEST_F(RootScreenTest, StepScreensAreEmbeddedThroughTheChildCoordinator) {
    auto root = present();
    auto embedder = root->childCoordinator();
    // The embedder refers back to the root and its container through weak references and animates
    // for 0.25 seconds by default.
    EXPECT_EQ(embedder->parent.lock(), root);
    EXPECT_EQ(embedder->containerView.lock(), root->containerView());
    EXPECT_EQ(embedder->defaultAnimationDuration, 0.25);

    // Clearing first makes the count below depend only on the screen added here.
    root->removeAllChildScreens();
    auto screen = std::make_shared<platform::UIViewController>();
    root->addChildScreen(screen, true);
    // Adding the same screen a second time must not make a second child.
    root->addChildScreen(screen, true);  // once only
    ASSERT_EQ(root->children().size(), 1u);
    EXPECT_EQ(screen->view()->superview(), root->containerView());
    EXPECT_EQ(screen->view()->alpha(), 1);
    // The add ran an animation with the default duration and ended at full opacity.
    EXPECT_EQ(platform::UIView::lastAnimation().duration, 0.25);
    settle();
    // After layout the child fills the container's bounds.
    EXPECT_EQ(screen->view()->frame(), root->containerView()->bounds());

    // Removing detaches the screen from both the child list and the view tree.
    root->removeScreen(screen);
    EXPECT_TRUE(root->children().empty());
    EXPECT_FALSE(screen->view()->superview());
}

}  // namespace
}  // namespace tvx
