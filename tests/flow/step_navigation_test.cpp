// The built-in step bar: circles, lines and labels per flow and step, rebuilt only when the flow
// or the label setting changes, the title-only display, the buttons, and appearance changes.
#include "flow/step_navigation.h"

#include "core/localization.h"
#include "core/resource_provider.h"
#include "platform/ui/application.h"
#include "tests/flow/flow_fixture.h"
#include "testkit/virtual_time.h"

namespace tvx {
namespace {

using platform::UIColor;
using Flow = TVXStepNavigation::Flow;
using Step = TVXStepNavigation::Step;
using State = TVXStepNavigation::State;

// A host provider that supplies nothing unless a test overrides it.
struct NoResources : KYCResourceProvider {
    // Every provider returns null, so a derived test type overrides only the provider it needs.
    std::shared_ptr<KYCColorProvider> colors() const override { return nullptr; }
    std::shared_ptr<KYCImageProvider> images() const override { return nullptr; }
    std::shared_ptr<KYCAnimationProvider> jsons() const override { return nullptr; }
    std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const override { return nullptr; }
    std::shared_ptr<KYCPopupStyleProvider> popupStyles() const override { return nullptr; }
    std::shared_ptr<platform::Bundle> localizationBundle() const override { return nullptr; }
};

struct BackTint : KYCColorProvider {
    std::optional<UIColor> backButtonColor() const override {
        // A dynamic colour whose resolved value the tests expect to be red in light style and blue
        // in dark style.
        return UIColor::dynamic(UIColor(1, 0, 0, 1), UIColor(0, 0, 1, 1));
    }
};
struct TintOnly : NoResources {
    // Only the colour provider is replaced, so the buttons are tinted and everything else stays
    // unprovided.
    std::shared_ptr<KYCColorProvider> colors() const override { return std::make_shared<BackTint>(); }
};

class StepBarTest : public testing::FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        tvx::testkit::installVirtualTime();
        // Resetting the shared screen keeps the style from an earlier test from changing the first
        // display.
        platform::UIScreen::main().reset();
    }
    void TearDown() override {
        platform::UIScreen::main().reset();
        tvx::testkit::restoreRealTime();
        FlowTest::TearDown();
    }
    // Builds a bar with a null third argument, applies the state with actions and labels on by
    // default, gives it a 390 by 44 frame in the window and lays it out.
    std::shared_ptr<StepNavigationView> bar(Flow flow, Step step, bool actions = true, bool labels = true) {
        auto b = StepNavigationView::make(flow, step, nullptr);
        b->apply(State(flow, step, actions, labels));
        b->setFrame({0, 0, 390, 44});
        window->addSubview(b);
        b->layoutIfNeeded();
        return b;
    }
    // A circle without a title is read as an empty string, so the comparisons never meet an empty
    // optional.
    static std::vector<std::string> texts(const StepNavigationView& b) {
        std::vector<std::string> out;
        for (auto& c : b.stepCircles()) out.push_back(c->title().value_or(""));
        return out;
    }
};

TEST_F(StepBarTest, AStepChangeRecoloursTheSameCircles) {
    auto b = bar(Flow::flow2, Step::ocr);
    auto circles = b->stepCircles();
    // flow2 has four steps, so it gets four circles, three lines between them and one label per
    // circle.
    ASSERT_EQ(circles.size(), 4u);
    EXPECT_EQ(b->stepLines().size(), 3u);
    EXPECT_EQ(b->stepLabels().size(), 4u);
    EXPECT_EQ(texts(*b), (std::vector<std::string>{"1", "2", "3", "4"}));

    // A step change keeps the same circle objects and only redisplays them: at nfc, the second
    // step, circle 0 is done and shows a tick, while circle 1 is current and keeps its number.
    b->apply(State(Flow::flow2, Step::nfc, true, true));
    EXPECT_EQ(b->stepCircles(), circles);
    EXPECT_EQ(texts(*b), (std::vector<std::string>{"✓", "2", "3", "4"}));
    // Circles up to the current one are system green, later ones grey at 2/3 of each channel:
    // green, green, grey, grey.
    const UIColor green = UIColor::systemGreen(), grey(2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 1);
    const std::vector<UIColor> fills{green, green, grey, grey};
    for (std::size_t i = 0; i < circles.size(); ++i) {
        EXPECT_EQ(circles[i]->backgroundColor(), fills[i]) << i;
        EXPECT_EQ(circles[i]->titleColor(), UIColor::whiteColor());
    }
    // The line into the current circle is green; the one after it is grey.
    EXPECT_EQ(b->stepLines()[0]->backgroundColor(), green);
    EXPECT_EQ(b->stepLines()[1]->backgroundColor(), grey);
    EXPECT_EQ(b->stepLabels()[1]->text, TVXStepNavigation::subTitle(Step::nfc));
    EXPECT_EQ(b->stepLabels()[1]->textColor, UIColor::whiteColor());

    // At review, the fourth step, the three earlier circles are ticked and the last shows 4.
    b->apply(State(Flow::flow2, Step::review, true, true));
    EXPECT_EQ(texts(*b), (std::vector<std::string>{"✓", "✓", "✓", "4"}));
}

