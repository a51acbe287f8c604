// The liveness failure screen (texts and action per failure, the two faces fetched from the
// service double with their placeholders, the button's layout) and the debug result screen
// (sections, size line, unreadable photo, looping video, close and continue).

#include <gtest/gtest.h>

#include <fstream>

#include "core/constants.h"
#include "core/image_codec.h"
#include "core/localization.h"
#include "liveness/liveness_debug_result_vc.h"
#include "liveness/liveness_failure_vc.h"
#include "presenter_support.h"
#include "screen_support.h"
#include "testkit/snapshot/snapshot.h"
#include "tests/platform/media/recorded_movie.h"

namespace tvx::testing {
namespace {

using platform::MainQueue;

TVXLivenessError livenessError(std::optional<std::string> code, std::optional<std::string> message,
                               std::optional<std::string> raw, bool complete = false,
                               std::optional<std::string> userFace = std::nullopt,
                               std::optional<std::string> referenceFace = std::nullopt) {
    // Builds a liveness error from code, message and raw answer, with the complete-session flag
    // and the two face URLs; the two remaining fields stay empty.
    return TVXLivenessError(std::move(code), std::move(message), std::nullopt, std::move(userFace),
                            std::move(referenceFace), complete, std::move(raw), std::nullopt);
}

struct FailureScreen : LivenessStepTest {
    // Shows a new failure screen for the error as the window's root, with retry counting taps and
    // end recording its message, then drains and lays it out before returning.
    std::shared_ptr<TVXLivenessFailureVC> show(ErrorPtr error) {
        auto vc = std::make_shared<TVXLivenessFailureVC>();
        vc->livenessError = std::move(error);
        vc->onRetry = [this] { ++retries; };
        vc->onEndSDK = [this](const std::string& m) { ended = m; };
        window->setRootViewController(vc);
        MainQueue::shared().drain();
        testkit::snapshotPixels(window);
        return vc;
    }
    // The resource provider some tests install is cleared before the base fixture tears down, so
    // it does not reach later tests.
    void TearDown() override {
        TVXResources::setResource(nullptr);
        LivenessStepTest::TearDown();
    }
    int retries = 0;
    std::optional<std::string> ended;
};

TEST_F(FailureScreen, TextsAndActionFollowTheFailure) {
    // Each case gives the error, the expected subtitle and button title, what ending reports (none
    // if it retries) and how many retries a tap makes.
    struct Case {
        const char* name;
        ErrorPtr error;
        std::string subtitle, button;
        std::optional<std::string> ended;
        int retries;
    };
    // A 403 with a message shows the message and ends with the raw answer; a complete session
    // without one ends with an empty string; not live and no error at all both show the generic
    // failure text and retry.
    const Case cases[] = {
        {"403 with a message", std::make_shared<TVXLivenessError>(livenessError("403", "Forbidden", R"({"code":"403"})")),
         "Forbidden", localizedString("key_close"), R"({"code":"403"})", 0},
        {"complete session without a raw answer",
         std::make_shared<TVXLivenessError>(livenessError("200", std::nullopt, std::nullopt, true)),
         localizedString("ekyc_fail"), localizedString("key_close"), "", 0},
        {"not live", std::make_shared<TVXLivenessError>(livenessError("401", "Not live", "{}")),
         localizedString("ekyc_fail"), localizedString("try_agan"), std::nullopt, 1},
        {"no error", nullptr, localizedString("ekyc_fail"), localizedString("try_agan"), std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters are reset per case, since show keeps using the fixture's.
        retries = 0;
        ended.reset();
        auto vc = show(c.error);
        EXPECT_EQ(vc->titleLabel()->text, localizedString("let_s_try_again"));
        EXPECT_EQ(vc->subtitleLabel()->text, c.subtitle);
        EXPECT_EQ(vc->actionButton()->title(), c.button);
        vc->actionButton()->tap();
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(retries, c.retries);
    }
    // Without a retry action the button does nothing.
    auto vc = show(nullptr);
    // With the retry action removed, a tap on a screen that would retry must not end the flow
    // either.
    vc->onRetry = nullptr;
    vc->actionButton()->tap();
    EXPECT_FALSE(ended);
}

TEST_F(FailureScreen, TheFacesComeFromTheServiceWithPlaceholders) {
    // Runs once without a resource provider and once with one.
    for (bool provider : {false, true}) {
        SCOPED_TRACE(provider);
        auto resources = std::make_shared<LivenessResources>();
        TVXResources::setResource(provider ? resources : nullptr);
        // The user face points at an image the double serves and the reference face at a path it
        // does not serve, so the reference falls back to a placeholder.
        auto vc = show(std::make_shared<TVXLivenessError>(
            livenessError("401", "Not live", "{}", false, double_->url("/images/video_face.jpg"),
                          double_->url("/images/missing.jpg"))));
        // The user image is empty right after showing, so it is fetched rather than set at once.
        EXPECT_FALSE(vc->userImageView()->image);
        // Waits up to 6 s for the reference placeholder; by then the user image must be there, as
        // wide as the served file.
        ASSERT_TRUE(waitFor([&] { return vc->referenceImageView()->image != nullptr; }, 6));
        ASSERT_TRUE(vc->userImageView()->image);
        EXPECT_EQ(vc->userImageView()->image->size().width, image("video_face.jpg")->size().width);
        const auto reference = vc->referenceImageView()->image;
        if (provider) {
            // With a provider, the placeholder is the provider's failed image.
            EXPECT_EQ(reference, resources->imageSet->failed);
        } else {
            // Without one, a 100 × 100 point placeholder is drawn; at scale 3 its bitmap is 300
            // pixels wide.
            EXPECT_EQ(reference->size(), (platform::CGSize{100, 100}));
            // Drawn at the main screen's scale (3 here), not a fixed 2.
            ASSERT_EQ(platform::UIScreen::main().scale, 3);
            EXPECT_EQ(reference->scale(), 3);
            ASSERT_TRUE(reference->bitmap());
            EXPECT_EQ(reference->bitmap()->width, 300);
        }
        // Only the default placeholder is snapshotted.
        if (!provider) {
            EXPECT_TRUE(testkit::snapshot(window, testkit::snapshotPath("liveness-failure")));
        }
    }
}

TEST_F(FailureScreen, TheButtonSpansTheWidthUnlessTheHostStylesIt) {
    auto resources = std::make_shared<LivenessResources>();
    TVXResources::setResource(resources);
    // Unstyled, the button runs from the default padding on the left to the same padding before
    // the right edge, 40 points high.
    const double width = window->frame().width();
    auto plain = show(nullptr);
    auto frame = plain->actionButton()->frame();
    EXPECT_EQ(frame.minX(), TVXConstants::Constraints::defaultPadding);
    EXPECT_EQ(frame.maxX(), width - TVXConstants::Constraints::defaultPadding);
    EXPECT_EQ(frame.height(), 40);

    // Once the host styles the button, it is centered within half a point, keeps the 40-point
    // height and takes the host's background colour.
    TVXButtonConfigurable style;
    style.title = "Again";
    style.backgroundColor = platform::UIColor(0.2, 0.6, 0.2);
    resources->buttons->style = style;
    auto styled = show(nullptr);
    frame = styled->actionButton()->frame();
    EXPECT_NEAR(frame.midX(), width / 2, 0.5);
    EXPECT_EQ(frame.height(), 40);
    EXPECT_EQ(styled->actionButton()->backgroundColor(), style.backgroundColor);
}

// ---- debug result screen ------------------------------------------------------------------------

TEST(DebugSections, CaptionsPerKind) {
    using S = std::vector<std::pair<TVXFileURL, std::string>>;
    // Each photo kind captions its URLs in order with its own labels; passive video has no photo
    // sections.
    EXPECT_EQ(livenessDebugPhotoSections(LivenessObject::staticPhotoCapture({"a", "b"})), (S{{"a", "Ảnh 1"}, {"b", "Ảnh 2"}}));
    EXPECT_EQ(livenessDebugPhotoSections(LivenessObject::activeDistanceLiveness({"a", "b", "c"})),
              (S{{"a", "Ảnh xa 1"}, {"b", "Ảnh xa 2"}, {"c", "Ảnh gần"}}));
    EXPECT_EQ(livenessDebugPhotoSections(LivenessObject::headMovementLiveness({"a", "b", "c"})),
              (S{{"a", "Ảnh chính diện"}, {"b", "Ảnh quay trái"}, {"c", "Ảnh quay phải"}}));
    EXPECT_EQ(livenessDebugPhotoSections(LivenessObject::flashPhotoLiveness({"a", "b"})),
              (S{{"a", "Ảnh thường"}, {"b", "Ảnh với flash"}}));
    EXPECT_TRUE(livenessDebugPhotoSections(LivenessObject::passiveVideoLiveness({"v", 3})).empty());
}

TEST(DebugSections, TheSizeLine) {
    // A 1080 × 1440 JPEG smaller than 245760 bytes is padded with zeros to exactly that length.
    auto jpeg = jpegData(platform::UIImage::filled(1080, 1440, platform::UIColor(0.4, 0.5, 0.6)), 0.8);
    ASSERT_TRUE(jpeg);
    ASSERT_LT(jpeg->size(), 245760u);
    Bytes file = *jpeg;
    file.resize(245760, 0);  // padding after the image's end
    // The dimensions come from the image and the size from the whole file, 245760 / 1024 = 240.0
    // KB; bytes that are not an image give no line.
    EXPECT_EQ(livenessDebugPhotoInfo(file), "Kích thước: 1080x1440\nDung lượng: 240.0 KB");
    EXPECT_FALSE(livenessDebugPhotoInfo(platform::bytesOf("not an image")));
}

struct DebugScreen : LivenessStepTest {
    // Presents the debug screen full screen over the fixture's screen, without animation, then
    // drains and lays it out.
    std::shared_ptr<TVXLivenessDebugResultVC> present(LivenessObject result) {
        auto vc = std::make_shared<TVXLivenessDebugResultVC>(std::move(result), false);
        vc->modalPresentationStyle = platform::UIModalPresentationStyle::fullScreen;
        screen->present(vc, false);
        MainQueue::shared().drain();
        testkit::snapshotPixels(window);
        return vc;
    }
    // Collects every label in the view tree depth first, starting with root itself.
    static std::vector<std::shared_ptr<platform::UILabel>> labels(const std::shared_ptr<platform::UIView>& root) {
        std::vector<std::shared_ptr<platform::UILabel>> out;
        std::function<void(const std::shared_ptr<platform::UIView>&)> walk = [&](const std::shared_ptr<platform::UIView>& v) {
            if (auto l = std::dynamic_pointer_cast<platform::UILabel>(v)) out.push_back(l);
            for (const auto& s : v->subviews()) walk(s);
        };
        walk(root);
        return out;
    }
    // True when any label's text equals `text` exactly.
    static bool hasText(const std::vector<std::shared_ptr<platform::UILabel>>& list, const std::string& text) {
        for (const auto& l : list)
            if (l->text == text) return true;
        return false;
    }
};

TEST_F(DebugScreen, PhotosWithTheirSizesOrTheMissingSymbol) {
    // Only good.jpg is written, with the double's face image; missing.jpg does not exist.
    auto good = root / "good.jpg";
    auto data = readFile(doubleImage("video_face.jpg"));
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    int continued = 0, dismissed = 0;
    auto vc = present(LivenessObject::staticPhotoCapture({good, root / "missing.jpg"}));
    vc->onContinueFlow = [&] { ++continued; };
    vc->onDismiss = [&] { ++dismissed; };
    EXPECT_EQ(vc->titleLabel()->text, "Kết quả Liveness: selfie");
    // The missing photo shows the unreadable-metadata text and the good one its size line, both
    // within 2 s.
    ASSERT_TRUE(waitFor([&] { return hasText(labels(vc->view()), "Không đọc được metadata ảnh"); }, 2));
    ASSERT_TRUE(waitFor([&] { return hasText(labels(vc->view()), *livenessDebugPhotoInfo(data)); }, 2));
    EXPECT_TRUE(hasText(labels(vc->view()), "Ảnh 1"));
    EXPECT_TRUE(hasText(labels(vc->view()), "Ảnh 2"));
    testkit::snapshotPixels(window);
    EXPECT_TRUE(testkit::snapshot(window, testkit::snapshotPath("liveness-debug-photos")));

    // Continue reports once and leaves the screen presented.
    vc->continueButton()->tap();
    EXPECT_EQ(continued, 1);
    runFor(0.5);
    EXPECT_EQ(screen->presentedViewController(), vc);  // continue leaves the screen
    // Close reports only once the dismissal finishes: nothing right after the tap, one call a
    // second later with nothing presented.
    vc->closeButton()->tap();
    EXPECT_EQ(dismissed, 0);  // only once dismissed
    runFor(1);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(dismissed, 1);
}

// The photo stack is pinned to the scroll view's content area on all four sides, so the content
// size follows from it and the last of three photos can be scrolled to.
TEST_F(DebugScreen, ThreePhotosScrollToTheLastSection) {
    // The same face image is written to three files for the active-distance kind.
    const auto data = readFile(doubleImage("video_face.jpg"));
    std::vector<TVXFileURL> files;
    for (const char* name : {"far1.jpg", "far2.jpg", "close.jpg"}) {
        files.push_back(root / name);
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    auto vc = present(LivenessObject::activeDistanceLiveness({files[0], files[1], files[2]}));
    const std::string info = *livenessDebugPhotoInfo(data);
    // Waits until all three sections show the file's size line.
    ASSERT_TRUE(waitFor([&] {
        int shown = 0;
        for (const auto& l : labels(vc->view())) shown += l->text == info;
        return shown == 3;
    }, 2));
    testkit::snapshotPixels(window);
    auto scroll = vc->scrollView();
    auto stack = vc->contentStackView();
    ASSERT_EQ(stack->arrangedSubviews().size(), 4u);  // the title and three sections
    // The stack sits 20 points in from the scroll view's left and top, is 40 narrower (20 each
    // side) and is taller than the scroll view, so there is something to scroll.
    const auto frame = stack->frame();
    EXPECT_EQ(frame.minX(), 20);
    EXPECT_EQ(frame.minY(), 20);
    EXPECT_EQ(frame.width(), scroll->frame().width() - 40);
    EXPECT_GT(frame.height(), scroll->frame().height());
    // The content size is the stack's far edges plus the 20-point margin, which shows the stack is
    // pinned on the right and bottom too.
    EXPECT_EQ(scroll->contentSize(), (platform::CGSize{frame.maxX() + 20, frame.maxY() + 20}));
    EXPECT_TRUE(testkit::snapshot(window, testkit::snapshotPath("liveness-debug-three-photos-top")));

    // Scrolled to the end, the last section is in view whole, 20 points above the bottom edge.
    scroll->setContentOffset(scroll->maximumContentOffset());
    testkit::snapshotPixels(window);
    const auto last = stack->arrangedSubviews().back();
    const auto lastShown = last->convert(last->bounds(), scroll);
    const auto shown = scroll->frame();
    EXPECT_GE(lastShown.minY(), 0);
    // In view means its top is not above the visible area and its bottom lies 20 points above the
    // visible bottom less the bottom content inset, within half a point.
    EXPECT_NEAR(lastShown.maxY(), shown.height() - 20 - scroll->adjustedContentInset().bottom, 0.5);
    EXPECT_TRUE(testkit::snapshot(window, testkit::snapshotPath("liveness-debug-three-photos-end")));
}

TEST_F(DebugScreen, TheVideoLoopsAndPausesWhenTheScreenGoes) {
    auto movie = root / "clip.mp4";
    // Records 30 frames at 1/30 s each from a two-colour source into clip.mp4.
    MovieRig rig(std::make_shared<ColourFrames>(std::vector<Colour>{kRed, kGreen}, 15, 64, 48));
    auto outcome = rig.record(*clock, movie, 30, platform::seconds(1.0 / 30));
    ASSERT_TRUE(outcome && !outcome->error);
    auto vc = present(LivenessObject::passiveVideoLiveness({movie, 1.0}));
    EXPECT_EQ(vc->titleLabel()->text, "Kết quả Liveness: video");
    // A video result shows no scroll view.
    EXPECT_FALSE(vc->scrollView()->superview());
    auto player = vc->videoPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->timeControlStatus(), platform::AVPlayer::TimeControlStatus::playing);
    // The item's duration must exceed 0.5 s for the loop checks to mean anything.
    const double length = platform::toSeconds(player->currentItem()->duration());
    ASSERT_GT(length, 0.5);
    // Past the end by 0.3 s, the player still plays and is back within the first 0.6 s, so it
    // started over; another full length later it still plays.
    runFor(length + 0.3);
    EXPECT_EQ(player->timeControlStatus(), platform::AVPlayer::TimeControlStatus::playing) << "it started over";
    EXPECT_LT(platform::toSeconds(player->currentTime()), 0.6);
    runFor(length);
    EXPECT_EQ(player->timeControlStatus(), platform::AVPlayer::TimeControlStatus::playing) << "and again";
    // A disappearance transition pauses the player.
    vc->beginAppearanceTransition(false, false);
    vc->endAppearanceTransition();
    EXPECT_EQ(player->timeControlStatus(), platform::AVPlayer::TimeControlStatus::paused);
}

}  // namespace
}  // namespace tvx::testing
