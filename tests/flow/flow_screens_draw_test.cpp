// The flow's own screens drawn as the user sees them, in a phone-sized window with a status bar
// and a home indicator: the guides of both kinds inside the root screen, the step bar, the
// processing overlay and the dialogs over the flow. Each test checks the pixels that show the
// screen was drawn right (ink where a text or a button is, colours where the band, the circles
// and the cards are), not whole images. The pictures are left in build/snapshots/.
#include <algorithm>

#include "core/resource_provider.h"
#include "entry/service_wiring.h"
#include "flow/instruction_vc.h"
#include "flow/root_vc.h"
#include "flow/step_navigation.h"
#include "platform/ui/application.h"
#include "services/bottom_sheet_service.h"
#include "services/overlay_service.h"
#include "services/popup_service.h"
#include "tests/flow/flow_fixture.h"
#include "testkit/snapshot/snapshot.h"
#include "testkit/virtual_time.h"
#include "ui/bottom_sheet_view.h"
#include "ui/popup_confirm.h"

namespace tvx {
namespace {

using platform::CGRect;
using platform::PixelBuffer;
using platform::PixelRect;
using platform::UIColor;
using testkit::inkCount;
using testkit::pixelAt;
using testkit::RGBA;
using testkit::rgbaOf;

constexpr double kStatusBar = 47, kHomeIndicator = 34, kWidth = 390, kHeight = 844;
const RGBA black{0, 0, 0, 255};
const RGBA white{255, 255, 255, 255};

PixelRect pixelRect(const CGRect& r) {
    return {static_cast<int>(std::floor(r.minX())), static_cast<int>(std::floor(r.minY())),
            static_cast<int>(std::ceil(r.width())), static_cast<int>(std::ceil(r.height()))};
}

// Pixels of the rectangle within `tolerance` of `color`.
std::size_t countNear(const PixelBuffer& pixels, PixelRect r, RGBA color, int tolerance = 12) {
    std::size_t n = 0;
    for (int y = std::max(0, r.y); y < std::min(pixels.height(), r.y + r.height); ++y)
        for (int x = std::max(0, r.x); x < std::min(pixels.width(), r.x + r.width); ++x)
            if (pixelAt(pixels, x, y).near(color, tolerance)) ++n;
    return n;
}

PixelRect area(const platform::UIView& v) { return pixelRect(v.frameInWindow()); }

struct NoResources : KYCResourceProvider {
    std::shared_ptr<KYCColorProvider> colors() const override { return nullptr; }
    std::shared_ptr<KYCImageProvider> images() const override { return nullptr; }
    std::shared_ptr<KYCAnimationProvider> jsons() const override { return nullptr; }
    std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const override { return nullptr; }
    std::shared_ptr<KYCPopupStyleProvider> popupStyles() const override { return nullptr; }
    std::shared_ptr<platform::Bundle> localizationBundle() const override { return nullptr; }
};

// A selfie guide picture: a solid magenta block the banner shows at its natural size.
struct PictureImages : KYCImageProvider {
    ImagePtr livenessGuide() const override { return platform::UIImage::filled(300, 200, UIColor(1, 0, 1, 1)); }
};
struct PictureResources : NoResources {
    std::shared_ptr<KYCImageProvider> images() const override { return std::make_shared<PictureImages>(); }
};

class FlowScreensDrawTest : public testing::FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        tvx::testkit::installVirtualTime();
        platform::UIScreen::main().reset();
        installSharedServiceHooks();
        TVXOverlayService::shared()->reset();
    }
    void TearDown() override {
        TVXOverlayService::shared()->reset();
        platform::UIScreen::main().reset();
        tvx::testkit::restoreRealTime();
        FlowTest::TearDown();
    }
    void settle(double secs = 0.5) {
        auto& q = platform::MainQueue::shared();
        q.drain();
        q.advance(platform::seconds(secs));
        q.drain();
        window->layoutIfNeeded();
    }
    // The root screen as the entry object shows it: full screen, in a navigation container.
    std::shared_ptr<TVXRootVC> presentFlow(KYCFlow flow, int showGuide) {
        openSession([&](SDKConfig& c) {
            c.showGuide = showGuide;
            c.showActionStep = true;
            c.showLabelStep = 1;
        });
        session->setFlow(flow);
        auto root = std::make_shared<TVXRootVC>();
        auto navigation = std::make_shared<platform::UINavigationController>(root);
        navigation->modalPresentationStyle = platform::UIModalPresentationStyle::fullScreen;
        host->present(navigation, false);
        settle();
        return root;
    }
    PixelBuffer draw(const std::string& name) {
        testkit::snapshot(window, testkit::snapshotPath("flow/" + name));
        return testkit::snapshotPixels(window, 1);
    }
};

