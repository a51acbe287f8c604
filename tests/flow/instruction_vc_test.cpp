// The guide screens: their texts and example cards, the host's guide animation or picture, the
// gradient band and its appearance changes, the continue action, and when the flow shows them.
#include "flow/instruction_vc.h"

#include <unistd.h>

#include <fstream>

#include "core/localization.h"
#include "core/resource_provider.h"
#include "flow/root_vc.h"
#include "platform/animation/recording_engine.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/application.h"
#include "tests/flow/flow_fixture.h"
#include "testkit/virtual_time.h"

namespace tvx {
namespace {

using platform::UIColor;

// A host provider that supplies nothing unless a test overrides it.
struct NoResources : KYCResourceProvider {
    // Each provider accessor returns null, so the guide falls back to its built-in texts, colours
    // and pictures unless a subclass overrides the accessor.
    std::shared_ptr<KYCColorProvider> colors() const override { return nullptr; }
    std::shared_ptr<KYCImageProvider> images() const override { return nullptr; }
    std::shared_ptr<KYCAnimationProvider> jsons() const override { return nullptr; }
    std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const override { return nullptr; }
    std::shared_ptr<KYCPopupStyleProvider> popupStyles() const override { return nullptr; }
    std::shared_ptr<platform::Bundle> localizationBundle() const override { return nullptr; }
};

// The three card pictures get distinct sizes (10, 11 and 12 points square) so a test can tell
// which picture went into which example card by its width alone; the selfie picture is 300 by 200.
struct GuideImages : KYCImageProvider {
    ImagePtr livenessGuide() const override { return platform::UIImage::sized({300, 200}); }
    ImagePtr cardTooSmall() const override { return platform::UIImage::sized({10, 10}); }
    ImagePtr cardMissingDetails() const override { return platform::UIImage::sized({11, 11}); }
    ImagePtr cardBlurred() const override { return platform::UIImage::sized({12, 12}); }
};
// With an empty root the bundle is opened on the source tree's testkit/fixtures folder, so the
// default name "spinner" resolves to a fixture animation under its animations subdirectory.
struct GuideAnimations : KYCAnimationProvider {
    explicit GuideAnimations(std::string name = "spinner", std::filesystem::path root = {})
        : name(std::move(name)), root(root.empty() ? std::filesystem::path(TVX_SOURCE_DIR) / "testkit/fixtures" : root) {}
    // A fresh configuration is built on each call, so changing name or root before the guide asks
    // for it changes what gets loaded.
    std::optional<TVXJsonConfiguration> livenessGuidAnimation() const override {
        TVXJsonConfiguration c;
        c.jsonName = name;
        c.subdirectory = "animations";
        c.bundle = platform::Bundle::open(root);
        return c;
    }
    std::string name;
    std::filesystem::path root;
};
// Only the primary text colour is supplied; the tests look for this exact colour on the title and
// on the example-card labels.
struct GuideColors : KYCColorProvider {
    std::optional<UIColor> textPrimaryColor() const override { return UIColor(0.1, 0.2, 0.3, 1); }
};
// jsons() reads the animations flag on every call, so a test can switch from the picture to the
// animation between two guides by flipping the flag on the resource already installed.
struct GuideResources : NoResources {
    bool animations = false;
    std::string animationName = "spinner";
    std::filesystem::path animationRoot;
    std::shared_ptr<KYCColorProvider> colors() const override { return std::make_shared<GuideColors>(); }
    std::shared_ptr<KYCImageProvider> images() const override { return std::make_shared<GuideImages>(); }
    std::shared_ptr<KYCAnimationProvider> jsons() const override {
        return animations ? std::make_shared<GuideAnimations>(animationName, animationRoot) : nullptr;
    }
};

// Fixture for guide screens: virtual time, a reset main screen and a recording animation engine
// that notes each animation request instead of playing it.
class GuideTest : public testing::FlowTest {
protected:
    // The base fixture is set up first, and the recording engine becomes current before any guide
    // is shown, so every animation request in a test lands in engine.
    void SetUp() override {
        FlowTest::SetUp();
        tvx::testkit::installVirtualTime();
        platform::UIScreen::main().reset();
        engine = std::make_shared<platform::RecordingAnimationEngine>();
        platform::AnimationEngine::setCurrent(engine);
    }
    // Teardown runs in reverse order of setup and unhooks the engine before the base fixture is
    // torn down.
    void TearDown() override {
        platform::AnimationEngine::setCurrent(nullptr);
        platform::UIScreen::main().reset();
        tvx::testkit::restoreRealTime();
        FlowTest::TearDown();
    }
    // The guide is presented without animation, then 0.2 s of virtual time lets its appearance and
    // layout finish before the caller reads frames.
    std::shared_ptr<TVXInstructionVC> show(TVXInstructionType type) {
        auto guide = std::make_shared<TVXInstructionVC>(type);
        host->present(guide, false);
        settle(0.2);
        return guide;
    }
    // Work queued before the clock moves runs first, then timers due within secs, then anything
    // they queued; the final layout pass makes the frames read afterwards final.
    void settle(double secs) {
        auto& q = platform::MainQueue::shared();
        q.drain();
        q.advance(platform::seconds(secs));
        q.drain();
        window->layoutIfNeeded();
    }
    // Returns the first gradient sublayer of the view's layer, or null when it has none; other
    // sublayers are skipped.
    static std::shared_ptr<platform::CAGradientLayer> gradientOf(const platform::UIView& v) {
        for (auto& l : v.layer()->sublayers())
            if (auto g = std::dynamic_pointer_cast<platform::CAGradientLayer>(l)) return g;
        return nullptr;
    }
    std::shared_ptr<platform::RecordingAnimationEngine> engine;
};

TEST_F(GuideTest, EachGuideShowsItsTexts) {
    struct Case {
        TVXInstructionType type;
        const char *title, *description, *button;
        bool examples;
    } cases[] = {
        {TVXInstructionType::ocr, "ocr_title_guide_key", "ocr_description_guide_key", "ocr_takepicture_key", true},
        {TVXInstructionType::liveness, "kyc_take_a_selfie_title", "tvx_guide_des1live", "kyc_take_a_selfie", false},
    };
    // After each case the guide is dismissed and 0.5 s passes, so the host is free to present the
    // next case's guide.
    for (const auto& c : cases) {
        auto guide = show(c.type);
        EXPECT_EQ(guide->titleLabel()->text, localizedString(c.title));
        EXPECT_EQ(guide->desLabel()->text, localizedString(c.description));
        EXPECT_EQ(guide->desLabel()->numberOfLines, 0);
        EXPECT_EQ(guide->captureButton()->title(), localizedString(c.button));
        // The wrong-card caption and the three example pictures appear only on the document guide.
        EXPECT_EQ(guide->detailInsLabel()->superview() != nullptr, c.examples);
        EXPECT_EQ(guide->detailImageViews().size(), c.examples ? 3u : 0u);
        // Title 24 below the safe area's top, button 16 above its bottom, 16 from both sides.
        const auto safe = guide->view()->safeAreaInsets();
        // The frame checks take the window as 390 points wide and 844 high.
        EXPECT_EQ(guide->titleLabel()->frame().minY(), safe.top + 24);
        EXPECT_EQ(guide->captureButton()->frame().maxY(), 844 - safe.bottom - 16);
        EXPECT_EQ(guide->captureButton()->frame().minX(), 16);
        EXPECT_EQ(guide->captureButton()->frame().maxX(), 390 - 16);
        guide->dismiss(false);
        settle(0.5);
    }
}

TEST_F(GuideTest, TheDocumentGuideShowsThreeExampleCards) {
    // Installing GuideResources gives the example cards their sized pictures and the labels the
    // provider's text colour.
    TVXResources::setResource(std::make_shared<GuideResources>());
    auto guide = show(TVXInstructionType::ocr);
    EXPECT_EQ(guide->detailInsLabel()->text, localizedString("ocr_title_wrong_key"));
    const char* keys[] = {"ocr_tiny_key", "ocr_wrong_key", "ocr_blur_key"};
    // These widths are the sizes GuideImages gives the tiny, missing-details and blurred card
    // pictures, in the same order as keys.
    const double sides[] = {10, 11, 12};
    ASSERT_EQ(guide->detailLabels().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(guide->detailLabels()[i]->text, localizedString(keys[i]));
        EXPECT_EQ(guide->detailLabels()[i]->textColor, UIColor(0.1, 0.2, 0.3, 1));
        ASSERT_TRUE(guide->detailImageViews()[i]->image);
        EXPECT_EQ(guide->detailImageViews()[i]->image->size().width, sides[i]);
        // 103.5/375 of the view's width wide, 70/103.5 of that high, styled by the gradient.
        const auto f = guide->detailImageViews()[i]->frame();
        // The card width scales with the view: 390 × 103.5 / 375 ≈ 107.64 points, and its height
        // is width × 70 / 103.5 = 72.8 points.
        EXPECT_NEAR(f.width(), 390 * 103.5 / 375, 1e-9);
        EXPECT_NEAR(f.height(), f.width() * 70 / 103.5, 1e-9);
        EXPECT_EQ(guide->detailImageViews()[i]->layer()->cornerRadius, 16);
        EXPECT_EQ(guide->detailImageViews()[i]->layer()->borderWidth, 1);
    }
    // The cards sit left to right, 8 apart, inside the row.
    const auto row = guide->detailStackView()->frame();
    // The row of cards keeps the same 16-point side margins as the button.
    EXPECT_EQ(row.minX(), 16);
    EXPECT_EQ(row.maxX(), 390 - 16);
    EXPECT_TRUE(guide->titleLabel()->textColor == UIColor(0.1, 0.2, 0.3, 1));
    EXPECT_FALSE(guide->bannerImageView()->image);  // no document guide animation: an empty banner
}

// The first guide runs with animations off, so the host's selfie picture is shown; the second
// turns them on and expects a looping player in the banner.
TEST_F(GuideTest, TheSelfieGuidePlaysTheHostsAnimationOrShowsItsPicture) {
    auto resources = std::make_shared<GuideResources>();
    TVXResources::setResource(resources);
    auto pictured = show(TVXInstructionType::liveness);
    // With no animation provider the banner shows GuideImages' 300 × 200 selfie picture.
    ASSERT_TRUE(pictured->bannerImageView()->image);
    EXPECT_EQ(pictured->bannerImageView()->contentMode(), platform::UIViewContentMode::scaleAspectFill);
    EXPECT_FALSE(pictured->bannerAnimationView());
    // Without an animation the banner takes the picture's height, 200, and is centred 70 above the
    // window's middle: 422 − 70 = 352.
    EXPECT_EQ(pictured->bannerImageView()->frame().height(), 200);
    EXPECT_EQ(pictured->bannerImageView()->frameInWindow().midY(), 844 / 2.0 - 70);
    // The gradient band is 0.9 of the banner's height, 180 points, and shares its centre line.
    EXPECT_EQ(pictured->gradientBackgroundView()->frame().height(), 0.9 * 200);
    EXPECT_EQ(pictured->gradientBackgroundView()->frame().midY(), 844 / 2.0 - 70);
    pictured->dismiss(false);
    settle(0.5);

    // Flipping the flag on the installed resources takes effect for the next guide, because
    // jsons() reads it on each call.
    resources->animations = true;
    auto animated = show(TVXInstructionType::liveness);
    auto player = animated->bannerAnimationView();
    ASSERT_TRUE(player);
    EXPECT_FALSE(animated->bannerImageView()->image);
    EXPECT_EQ(player->superview(), animated->bannerImageView());
    // Exactly one named animation request reaches the recording engine, carrying the configured
    // name.
    ASSERT_EQ(engine->namedRequests.size(), 1u);
    EXPECT_EQ(engine->namedRequests[0].name, "spinner");
    ASSERT_TRUE(player->service().animationView);
    EXPECT_EQ(player->service().animationView->loopMode, platform::LottieLoopMode::loop);
    EXPECT_TRUE(player->service().animationView->isAnimationPlaying());
    EXPECT_EQ(player->service().animationView->contentMode(), platform::UIViewContentMode::scaleAspectFill);
    // The player fills the banner, which with an animation is 0.6 of the window's width high: 390
    // × 0.6 = 234.
    EXPECT_EQ(player->frame(), animated->bannerImageView()->bounds());
    EXPECT_EQ(animated->bannerImageView()->frame().height(), 390 * 0.6);
}

// A guide animation that cannot be loaded is said on the console; the guide works as usual.
TEST_F(GuideTest, AnAnimationThatCannotBeLoadedIsLogged) {
    // The folder name carries the process id so parallel test processes do not share or delete
    // each other's files.
    auto folder = std::filesystem::temp_directory_path() / ("tvx-guide-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "animations");
    // A file that is not valid JSON, to make loading fail in a way other than a missing file.
    std::ofstream(folder / "animations" / "broken.json") << "{ not an animation";
    // The valid fixture is copied into the same folder, so all three cases use one bundle root and
    // differ only in the name.
    std::filesystem::copy_file(std::filesystem::path(TVX_SOURCE_DIR) / "testkit/fixtures/animations/spinner.json",
                               folder / "animations" / "spinner.json",
                               std::filesystem::copy_options::overwrite_existing);
    struct Case {
        const char* name;
        bool logged;
    };
    // spinner loads; "missing" has no file and "broken" has bad content, and both are expected to
    // print the load message.
    for (auto c : {Case{"spinner", false}, Case{"missing", true}, Case{"broken", true}}) {
        SCOPED_TRACE(c.name);
        auto resources = std::make_shared<GuideResources>();
        resources->animations = true;
        resources->animationName = c.name;
        resources->animationRoot = folder;
        TVXResources::setResource(resources);
        int continued = 0;
        ::testing::internal::CaptureStdout();
        auto guide = show(TVXInstructionType::liveness);
        const std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(console.find("Could not load animation\n") != std::string::npos, c.logged) << console;
        ASSERT_TRUE(guide->bannerAnimationView());
        // Even when loading fails the player view is still created, only without a loaded
        // animation, and the continue button still works.
        EXPECT_EQ(guide->bannerAnimationView()->service().isAnimationLoaded(), !c.logged);
        guide->setDidContinueBlock([&] { ++continued; });
        EXPECT_TRUE(guide->captureButton()->tap());
        EXPECT_EQ(continued, 1);
        guide->dismiss(false);
        settle(0.5);
    }
    // The temporary folder is removed after all three cases.
    std::filesystem::remove_all(folder);
}

TEST_F(GuideTest, TheGradientBandFollowsTheAppearance) {
    auto guide = show(TVXInstructionType::liveness);
    auto band = guide->gradientBackgroundView();
    auto gradient = gradientOf(*band);
    ASSERT_TRUE(gradient);
    ASSERT_EQ(gradient->colors.size(), 3u);
    // With no colour provider the first gradient colour is clear and the second is a fixed light
    // blue.
    EXPECT_EQ(gradient->colors[0], UIColor::clear());  // no provider: a clear background
    EXPECT_TRUE(gradient->colors[1].approximatelyEquals(UIColor(186 / 255.0, 227 / 255.0, 252 / 255.0, 1)));
    EXPECT_EQ(gradient->frame, band->bounds());
    EXPECT_EQ(band->frame().width(), 390);

    // Switching the screen to dark mode triggers the band's appearance change, which is expected
    // to land about 0.1 s later.
    platform::UIScreen::main().setUserInterfaceStyle(platform::UIUserInterfaceStyle::dark);
    settle(0.05);
    // After 0.05 s the original gradient layer is still in place.
    EXPECT_EQ(gradientOf(*band), gradient);  // not yet: about 0.1 s later
    settle(0.1);
    auto dark = gradientOf(*band);
    ASSERT_TRUE(dark);
    // After 0.15 s in all, a new gradient layer has replaced the old one, and every dark-mode
    // colour is clear.
    EXPECT_NE(dark, gradient);
    for (auto& c : dark->colors) EXPECT_EQ(c, UIColor::clear());
    // Counting gradient sublayers checks that the old layer was removed rather than left under the
    // new one.
    std::size_t gradients = 0;
    for (auto& l : band->layer()->sublayers()) gradients += std::dynamic_pointer_cast<platform::CAGradientLayer>(l) != nullptr;
    EXPECT_EQ(gradients, 1u);
}

TEST_F(GuideTest, ContinueRunsTheBlockEachTime) {
    auto guide = show(TVXInstructionType::ocr);
    // tap() reports that the tap was delivered even when no continue block is set.
    EXPECT_TRUE(guide->captureButton()->tap());  // no block: nothing happens
    int runs = 0;
    guide->setDidContinueBlock([&] { ++runs; });
    guide->captureButton()->tap();
    guide->captureButton()->tap();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(host->presentedViewController(), guide);  // the screen does not dismiss itself
}

// Which guides the flow shows for each showGuide setting (none: no session settings).
struct GuideCase {
    // nullopt means openSession is never called, so the flow runs without session settings.
    std::optional<int> showGuide;
    bool selfieFlow;
    bool shown;
};
// Parameterized over GuideCase so each showGuide value is tried with both the document flow and
// the selfie flow.
class ShowGuideTest : public GuideTest, public ::testing::WithParamInterface<GuideCase> {};

TEST_P(ShowGuideTest, ChoosesTheGuides) {
    const auto& c = GetParam();
    // Only the showGuide setting is changed; the rest of the session settings stay as openSession
    // makes them.
    if (c.showGuide) openSession([&](SDKConfig& config) { config.showGuide = *c.showGuide; });
    session->setFlow(c.selfieFlow ? KYCFlow::liveness(LivenessType::staticPhotoCapture) : KYCFlow::ocr());
    auto root = std::make_shared<TVXRootVC>();
    host->present(root, false);
    settle(0.5);
    // The guide counts as shown only when it is the root's first child and is an instruction
    // screen.
    auto guide =
        root->children().empty() ? nullptr : std::dynamic_pointer_cast<TVXInstructionVC>(root->children().front());
    EXPECT_EQ(guide != nullptr, c.shown);
    if (guide) {
        EXPECT_EQ(guide->currentType(), c.selfieFlow ? TVXInstructionType::liveness : TVXInstructionType::ocr);
        // A shown guide is placed inside the root's container view, not presented on its own.
        EXPECT_EQ(guide->view()->superview(), root->containerView());
    }
}

// Expected by these cases: 0 and 7 show no guide, 1 shows only the document guide, 2 only the
// selfie guide, 3 both, and no session settings shows both.
INSTANTIATE_TEST_SUITE_P(Matrix, ShowGuideTest,
                         ::testing::Values(GuideCase{0, false, false}, GuideCase{0, true, false},
                                           GuideCase{1, false, true}, GuideCase{1, true, false},
                                           GuideCase{2, false, false}, GuideCase{2, true, true},
                                           GuideCase{3, false, true}, GuideCase{3, true, true},
                                           GuideCase{7, false, false}, GuideCase{7, true, false},
                                           GuideCase{std::nullopt, false, true},
                                           GuideCase{std::nullopt, true, true}));

}  // namespace
}  // namespace tvx
