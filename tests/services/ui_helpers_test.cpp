/*
 * Tests the colour helpers, the gradient-layer setup and the presentable and child-controller
 * helpers, using the fake UIKit fixture for the view tests.
 */
#include "services/ui_helpers.h"
#include "tests/ui/ui_kit_fixture.h"

using namespace tvx;
using namespace tvx::platform;

TEST(UIHelpers, ColoursAndGradients) {
    // Worked example: 0xFF8000 splits into 255/255 = 1 red, 128/255 green and 0 blue, with the
    // given alpha.
    EXPECT_EQ(colorFromDecimal(0xFF8000, 0.5), UIColor(1, 128 / 255.0, 0, 0.5));
    auto dyn = tvxDynamic(UIColor(1, 1, 1), UIColor(0, 0, 0));
    // The dark style resolves to the second colour, and unspecified to the first.
    EXPECT_EQ(dyn.resolved(UIUserInterfaceStyle::dark), UIColor(0, 0, 0));
    EXPECT_EQ(dyn.resolved(UIUserInterfaceStyle::unspecified), UIColor(1, 1, 1));
    // A size with zero width gives a clear colour instead of a pattern image.
    EXPECT_EQ(tvxGradient(UIColor(1, 0, 0), UIColor(0, 0, 1), TVXGradientDirection::left, TVXGradientDirection::right,
                          {0, 10}),
              UIColor::clear());
    auto g = tvxGradient(UIColor(1, 0, 0), UIColor(0, 1, 0), UIColor(0, 0, 1), TVXGradientDirection::top, 0.5,
                         TVXGradientDirection::bottom, {10, 100});
    ASSERT_TRUE(g.patternImage());
    // The middle colour sits at location 0.5, so y = 50 of a height of 100 samples green, and the
    // bottom edge samples blue.
    EXPECT_TRUE(g.patternImage()->sample(5, 50).approximatelyEquals(UIColor(0, 1, 0)));
    EXPECT_TRUE(g.patternImage()->sample(5, 100).approximatelyEquals(UIColor(0, 0, 1)));
}

TEST(UIHelpers, GradientLayerTwiceLeavesOneAtTheBottom) {
    auto v = std::make_shared<UIView>(CGRect(0, 0, 50, 80));
    auto other = CALayer::make();
    v->layer()->addSublayer(other);
    setupGradientLayer(*v, UIColor(1, 0, 0), UIColor(0, 1, 0), UIColor(0, 0, 1));
    setupGradientLayer(*v, UIColor(1, 0, 0), UIColor(0, 1, 0), UIColor(0, 0, 1));
    // A second call replaces the gradient rather than stacking another one. It stays at index 0,
    // below the layer added earlier, and its frame matches the view's bounds.
    ASSERT_EQ(v->layer()->sublayers().size(), 2u);
    auto g = std::dynamic_pointer_cast<CAGradientLayer>(v->layer()->sublayers()[0]);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->frame, CGRect(0, 0, 50, 80));
    EXPECT_EQ(*g->locations, (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(v->layer()->sublayers()[1], other);
}

TEST_F(UIKitTest, PresentableHelpers) {
    struct Nothing : TVXPresentable {
        std::shared_ptr<UIViewController> toPresentable() override { return nullptr; }
    } nothing;
    auto root = std::make_shared<UIViewController>();
    makeKeyWindow(root);
    // A presentable that returns null is skipped, so nothing is presented.
    present(root, nothing, false);
    pump(1);
    EXPECT_FALSE(root->presentedViewController());
    auto orphan = std::make_shared<UIViewController>();
    detach(orphan);  // no parent: nothing
    auto child = std::make_shared<UIViewController>();
    attach(child, root);
    EXPECT_EQ(child->parent(), root);
    EXPECT_EQ(child->view()->superview(), root->view());
    removeFromParentView(child);
    // removeFromParentView defers its work: the child is detached only once the main queue is
    // pumped.
    EXPECT_EQ(child->parent(), root);
    pump(0);
    EXPECT_FALSE(child->parent());
    EXPECT_FALSE(child->view()->superview());
}
