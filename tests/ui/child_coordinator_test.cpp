/*
 * Tests TVXChildCoordinator, which embeds child view controllers into a container view of a
 * parent. Adding the same child twice leaves one child pinned by four constraints, yet the
 * completion runs for both calls. removeAll clears the way for the next child, and removing a
 * screen that belongs to another parent leaves it alone. An animated add fades the child in over
 * 0.25 s by default or over a given duration, and removing the child mid-fade stops its animations
 * while the completion still runs.
 */
#include "tests/ui/ui_kit_fixture.h"
#include "ui/child_coordinator.h"

using namespace tvx;
using namespace tvx::platform;

TEST_F(UIKitTest, EmbeddingTwiceGivesOneChildPinnedByFourConstraints) {
    auto parent = std::make_shared<UIViewController>();
    makeKeyWindow(parent);
    auto container = std::make_shared<UIView>(CGRect(10, 20, 200, 300));
    parent->view()->addSubview(container);
    TVXChildCoordinator coordinator(parent, container);
    auto child = std::make_shared<UIViewController>();
    int completions = 0;
    // Both calls run their completion, but the second add of the same child creates no second
    // embedding.
    coordinator.add(child, false, std::nullopt, [&] { ++completions; });
    coordinator.add(child, false, std::nullopt, [&] { ++completions; });
    EXPECT_EQ(completions, 2);
    ASSERT_EQ(parent->children().size(), 1u);
    EXPECT_EQ(container->subviews().size(), 1u);
    EXPECT_EQ(container->constraints().size(), 4u);
    parent->view()->layoutIfNeeded();
    // The four constraints pin the child to the container, so the child gets the container's size
    // at origin 0.
    EXPECT_EQ(child->view()->frame(), CGRect(0, 0, 200, 300));

    coordinator.removeAll();
    auto next = std::make_shared<UIViewController>();
    coordinator.add(next, false);
    EXPECT_EQ(parent->children(), std::vector<ViewControllerPtr>{next});
    EXPECT_EQ(container->subviews().size(), 1u);
    // After removeAll, the new child again has exactly one view and four constraints, so nothing
    // was left behind from the first child.
    EXPECT_EQ(container->constraints().size(), 4u);

    // A screen of another parent is left alone.
    auto stranger = std::make_shared<UIViewController>();
    auto other = std::make_shared<UIViewController>();
    other->addChild(stranger);
    coordinator.remove(stranger);
    EXPECT_EQ(stranger->parent(), other);
}

TEST_F(UIKitTest, AnimatedEmbeddingFadesInAndRemovalCutsItShort) {
    auto parent = std::make_shared<UIViewController>();
    makeKeyWindow(parent);
    TVXChildCoordinator coordinator(parent, parent->view());
    auto child = std::make_shared<UIViewController>();
    bool done = false;
    coordinator.add(child, true, std::nullopt, [&] { done = true; });
    // Without an explicit duration the fade lasts 0.25 s, so it is not done at 0.2 s but is done
    // at 0.3 s.
    EXPECT_EQ(UIView::lastAnimation().duration, 0.25);
    pump(0.2);
    EXPECT_FALSE(done);
    pump(0.1);
    EXPECT_TRUE(done);
    auto slow = std::make_shared<UIViewController>();
    bool slowDone = false;
    coordinator.add(slow, true, 1.0, [&] { slowDone = true; });
    EXPECT_EQ(UIView::lastAnimation().duration, 1.0);
    pump(0.5);
    coordinator.remove(slow);
    // The removal stops the running fade and detaches the child from the parent.
    EXPECT_EQ(slow->view()->layer()->runningAnimationCount(), 0u);
    EXPECT_EQ(slow->parent(), nullptr);
    pump(0);
    EXPECT_TRUE(slowDone);  // the completion runs when the fade is cut short
}