TEST_F(FlowScreensDrawTest, TheWindowKeepsTheStatusBarAndHomeIndicatorOutOfTheSafeArea) {
    EXPECT_EQ(window->safeAreaInsets(), (platform::UIEdgeInsets{kStatusBar, 0, kHomeIndicator, 0}));
}

struct GuideCase {
    const char* name;
    bool selfie;
};
class GuideDrawTest : public FlowScreensDrawTest, public ::testing::WithParamInterface<GuideCase> {};

TEST_P(GuideDrawTest, DrawsItsTextsAndItsContinueButtonBelowTheStepBar) {
    const auto& c = GetParam();
    auto root = presentFlow(c.selfie ? KYCFlow::liveness(LivenessType::staticPhotoCapture) : KYCFlow::ocr(), 3);
    auto guide = root->children().empty() ? nullptr : std::dynamic_pointer_cast<TVXInstructionVC>(root->children().front());
    ASSERT_TRUE(guide);
    ASSERT_EQ(guide->currentType(), c.selfie ? TVXInstructionType::liveness : TVXInstructionType::ocr);
    auto pixels = draw(c.name);
    ASSERT_EQ(pixels.width(), kWidth);
    // The status bar's strip is left to the system: nothing of the flow is drawn there.
    EXPECT_EQ(inkCount(pixels, {0, 0, static_cast<int>(kWidth), static_cast<int>(kStatusBar)}, black), 0u);
    // The guide starts under the bar; its title and description put ink inside their frames.
    const auto bar = root->installedStepNavigationView()->view()->frameInWindow();
    EXPECT_EQ(bar.minY(), kStatusBar);
    EXPECT_GE(guide->titleLabel()->frameInWindow().minY(), bar.maxY() + 24);
    const RGBA page = pixelAt(pixels, 2, static_cast<int>(guide->view()->frameInWindow().midY()));
    EXPECT_GT(inkCount(pixels, area(*guide->titleLabel()), page), 50u);
    EXPECT_GT(inkCount(pixels, area(*guide->desLabel()), page), 50u);
    // The continue button's title is drawn in the tint, inside the button, above the home
    // indicator.
    const auto button = guide->captureButton()->frameInWindow();
    EXPECT_EQ(button.maxY(), kHeight - kHomeIndicator - 16);
    EXPECT_GT(countNear(pixels, pixelRect(button), rgbaOf(UIColor::systemBlue()), 40), 40u);
    EXPECT_EQ(countNear(pixels, {0, static_cast<int>(button.maxY()) + 1, static_cast<int>(kWidth), 15},
                        rgbaOf(UIColor::systemBlue()), 40),
              0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, GuideDrawTest,
                         ::testing::Values(GuideCase{"document-guide", false}, GuideCase{"selfie-guide", true}),
                         [](const auto& info) { return std::string(info.param.selfie ? "selfie" : "document"); });

TEST_F(FlowScreensDrawTest, TheDocumentGuideDrawsItsThreeExampleCardsUnderTheHeading) {
    auto root = presentFlow(KYCFlow::ocr(), 3);
    auto guide = std::dynamic_pointer_cast<TVXInstructionVC>(root->children().front());
    ASSERT_TRUE(guide);
    auto pixels = draw("document-guide-cards");
    const auto heading = guide->detailInsLabel()->frameInWindow();
    EXPECT_GT(heading.minY(), guide->desLabel()->frameInWindow().maxY());  // not over the title
    const RGBA page = pixelAt(pixels, 2, static_cast<int>(heading.midY()));
    EXPECT_GT(inkCount(pixels, area(*guide->detailInsLabel()), page), 50u);
    // Each card: the band's middle colour at 0.2 over the page inside, a rounded corner left clear.
    const RGBA tinted{static_cast<int>(255 * 0.8 + 186 * 0.2), static_cast<int>(255 * 0.8 + 227 * 0.2),
                      static_cast<int>(255 * 0.8 + 252 * 0.2), 255};
    ASSERT_EQ(guide->detailImageViews().size(), 3u);
    double lastX = -1;
    for (const auto& image : guide->detailImageViews()) {
        const auto f = image->frameInWindow();
        EXPECT_GT(f.minX(), lastX);
        lastX = f.maxX();
        EXPECT_GT(f.minY(), heading.maxY());
        EXPECT_TRUE(pixelAt(pixels, static_cast<int>(f.midX()), static_cast<int>(f.midY())).near(tinted, 6));
        EXPECT_TRUE(pixelAt(pixels, static_cast<int>(f.minX()) + 1, static_cast<int>(f.minY()) + 1).near(page, 6));
    }
}

TEST_F(FlowScreensDrawTest, TheSelfieGuideShowsThePictureOnTheGradientBand) {
    TVXResources::setResource(std::make_shared<PictureResources>());
    auto root = presentFlow(KYCFlow::liveness(LivenessType::staticPhotoCapture), 3);
    auto guide = std::dynamic_pointer_cast<TVXInstructionVC>(root->children().front());
    ASSERT_TRUE(guide);
    auto pixels = draw("selfie-guide-picture");
    // The banner fills the width at the picture's height, centred 70 above the screen's centre;
    // the band behind it is centred on it at 0.9 of its height.
    const auto banner = guide->bannerImageView()->frameInWindow();
    const auto band = guide->gradientBackgroundView()->frameInWindow();
    const auto screen = guide->view()->frameInWindow();
    EXPECT_DOUBLE_EQ(banner.height(), 200);
    EXPECT_DOUBLE_EQ(banner.midY(), screen.midY() - 70);
    EXPECT_DOUBLE_EQ(band.midY(), banner.midY());
    EXPECT_DOUBLE_EQ(band.height(), 180);
    EXPECT_DOUBLE_EQ(band.width(), kWidth);
    const RGBA magenta{255, 0, 255, 255};
    EXPECT_TRUE(pixelAt(pixels, static_cast<int>(banner.midX()), static_cast<int>(banner.midY())).near(magenta));
    EXPECT_EQ(countNear(pixels, {0, static_cast<int>(banner.maxY()) + 2, static_cast<int>(kWidth), 40}, magenta), 0u);
}

TEST_F(FlowScreensDrawTest, TheStepBarDrawsCirclesAndLabelsThatStandOutFromWhatIsBehindThem) {
    auto root = presentFlow(KYCFlow::fullFlow(), 0);
    root->configureStepNavigation(TVXStepNavigation::Flow::flow2, TVXStepNavigation::Step::nfc);
    settle();
    auto bar = std::dynamic_pointer_cast<StepNavigationView>(root->installedStepNavigationView());
    ASSERT_TRUE(bar);
    auto pixels = draw("step-bar");
    EXPECT_EQ(bar->frameInWindow(), CGRect(0, kStatusBar, kWidth, 44));
    EXPECT_EQ(inkCount(pixels, {0, 0, static_cast<int>(kWidth), static_cast<int>(kStatusBar)}, black), 0u);
    ASSERT_EQ(bar->stepCircles().size(), 4u);
    ASSERT_EQ(bar->stepLabels().size(), 4u);
    const RGBA green = rgbaOf(UIColor::systemGreen());
    const RGBA grey{170, 170, 170, 255};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto circle = bar->stepCircles()[i]->frameInWindow();
        EXPECT_GE(circle.minY(), kStatusBar);
        // Done and current circles green, the others grey; each with its white text or tick.
        EXPECT_GT(countNear(pixels, pixelRect(circle), i <= 1 ? green : grey), 100u);
        EXPECT_GT(countNear(pixels, pixelRect(circle), white, 60), 5u);
        // The label's text differs from what lies behind it (white text on the dark window).
        const auto label = bar->stepLabels()[i]->frameInWindow();
        const RGBA behind = pixelAt(pixels, static_cast<int>(label.minX()) - 1, static_cast<int>(label.maxY()) + 1);
        EXPECT_FALSE(behind.near(white, 60));
        EXPECT_GT(inkCount(pixels, pixelRect(label), behind), 20u);
    }
    // The back arrow in the tint at the bar's leading edge.
    EXPECT_GT(countNear(pixels, area(*bar->backButton()), rgbaOf(UIColor::systemBlue()), 40), 20u);
}

