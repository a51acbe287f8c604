/*
 * Tests BottomSheetView on its own in a 375 × 800 container: detent offsets derived from content
 * heights, the drag zones (translation targets) built around the current detent, pan gestures that
 * interrupt the spring, and the SpringAnimator's constants and completion order. A sheet reports a
 * user dismissal only through its dismissal delegate, and with no delegate the bottom zone
 * rubber-bands back. Offsets are 20 points above the content height, so a 300 detent sits at 800 −
 * 320 = 480, and the zone edges lie 75 points from it.
 */
#include <cmath>

#include "tests/ui/sheet_test_support.h"
#include "tests/ui/ui_kit_fixture.h"
#include "ui/bottom_sheet_view.h"

using namespace tvx;
using namespace tvx::platform;

namespace {
struct Dismissals : BottomSheetViewDismissalDelegate {
    std::vector<BottomSheetDismissAction> actions;
    // Records every action the sheet reports, so tests can check the kind and velocity of a
    // dismissal.
    void bottomSheetViewWillDismiss(BottomSheetView&, const BottomSheetDismissAction& a) override { actions.push_back(a); }
};

struct SheetTest : UIKitTest {
    std::shared_ptr<UIView> container = std::make_shared<UIView>(CGRect(0, 0, 375, 800));
    std::shared_ptr<Dismissals> dismissals = std::make_shared<Dismissals>();

    // The delegate is held weakly. An empty weak pointer is passed when dismissible is false,
    // which makes the sheet behave as having no dismissal delegate.
    std::shared_ptr<BottomSheetView> sheet(std::vector<CGFloat> heights, bool dismissible,
                                           std::optional<CGFloat> draggable = std::nullopt) {
        std::weak_ptr<BottomSheetViewDismissalDelegate> d;
        if (dismissible) d = dismissals;
        return BottomSheetView::make(fixedContent(100), std::move(heights),
                                     BottomSheetView::HandleBackground::colored(UIColor::whiteColor()), draggable, false,
                                     false, d, {});
    }
};
}  // namespace

TEST_F(SheetTest, OneDetentZonesDismissalAndReturn) {
    auto s = sheet({300}, true);
    s->present(container, 0, true);
    pump(2);
    // 800 − (300 + 20) = 480.
    ASSERT_EQ(s->targetOffsets, std::vector<CGFloat>{480});
    EXPECT_NEAR(s->topConstraint->constant(), 480, 1);
    // Zones: bottom from 555 (linear to 800), one range 480..555, rubber band above 480.
    ASSERT_EQ(s->translationTargets.size(), 3u);
    // Zone 0 is the bottom target. With a delegate it leads to 800, fully off screen, starts at
    // 555 = 480 + 75 and moves linearly, so translate(600) returns 600.
    auto& bottom = *s->translationTargets[0];
    EXPECT_TRUE(bottom.isBottomTarget());
    EXPECT_EQ(bottom.targetOffset(), 800);
    EXPECT_TRUE(bottom.contains(555));
    EXPECT_FALSE(bottom.contains(554.9));
    EXPECT_EQ(bottom.translate(600), 600);
    EXPECT_TRUE(s->translationTargets[1]->contains(480));
    // Above the detent the movement is damped: 100 points past 480 move the sheet by 75·(1 −
    // e^(−100/75)), about 55 points.
    EXPECT_NEAR(s->translationTargets[2]->translate(380), 480 - 75 * (1 - std::exp(-100.0 / 75)), 1e-9);

    // Ending at 550 stays inside the 480..555 range, so nothing is reported and the sheet returns
    // to 480.
    dragSheet(*s, 550);
    pump(2);
    EXPECT_TRUE(dismissals->actions.empty());
    EXPECT_NEAR(s->topConstraint->constant(), 480, 1);

    // 560 is past 555, inside the bottom zone, so a drag dismissal is reported with the 200
    // velocity.
    dragSheet(*s, 560, 200);
    ASSERT_EQ(dismissals->actions.size(), 1u);
    EXPECT_EQ(dismissals->actions[0].kind, BottomSheetDismissAction::Kind::drag);
    EXPECT_EQ(dismissals->actions[0].velocity.y, 200);
    EXPECT_EQ(s->superview(), container);  // still leaving
    pump(3);
    EXPECT_EQ(s->superview(), nullptr);
    EXPECT_TRUE(container->subviews().empty());
}

