/*
 * Exercises the bottom-sheet presentation route end to end: a screen is given a
 * BottomSheetTransitioningDelegate and presented over a root in a 390 × 844 key window, and the
 * tests then pump the main loop and check the presentation controller's transition state, the
 * sheet's top constraint, the dim view and an ordered log. Content and Reports both append to the
 * fixture's shared Log, so one vector shows the screen's appearance callbacks and the dismissal
 * delegate's calls in the order they happened. Expected offsets are 20 points above the content
 * height, so a 300 detent rests at 844 − 320 = 524.
 */
#include <string>
#include <vector>

#include "tests/ui/sheet_test_support.h"
#include "tests/ui/ui_kit_fixture.h"
#include "ui/bottom_sheet_presentation.h"

using namespace tvx;
using namespace tvx::platform;

namespace {
using Log = std::vector<std::string>;
using State = BottomSheetPresentationController::TransitionState;

// A screen whose view fits `height` and that logs its appearance.
struct Content : UIViewController {
    // Keeps a reference to the fixture's Log, so a Content must not outlive the fixture that owns
    // it.
    Content(CGFloat height, Log& log) : height(height), log(log) {}
    void loadView() override { view_ = fixedContent(height); }
    void viewDidAppear(bool) override { log.push_back("didAppear"); }
    void viewDidDisappear(bool) override { log.push_back("didDisappear"); }
    CGFloat height;
    Log& log;
};

// An empty optional means the dismissal did not come from a user action. The velocity is truncated
// to int, so a drag at 900.0 prints as "drag 900".
std::string describe(const std::optional<BottomSheetDismissAction>& a) {
    if (!a) return "code";
    return a->kind == BottomSheetDismissAction::Kind::tap ? "tap" : "drag " + std::to_string(int(a->velocity.y));
}

// Logs each dismissal callback with its action. allow is returned from the should-dismiss query,
// so setting it to false makes the controller cancel the dismissal.
struct Reports : BottomSheetPresentationControllerDelegate {
    explicit Reports(Log& log) : log(log) {}
    bool bottomSheetPresentationControllerShouldDismiss(BottomSheetPresentationController&,
                                                        const BottomSheetDismissAction& a) override {
        log.push_back("should " + describe(a));
        return allow;
    }
    void bottomSheetPresentationControllerDidCancelDismiss(BottomSheetPresentationController&,
                                                           const BottomSheetDismissAction& a) override {
        log.push_back("cancel " + describe(a));
    }
    void bottomSheetPresentationControllerWillDismiss(BottomSheetPresentationController&,
                                                      const std::optional<BottomSheetDismissAction>& a) override {
        log.push_back("will " + describe(a));
    }
    void bottomSheetPresentationControllerDidDismiss(BottomSheetPresentationController&,
                                                     const std::optional<BottomSheetDismissAction>& a) override {
        log.push_back("did " + describe(a));
    }
    Log& log;
    bool allow = true;
};

struct SheetRouteTest : UIKitTest {
    Log log;
    // The root has no view content of its own. Every test presents onto it, and its
    // presentedViewController shows whether a sheet is still up.
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<Reports> reports = std::make_shared<Reports>(log);
    std::shared_ptr<BottomSheetTransitioningDelegate> route;