TEST_F(StepBarTest, TheSameStateTwiceChangesNothing) {
    auto b = bar(Flow::flow1, Step::selfie);
    // Only a fresh display would overwrite this mark, so it shows whether apply redisplayed.
    b->stepCircles()[0]->setTitle(std::string("x"));  // a mark only a new display would undo
    const auto subviews = b->subviews();
    b->apply(State(Flow::flow1, Step::selfie, true, true));
    EXPECT_EQ(b->stepCircles()[0]->title(), "x");
    // The view tree is compared element by element, so no view was added, removed or reordered.
    EXPECT_EQ(b->subviews(), subviews);
}

TEST_F(StepBarTest, TheProgressionIsRebuiltOnlyWhenTheSignatureChanges) {
    // Starting from flow1 at ocr with labels on: a step change keeps the container, turning labels
    // off rebuilds it, changing the flow rebuilds it, and switching actions off or back on keeps
    // it.
    struct Case {
        State next;
        bool rebuilt;
    } cases[] = {
        {State(Flow::flow1, Step::selfie, true, true), false},   // another step
        {State(Flow::flow1, Step::selfie, true, false), true},   // labels off
        {State(Flow::flow1, Step::review, true, false), false},  // another step again
        {State(Flow::customOCR, Step::review, true, false), true},
        {State(Flow::customOCR, Step::review, false, false), false},  // title only: kept hidden
        {State(Flow::customOCR, Step::ocr, true, false), false},      // back to the circles
    };
    auto b = bar(Flow::flow1, Step::ocr);
    for (const auto& c : cases) {
        auto before = b->progressionContainer();
        b->apply(c.next);
        EXPECT_EQ(b->progressionContainer() != before, c.rebuilt);
        // The stored signature is the pair of the current flow type and the label setting, which
        // are the only inputs that trigger a rebuild.
        EXPECT_EQ(b->progressionSignature(),
                  (StepNavigationView::ProgressionSignature{b->flowType(), b->isShowLabelStep()}));
        // In every case there is one circle per step of the new flow and one line fewer.
        EXPECT_EQ(b->stepCircles().size(), TVXStepNavigation::steps(c.next.flow).size());
        EXPECT_EQ(b->stepLines().size(), b->stepCircles().size() - 1);
    }
    // Without labels the container ends with the circles.
    EXPECT_TRUE(b->stepLabels().empty());
    b->layoutIfNeeded();
    // With labels off the container is exactly one circle high, and the circles sit in it
    // directly.
    EXPECT_EQ(b->progressionContainer()->frame().height(), StepNavigationView::circleSize);
    EXPECT_EQ(b->stepCircles().front()->superview(), b->progressionContainer());
    EXPECT_FALSE(b->progressionContainer()->isHidden());
}