TEST_F(SheetTest, WithoutDelegateTheBottomRubberBandsBack) {
    auto s = sheet({300}, false);
    s->present(container, 0, false);
    pump(1);
    auto& bottom = *s->translationTargets[0];
    EXPECT_TRUE(bottom.contains(480));
    // With no delegate the bottom zone targets the detent itself, 480, and both position and
    // velocity are damped: 100 points below give 480 + 75·(1 − e^(−4/3)) and a velocity scaled by
    // e^(−4/3).
    EXPECT_EQ(bottom.targetOffset(), 480);
    EXPECT_NEAR(bottom.translate(580), 480 + 75 * (1 - std::exp(-100.0 / 75)), 1e-9);
    EXPECT_NEAR(bottom.velocity({0, 100}, 380).y, 100 * std::exp(-100.0 / 75), 1e-9);
    dragSheet(*s, 700);
    pump(3);
    EXPECT_EQ(s->superview(), container);
    EXPECT_NEAR(s->topConstraint->constant(), 480, 1);
}

TEST_F(SheetTest, TwoDetentBoundariesFollowTheCurrentDetent) {
    // Content heights giving offsets 600 and 300 in an 800-point container.
    auto s = sheet({180, 480}, true);
    s->present(container, 1, false);
    pump(2);
    // 800 − 200 = 600 and 800 − 500 = 300, listed in the same order as the heights.
    ASSERT_EQ(s->targetOffsets, (std::vector<CGFloat>{600, 300}));
    EXPECT_EQ(s->currentTargetOffsetIndex, 1u);
    // Zone 2 is the range attached to the current detent. At 300 it spans 300..375.
    auto& upper = static_cast<RangeTarget&>(*s->translationTargets[2]);
    EXPECT_EQ(upper.lower, 300);
    EXPECT_EQ(upper.upper, 375);
    s->animate(600, {0, 0});
    pump(3);
    // The zones are rebuilt here after the sheet moves to 600, and the range's upper bound becomes
    // 600 − 75 = 525.
    s->updateTranslationTargets();
    auto& upper2 = static_cast<RangeTarget&>(*s->translationTargets[2]);
    EXPECT_EQ(upper2.upper, 525);
}

TEST_F(SheetTest, HeightsAreMeasuredCappedAndPresentedWithoutAnimation) {
    auto s = BottomSheetView::make(fixedContent(250), {bottomSheetAutomatic},
                                   BottomSheetView::HandleBackground::colored(UIColor::whiteColor()), std::nullopt,
                                   false, false, {}, {});
    // The automatic height is measured from the content, which is 250.
    EXPECT_EQ(s->sheetHeight(bottomSheetAutomatic, *container), 250);
    EXPECT_EQ(s->sheetHeight(-5, *container), -5);  // other negatives are used unchanged
    // 5000 is capped at the screen height minus 84. For the capped height topOffset gives 20.
    EXPECT_EQ(s->sheetHeight(5000, *container), UIScreen::main().bounds().height() - 84);
    EXPECT_EQ(s->topOffset(5000, *container), 20);

    std::vector<bool> completions;
    s->present(container, 0, false, [&](bool f) { completions.push_back(f); });
    // Without animation the dim alpha is set at once. The dim view stays hidden in this sheet.
    EXPECT_EQ(s->dimView()->alpha(), 1);
    EXPECT_EQ(s->topConstraint->constant(), 800 - 270);
    EXPECT_TRUE(s->dimView()->isHidden());
    // The completion is delivered one frame (1/60 s) later, with true.
    MainQueue::shared().advance(seconds(1.0 / 60 + 1e-6));
    EXPECT_EQ(completions, std::vector<bool>{true});
    container->layoutIfNeeded();
    // 800 − 270 = 530. The content view sits 10 points into the sheet.
    EXPECT_EQ(s->frame(), CGRect(0, 530, 375, 270));
    EXPECT_EQ(s->contentView->frame().minY(), 10);
}

