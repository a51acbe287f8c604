/*
 * Checks view-level behaviour: constraint layout to frames, stack distribution, animation timing
 * on the virtual clock, layer keyframes with transactions, display link ticks, controls and
 * gesture recognisers, font lookup, screen capture observers and dynamic colours. Work is driven
 * by draining and advancing the shared main queue, so each timing check falls between explicit
 * pumps or advances.
 */
#include <cstdlib>
#include <filesystem>

#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace tvx::platform;

// The root is 400×800. Leading 20 and trailing −20 give x 20 and width 400 − 40 = 360; top 10 and
// bottom −30 give y 10 and height 800 − 40 = 760. All four constraints are held by root.
TEST_F(UITest, EdgeConstraintsResolveToFrames) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 400, 800));
    auto child = std::make_shared<UIView>();
    // Turning off the autoresizing translation lets the activated constraints alone set the frame.
    child->translatesAutoresizingMaskIntoConstraints = false;
    root->addSubview(child);
    NSLayoutConstraint::activate({child->topAnchor().constraint(root->topAnchor(), 10),
                                  child->leadingAnchor().constraint(root->leadingAnchor(), 20),
                                  child->trailingAnchor().constraint(root->trailingAnchor(), -20),
                                  child->bottomAnchor().constraint(root->bottomAnchor(), -30)});
    EXPECT_EQ(root->constraints().size(), 4u);
    root->layoutIfNeeded();
    EXPECT_EQ(child->frame(), CGRect(20, 10, 360, 760));

    auto centred = std::make_shared<UIView>();
    centred->translatesAutoresizingMaskIntoConstraints = false;
    root->addSubview(centred);
    // The width is 100 and centreX is 200, so x is 150. The height is 0.5 × 800 = 400, and centreY
    // is 400 − 80 = 320, so y is 320 − 200 = 120.
    NSLayoutConstraint::activate({centred->centerXAnchor().constraint(root->centerXAnchor()),
                                  centred->centerYAnchor().constraint(root->centerYAnchor(), -80),
                                  centred->widthAnchor().constraintEqualToConstant(100),
                                  centred->heightAnchor().constraint(root->heightAnchor(), 0.5, 0)});
    root->layoutIfNeeded();
    EXPECT_EQ(centred->frame(), CGRect(150, 120, 100, 400));

    // The width constant is held by the view itself; removing a view drops what named it.
    EXPECT_EQ(root->constraints().size(), 7u);
    child->removeFromSuperview();
    // The 4 edge constraints named `child`, so removing it leaves 7 − 4 = 3.
    EXPECT_EQ(root->constraints().size(), 3u);
}

// The view is centred at x 150 with leading ≥ 40, so its width can be at most 2 × (150 − 40) =
// 220. The required inequality beats the priority-999 width of 500, which gets only as close as it
// can: x 40, width 220.
TEST_F(UITest, LowerPriorityAndInequalitiesClampSize) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 300, 600));
    auto v = std::make_shared<UIView>();
    v->translatesAutoresizingMaskIntoConstraints = false;
    root->addSubview(v);
    NSLayoutConstraint::activate({v->centerXAnchor().constraint(root->centerXAnchor()),
                                  v->topAnchor().constraint(root->topAnchor()),
                                  v->widthAnchor().constraintEqualToConstant(500)->withPriority(999),
                                  v->heightAnchor().constraintEqualToConstant(10),
                                  v->leadingAnchor().constraintGreaterThanOrEqual(root->leadingAnchor(), 40)});
    root->layoutIfNeeded();
    EXPECT_EQ(v->frame(), CGRect(40, 0, 220, 10));
}

