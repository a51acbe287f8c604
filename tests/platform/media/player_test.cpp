// Playback of movies made by the camera's movie output: the player's time runs on the virtual
// clock while it plays, items end by the player's rule, the queue player moves on, the looper
// plays its item over and over, and a player layer's contents is the frame showing now.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/media/player_layer.h"
#include "testkit/virtual_time.h"
#include "tests/platform/foundation/temp_folder.h"
#include "tests/platform/media/recorded_movie.h"

namespace tvx {
namespace {

using namespace platform;
using testing::Colour;
using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using std::chrono::milliseconds;

// The colour at an image's centre, red, green, blue.
Colour centreOf(const std::shared_ptr<UIImage>& image) {
    // The bytes are stored blue, green, red, the order in which ColourFrames fills its frames, so
    // they are reversed here into red, green, blue.
    const auto* bitmap = image->bitmap();
    const auto* p = bitmap->pixel(bitmap->width / 2, bitmap->height / 2);
    return {p[2], p[1], p[0]};
}
::testing::AssertionResult shows(const std::shared_ptr<AVPlayerLayer>& layer, Colour wanted) {
    auto image = layer->contents();
    if (!image) return ::testing::AssertionFailure() << "no frame";
    auto seen = centreOf(image);
    for (int i = 0; i < 3; ++i) {
        if (std::abs(int(seen[i]) - int(wanted[i])) > 12) {
            return ::testing::AssertionFailure() << "shows " << int(seen[0]) << "," << int(seen[1]) << "," << int(seen[2]);
        }
    }
    return ::testing::AssertionSuccess();
}

// Each test gets a fresh movie in its own temporary folder, recorded on the virtual clock. advance
// moves that clock by seconds, and that clock is what drives the players.
class Playback : public testkit::VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        // Three seconds: red, green, blue, a second each, ten frames a second.
        movie = folder.path / "liveness.mp4";
        // Ten frames per colour, 30 frames 100 ms apart: frames 0–9 are red, 10–19 green and 20–29
        // blue, so time t shows frame floor(t × 10).
        testing::MovieRig rig(std::make_shared<testing::ColourFrames>(std::vector{kRed, kGreen, kBlue}, 10, 80, 60));
        auto outcome = rig.record(*clock, movie, 30, milliseconds(100));
        // The recording's report comes through wait, which gives up after ten seconds; a missing
        // report or an error stops the test here.
        ASSERT_TRUE(outcome && !outcome->error);
    }
    void advance(double s) { clock->advance(seconds(s)); }
    TempFolder folder;
    std::filesystem::path movie;
};

TEST_F(Playback, ThePlayersTimeRunsOnTheClockWhilePlaying) {
    auto player = AVPlayer::make(movie);
    auto layer = AVPlayerLayer::make(player);
    ASSERT_EQ(player->currentItem()->status(), AVPlayerItemStatus::readyToPlay);
    EXPECT_NEAR(toSeconds(player->currentItem()->duration()), 3.0, 0.01);
    EXPECT_EQ(player->currentItem()->presentationSize(), (CGSize{80, 60}));
    EXPECT_TRUE(layer->isReadyForDisplay());
    // Before play, the layer already holds the first frame.
    EXPECT_TRUE(shows(layer, kRed));
    advance(5);  // paused: time stands
    EXPECT_EQ(player->currentTime(), Duration{});
    EXPECT_EQ(player->rate(), 0.f);

    player->play();
    EXPECT_EQ(player->timeControlStatus(), AVPlayer::TimeControlStatus::playing);
    advance(1.2);
    // 1.2 s lands on frame 12, in the green run.
    EXPECT_NEAR(toSeconds(player->currentTime()), 1.2, 1e-6);
    EXPECT_TRUE(shows(layer, kGreen));
    // Between two frames the layer hands out the same picture.
    auto picture = layer->contents();
    // 1.25 s is still frame 12, so the layer returns the very same image object.
    advance(0.05);
    EXPECT_EQ(layer->contents(), picture);

    player->pause();
    advance(10);
    // Ten paused seconds add nothing to the 1.25 s reached before the pause.
    EXPECT_NEAR(toSeconds(player->currentTime()), 1.25, 1e-6);
    player->play();
    advance(0.8);
    // 1.25 + 0.8 = 2.05 s, which is frame 20, the first blue one.
    EXPECT_TRUE(shows(layer, kBlue));
    // Back in time: the first frame again.
    player->seek(Duration{});
    EXPECT_TRUE(shows(layer, kRed));
    player->seek(seconds(2.5));
    EXPECT_TRUE(shows(layer, kBlue));
}

