// Content size, offset and insets of a scroll view; scrolling from code and by a drag.
#include "platform/ui/scroll_view.h"

#include "tests/platform/ui/ui_fixture.h"

using namespace tvx::platform;

namespace {

// Records each offset reported through scrollViewDidScroll and counts animation ends; the tests
// check how many of each arrive.
struct ScrollRecorder : UIScrollViewDelegate {
    std::vector<CGPoint> offsets;
    int ended = 0;
    void scrollViewDidScroll(UIScrollView& s) override { offsets.push_back(s.contentOffset()); }
    void scrollViewDidEndScrollingAnimation(UIScrollView&) override { ++ended; }
};

// The window's safe area is 47 on top and 34 on the bottom; the view's own inset is 98 on the
// bottom. When the safe area applies, the expected insets are 47 on top and 98 + 34 = 132 on the
// bottom.
TEST_F(UITest, AdjustedInsetsFollowTheBehaviour) {
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
    window->setSafeAreaInsets({47, 0, 34, 0});
    auto scroll = std::make_shared<UIScrollView>(CGRect(0, 0, 390, 844));
    window->addSubview(scroll);
    scroll->setContentInset({0, 0, 98, 0});
    scroll->setContentSize({390, 400});

    struct Case {
        UIScrollViewContentInsetAdjustmentBehavior behaviour;
        bool bounce;
        UIEdgeInsets expected;
    } cases[] = {
        {UIScrollViewContentInsetAdjustmentBehavior::never, true, {0, 0, 98, 0}},
        {UIScrollViewContentInsetAdjustmentBehavior::always, false, {47, 0, 132, 0}},
        // Short content scrolls vertically only when it always bounces.
        {UIScrollViewContentInsetAdjustmentBehavior::automatic, false, {0, 0, 98, 0}},
        {UIScrollViewContentInsetAdjustmentBehavior::automatic, true, {47, 0, 132, 0}},
    };
    // Each case sets both fields before it reads, so no case depends on the one before it.
    for (const auto& c : cases) {
        scroll->contentInsetAdjustmentBehavior = c.behaviour;
        scroll->alwaysBounceVertical = c.bounce;
        EXPECT_EQ(scroll->adjustedContentInset(), c.expected);
    }
}

// The offset ranges from minus the top inset, −10, to the content height plus the bottom inset
// minus the view height, 1200 + 20 − 500 = 720. A drag of −300 moves the offset by +300, so the
// item at y 600 shows at 300.
TEST_F(UITest, DragStaysInTheScrollableRangeAndMovesTheContent) {
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 300, 500));
    auto scroll = std::make_shared<UIScrollView>(CGRect(0, 0, 300, 500));
    window->addSubview(scroll);
    auto recorder = std::make_shared<ScrollRecorder>();
    scroll->delegate = recorder;
    scroll->contentInsetAdjustmentBehavior = UIScrollViewContentInsetAdjustmentBehavior::never;
    scroll->setContentInset({10, 0, 20, 0});
    scroll->setContentSize({300, 1200});
    auto item = std::make_shared<UIView>(CGRect(0, 600, 300, 50));
    scroll->addSubview(item);

    EXPECT_EQ(scroll->minimumContentOffset(), CGPoint(0, -10));
    EXPECT_EQ(scroll->maximumContentOffset(), CGPoint(0, 720));
    EXPECT_TRUE(scroll->drag({0, -300}));
    EXPECT_EQ(scroll->contentOffset(), CGPoint(0, 300));
    EXPECT_EQ(item->frameInWindow(), CGRect(0, 300, 300, 50));
    // Oversized drags clamp: −5000 stops at 720 and +5000 stops at −10.
    scroll->drag({0, -5000});
    EXPECT_EQ(scroll->contentOffset(), CGPoint(0, 720));
    scroll->drag({0, 5000});
    EXPECT_EQ(scroll->contentOffset(), CGPoint(0, -10));
    // Each of the three drags changed the offset, and each change was reported once.
    EXPECT_EQ(recorder->offsets.size(), 3u);

    // With scrolling disabled, drag returns false and leaves the offset where it was.
    scroll->isScrollEnabled = false;
    EXPECT_FALSE(scroll->drag({0, -10}));
    EXPECT_EQ(scroll->contentOffset(), CGPoint(0, -10));
}

// Content is 2000 tall and the view 500. The rect 900–1000 needs an offset of 1000 − 500 = 500,
// and 700–800 already lies inside 500–1000. The rect 100–200 lies above, so the offset moves to
// its top, 100. The animated call sets its offset at once; its end is reported only after the
// animation duration passes.
TEST_F(UITest, ScrollingToARectMovesTheLeastAndAnimatedEndsOnTheClock) {
    auto scroll = std::make_shared<UIScrollView>(CGRect(0, 0, 300, 500));
    auto recorder = std::make_shared<ScrollRecorder>();
    scroll->delegate = recorder;
    scroll->setContentSize({300, 2000});
    scroll->scrollRectToVisible({0, 900, 300, 100}, true);
    EXPECT_EQ(scroll->contentOffset(), CGPoint(0, 500));
    scroll->scrollRectToVisible({0, 700, 300, 100}, false);  // already shown: no move
    EXPECT_EQ(scroll->contentOffset(), CGPoint(0, 500));
    scroll->scrollRectToVisible({0, 100, 300, 100}, false);
    EXPECT_EQ(scroll->contentOffset(), CGPoint(0, 100));
    EXPECT_EQ(recorder->ended, 0);
    pump(UIScrollView::scrollAnimationDuration);
    EXPECT_EQ(recorder->ended, 1);
}

}  // namespace