TEST_F(StepBarTest, AStepOutsideTheFlowShowsTheFirstCircleAsCurrent) {
    // nfc is not a step of flow1, so none of the three circles is ticked and the first is shown as
    // current.
    auto b = bar(Flow::flow1, Step::nfc);
    EXPECT_EQ(texts(*b), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(b->stepCircles()[0]->backgroundColor(), UIColor::systemGreen());
    EXPECT_NE(b->stepCircles()[1]->backgroundColor(), UIColor::systemGreen());
}

TEST_F(StepBarTest, WithoutActionStepsOnlyTheTitleShowsAndShrinksToFit) {
    // With actions off only the localized title shows, on one line, shrinking down to half size,
    // and no progression container is made.
    auto b = bar(Flow::flow1, Step::review, false);
    ASSERT_TRUE(b->titleLabel());
    EXPECT_EQ(b->titleLabel()->text, localizedString("review_step"));
    EXPECT_FALSE(b->titleLabel()->isHidden());
    EXPECT_EQ(b->titleLabel()->numberOfLines, 1);
    EXPECT_TRUE(b->titleLabel()->adjustsFontSizeToFitWidth);
    EXPECT_EQ(b->titleLabel()->minimumScaleFactor, 0.5);
    EXPECT_EQ(b->titleLabel()->textColor, UIColor::whiteColor());
    EXPECT_FALSE(b->progressionContainer());
    // The title stays between the buttons.
    const auto f = b->titleLabel()->frame();
    // The title frame lies between the back button's right edge and the right button's left edge.
    EXPECT_GE(f.minX(), b->backButton()->frame().maxX());
    EXPECT_LE(f.maxX(), b->rightButton()->frame().minX());
}

TEST_F(StepBarTest, ButtonsWithoutAProviderAndADisabledBack) {
    int backs = 0, rights = 0;
    auto b = bar(Flow::flow1, Step::ocr);
    b->setOnBackTapped([&] { ++backs; });
    b->setOnRightButtonTapped([&] { ++rights; });
    // With no provider the back button shows a text arrow as its title.
    EXPECT_EQ(b->backButton()->title(), "←");
    // The right button carries the system symbol as its image, not its name as a title.
    ASSERT_TRUE(b->rightButton()->image());
    EXPECT_EQ(b->rightButton()->image()->symbolName(), "info.circle");
    EXPECT_FALSE(b->rightButton()->title());
    // tap() returns whether the button handled the touch.
    EXPECT_TRUE(b->backButton()->tap());
    EXPECT_TRUE(b->rightButton()->tap());
    // A disabled back button stays visible at half opacity and does not handle taps.
    b->setBackButtonEnabled(false);
    EXPECT_FALSE(b->backButton()->isHidden());
    EXPECT_EQ(b->backButton()->alpha(), 0.5);
    EXPECT_FALSE(b->backButton()->tap());
    b->setBackButtonEnabled(true);
    EXPECT_EQ(b->backButton()->alpha(), 1.0);
    b->setRightButtonHidden(true);
    // A hidden right button does not handle taps either, so each handler ran only once.
    EXPECT_FALSE(b->rightButton()->tap());
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(rights, 1);
    // Both buttons are 44 points square, inset 6 from the edges: the right one at x = 390 - 6 - 44
    // = 340.
    EXPECT_EQ(b->backButton()->frame(), platform::CGRect(6, 0, 44, 44));
    EXPECT_EQ(b->rightButton()->frame(), platform::CGRect(390 - 6 - 44, 0, 44, 44));
}

TEST_F(StepBarTest, AnAppearanceChangeReTintsAndRedisplays) {
    TVXResources::setResource(std::make_shared<TintOnly>());
    auto b = bar(Flow::flow1, Step::selfie);
    // In light style the dynamic back tint is red.
    EXPECT_EQ(b->backButton()->tintColor(), UIColor(1, 0, 0, 1));
    b->stepCircles()[0]->setTitle(std::string("x"));
    // The style change retints both buttons blue and redisplays the circles, so the first circle,
    // done at the selfie step, shows its tick again.
    platform::UIScreen::main().setUserInterfaceStyle(platform::UIUserInterfaceStyle::dark);
    EXPECT_EQ(b->backButton()->tintColor(), UIColor(0, 0, 1, 1));
    EXPECT_EQ(b->rightButton()->tintColor(), UIColor(0, 0, 1, 1));
    EXPECT_EQ(b->stepCircles()[0]->title(), "✓");

    // A bar that keeps its own appearance is not touched.
    b->overrideUserInterfaceStyle = platform::UIUserInterfaceStyle::dark;
    b->stepCircles()[0]->setTitle(std::string("x"));
    platform::UIScreen::main().setUserInterfaceStyle(platform::UIUserInterfaceStyle::light);
    EXPECT_EQ(b->stepCircles()[0]->title(), "x");
}

}  // namespace
}  // namespace tvx