// On the 3 s movie, 4.5 s of play passes the end. With pause the rate drops to 0. With none the
// rate stays 1, yet the time still rests at 3 s on the last blue frame.
TEST_F(Playback, AtTheItemsEndThePlayerDoesWhatItIsSetTo) {
    const struct {
        AVPlayer::ActionAtItemEnd action;
        float rateAfter;
    } cases[] = {{AVPlayer::ActionAtItemEnd::pause, 0.f}, {AVPlayer::ActionAtItemEnd::none, 1.f}};
    for (const auto& c : cases) {
        auto player = AVPlayer::make(movie);
        // pause is the plain player's default, unlike the queue player's advance.
        EXPECT_EQ(player->actionAtItemEnd(), AVPlayer::ActionAtItemEnd::pause);
        player->setActionAtItemEnd(c.action);
        auto layer = AVPlayerLayer::make(player);
        player->play();
        advance(4.5);
        EXPECT_NEAR(toSeconds(player->currentTime()), 3.0, 0.01);
        EXPECT_EQ(player->rate(), c.rateAfter);
        EXPECT_TRUE(shows(layer, kBlue));
        // Two more seconds do not move past the end in either case.
        advance(2);
        EXPECT_NEAR(toSeconds(player->currentTime()), 3.0, 0.01);
    }
}

TEST_F(Playback, MuteVolumeAndReplacingTheItem) {
    auto player = AVPlayer::make();
    auto layer = AVPlayerLayer::make(player);
    // A player made without an item gives the layer nothing to show and no readiness.
    EXPECT_FALSE(layer->contents());
    EXPECT_FALSE(layer->isReadyForDisplay());
    EXPECT_FALSE(player->isMuted());
    player->setMuted(true);
    player->setVolume(3);
    EXPECT_TRUE(player->isMuted());
    // A volume of 3 reads back as 1.
    EXPECT_EQ(player->volume(), 1.f);

    player->replaceCurrentItem(AVPlayerItem::make(movie));
    player->play();
    advance(1.5);
    EXPECT_TRUE(shows(layer, kGreen));
    // A new item starts from its beginning and the player keeps playing.
    player->replaceCurrentItem(AVPlayerItem::make(movie));
    EXPECT_EQ(player->currentTime(), Duration{});
    // The replacement starts on red. After 2.1 s it is at frame 21, which is blue.
    EXPECT_TRUE(shows(layer, kRed));
    advance(2.1);
    EXPECT_TRUE(shows(layer, kBlue));
    // Removing the item, and then detaching the player, each leave the layer without contents.
    player->replaceCurrentItem(nullptr);
    EXPECT_FALSE(layer->contents());
    layer->setPlayer(nullptr);
    EXPECT_FALSE(layer->contents());
}

TEST_F(Playback, TheQueuePlayerMovesOnAndEmpties) {
    auto first = AVPlayerItem::make(movie);
    // copy makes a second item of the same movie, so the queue holds two distinct items.
    auto second = first->copy();
    auto player = AVQueuePlayer::make({first, second});
    EXPECT_EQ(player->actionAtItemEnd(), AVPlayer::ActionAtItemEnd::advance);
    EXPECT_EQ(player->items(), (std::vector{first, second}));
    player->play();
    // 3.5 s: the first 3 s item has ended and the queue has advanced, so the second item is 0.5 s
    // in.
    advance(3.5);
    EXPECT_EQ(player->currentItem(), second);
    EXPECT_NEAR(toSeconds(player->currentTime()), 0.5, 0.01);
    // At 6.5 s the second item has ended too, so nothing is current and the rate is 0.
    advance(3);
    EXPECT_FALSE(player->currentItem());
    EXPECT_EQ(player->rate(), 0.f);

    // The queue is empty at this point, so first becomes its only item and second is placed after
    // it. Advancing then drops first.
    player->insert(first);
    player->insert(second, first);
    player->advanceToNextItem();
    EXPECT_EQ(player->items(), (std::vector{second}));
    player->removeAllItems();
    EXPECT_TRUE(player->items().empty());
}

