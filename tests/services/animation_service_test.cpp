/*
 * Checks the animation service and the view that hosts it, mostly against a recording engine set
 * as current for each test, which records cache clears and named requests. Each play builds a new
 * player, tints it through the model's key paths and makes it the container's only subview.
 * Failing plays are checked for what they leave behind. The last test switches to the rlottie
 * engine to render a real frame.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/animation/recording_engine.h"
#include "platform/animation/rlottie_engine.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/bundle.h"
#include "services/animation_service.h"
#include "testkit/virtual_time.h"
#include "ui/animation_view.h"

using namespace tvx;
using namespace tvx::platform;

namespace {
const std::filesystem::path kFixtures = std::filesystem::path(TVX_SOURCE_DIR) / "testkit/fixtures";

struct AnimationServiceTest : tvx::testkit::VirtualTimeTest {
    void SetUp() override {
        VirtualTimeTest::SetUp();
        engine = std::make_shared<RecordingAnimationEngine>();
        AnimationEngine::setCurrent(engine);
    }
    void TearDown() override {
        AnimationEngine::setCurrent(nullptr);
        VirtualTimeTest::TearDown();
    }
    // Loads "spinner" from the fixtures' animations subdirectory. Tint and model default to none,
    // which installs no colour providers.
    TVXJsonConfig config(std::optional<UIColor> tint = std::nullopt, std::optional<TVXAnimationModel> model = std::nullopt) {
        return TVXJsonConfig("spinner", "animations", Bundle::open(kFixtures), tint, model);
    }
    std::shared_ptr<RecordingAnimationEngine> engine;
};
}  // namespace

TEST_F(AnimationServiceTest, ByNamePlaysReplaceTheCurrentPlayerAndLoopAsAsked) {
    TVXAnimationService service;
    auto container = std::make_shared<UIView>(CGRect(0, 0, 100, 100));
    // Loop false gives a play-once player. The other settings checked below are the same on every
    // play here.
    service.playAnimation(config(), false, container);
    auto first = service.animationView;
    ASSERT_TRUE(first && first->animation());
    EXPECT_EQ(first->loopMode, LottieLoopMode::playOnce);
    EXPECT_EQ(first->contentMode(), UIViewContentMode::scaleAspectFit);
    EXPECT_TRUE(first->shouldRasterizeWhenIdle);
    EXPECT_EQ(first->configuration.renderingEngine, LottieRenderingEngine::coreAnimation);
    EXPECT_TRUE(first->isAnimationPlaying());
    // A second play replaces the first: the old player is stopped, unloaded and removed, so the
    // container keeps one subview.
    service.playAnimation(config(), true, container);
    ASSERT_EQ(container->subviews().size(), 1u);
    EXPECT_EQ(container->subviews()[0], service.animationView);
    EXPECT_FALSE(first->animation());  // stopped and unloaded
    EXPECT_EQ(service.animationView->loopMode, LottieLoopMode::loop);
    container->layoutIfNeeded();
    EXPECT_EQ(service.animationView->frame(), CGRect(0, 0, 100, 100));
    // Each play clears the engine's cache once, hence two.
    EXPECT_EQ(engine->cacheClears, 2u);
    ASSERT_EQ(engine->namedRequests.size(), 2u);
    EXPECT_EQ(engine->namedRequests[0].subdirectory, "animations");
    // After 2.5 s of main-queue time, the looping player is still running.
    MainQueue::shared().advance(seconds(2.5));
    EXPECT_TRUE(service.animationView->isAnimationPlaying());
}

TEST_F(AnimationServiceTest, TintInstallsTheModelsKeyPathsInOrder) {
    TVXAnimationService service;
    auto container = std::make_shared<UIView>();
    // Blue tint with the loading model: its seven key paths all share one colour provider, and the
    // opaque UIColor becomes an alpha of 1.
    service.playAnimation(config(UIColor(0, 0, 1), TVXAnimationModel::loading), true, container);
    const auto& providers = service.animationView->valueProviders();
    ASSERT_EQ(providers.size(), 7u);
    EXPECT_EQ(providers[0].first, (AnimationKeyPath{"**", "Fill 1", "Color"}));
    EXPECT_EQ(providers[4].first, (AnimationKeyPath{"**", "[Fill]*", "Color"}));
    EXPECT_EQ(providers[6].first, (AnimationKeyPath{"**", "Color"}));
    for (auto& p : providers) EXPECT_EQ(p.second, providers[0].second);
    EXPECT_EQ(providers[0].second->color, (LottieColor{0, 0, 1, 1}));

    // A different model installs its own key-path list, here 24 entries, and entry 22 also ends in
    // Color.
    service.playAnimation(config(UIColor(0, 0, 1), TVXAnimationModel::switchSide), true, container);
    ASSERT_EQ(service.animationView->valueProviders().size(), 24u);
    EXPECT_EQ(service.animationView->valueProviders()[22].first.back(), "Color");
    EXPECT_EQ(service.animationView->valueProviders()[22].first[3],
              "ABCDEG0000000000DEFG000000 ABCD<<ABC<<ABC<<<<<000000");
    // Providers need both a tint and a model; either one alone installs none.
    service.playAnimation(config(UIColor(0, 0, 1), std::nullopt), true, container);
    EXPECT_TRUE(service.animationView->valueProviders().empty());
    service.playAnimation(config(std::nullopt, TVXAnimationModel::ocr), true, container);
    EXPECT_TRUE(service.animationView->valueProviders().empty());
    EXPECT_EQ(animationKeyPaths(TVXAnimationModel::ocr).size(), 5u);
    EXPECT_EQ(animationKeyPaths(TVXAnimationModel::liveness).size(), 6u);
}

TEST_F(AnimationServiceTest, StopAndFileFormFailures) {
    TVXAnimationService service;
    // Stopping with nothing loaded still clears the cache once and leaves no player.
    service.stopAnimation();
    EXPECT_EQ(engine->cacheClears, 1u);
    EXPECT_FALSE(service.animationView);
    service.pauseAnimation();  // nothing current: nothing happens

    auto container = std::make_shared<UIView>();
    service.playAnimation(config(), true, container);
    // A missing file throws before the current player is touched, so it keeps playing.
    EXPECT_THROW(service.playAnimation(kFixtures / "animations/missing.json", true, container, std::nullopt),
                 TVXFileReadError);
    ASSERT_TRUE(service.animationView);
    EXPECT_TRUE(service.animationView->isAnimationPlaying());

    auto junk = std::filesystem::temp_directory_path() / "tvx-not-an-animation.json";
    std::ofstream(junk) << "{\"hello\": 1}";
    // A file that reads but does not decode throws after the old player has already been removed,
    // leaving the container empty.
    EXPECT_THROW(service.playAnimation(junk, true, container, std::nullopt), AnimationDecodingError);
    EXPECT_FALSE(service.animationView);
    EXPECT_TRUE(container->subviews().empty());
    std::filesystem::remove(junk);

    // A direct file path plays again afterwards.
    service.playAnimation(kFixtures / "animations/spinner.json", false, container, std::nullopt);
    ASSERT_EQ(container->subviews().size(), 1u);
}

TEST_F(AnimationServiceTest, AnimationViewHostsItsOwnAnimation) {
    auto view = std::make_shared<TVXAnimationView>();
    view->setIsAnimating(true);
    EXPECT_TRUE(view->isAnimating());
    auto other = std::make_shared<UIView>();
    // The view hosts its player in itself and ignores the container passed in.
    view->playAnimation(config(), true, other);
    EXPECT_TRUE(other->subviews().empty());
    ASSERT_EQ(view->subviews().size(), 1u);
    view->setupAndPlay(config(), false, true);
    ASSERT_EQ(view->subviews().size(), 1u);
    auto player = view->service().animationView;
    view->setIsAnimating(false);
    EXPECT_FALSE(player->isAnimationPlaying());
    view->setIsAnimating(true);
    EXPECT_TRUE(player->isAnimationPlaying());
    // A failed setup keeps the player that was already there.
    EXPECT_THROW(view->setupAndPlay(kFixtures / "nope.json", true, false, std::nullopt), TVXFileReadError);
    EXPECT_EQ(view->service().animationView, player);
    // The content mode is forwarded to the player, while the hosting view keeps scaleToFill.
    view->setContentMode(UIViewContentMode::center);
    EXPECT_EQ(player->contentMode(), UIViewContentMode::center);
    EXPECT_EQ(view->contentMode(), UIViewContentMode::scaleToFill);
}

TEST_F(AnimationServiceTest, RealPlayerLoadsFromBundleAndRendersATintedFrame) {
    // Replaces the recording engine for this test only; TearDown clears it again.
    AnimationEngine::setCurrent(std::make_shared<RlottieEngine>());
    TVXAnimationService service;
    auto container = std::make_shared<UIView>(CGRect(0, 0, 40, 40));
    service.playAnimation(config(UIColor(0, 1, 0), TVXAnimationModel::loading), false, container);
    auto player = std::dynamic_pointer_cast<RlottiePlayerView>(service.animationView);
    ASSERT_TRUE(player && player->animation());
    container->layoutIfNeeded();
    Bitmap frame = player->renderCurrentFrame();
    ASSERT_EQ(frame.width, 40);
    // The centre pixel of the 40-point frame. In BGRA order, index 1 is green and index 2 is red.
    const auto* px = frame.pixel(20, 20);
    EXPECT_EQ(px[1], 255);  // green, from the tint
    EXPECT_EQ(px[2], 0);
}