TEST_F(SheetTest, DragPausesSpringAndDraggableBandLimitsStart) {
    auto s = sheet({300}, true, 40);
    s->present(container, 0, true);
    // Three frames in, the spring is still coming up, so the sheet is below 555.
    pump(1.0 / 60 * 3);
    EXPECT_TRUE(s->springAnimator()->isRunning);
    // A press at y 70 is refused with the draggable value 40 and leaves the spring running. The
    // press at y 50 below is accepted and stops the spring.
    EXPECT_FALSE(s->panGesture()->simulateBegan({10, 70}));
    EXPECT_TRUE(s->springAnimator()->isRunning);
    CGFloat from = s->topConstraint->constant();
    EXPECT_GT(from, 555);  // still coming up
    EXPECT_TRUE(s->panGesture()->simulateBegan({10, 50}));
    EXPECT_FALSE(s->springAnimator()->isRunning);
    EXPECT_EQ(s->springAnimator()->state, SpringAnimator::State::inactive);
    // The translation 500 − from ends the drag at 500, inside the 480..555 range. No dismissal is
    // reported and a new spring returns the sheet to 480.
    s->panGesture()->simulateEnded({0, 500 - from}, {0, 0});
    EXPECT_TRUE(dismissals->actions.empty());
    EXPECT_TRUE(s->springAnimator()->isRunning);
    pump(3);
    EXPECT_NEAR(s->topConstraint->constant(), 480, 1);
}

TEST_F(SheetTest, SpringConstantsAndRest) {
    auto spring = SpringAnimator::make(0.8, 0.4);
    // The expected constants equal (2π/0.4)² ≈ 246.74 and 4π·0.8/0.4 ≈ 25.13.
    EXPECT_NEAR(spring->stiffness, 246.74, 0.01);
    EXPECT_NEAR(spring->damping, 25.13, 0.01);
    EXPECT_NEAR(spring->scale, 1.0 / 3, 1e-12);
    std::vector<std::string> order;
    std::vector<CGPoint> points;
    spring->animations.push_back([&](CGPoint p) { order.push_back("step"); points.push_back(p); });
    spring->completion = [&](bool) { order.push_back("done"); };
    spring->setFromPosition({0, 100});
    spring->setToPosition({0, 100});
    spring->setInitialVelocity({0, 0});
    spring->start();
    // A second start while running must not add a second frame callback; otherwise the first frame
    // would log two steps.
    spring->start();  // no second link
    MainQueue::shared().advance(seconds(1.0 / 60 + 1e-6));
    // From and to are equal, so the first frame ends the spring, and the completion runs before
    // the last step is delivered.
    EXPECT_EQ(order, (std::vector<std::string>{"done", "step"}));
    EXPECT_EQ(points.back(), (CGPoint{0, 100}));
    EXPECT_EQ(spring->state, SpringAnimator::State::stopped);
    // A real move comes to rest at its target with the completion still installed.
    spring->setFromPosition({0, 800});
    spring->setToPosition({0, 480});
    spring->setInitialVelocity({50, 0});
    spring->start();
    // The second run reuses the same animations and completion. Its step lands exactly on 480 with
    // x at 0, even though the x velocity was 50, and the completion fires again, for two in total.
    MainQueue::shared().advance(seconds(3));
    EXPECT_EQ(points.back(), (CGPoint{0, 480}));
    EXPECT_EQ(order.back(), "step");
    EXPECT_EQ(std::count(order.begin(), order.end(), "done"), 2);
}

TEST(DragZones, RangeAndLimitMembers) {
    // The range includes its lower bound and excludes its upper bound.
    RangeTarget r(480, 480, 555, false);
    EXPECT_TRUE(r.contains(480));
    EXPECT_TRUE(r.contains(554.9));
    EXPECT_FALSE(r.contains(555));
    LimitTarget rubber(480, 480, TranslationBehavior::rubberBand(75), false, [](CGFloat y, CGFloat b) { return y < b; });
    // The worked rubber band: 480 − 75·(1 − e^(−100/75)) ≈ 424.8, with a velocity factor
    // e^(−100/75) ≈ 0.264. A huge overshoot tends to 480 − 75 = 405.
    EXPECT_NEAR(rubber.translate(380), 424.8, 0.05);
    EXPECT_NEAR(rubber.velocity({0, 1}, 380).y, 0.264, 0.001);
    EXPECT_NEAR(rubber.translate(-100000), 405, 1e-6);
    // A stop zone pins the position to its limit and drops all velocity.
    LimitTarget stop(480, 480, TranslationBehavior::stop(), false, [](CGFloat y, CGFloat b) { return y >= b; });
    EXPECT_EQ(stop.translate(600), 480);
    EXPECT_EQ(stop.velocity({3, 4}, 600), (CGPoint{0, 0}));
}