// A host step screen that shows its own help on the bar's right button.
struct HelpStepScreen : platform::UIViewController, TVXNavigationRightButtonHandling {
    int helps = 0;
    void handleRightNavigationButtonTapped() override { ++helps; }
};

// The bounds of the pixels of `r` within `tolerance` of `color`; empty when there are none.
PixelRect boundsNear(const PixelBuffer& pixels, PixelRect r, RGBA color, int tolerance = 40) {
    int minX = r.x + r.width, minY = r.y + r.height, maxX = r.x - 1, maxY = r.y - 1;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            if (pixelAt(pixels, x, y).near(color, tolerance)) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    if (maxX < minX) return {r.x, r.y, 0, 0};
    return {minX, minY, maxX - minX + 1, maxY - minY + 1};
}

TEST_F(FlowScreensDrawTest, TheStepBarDrawsTheInfoSymbolForAStepScreenThatTakesTheRightButton) {
    auto root = presentFlow(KYCFlow::ocr(), 0);
    auto bar = std::dynamic_pointer_cast<StepNavigationView>(root->installedStepNavigationView());
    ASSERT_TRUE(bar);
    const RGBA tint = rgbaOf(UIColor::systemBlue());
    // A step screen that does not take the button: the button is hidden, nothing drawn there.
    auto plain = std::make_shared<platform::UIViewController>();
    root->removeAllChildScreens();
    root->addChildScreen(plain, false);
    root->configureRightButton(plain);
    settle();
    const auto button = pixelRect(bar->rightButton()->frameInWindow());
    EXPECT_EQ(countNear(draw("step-bar-no-info"), button, tint), 0u);

    auto screen = std::make_shared<HelpStepScreen>();
    root->removeAllChildScreens();
    root->addChildScreen(screen, false);
    root->configureRightButton(screen);
    settle();
    auto pixels = draw("step-bar-info");
    EXPECT_EQ(pixelRect(bar->rightButton()->frameInWindow()), button);
    // The symbol: a ring about 20 points across, centred in the button, around a dot and a stem;
    // a title would spread ink across the button's width in a low band instead.
    const auto ink = boundsNear(pixels, button, tint);
    EXPECT_NEAR(ink.width, 21, 2);
    EXPECT_NEAR(ink.height, 21, 2);
    const int cx = button.x + button.width / 2, cy = button.y + button.height / 2;
    EXPECT_NEAR(ink.x + ink.width / 2.0, cx, 1.5);
    EXPECT_NEAR(ink.y + ink.height / 2.0, cy, 1.5);
    EXPECT_TRUE(pixelAt(pixels, cx - 10, cy).near(tint, 80));     // the ring's left side
    EXPECT_TRUE(pixelAt(pixels, cx + 9, cy).near(tint, 80));      // its right side
    EXPECT_FALSE(pixelAt(pixels, cx - 5, cy).near(tint, 80));     // inside the ring, left of the stem
    EXPECT_TRUE(pixelAt(pixels, cx, cy + 3).near(tint, 80));      // the stem
    EXPECT_TRUE(pixelAt(pixels, cx, cy - 5).near(tint, 80));      // the dot
    // A tap reaches the screen that took the button.
    EXPECT_TRUE(bar->rightButton()->tap());
    EXPECT_EQ(screen->helps, 1);
}