// Two equal items with one 6-point gap in 206 points get (206 − 6) / 2 = 100 each; the second
// starts at 100 + 6 = 106.
TEST_F(UITest, StackViewArrangesEquallyWithSpacing) {
    auto stack = std::make_shared<UIStackView>(CGRect(0, 0, 206, 40));
    stack->distribution = UIStackViewDistribution::fillEqually;
    stack->spacing = 6;
    auto a = std::make_shared<UIButton>(), b = std::make_shared<UIButton>();
    stack->addArrangedSubview(a);
    stack->addArrangedSubview(b);
    stack->layoutIfNeeded();
    EXPECT_EQ(a->frame(), CGRect(0, 0, 100, 40));
    EXPECT_EQ(b->frame(), CGRect(106, 0, 100, 40));
}

// The model value changes at once, before any pump. The 0.25 s completion has not run at 0.2 s but
// has at 0.3 s with true. Removing a running animation delivers false on the next drain.
TEST_F(UITest, ViewAnimationCompletesOnClockOrIsCutShort) {
    auto v = std::make_shared<UIView>();
    std::vector<bool> results;
    UIView::animate(0.25, [&] { v->setAlpha(0.5); }, [&](bool f) { results.push_back(f); });
    EXPECT_EQ(v->alpha(), 0.5);
    pump(0.2);
    EXPECT_TRUE(results.empty());
    pump(0.1);
    EXPECT_EQ(results, std::vector<bool>{true});
    UIView::animate(1.0, [&] { v->setAlpha(1); }, [&](bool f) { results.push_back(f); });
    pump(0.1);
    v->layer()->removeAllAnimations();
    pump(0);
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
}

// Keyframes 0.5, 0.3 and 0 at times 0, 0.7 and 1 over 1 s put the presentation value at exactly
// the second keyframe at 0.7 s. The drain before advancing lets the committed animation start and
// report "start".
TEST_F(UITest, LayerKeyframeAnimationPresentationAndDelegate) {
    struct D : CAAnimationDelegate {
        std::vector<std::string> events;
        void animationDidStart(const CAAnimation&) override { events.push_back("start"); }
        void animationDidStop(const CAAnimation&, bool f) override { events.push_back(f ? "stop" : "cut"); }
    };
    auto layer = CAShapeLayer::make();
    auto d = std::make_shared<D>();
    auto anim = CAAnimation::keyframe("strokeEnd");
    anim->values = {0.5, 0.3, 0};
    anim->keyTimes = {0, 0.7, 1};
    anim->duration = 1;
    anim->delegate = d;
    bool completed = false;
    CATransaction::begin();
    CATransaction::setCompletionBlock([&] { completed = true; });
    layer->addAnimation(anim, "rewind");
    CATransaction::commit();
    MainQueue::shared().drain();
    MainQueue::shared().advance(seconds(0.7));
    EXPECT_NEAR(layer->presentationValue("strokeEnd"), 0.3, 1e-9);
    EXPECT_FALSE(completed);
    MainQueue::shared().advance(seconds(0.4));
    // By 1.1 s the animation has finished, so the transaction's completion has run, the delegate
    // has seen a finished stop, and the key is gone from the layer.
    EXPECT_TRUE(completed);
    EXPECT_EQ(d->events, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(layer->animationForKey("rewind"), nullptr);
}

// At 60 Hz, ten frame intervals plus 1e-6 give exactly 10 ticks; the extra microsecond keeps the
// tenth tick from missing the boundary by rounding. While paused or after invalidate, no ticks
// arrive.
TEST_F(UITest, DisplayLinkTicksOnClockAndPauses) {
    int ticks = 0;
    auto link = CADisplayLink::make([&](CADisplayLink&) { ++ticks; });
    link->addToRunLoop();
    MainQueue::shared().advance(seconds(1.0 / 60 * 10 + 1e-6));
    EXPECT_EQ(ticks, 10);
    link->setPaused(true);
    MainQueue::shared().advance(seconds(1));
    EXPECT_EQ(ticks, 10);
    link->setPaused(false);
    MainQueue::shared().advance(seconds(1.0 / 60 + 1e-6));
    EXPECT_EQ(ticks, 11);
    link->invalidate();
    MainQueue::shared().advance(seconds(1));
    EXPECT_EQ(ticks, 11);
}

// A tap returns true and fires touchUpInside only while the button is visible; hiding the parent
// makes tap return false without firing.
TEST_F(UITest, ButtonsAndRecognisersFireWhenInteractive) {
    auto parent = std::make_shared<UIView>();
    auto button = std::make_shared<UIButton>();
    parent->addSubview(button);
    int taps = 0;
    button->addAction(UIControlEvent::touchUpInside, [&] { ++taps; });
    EXPECT_TRUE(button->tap());
    parent->setHidden(true);
    EXPECT_FALSE(button->tap());
    EXPECT_EQ(taps, 1);

    auto pan = std::make_shared<UIPanGestureRecognizer>();
    std::vector<UIGestureRecognizerState> states;
    pan->addTarget([&](UIGestureRecognizer& g) { states.push_back(g.state()); });
    parent->addGestureRecognizer(pan);
    parent->setHidden(false);
    // The pan begins only once the parent is shown again. The changed step's translation of (0,
    // 50) is read back as y 50, and the target sees began, changed and ended in that order.
    EXPECT_TRUE(pan->simulateBegan({10, 10}));
    pan->simulateChanged({0, 50}, {0, 100});
    EXPECT_EQ(pan->translation().y, 50);
    pan->simulateEnded({0, 80}, {0, 300});
    EXPECT_EQ(states, (std::vector<UIGestureRecognizerState>{UIGestureRecognizerState::began,
                                                             UIGestureRecognizerState::changed,
                                                             UIGestureRecognizerState::ended}));
}

// Empty and unknown names give no font. The installed-face check runs only where that file exists,
// so the test holds on machines without it.
TEST_F(UITest, FontsResolveByNameAndRegisterFromFile) {
    EXPECT_FALSE(UIFont::named("", 12));
    EXPECT_FALSE(UIFont::named("NoSuchFont-Regular", 12));
    auto sys = UIFont::systemFont(16, UIFont::Weight::medium);
    EXPECT_TRUE(sys.isSystemFont());
    EXPECT_EQ(sys.pointSize(), 16);
    // A face installed on the machine is found by its PostScript name.
    std::string installed = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (std::filesystem::exists(installed)) {
        auto f = UIFont::named("DejaVuSans", 14);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->pointSize(), 14);
        EXPECT_EQ(FontManager::faceNames(installed), std::vector<std::string>{"DejaVuSans"});
    }
    EXPECT_FALSE(FontManager::registerFontFile("/nonexistent/font.ttf"));
}