    void SetUp() override {
        UIKitTest::SetUp();
        window = makeKeyWindow(root);  // 390 × 844
    }
    // Only the detent heights vary between tests. The other arguments stay fixed and reports is
    // passed as the delegate, so every route logs into the same Log.
    std::shared_ptr<BottomSheetTransitioningDelegate> makeRoute(std::vector<CGFloat> heights) {
        return std::make_shared<BottomSheetTransitioningDelegate>(
            std::move(heights), 0, BottomSheetView::HandleBackground::colored(UIColor::whiteColor()), std::nullopt,
            false, false, reports);
    }
    // The transitioning delegate takes effect only together with the custom presentation style.
    // route keeps it alive, and the completion logs "presented" only when the presentation
    // transition finishes.
    std::shared_ptr<Content> present(std::vector<CGFloat> heights, bool animated) {
        auto vc = std::make_shared<Content>(100, log);
        route = makeRoute(std::move(heights));
        vc->transitioningDelegate = route;
        vc->modalPresentationStyle = UIModalPresentationStyle::custom;
        root->present(vc, animated, [this] { log.push_back("presented"); });
        return vc;
    }
    // Returns null when the screen has no presentation controller or when it is not a bottom-sheet
    // one, which lets tests ASSERT on the result.
    std::shared_ptr<BottomSheetPresentationController> controller(const std::shared_ptr<UIViewController>& vc) {
        return std::dynamic_pointer_cast<BottomSheetPresentationController>(vc->presentationController());
    }
};
}  // namespace

TEST_F(SheetRouteTest, AnimatedPresentationSlidesUpAndEndsWhenTheSheetRests) {
    auto vc = present({300}, true);
    auto pc = controller(vc);
    ASSERT_TRUE(pc);
    EXPECT_EQ(route->keptPresentationController(), pc);
    EXPECT_EQ(pc->transitionState, State::presenting);
    auto sheet = pc->bottomSheetView;
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->contentView, vc->view());
    EXPECT_EQ(sheet->superview(), pc->containerView());
    EXPECT_FALSE(sheet->dimView()->isHidden());  // this route dims what is behind
    EXPECT_EQ(pc->frameOfPresentedViewInContainerView(), (CGRect{0, 0, 390, 300}));
    // A duration of 0 is expected. The slide is timed by the pump calls below, not by this value.
    EXPECT_EQ(pc->transitionDuration(nullptr), 0);
    // 0.05 s is too short for the sheet to settle, so the screen is still being presented and
    // nothing has been logged yet.
    pump(0.05);
    EXPECT_TRUE(vc->isBeingPresented());
    EXPECT_TRUE(log.empty());
    pump(3);
    // didAppear comes before the presentation completion.
    EXPECT_EQ(log, (Log{"didAppear", "presented"}));
    EXPECT_FALSE(pc->transitionState);
    EXPECT_NEAR(sheet->topConstraint->constant(), 844 - 320, 0.5);
    EXPECT_EQ(sheet->dimView()->alpha(), 1);
}

TEST_F(SheetRouteTest, PresentingWithoutAnimationPlacesTheSheetWhenThePresentationEnds) {
    auto vc = present({300}, false);
    auto pc = controller(vc);
    ASSERT_TRUE(pc);
    // Without animation no animator is created, so the sheet view is only built when the
    // presentation ends during the following pump(0).
    EXPECT_FALSE(pc->bottomSheetView);  // no animator was asked for
    pump(0);
    EXPECT_FALSE(pc->transitionState);
    ASSERT_TRUE(pc->bottomSheetView);
    EXPECT_EQ(pc->bottomSheetView->superview(), pc->containerView());
    // 844 − (300 + 20) = 524, reached at once and without a spring.
    EXPECT_EQ(pc->bottomSheetView->topConstraint->constant(), 524);
    EXPECT_EQ(pc->bottomSheetView->dimView()->alpha(), 1);
    EXPECT_EQ(log, (Log{"didAppear", "presented"}));
}