TEST_F(FlowScreensDrawTest, TheProcessingOverlayCoversTheFlowWithItsTitleInTheMiddle) {
    presentFlow(KYCFlow::ocr(), 0);
    TVXOverlayService::shared()->makeProcessingOverlayConfig("Processing");
    settle();
    auto overlay = TVXOverlayService::shared()->currentOverlayVC;
    ASSERT_TRUE(overlay);
    auto pixels = draw("processing-overlay");
    // Without a host style the overlay is white from edge to edge: the step bar's green circle
    // is covered, and the title's ink sits around the screen's middle.
    EXPECT_EQ(countNear(pixels, {0, 0, static_cast<int>(kWidth), 120}, rgbaOf(UIColor::systemGreen()), 40), 0u);
    const auto title = overlay->overlayView->titleLabel->frameInWindow();
    ASSERT_FALSE(title.isEmpty());
    EXPECT_NEAR(title.midY(), kHeight / 2, 60);
    EXPECT_GT(inkCount(pixels, pixelRect(title), white), 50u);
    const auto ink = testkit::inkBounds(pixels, white);
    EXPECT_GE(ink.x, static_cast<int>(title.minX()) - 1);
    EXPECT_LE(ink.x + ink.width, static_cast<int>(std::ceil(title.maxX())) + 1);
}

