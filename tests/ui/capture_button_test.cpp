/*
 * Tests TVXAnimatedCaptureButton and BackButton against a FakeSession installed as the global
 * session, whose documentCaptureDelay sets how long the progress ring takes to fill. Every state
 * the button emits is recorded in order, so tests can check that a fill ends in completed and a
 * rewind ends in idle, and they advance the main queue by hand to sample the ring's strokeEnd
 * midway. Interaction is disabled while the ring runs and enabled again when it stops, whether it
 * completed or was rewound unfinished.
 */
#include <cmath>

#include "tests/ui/fake_session.h"
#include "tests/ui/ui_kit_fixture.h"
#include "ui/capture_button.h"

using namespace tvx;
using namespace tvx::platform;
using State = TVXAnimatedCaptureButton::AnimationButtonState;

namespace {
struct CaptureButtonTest : UIKitTest {
    void SetUp() override {
        UIKitTest::SetUp();
        session = std::make_shared<FakeSession>();
        // The button reads the capture delay from the installed session. TearDown removes it, so
        // later tests do not see this fake.
        TVXSession::install(session);
        button = TVXAnimatedCaptureButton::make();
        host = std::make_shared<UIView>(CGRect(0, 0, 300, 300));
        host->addSubview(button);
        host->layoutIfNeeded();
        // The token keeps the subscription alive for the whole test. Each emitted state is
        // appended, and the list opens with idle before any start.
        token = std::make_unique<AnyCancellable>(button->animationStateSubject.sink([this](State s) { states.push_back(s); }));
    }
    void TearDown() override {
        TVXSession::install(nullptr);
        UIKitTest::TearDown();
    }
    // Only sdkConfig.documentCaptureDelay is set, in milliseconds. The rest of the response keeps
    // its defaults.
    void delay(std::int64_t ms) {
        SDKSessionResponse r;
        r.sdkConfig.documentCaptureDelay = ms;
        session->response = r;
    }
    void advance(double s) { MainQueue::shared().advance(seconds(s)); }
    std::shared_ptr<FakeSession> session;
    std::shared_ptr<TVXAnimatedCaptureButton> button;
    std::shared_ptr<UIView> host;
    std::vector<State> states;
    std::unique_ptr<AnyCancellable> token;
};
}  // namespace

TEST_F(CaptureButtonTest, GeometryOfAnEightyPointButton) {
    EXPECT_EQ(button->frame().size, (CGSize{80, 80}));
    EXPECT_EQ(button->layer()->cornerRadius, 40);
    ASSERT_TRUE(button->innerBorderCircleView);
    // The inner circle is inset 6 on every side: 80 − 12 = 68.
    EXPECT_EQ(button->innerBorderCircleView->frame(), CGRect(6, 6, 68, 68));
    EXPECT_EQ(button->innerBorderCircleView->layer()->borderWidth, 1);
    ASSERT_TRUE(button->startProgressAnimation());
    auto ring = button->animationProgressLayer;
    ASSERT_TRUE(ring && ring->path);
    // Radius 37 is 40 − 6/2, which puts the 6-wide stroke inside the button's edge.
    EXPECT_EQ(ring->path->arcs()[0].radius, 37);
    EXPECT_EQ(ring->lineWidth, 6);
    EXPECT_EQ(ring->strokeColor, UIColor::systemBlue());
    EXPECT_FALSE(button->backgroundColor());
}

TEST_F(CaptureButtonTest, FillsOverTheCaptureDelayAndCompletes) {
    delay(1500);
    int taps = 0;
    button->addAction(UIControlEvent::touchUpInside, [&] { ++taps; });
    EXPECT_TRUE(button->startProgressAnimation());
    EXPECT_FALSE(button->startProgressAnimation());  // second start refused while animating
    EXPECT_FALSE(button->isUserInteractionEnabled());
    advance(0.75);
    // 0.75 s of a 1.5 s fill is halfway, so strokeEnd is 0.5.
    EXPECT_NEAR(button->animationProgressLayer->presentationValue("strokeEnd"), 0.5, 1e-9);
    // No tap lands while the ring runs: interaction stays off until the ring stops.
    EXPECT_FALSE(button->isUserInteractionEnabled());
    EXPECT_FALSE(button->tap());
    // 0.76 s more brings the total to 1.51 s, just past the 1.5 s fill.
    advance(0.76);
    EXPECT_EQ(states, (std::vector<State>{State::idle, State::animating, State::completed}));
    EXPECT_TRUE(button->isUserInteractionEnabled());
    EXPECT_TRUE(button->tap());
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(button->animationProgressLayer->strokeEnd, 0);  // the finished ring shows empty
    EXPECT_TRUE(button->startProgressAnimation());           // allowed again from completed
}

