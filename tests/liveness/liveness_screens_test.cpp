// The liveness screens: the default chrome (once only, label offset, guidance binding, the
// head-movement row and its marks, splash colours), the instruction screen, and their pictures.

#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/localization.h"
#include "liveness/liveness_screens.h"
#include "platform/ui/application.h"
#include "screen_support.h"
#include "testkit/snapshot/snapshot.h"
#include "testkit/virtual_time.h"
#include "ui/screen_lookup.h"

namespace tvx::testing {
namespace {

using platform::MainQueue;
using platform::UIColor;

// Fixture for the liveness screens on virtual time. Each test starts with a 390 by 844 screen, a
// 47-point status bar, English strings and a fresh window of the same size.
struct Screens : testkit::VirtualTimeTest {
    std::shared_ptr<platform::UIWindow> window;

    void SetUp() override {
        VirtualTimeTest::SetUp();
        setCurrentLanguage(EKYCLanguage::english);
        // The layout reads the screen size through this source. The window frame set below uses
        // the same 390 by 844 size.
        TVXConstants::setScreenSource([] {
            TVXScreenDescription d;
            d.bounds = {390, 844};
            d.mainScreenBounds = {390, 844};
            return d;
        });
        TVXConstants::setStatusBarHeight(47);
        // The application is reset before the window is made, so the window joins a freshly
        // connected scene and not one left over from an earlier test.
        platform::UIApplication::shared().reset();
        window = platform::UIWindow::make(platform::UIApplication::shared().connectScene());
        window->setFrame(platform::CGRect(0, 0, 390, 844));
    }
    // Puts back every shared setting the tests change: the resource provider, the
    // instruction-screen factory, the window, the application, the main screen and the screen
    // source. This keeps one test from affecting the next.
    void TearDown() override {
        TVXResources::setResource(nullptr);
        // The factory set in the instruction-screen test captures that test's locals by reference,
        // so it must be cleared before they go out of scope.
        TVXLivenessBaseViewController::makeInstructionScreen = nullptr;
        window.reset();
        platform::UIApplication::shared().reset();
        platform::UIScreen::main().reset();
        TVXConstants::setScreenSource(nullptr);
        VirtualTimeTest::TearDown();
    }

