/*
 * Tests the animation player in two ways. One uses the rlottie engine, which loads fixture files
 * from disk and rasterises real frames. The other uses the recording engine, which decodes the
 * same files but only plays them on the main queue's clock. Each test runs under VirtualTimeTest,
 * so advancing the main queue moves playback by exact amounts. The tests cover loading from a
 * bundle folder, colour overrides by key path, rejected input, playing once or looping, and
 * drawing a player into a picture of its window.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/animation/recording_engine.h"
#include "platform/animation/rlottie_engine.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/renderer.h"
#include "testkit/snapshot/snapshot.h"
#include "testkit/virtual_time.h"

using namespace tvx::platform;

namespace {
// Some tests pass this folder's parent together with "animations" as a bundle subfolder; others
// pass the folder itself with no subfolder. Both must find "spinner".
const std::filesystem::path kFixtures = std::filesystem::path(TVX_SOURCE_DIR) / "testkit/fixtures/animations";

using AnimationPlayerTest = tvx::testkit::VirtualTimeTest;

// Reads the whole file as raw bytes, with no text-mode translation, so the decoder sees exactly
// what is on disk.
std::vector<std::uint8_t> readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

TEST_F(AnimationPlayerTest, RlottieLoadsFromBundleFolderAndRendersAFrame) {
    RlottieEngine engine;
    auto view = std::dynamic_pointer_cast<RlottiePlayerView>(engine.makeView("spinner", kFixtures.parent_path(), "animations"));
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->animation());
    EXPECT_DOUBLE_EQ(view->animation()->duration(), 1.0);
    EXPECT_EQ(view->animation()->size(), (CGSize{40, 40}));
    Bitmap frame = view->renderCurrentFrame();
    ASSERT_EQ(frame.width, 40);
    const std::uint8_t* px = frame.pixel(20, 20);
    // Pixel bytes are in blue, green, red, alpha order, so index 2 is red and index 0 is blue.
    EXPECT_EQ(px[2], 255);  // red
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[3], 255);

    // A colour override on the fill's key path repaints it.
    view->setValueProvider(std::make_shared<ColorValueProvider>(ColorValueProvider{{0, 0, 1, 1}}),
                           {"**", "Fill 1", "Color"});
    frame = view->renderCurrentFrame();
    px = frame.pixel(20, 20);
    EXPECT_EQ(px[0], 255);  // blue
    EXPECT_EQ(px[2], 0);

    // An unknown name and a name that climbs out of the folder with ".." both give a view without
    // an animation instead of throwing.
    EXPECT_FALSE(engine.makeView("missing", kFixtures, std::nullopt)->animation());
    EXPECT_FALSE(engine.makeView("../animations/spinner", kFixtures, std::nullopt)->animation());
    engine.clearCache();
}

TEST_F(AnimationPlayerTest, DecodingRejectsNonAnimations) {
    RlottieEngine engine;
    EXPECT_NO_THROW(engine.decode(readAll(kFixtures / "spinner.json")));
    std::vector<std::uint8_t> junk{'{', '}', 'x'};
    // Both engines must reject these three bytes of malformed JSON with the same error type, so
    // the recording engine can stand in for the real one when decoding.
    EXPECT_THROW(engine.decode(junk), AnimationDecodingError);
    RecordingAnimationEngine fake;
    EXPECT_THROW(fake.decode(junk), AnimationDecodingError);
    EXPECT_EQ(fake.decode(readAll(kFixtures / "spinner.json"))->duration(), 1.0);
}

TEST_F(AnimationPlayerTest, PlaybackRunsOnTheClockOnceOrLooping) {
    RecordingAnimationEngine fake;
    auto view = fake.makeView("spinner", kFixtures, std::nullopt);
    std::vector<bool> done;
    view->play([&](bool f) { done.push_back(f); });
    // The spinner lasts 1 s, so half a second of virtual time puts progress at exactly 0.5.
    MainQueue::shared().advance(seconds(0.5));
    EXPECT_NEAR(view->currentProgress(), 0.5, 1e-9);
    view->pause();
    // Pausing ends the first play, and its completion reports false.
    EXPECT_EQ(done, std::vector<bool>{false});
    view->play([&](bool f) { done.push_back(f); });
    MainQueue::shared().advance(seconds(0.6));
    // Playback resumes at 0.5, so 0.6 s passes the 1.0 end. The second play completes with true
    // and playback stops.
    EXPECT_EQ(done, (std::vector<bool>{false, true}));
    EXPECT_FALSE(view->isAnimationPlaying());

    view->loopMode = LottieLoopMode::loop;
    view->stop();
    view->play();
    // Played from zero in loop mode, 3.25 s wraps past the end three times and is still playing
    // afterwards.
    MainQueue::shared().advance(seconds(3.25));
    EXPECT_TRUE(view->isAnimationPlaying());
    EXPECT_EQ(view->playCount(), 6u);  // three plays so far plus three repeats
    view->stop();
    // Stopping rewinds progress to zero.
    EXPECT_EQ(view->currentProgress(), 0);
}

// A player drawn on screen (a picture of its window) shows its animation's current frame.
TEST_F(AnimationPlayerTest, ADrawnRlottiePlayerShowsItsCurrentFrame) {
    RlottieEngine engine;
    auto view = engine.makeView("spinner", kFixtures.parent_path(), "animations");
    ASSERT_TRUE(view->animation());
    // The frame matches the animation's 40 by 40 size, so the window picture's centre at 20,20
    // lands on the red fill.
    view->setFrame({0, 0, 40, 40});
    const PixelBuffer pixels = renderView(*view);
    const auto centre = tvx::testkit::pixelAt(pixels, 20, 20);
    EXPECT_TRUE(centre.near({255, 0, 0, 255})) << centre.r << " " << centre.g << " " << centre.b << " " << centre.a;
}