TEST_F(SheetRouteTest, UserDismissalsStartTheSpringWithTheirVelocityAndAreReported) {
    struct Case {
        bool tap;
        CGFloat velocity;
        const char* action;
    };
    // A tap carries no velocity and a drag carries 900. Both must reach the controller, the
    // spring's initial velocity and the logged action text.
    for (Case c : {Case{true, 0, "tap"}, Case{false, 900, "drag 900"}}) {
        SCOPED_TRACE(c.action);
        log.clear();
        auto vc = present({300}, true);
        pump(3);
        auto pc = controller(vc);
        auto sheet = pc->bottomSheetView;
        auto container = pc->containerView();
        log.clear();
        if (c.tap) sheet->tapGesture()->simulateTap();
        else dragSheet(*sheet, 700, c.velocity);
        EXPECT_EQ(pc->transitionState, State::dismissing);
        EXPECT_EQ(pc->dismissVelocity.y, c.velocity);
        EXPECT_EQ(sheet->springAnimator()->initialVelocity().y, c.velocity);
        // The spring aims at 844, the container height, which moves the sheet fully off screen.
        EXPECT_EQ(sheet->springAnimator()->toPosition().y, 844);
        // should and will are logged at once on the gesture, while did and didDisappear wait until
        // the spring finishes.
        EXPECT_EQ(log, (Log{"should " + std::string(c.action), "will " + std::string(c.action)}));
        pump(3);
        EXPECT_EQ(log, (Log{"should " + std::string(c.action), "will " + std::string(c.action), "did " + std::string(c.action),
                            "didDisappear"}));
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(sheet->superview(), nullptr);
        // Both the sheet and the container are detached from the view tree after the dismissal.
        EXPECT_EQ(container->superview(), nullptr);
        EXPECT_FALSE(pc->transitionState);
    }
}

TEST_F(SheetRouteTest, DismissalInCodeSpringsDownAndReportsNoAction) {
    auto vc = present({300}, true);
    pump(3);
    auto pc = controller(vc);
    log.clear();
    bool dismissed = false;
    // A dismissal started in code skips the should-dismiss query, which is why the log starts with
    // "will code".
    vc->dismiss(true, [&] { dismissed = true; });
    EXPECT_EQ(pc->transitionState, State::dismissing);
    pump(3);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(log, (Log{"will code", "did code", "didDisappear"}));
}

TEST_F(SheetRouteTest, DismissalWhileComingUpCancelsThePresentation) {
    auto vc = present({300}, true);
    pump(0.05);
    auto pc = controller(vc);
    auto sheet = pc->bottomSheetView;
    auto container = pc->containerView();
    // The tap arrives 0.05 s into the slide, while the state is still presenting. The state stays
    // presenting, and the transition is cancelled rather than turned into a dismissal.
    sheet->tapGesture()->simulateTap();
    EXPECT_EQ(pc->transitionState, State::presenting);
    pump(3);
    EXPECT_EQ(log, (Log{"should tap", "didDisappear"}));  // no "presented": the transition did not finish
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The cancelled presentation also clears the screen's presentation controller, not only the
    // root's link to the screen.
    EXPECT_EQ(vc->presentationController(), nullptr);
    EXPECT_EQ(sheet->superview(), nullptr);
    EXPECT_EQ(container->superview(), nullptr);
    EXPECT_FALSE(pc->transitionState);
}