    // The built-in screen on a step of the kind, shown in the window.
    std::shared_ptr<TVXLivenessVC> show(const std::shared_ptr<TVXLivenessInjection>& step) {
        // A fresh built-in screen on each call. A null step is allowed and shows the chrome with
        // no state object.
        auto screen = std::make_shared<TVXLivenessVC>();
        screen->injection = step;
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // Runs the main-queue work that making the window visible has queued, before the layout
        // pass.
        MainQueue::shared().drain();
        testkit::snapshotPixels(window);  // lays the window out
        return screen;
    }
};

// Goes through isDescendant with the view first and the root second; the name is used as it
// stands.
bool isAbove(const platform::UIView& view, const platform::UIView& root) { return view.isDescendant(root); }

// With no state object, the chrome is still installed and bound. The label sits 18 points from its
// top anchor and shows the fixed liveness_guide_4 text, and no direction marks are made.
TEST_F(Screens, ChromeWithoutAStateObject) {
    auto screen = show(nullptr);
    auto label = screen->dynamicGuidanceLabel();
    EXPECT_TRUE(screen->didSetupDefaultLivenessUI());
    EXPECT_TRUE(screen->didBindDefaultLivenessUIState());
    ASSERT_TRUE(screen->dynamicGuidanceLabelTopConstraint());
    EXPECT_EQ(screen->dynamicGuidanceLabelTopConstraint()->constant(), 18);
    EXPECT_EQ(label->text, localizedString("liveness_guide_4"));
    EXPECT_TRUE(isAbove(*label, *screen->view()));
    EXPECT_TRUE(isAbove(*screen->instructionStackView(), *screen->bottomContainerView()));
    EXPECT_TRUE(screen->directionImageViews().empty());
    // The bottom container is 170 points tall and ends at the window's bottom edge of 844, so its
    // top is at 674.
    EXPECT_EQ(screen->bottomContainerView()->frame().height(), 170);
    EXPECT_EQ(screen->bottomContainerView()->frame().maxY(), 844);
    // A state object set later is not bound: the chrome is installed once.
    auto step = TVXLivenessInjection::create(LivenessType::staticPhotoCapture, false);
    screen->injection = step;
    // Binding again after a step is attached changes nothing. The later guidance update must leave
    // the label on its first text.
    screen->bindDefaultLivenessUIState();
    step->currentGuidance.set(TVXLivenessGuidance::moveCloser);
    MainQueue::shared().drain();
    EXPECT_EQ(label->text, localizedString("liveness_guide_4"));
}

// The base controller alone adds no subviews and records no chrome set-up, so the chrome belongs
// to the built-in screen only.
TEST_F(Screens, ABaseScreenWithoutTheChromeShowsOnlyItsOwnViews) {
    auto screen = std::make_shared<TVXLivenessBaseViewController>();
    screen->injection = TVXLivenessInjection::create(LivenessType::staticPhotoCapture, false);
    screen->loadViewIfNeeded();
    EXPECT_TRUE(screen->view()->subviews().empty());
    EXPECT_FALSE(screen->didSetupDefaultLivenessUI());
}

// With a step, the label's top constant comes from the step's own calculation.
TEST_F(Screens, TheGuidanceFollowsTheStepOnALaterTurn) {
    auto step = TVXLivenessInjection::create(LivenessType::staticPhotoCapture, false);
    auto screen = show(step);
    EXPECT_EQ(screen->dynamicGuidanceLabelTopConstraint()->constant(), step->calculateOptimalLabelTopConstant());
    step->currentGuidance.set(TVXLivenessGuidance::moveCloser);
    // Setting the guidance does not change the label at once. The new message appears only after
    // the main queue has run.
    EXPECT_NE(screen->dynamicGuidanceLabel()->text, liveness_guidance::message(TVXLivenessGuidance::moveCloser));
    MainQueue::shared().drain();
    EXPECT_EQ(screen->dynamicGuidanceLabel()->text, liveness_guidance::message(TVXLivenessGuidance::moveCloser));
    EXPECT_TRUE(screen->directionImageViews().empty());
}

// The head-movement row gets its images from the provider set here, so the marks can be compared
// with the provider's checked image.
TEST_F(Screens, TheHeadMovementRowMarksCompletedDirections) {
    auto resources = std::make_shared<LivenessResources>();
    TVXResources::setResource(resources);
    auto step = TVXLivenessInjection::create(LivenessType::headMovementLiveness, false);
    auto screen = show(step);
    // One mark and one stacked item per direction in the step's sequence. Each item's second
    // arranged view is a label holding that direction's display name, in sequence order.
    const auto& marks = screen->directionImageViews();
    ASSERT_EQ(marks.size(), 3u);
    auto row = screen->headMovementSequenceStackView();
    ASSERT_EQ(row->arrangedSubviews().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        auto item = std::dynamic_pointer_cast<platform::UIStackView>(row->arrangedSubviews()[i]);
        ASSERT_TRUE(item);
        auto name = std::dynamic_pointer_cast<platform::UILabel>(item->arrangedSubviews()[1]);
        EXPECT_EQ(name->text, head_movement::displayName(step->headMovementSequence()[i]));
    }
    // The row must end at least 16 points above the bottom container, with half a point of
    // rounding allowed.
    EXPECT_LE(row->frame().maxY(), screen->bottomContainerView()->frame().minY() - 16 + 0.5);
    // Pairs of movement index and expected checked marks. Each index up to 3 checks that many
    // leading marks. Index 5 still checks only 3, because there are only three marks.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 3}};
    for (auto [index, done] : cases) {
        step->currentHeadMovementIndex.set(index);
        MainQueue::shared().drain();
        int checked = 0;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            // A mark counts as checked only when its image is the provider's checked image,
            // compared with ==.
            const bool isChecked = marks[i]->image == resources->imageSet->checked;
            EXPECT_EQ(isChecked, static_cast<int>(i) < done) << index;
            checked += isChecked;
        }
        EXPECT_EQ(checked, done);
    }
}

// Runs once with a provider and once without. Splash mode paints the camera container, the label
// and the bottom container in the same red in both runs.
TEST_F(Screens, SplashColours) {
    const UIColor red(1, 59 / 255.0, 48 / 255.0);
    for (bool provider : {true, false}) {
        // The provider flag also decides the expected colours after splash ends: provider colours
        // with a provider, and no colour at all without one.
        TVXResources::setResource(provider ? std::make_shared<LivenessResources>() : nullptr);
        auto step = TVXLivenessInjection::create(LivenessType::flashPhotoLiveness, false);
        auto screen = show(step);
        step->isSplashMode.set(true);
        MainQueue::shared().drain();
        // The label pointer is cast to a UIView pointer so that all three entries in the braced
        // list have one type.
        for (auto* view : {screen->cameraContainerView().get(), static_cast<platform::UIView*>(screen->dynamicGuidanceLabel().get()),
                           screen->bottomContainerView().get()}) {
            ASSERT_TRUE(view->backgroundColor());
            EXPECT_EQ(*view->backgroundColor(), red);
        }
        step->isSplashMode.set(false);
        MainQueue::shared().drain();
        // A fresh LivenessColors gives the same fixed colours as the provider's own set, since
        // every getter returns a constant.
        LivenessColors colors;
        EXPECT_EQ(screen->cameraContainerView()->backgroundColor(),
                  provider ? colors.backgroundColor() : std::nullopt);
        EXPECT_EQ(screen->dynamicGuidanceLabel()->backgroundColor(), provider ? colors.infoColor() : std::nullopt);
        EXPECT_EQ(screen->bottomContainerView()->backgroundColor(), provider ? colors.primaryColor() : std::nullopt);
    }
}

// The top of the layout follows the status bar the window scene reports (the table would give
// 44 on this 812-point phone whatever the scene says).
TEST_F(Screens, TheLayoutFollowsTheStatusBarTheSceneReports) {
    // The screen sizes now come from the screen lookup instead of the fixture's fixed 390 by 844
    // source.
    TVXScreenLookup::installScreenSource();
    platform::UIScreen::main().setBounds(platform::CGRect(0, 0, 375, 812));
    window->setFrame(platform::CGRect(0, 0, 375, 812));
    struct Case {
        double statusBar;
        const char* picture;
    };
    std::vector<double> labelTops, topConstants;
    for (auto c : {Case{47, "liveness-status-bar-47"}, Case{59, "liveness-status-bar-59"}}) {
        SCOPED_TRACE(c.statusBar);
        // The scene's status-bar height is changed before the cached bar heights are reset, so the
        // reset picks up 47 and then 59.
        window->windowScene()->statusBarHeight = c.statusBar;
        TVXConstants::resetBarHeights();
        EXPECT_EQ(TVXConstants::statusBarHeight(), c.statusBar);
        EXPECT_EQ(TVXConstants::navigationBarHeight(), 44);
        auto step = TVXLivenessInjection::create(LivenessType::staticPhotoCapture, false);
        auto screen = show(step);
        // The step's offset is the status bar plus 40% of the 44-point navigation bar. For
        // example, 47 + 17.6 = 64.6 and 59 + 17.6 = 76.6.
        EXPECT_DOUBLE_EQ(step->yOffset, c.statusBar + 0.4 * 44);
        EXPECT_DOUBLE_EQ(screen->dynamicGuidanceLabelTopConstraint()->constant(), step->calculateOptimalLabelTopConstant());
        labelTops.push_back(screen->dynamicGuidanceLabel()->frameInWindow().minY());
        topConstants.push_back(step->calculateOptimalLabelTopConstant());
        EXPECT_TRUE(testkit::snapshot(window, testkit::snapshotPath(c.picture)));
    }
    // Twelve more points of status bar: the oval's offset grows by twelve, the room between the
    // status bar and the oval shrinks by 24 and the label, placed in it, moves up.
    EXPECT_GT(labelTops[0], labelTops[1]);
    // The label moves by exactly as much as the step's calculated top constant changes between the
    // two heights.
    EXPECT_NEAR(labelTops[0] - labelTops[1], topConstants[0] - topConstants[1], 1e-9);
}

struct Guide : platform::UIViewController, TVXLivenessInstructionViewProtocol {
    std::function<void()> block;
    // shared_from_this needs the object to be owned by a shared_ptr; the factory below creates it
    // with make_shared.
    std::shared_ptr<platform::UIViewController> toPresentable() override { return shared_from_this(); }
    std::function<void()> didContinueBlock() const override { return block; }
    void setDidContinueBlock(std::function<void()> b) override { block = std::move(b); }
};

// The factory is called once, the screen is presented full screen, and running its continue block
// dismisses it.
TEST_F(Screens, TheInstructionScreenIsPresentedOnceAndContinueDismissesIt) {
    int made = 0;
    std::shared_ptr<Guide> guide;
    // Counts the calls and keeps the last screen made, so the test can check the presented
    // controller and run its block.
    TVXLivenessBaseViewController::makeInstructionScreen = [&]() -> std::shared_ptr<TVXLivenessInstructionViewProtocol> {
        ++made;
        guide = std::make_shared<Guide>();
        return guide;
    };
    auto screen = show(TVXLivenessInjection::create(LivenessType::staticPhotoCapture, false));
    screen->showLivenessInstruction(false);
    MainQueue::shared().drain();
    EXPECT_EQ(screen->presentedViewController(), guide);
    EXPECT_EQ(guide->modalPresentationStyle, platform::UIModalPresentationStyle::fullScreen);
    // A second request while the first screen is still shown must not call the factory again.
    screen->showLivenessInstruction(false);
    EXPECT_EQ(made, 1);
    // The block the base screen gave the guide; running it and then the queue must leave nothing
    // presented.
    guide->block();
    MainQueue::shared().drain();
    EXPECT_FALSE(screen->presentedViewController());
}

// For each kind of screen, checks sampled pixels for the pill and bottom colours, checks that
// guidance text is drawn, and compares against a stored picture.
TEST_F(Screens, Pictures) {
    TVXResources::setResource(std::make_shared<LivenessResources>());
    struct Case {
        const char* name;
        LivenessType kind;
        bool splash;
    };
    for (const Case& c : {Case{"liveness-static", LivenessType::staticPhotoCapture, false},
                          Case{"liveness-head-movement", LivenessType::headMovementLiveness, false},
                          Case{"liveness-flash-splash", LivenessType::flashPhotoLiveness, true}}) {
        auto step = TVXLivenessInjection::create(c.kind, false);
        auto screen = show(step);
        step->isSplashMode.set(c.splash);
        // Index 1 puts the head-movement picture mid-sequence, with the first mark checked.
        if (c.kind == LivenessType::headMovementLiveness) step->currentHeadMovementIndex.set(1);
        MainQueue::shared().drain();
        auto pixels = testkit::snapshotPixels(window);
        // The guidance label's pill and the bottom container are drawn.
        const auto label = screen->dynamicGuidanceLabel()->frame();
        // Samples 6 points in from the label's left edge at its vertical middle, inside the pill's
        // fill.
        const auto pill = testkit::pixelAt(pixels, static_cast<int>(label.minX() + 6), static_cast<int>(label.midY()));
        // The point (10, 830) lies in the bottom container, which spans rows 674 to 844 in the
        // chrome test.
        const auto bottom = testkit::pixelAt(pixels, 10, 830);
        if (c.splash) {
            EXPECT_TRUE(pill.near({255, 59, 48, 255}, 12)) << c.name;
            EXPECT_TRUE(bottom.near({255, 59, 48, 255}, 12)) << c.name;
        } else {
            EXPECT_TRUE(pill.near(testkit::rgbaOf(*LivenessColors().infoColor()), 12)) << c.name;
            EXPECT_TRUE(bottom.near(testkit::rgbaOf(*LivenessColors().primaryColor()), 12)) << c.name;
        }
        // inkCount over the label's frame, measured against the pill colour, must be above 20. A
        // pill with no text would fail this.
        EXPECT_GT(testkit::inkCount(pixels, {static_cast<int>(label.minX()), static_cast<int>(label.minY()),
                                            static_cast<int>(label.width()), static_cast<int>(label.height())},
                                    testkit::rgbaOf(c.splash ? UIColor(1, 59 / 255.0, 48 / 255.0) : *LivenessColors().infoColor())),
                  20u)
            << "guidance text is drawn";
        // Compared with the stored picture named after the case.
        EXPECT_TRUE(testkit::snapshot(window, testkit::snapshotPath(c.name)));
    }
}

}  // namespace
}  // namespace tvx::testing