// Observers are called only on a change: setting true twice yields one entry, and after removal
// nothing more arrives, leaving {true, false}.
TEST_F(UITest, CaptureStateObserversAndDynamicColours) {
    auto& screen = UIScreen::main();
    std::vector<bool> seen;
    auto token = screen.observeCaptured([&](bool c) { seen.push_back(c); });
    screen.setCaptured(true);
    screen.setCaptured(true);
    screen.setCaptured(false);
    screen.removeCapturedObserver(token);
    screen.setCaptured(true);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));

    // The colour resolves by style: the default light style gives white, a dark screen gives
    // black, and the view's light override gives white again. The fixture resets the main screen,
    // so each test starts from the default style.
    auto c = UIColor::dynamic(UIColor(1, 1, 1), UIColor(0, 0, 0));
    auto v = std::make_shared<UIView>();
    EXPECT_EQ(c.resolved(v->effectiveUserInterfaceStyle()), UIColor(1, 1, 1));
    screen.setUserInterfaceStyle(UIUserInterfaceStyle::dark);
    EXPECT_EQ(c.resolved(v->effectiveUserInterfaceStyle()), UIColor(0, 0, 0));
    v->overrideUserInterfaceStyle = UIUserInterfaceStyle::light;
    EXPECT_EQ(c.resolved(v->effectiveUserInterfaceStyle()), UIColor(1, 1, 1));
}