TEST_F(CaptureButtonTest, RewindDurationsFollowTheDelay) {
    struct Case {
        std::int64_t delayMs;
        double fill, rewind;
    };
    // The fill takes the delay in seconds, except that a zero delay gives 0.5 s. Each rewind
    // duration is the expected value for its delay.
    for (auto c : {Case{1500, 1.5, 0.7}, Case{0, 0.5, 0.4}, Case{300, 0.3, 0.3}}) {
        SCOPED_TRACE(c.delayMs);
        delay(c.delayMs);
        states.clear();
        ASSERT_TRUE(button->startProgressAnimation());
        auto fill = button->animationProgressLayer->animationForKey("circularProgressAnimation");
        ASSERT_TRUE(fill);
        EXPECT_DOUBLE_EQ(fill->duration, c.fill);
        advance(c.fill / 2);
        button->rewindProgressAnimation(true);
        auto rewind = button->animationProgressLayer->animationForKey("rewind");
        ASSERT_TRUE(rewind);
        EXPECT_NEAR(rewind->duration, c.rewind, 1e-9);
        // The rewind starts from the halfway value reached by advancing half the fill duration.
        EXPECT_NEAR(rewind->values[0], 0.5, 1e-9);
        advance(c.rewind * 0.7);
        // 70% of the way through the rewind, strokeEnd is expected at 0.3.
        EXPECT_NEAR(button->animationProgressLayer->presentationValue("strokeEnd"), 0.3, 1e-9);
        advance(c.rewind);
        EXPECT_EQ(states.back(), State::idle);
        EXPECT_FALSE(button->animationProgressLayer->animationForKey("rewind"));
        EXPECT_EQ(button->animationProgressLayer->strokeEnd, 0);
    }
}

TEST_F(CaptureButtonTest, RewindWithoutAnimationOrRingAndStartDuringRewind) {
    // Rewinding before any ring exists only reports idle.
    button->rewindProgressAnimation(true);  // no ring yet
    EXPECT_EQ(states.back(), State::idle);
    delay(1000);
    button->startProgressAnimation();
    advance(0.5);
    EXPECT_FALSE(button->isUserInteractionEnabled());
    // Without animation the rewind clears the ring at once and reports idle.
    button->rewindProgressAnimation(false);
    EXPECT_EQ(states.back(), State::idle);
    EXPECT_EQ(button->animationProgressLayer->strokeEnd, 0);
    EXPECT_TRUE(button->isUserInteractionEnabled());  // the ring stopped unfinished: back on
    // The state stays "animating" while the ring runs back, so a start then is refused.
    button->startProgressAnimation();
    advance(0.5);
    button->rewindProgressAnimation(true);
    // The ring is running back at this point, so a new start is refused until the rewind ends.
    EXPECT_FALSE(button->startProgressAnimation());
    advance(1);
    EXPECT_EQ(states.back(), State::idle);
    EXPECT_TRUE(button->startProgressAnimation());
}

TEST_F(CaptureButtonTest, NoSizeNoStartAndBackButtonRunsItsAction) {
    auto loose = TVXAnimatedCaptureButton::make();
    // The button is not in a host view and has not been laid out, so a start is refused.
    EXPECT_FALSE(loose->startProgressAnimation());
    auto back = BackButton::make();
    int taps = 0;
    // A tap before dismissAction is set does nothing, so only the second tap counts.
    back->tap();
    back->dismissAction = [&] { ++taps; };
    back->tap();
    EXPECT_EQ(taps, 1);
}
