/*
 * Tests the overlay service, the overlay view and the loading service against the fake UIKit, with
 * a recording animation engine installed as the current engine. The fixture gives a 375 x 812
 * screen and a key window whose root controller receives every presentation. Nothing advances on
 * its own: each test calls pump to let presentations, dismissals and timers run, then reads the
 * presented overlay through shown().
 */
#include "platform/animation/recording_engine.h"
#include "platform/foundation/bundle.h"
#include "services/overlay_service.h"
#include "tests/ui/ui_kit_fixture.h"

using namespace tvx;
using namespace tvx::platform;

namespace {
struct OverlayTest : UIKitTest {
    void SetUp() override {
        UIKitTest::SetUp();
        UIScreen::main().setBounds({0, 0, 375, 812});
        engine = std::make_shared<RecordingAnimationEngine>();
        // The recording engine becomes current before the root, the window and the service are
        // made.
        AnimationEngine::setCurrent(engine);
        root = std::make_shared<UIViewController>();
        makeKeyWindow(root);
        service = std::make_shared<TVXOverlayService>();
    }
    void TearDown() override {
        // Clears the global current engine before the base teardown, so it does not carry over
        // into a later test.
        AnimationEngine::setCurrent(nullptr);
        UIKitTest::TearDown();
    }
    // Gives null both when nothing is presented and when the presented controller is not an
    // overlay controller, because of the dynamic_pointer_cast.
    std::shared_ptr<TVXAnimationOverlayViewController> shown() {
        return std::dynamic_pointer_cast<TVXAnimationOverlayViewController>(root->presentedViewController());
    }
    TVXJsonConfig animation() {
        // Loads the "spinner" animation from the fixtures bundle's "animations" folder with the
        // loading model.
        return TVXJsonConfig("spinner", "animations", Bundle::open(std::filesystem::path(TVX_SOURCE_DIR) / "testkit/fixtures"),
                             std::nullopt, TVXAnimationModel::loading);
    }
    std::shared_ptr<RecordingAnimationEngine> engine;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<TVXOverlayService> service;
};
}  // namespace

TEST_F(OverlayTest, ProcessingOverlayDefaultsWithoutProvider) {
    // Both arguments are nullopt, so every field checked below is the service's fallback value.
    auto c = service->processingOverlayConfig(std::nullopt, std::nullopt);
    EXPECT_EQ(c.backgroundColor, UIColor::whiteColor());
    EXPECT_FALSE(c.animationConfig);
    EXPECT_EQ(c.titleConfig->text, "processing");
    EXPECT_EQ(c.titleConfig->numberOfLines, 1);
    EXPECT_EQ(c.cornerRadius, 16);
    EXPECT_EQ(c.spacing, 16);
    EXPECT_EQ(c.contentInsets, (UIEdgeInsets{32, 32, 32, 32}));
    EXPECT_EQ(c.animationSize, (CGSize{80, 80}));
    EXPECT_EQ(c.duration, 0);
}

