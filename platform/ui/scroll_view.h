#pragma once
// A view that shows a window onto a larger content: content size, offset and insets, scrolling
// from code or by a test's drag, and a delegate told of every scroll.

#include <memory>

#include "platform/ui/layout.h"
#include "platform/ui/view.h"

namespace tvx::platform {

class UIScrollView;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) { (void)scrollView; }
};

// How the safe area adds to the content inset.
enum class UIScrollViewContentInsetAdjustmentBehavior { automatic, scrollableAxes, never, always };

class UIScrollView : public UIView {
public:
    using UIView::UIView;

    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize size);
    // The content area (as large as the content size) and the scroll view's own frame, as guides
    // for constraints. Content pinned to the content area's far edges (or a size given to the
    // area) sets the content size on that axis at each layout pass; an axis that no constraint
    // sizes keeps the content size set in code.
    UILayoutGuide contentLayoutGuide() { return UILayoutGuide(weak_from_this(), NSLayoutItemRect::scrollContent); }
    UILayoutGuide frameLayoutGuide() { return UILayoutGuide(weak_from_this(), NSLayoutItemRect::scrollFrame); }
    void layoutSubviews() override;
    // The content point shown at the view's top-left corner.
    CGPoint contentOffset() const { return layer()->boundsOrigin; }
    // Moves the content; animated, the delegate also hears when the animation has ended.
    void setContentOffset(CGPoint offset, bool animated = false);
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets inset);
    UIScrollViewContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior =
        UIScrollViewContentInsetAdjustmentBehavior::automatic;
    // The content inset plus the safe area where the adjustment behaviour adds it.
    UIEdgeInsets adjustedContentInset() const;
    UIEdgeInsets verticalScrollIndicatorInsets;
    UIEdgeInsets horizontalScrollIndicatorInsets;
    bool isScrollEnabled = true;
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    bool showsVerticalScrollIndicator = true;
    bool showsHorizontalScrollIndicator = true;
    std::weak_ptr<UIScrollViewDelegate> delegate;

    // The smallest and largest offsets scrolling reaches (content edges plus adjusted insets).
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;
    // The part of the content shown now, in content coordinates.
    CGRect visibleContentRect() const { return {contentOffset(), frame().size}; }
    // Scrolls the least needed to show `rect` (content coordinates).
    void scrollRectToVisible(CGRect rect, bool animated);
    // A user's drag that moves the content by `translation` (negative y shows what lies below),
    // kept within the scrollable range. False when scrolling is off.
    bool drag(CGPoint translation);

    // Seconds an animated scroll takes on the clock.
    static constexpr double scrollAnimationDuration = 0.3;

protected:
    // Called after every change of the offset, before the delegate hears of it.
    virtual void didChangeContentOffset() {}

private:
    CGSize contentSize_;
    UIEdgeInsets contentInset_;
};

}  // namespace tvx::platform