TEST_F(SheetRouteTest, ADeclinedDismissalReturnsTheSheetToItsDetent) {
    // Set before presenting so that every user dismissal is declined, first by tap and then by a
    // 400-velocity drag.
    reports->allow = false;
    auto vc = present({300}, true);
    pump(3);
    auto pc = controller(vc);
    auto sheet = pc->bottomSheetView;
    for (bool tap : {true, false}) {
        SCOPED_TRACE(tap);
        log.clear();
        if (tap) sheet->tapGesture()->simulateTap();
        else dragSheet(*sheet, 700, 400);
        pump(3);
        // Each declined action is reported back through the cancel callback with the same action
        // text. No will or did follows.
        EXPECT_EQ(log, (Log{tap ? "should tap" : "should drag 400", tap ? "cancel tap" : "cancel drag 400"}));
        EXPECT_EQ(sheet->superview(), pc->containerView());
        // The sheet springs back to 524, the detent it left, and stays in the container.
        EXPECT_NEAR(sheet->topConstraint->constant(), 524, 0.5);
        EXPECT_EQ(root->presentedViewController(), vc);
        EXPECT_FALSE(pc->transitionState);
    }
    // Still dismissible once the delegate agrees.
    reports->allow = true;
    log.clear();
    sheet->tapGesture()->simulateTap();
    pump(3);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(SheetRouteTest, TurningTheDeviceReplacesTheSheetAtItsDetent) {
    auto vc = present({300}, true);
    pump(3);
    auto sheet = controller(vc)->bottomSheetView;
    // Both the screen bounds and the window size change, the screen to 844 × 390, so the sheet is
    // laid out again in the landscape container.
    UIScreen::main().setBounds({0, 0, 844, 390});
    window->transitionToSize({844, 390});
    pump(3);
    // 390 − (300 + 20): the same detent in the shorter container.
    EXPECT_NEAR(sheet->topConstraint->constant(), 70, 0.5);
    // The target offsets are rebuilt for the new height, so they hold only the one new offset and
    // not the old 524.
    EXPECT_EQ(sheet->targetOffsets, std::vector<CGFloat>{70});
    EXPECT_EQ(sheet->frame().width(), 844);
}

TEST_F(SheetRouteTest, NavigationControllerSheetFollowsTheShownScreensHeight) {
    auto nav = std::make_shared<BottomSheetNavigationController>();
    auto first = std::make_shared<Content>(200, log);
    auto taller = std::make_shared<Content>(400, log);
    nav->setViewControllers({first}, false);
    // The automatic height plus a fixed 100, starting at index 1, which is the 100 detent.
    route = makeRoute({bottomSheetAutomatic, 100});
    route->startTargetIndex = 1;
    // The same route serves as the navigation controller's sheet delegate and as its transitioning
    // delegate, so content-height changes reach the live presentation.
    nav->bottomSheetTransitioningDelegate = route;
    nav->transitioningDelegate = route;
    nav->modalPresentationStyle = UIModalPresentationStyle::custom;
    root->present(nav, true);
    pump(3);
    auto pc = controller(nav);
    ASSERT_TRUE(pc);
    // Shown: one detent of the first screen's height; the index stays valid for it.
    EXPECT_EQ(route->contentHeights, std::vector<CGFloat>{200});
    EXPECT_EQ(pc->contentHeights, std::vector<CGFloat>{200});
    EXPECT_EQ(pc->bottomSheetView->contentHeights, std::vector<CGFloat>{200});
    EXPECT_EQ(pc->bottomSheetView->currentTargetOffsetIndex, 0u);
    // The first screen is 200 high, so the sheet rests at 844 − (200 + 20) = 624.
    EXPECT_NEAR(pc->bottomSheetView->topConstraint->constant(), 844 - 220, 0.5);

    nav->pushViewController(taller, true);
    pump(3);
    EXPECT_EQ(pc->contentHeights, std::vector<CGFloat>{400});
    // After the push, the detent follows the 400-high screen: 844 − 420 = 424.
    EXPECT_NEAR(pc->bottomSheetView->topConstraint->constant(), 844 - 420, 0.5);

    // An opaque bar counts.
    nav->navigationBar.isTranslucent = false;
    // The opaque bar adds 44 to the 400 content. Hiding the bar removes it again.
    EXPECT_EQ(nav->contentHeight(taller), 444);
    nav->navigationBar.isHidden = true;
    EXPECT_EQ(nav->contentHeight(taller), 400);
}

TEST_F(SheetRouteTest, WithoutAKeptControllerTheDelegateGivesNoAnimators) {
    auto delegate = makeRoute({300});
    // No presentation controller has been created yet, so none of the three animator queries
    // returns an object.
    EXPECT_EQ(delegate->animationController(root, root, root), nullptr);
    EXPECT_EQ(delegate->animationControllerForDismissed(root), nullptr);
    EXPECT_EQ(delegate->interactionControllerForPresentation(nullptr), nullptr);
    // The presentation controller is kept only weakly.
    {
        auto vc = std::make_shared<Content>(100, log);
        auto pc = delegate->presentationController(vc, root, root);
        // Inside this block pc is the only strong owner. Leaving the block releases the
        // controller, and the delegate's kept pointer becomes null.
        EXPECT_EQ(delegate->keptPresentationController(), pc);
    }
    EXPECT_EQ(delegate->keptPresentationController(), nullptr);
}