// Presenting while an overlay is shown replaces it: the first completion runs, and a new
// controller becomes current. Hiding clears isShow at once, but currentOverlayVC stays until the
// dismissal finishes.
TEST_F(OverlayTest, OneOverlayAtATimeAndHidingFinishesLater) {
    int done1 = 0, done2 = 0;
    service->presentAnimationOverlay(TVXOverlayConfig::loading("a"), nullptr, [&] { ++done1; });
    EXPECT_TRUE(service->isShow);
    // Presentation completes only when the fake run loop is pumped.
    pump(1);
    auto first = shown();
    ASSERT_TRUE(first);
    EXPECT_EQ(service->currentOverlayVC, first);
    service->presentAnimationOverlay(TVXOverlayConfig::loading("b"), nullptr, [&] { ++done2; });
    pump(2);
    EXPECT_EQ(done1, 1);
    auto second = shown();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(service->currentOverlayVC, second);
    EXPECT_TRUE(service->isShow);
    service->hideOverlay();
    EXPECT_FALSE(service->isShow);
    EXPECT_TRUE(service->currentOverlayVC);  // until the dismissal has finished
    pump(1);
    EXPECT_FALSE(service->currentOverlayVC);
    // The second overlay's completion runs only after the dismissal, not when hideOverlay is
    // called.
    EXPECT_EQ(done2, 1);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(OverlayTest, SelfDismissalAfterDurationAndCompletionOnce) {
    int presented = 0, done = 0;
    service->presentAnimationOverlay(TVXOverlayConfig::success("ok", std::nullopt, 2), [&] { ++presented; }, [&] { ++done; });
    pump(0.5);
    auto vc = shown();
    ASSERT_TRUE(vc);
    EXPECT_EQ(presented, 1);
    EXPECT_TRUE(vc->hasPendingSelfDismissal());
    EXPECT_EQ(vc->overlayView->titleBackgroundView->backgroundColor(), UIColor::systemGreen().withAlphaComponent(0.9));
    EXPECT_EQ(vc->overlayView->contentStackView->arrangedSubviews().size(), 1u);  // title only
    pump(1.0);
    EXPECT_TRUE(shown());
    pump(1.0);
    EXPECT_FALSE(shown());
    EXPECT_EQ(done, 1);
    // A manual dismissal after the self-dismissal must not fire either callback again.
    vc->dismissOverlay();
    pump(1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(presented, 1);
}

// An indicator config takes priority over an animation. A loading animation loops, a flip
// instruction plays once with a 263-wide animation, and stop() empties the content stack.
TEST_F(OverlayTest, IndicatorWinsOverAnimationAndAnimationSizes) {
    auto view = TVXAnimationOverlayView::make();
    auto c = TVXOverlayConfig::loading("t", std::nullopt, animation());
    TVXActivityIndicatorConfigurable ind;
    ind.size = {20, 20};
    auto withIndicator = c;
    withIndicator.activityIndicatorConfig = ind;
    view->apply(withIndicator);
    EXPECT_EQ(view->contentStackView->arrangedSubviews().front(), view->activityIndicator);
    // When the indicator wins, no Lottie view is created at all.
    EXPECT_FALSE(view->animationView->service().animationView);

    view->apply(c);  // loading: 120 x 120 kept, loops
    ASSERT_TRUE(view->animationView->service().animationView);
    EXPECT_EQ(view->animationView->service().animationView->loopMode, LottieLoopMode::loop);
    // With nullopt title and description, the flip instruction falls back to the keys checked
    // below and to a pattern-image background.
    auto flip = TVXOverlayConfig::flipInstruction(std::nullopt, std::nullopt, animation(), 2);
    EXPECT_EQ(flip.titleConfig->text, "key_takeback");
    EXPECT_EQ(flip.descriptionConfig->text, "text_back");
    EXPECT_TRUE(flip.backgroundColor.patternImage());
    view->apply(flip);
    EXPECT_EQ(view->animationView->service().animationView->loopMode, LottieLoopMode::playOnce);
    ConstraintPtr width;
    // If several width constraints exist, the last one found is checked.
    for (auto& k : view->animationView->constraints())
        if (k->firstAttribute() == NSLayoutAttribute::width) width = k;
    ASSERT_TRUE(width);
    EXPECT_EQ(width->constant(), 263);
    view->stop();
    EXPECT_TRUE(view->contentStackView->arrangedSubviews().empty());
}

// After the application is reset, no presentation can happen. The completion still runs after the
// pump, and the service goes back to idle with no current controller.
TEST_F(OverlayTest, NoWindowReturnsToIdleAndCompletes) {
    UIApplication::shared().reset();
    int done = 0;
    service->makeProcessingOverlayConfig();
    service->presentAnimationOverlay(TVXOverlayConfig::loading(), nullptr, [&] { ++done; });
    pump(1);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(service->isShow);
    EXPECT_FALSE(service->currentOverlayVC);
}

TEST_F(OverlayTest, LoadingServiceHideStopsPlayersAndRemovesViews) {
    // The loading service is a shared singleton, so whatever this test assigns to it persists
    // beyond the test.
    auto& loading = TVXLoadingService::shared();
    auto overlay = std::make_shared<UIView>();
    auto container = std::make_shared<UIView>();
    root->view()->addSubview(overlay);
    overlay->addSubview(container);
    auto player = engine->makeView("spinner", std::filesystem::path(TVX_SOURCE_DIR) / "testkit/fixtures/animations", std::nullopt);
    overlay->addSubview(player);
    player->play();
    // The views are assigned directly, without the service's own show.
    loading.overlayView = overlay;
    loading.containerView = container;
    // hide() stops and unloads the player, removes the overlay from its superview and forgets it.
    // The second call, with nothing assigned, must not fail.
    loading.hide();
    EXPECT_FALSE(player->isAnimationPlaying());
    EXPECT_FALSE(player->animation());
    EXPECT_EQ(overlay->superview(), nullptr);
    EXPECT_FALSE(loading.overlayView);
    loading.hide();
}