TEST_F(Playback, TheLooperPlaysTheItemOverAndOverUntilItStops) {
    // The inline video of the result: muted, nothing at item end, looped.
    auto item = AVPlayerItem::make(movie);
    auto player = AVQueuePlayer::make();
    player->setMuted(true);
    player->setActionAtItemEnd(AVPlayer::ActionAtItemEnd::none);
    player->automaticallyWaitsToMinimizeStalling = true;
    // The looper queues its own copies of the item, so the current item is a different object that
    // plays the same file.
    auto looper = AVPlayerLooper::make(player, item);
    EXPECT_EQ(looper->status(), AVPlayerLooper::Status::ready);
    ASSERT_TRUE(player->currentItem());
    EXPECT_NE(player->currentItem(), item);  // a copy plays
    EXPECT_EQ(player->currentItem()->url(), movie);

    auto view = std::make_shared<AVPlayerLayerView>();
    view->setFrame({0, 0, 200, 200});
    view->playerLayer()->setPlayer(player);
    view->playerLayer()->videoGravity = AVLayerVideoGravity::resizeAspect;
    // resizeAspect fits the 80×60 picture inside 200×200. Scale 2.5 gives 200×150, centred with 25
    // above and below.
    EXPECT_EQ(view->playerLayer()->videoRect(), (CGRect{0, 25, 200, 150}));
    view->playerLayer()->videoGravity = AVLayerVideoGravity::resizeAspectFill;
    // resizeAspectFill covers the square instead. Scale 200/60 gives a width of 80 × 200/60 =
    // 800/3, centred so the left edge sits at (200 − 800/3)/2 = −100/3.
    const CGRect fill = view->playerLayer()->videoRect();
    EXPECT_NEAR(fill.minX(), -100.0 / 3, 1e-9);
    EXPECT_NEAR(fill.width(), 800.0 / 3, 1e-9);
    EXPECT_EQ(fill.minY(), 0);
    EXPECT_EQ(fill.height(), 200);

    player->play();
    // 7.5 s of 3 s passes means two finished loops and 1.5 s into the third copy, which shows
    // green.
    advance(7.5);
    EXPECT_EQ(looper->loopCount(), 2);
    EXPECT_NEAR(toSeconds(player->currentTime()), 1.5, 0.01);
    EXPECT_TRUE(shows(view->playerLayer(), kGreen));

    // Once looping is disabled, the copy now playing runs on. One second later it is at 2.5 s,
    // which is blue.
    looper->disableLooping();
    EXPECT_EQ(looper->status(), AVPlayerLooper::Status::cancelled);
    advance(1);
    EXPECT_TRUE(shows(view->playerLayer(), kBlue));
    advance(5);  // the last copy ran to its end and stays there
    // Finishing that copy counts as a third loop. With the action at item end set to none, time
    // then rests at 3 s.
    EXPECT_EQ(looper->loopCount(), 3);
    EXPECT_NEAR(toSeconds(player->currentTime()), 3.0, 0.01);
    EXPECT_TRUE(shows(view->playerLayer(), kBlue));
    player->pause();
}

TEST_F(Playback, TheFullScreenPlayerShowsItsPlayer) {
    auto screen = std::make_shared<AVPlayerViewController>();
    EXPECT_TRUE(screen->showsPlaybackControls);
    // Loading the view creates the player view as a subview that fills the controller's view.
    screen->loadViewIfNeeded();
    ASSERT_TRUE(screen->playerView());
    EXPECT_EQ(screen->playerView()->superview(), screen->view());
    EXPECT_EQ(screen->playerView()->frame(), screen->view()->bounds());
    EXPECT_FALSE(screen->playerView()->playerLayer()->contents());
    auto player = AVPlayer::make(movie);
    screen->setPlayer(player);
    EXPECT_EQ(screen->playerView()->playerLayer()->player(), player);
    player->play();
    advance(2.5);
    // 2.5 s into the movie falls in the blue run.
    EXPECT_TRUE(shows(screen->playerView()->playerLayer(), kBlue));
    // Clearing the controller's player also clears the layer's picture.
    screen->setPlayer(nullptr);
    EXPECT_FALSE(screen->playerView()->playerLayer()->contents());
}

// A missing file and a text file named .mp4 both fail as soon as the item is made, with an error
// and zero duration. Playing either one leaves the layer empty and the time at zero.
TEST_F(Playback, AFileThatIsNoMovieFailsQuietly) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"missing", ""}, {"text", "not a movie"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = folder.path / (std::string(c.name) + ".mp4");
        // The missing case writes nothing, so its path does not exist.
        if (!c.bytes.empty()) std::ofstream(path) << c.bytes;
        auto item = AVPlayerItem::make(path);
        EXPECT_EQ(item->status(), AVPlayerItemStatus::failed);
        EXPECT_TRUE(item->error());
        EXPECT_EQ(item->duration(), Duration{});
        auto player = AVPlayer::make(item);
        auto layer = AVPlayerLayer::make(player);
        player->play();
        advance(1);
        EXPECT_FALSE(layer->contents());
        EXPECT_FALSE(layer->isReadyForDisplay());
        EXPECT_EQ(player->currentTime(), Duration{});
    }
}

}  // namespace
}  // namespace tvx