TEST_F(FlowScreensDrawTest, AMessageDialogDrawsItsCardAroundItsTextsOverTheDimmedFlow) {
    auto root = presentFlow(KYCFlow::ocr(), 0);
    TVXFlowServices::showMessage("Something went wrong", nullptr);
    settle();
    auto top = root->navigationController() ? root->navigationController()->presentedViewController() : nullptr;
    auto dialog = std::dynamic_pointer_cast<PopupConfirmVC>(top);
    ASSERT_TRUE(dialog);
    auto pixels = draw("message-dialog");
    const auto card = dialog->containerView()->frameInWindow();
    ASSERT_FALSE(card.isEmpty());
    const RGBA cardColor = pixelAt(pixels, static_cast<int>(card.minX()) + 8, static_cast<int>(card.midY()));
    // The card differs from the dimmed flow around it and holds its texts whole: the title and the
    // description draw ink inside their frames, and both frames lie inside the card.
    const RGBA outside = pixelAt(pixels, static_cast<int>(card.minX()) - 8, static_cast<int>(card.midY()));
    EXPECT_FALSE(cardColor.near(outside, 12));
    EXPECT_GT(card.width(), dialog->titleLabel()->intrinsicContentSize().width);
    EXPECT_LE(card.width(), kWidth - 2 * 32);
    for (const auto& label : {dialog->titleLabel(), dialog->descriptionLabel()}) {
        const auto f = label->frameInWindow();
        EXPECT_GE(f.minX(), card.minX());
        EXPECT_LE(f.maxX(), card.maxX());
        EXPECT_GE(f.minY(), card.minY());
        EXPECT_LE(f.maxY(), card.maxY());
        EXPECT_GE(f.width(), label->intrinsicContentSize().width - 1e-6);  // one line, not cut
        EXPECT_GT(inkCount(pixels, pixelRect(f), cardColor), 50u);
    }
}

TEST_F(FlowScreensDrawTest, TheBackConfirmationSheetRisesFromTheBottomWithItsButtons) {
    auto root = presentFlow(KYCFlow::ocr(), 0);
    openSession([](SDKConfig& c) {
        c.showExitDialog = 1;
        c.showActionStep = true;
    });
    root->handleBackTap();
    settle(1);
    auto sheet = TVXBottomSheetService::shared()->currentBottomSheet;
    ASSERT_TRUE(sheet);
    auto pixels = draw("back-confirmation");
    const auto f = sheet->frameInWindow();
    EXPECT_NEAR(f.maxY(), kHeight, 1);
    EXPECT_GT(f.minY(), kHeight / 3);
    const RGBA sheetColor = pixelAt(pixels, static_cast<int>(f.midX()), static_cast<int>(f.maxY()) - 5);
    EXPECT_GT(inkCount(pixels, pixelRect(f), sheetColor), 200u);
    TVXBottomSheetService::shared()->dismiss();
    settle(1);
}

}  // namespace
}  // namespace tvx
