#include "platform/ui/scroll_view.h"

#include <algorithm>

#include "platform/dispatch/queues.h"

namespace tvx::platform {

void UIScrollView::setContentSize(CGSize size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    setNeedsLayout();
}

void UIScrollView::setContentInset(UIEdgeInsets inset) {
    if (inset == contentInset_) return;
    contentInset_ = inset;
    setNeedsLayout();
}

UIEdgeInsets UIScrollView::adjustedContentInset() const {
    UIEdgeInsets in = contentInset_;
    const UIEdgeInsets safe = safeAreaInsets();
    bool vertical = false, horizontal = false;
    switch (contentInsetAdjustmentBehavior) {
        case UIScrollViewContentInsetAdjustmentBehavior::never: break;
        case UIScrollViewContentInsetAdjustmentBehavior::always: vertical = horizontal = true; break;
        case UIScrollViewContentInsetAdjustmentBehavior::automatic:
        case UIScrollViewContentInsetAdjustmentBehavior::scrollableAxes:
            vertical = alwaysBounceVertical || contentSize_.height > frame().height();
            horizontal = alwaysBounceHorizontal || contentSize_.width > frame().width();
            break;
    }
    if (vertical) {
        in.top += safe.top;
        in.bottom += safe.bottom;
    }
    if (horizontal) {
        in.left += safe.left;
        in.right += safe.right;
    }
    return in;
}

CGPoint UIScrollView::minimumContentOffset() const {
    const auto in = adjustedContentInset();
    return {-in.left, -in.top};
}

CGPoint UIScrollView::maximumContentOffset() const {
    const auto in = adjustedContentInset();
    const CGPoint lo = minimumContentOffset();
    return {std::max(lo.x, contentSize_.width + in.right - frame().width()),
            std::max(lo.y, contentSize_.height + in.bottom - frame().height())};
}

void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
    const bool moved = !(offset == layer()->boundsOrigin);
    layer()->boundsOrigin = offset;
    if (moved) {
        didChangeContentOffset();
        if (auto d = delegate.lock()) d->scrollViewDidScroll(*this);
    }
    if (!animated) return;
    std::weak_ptr<UIView> weak = weak_from_this();
    MainQueue::shared().asyncAfter(scrollAnimationDuration, [weak] {
        auto self = std::static_pointer_cast<UIScrollView>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate.lock()) d->scrollViewDidEndScrollingAnimation(*self);
    });
}

void UIScrollView::scrollRectToVisible(CGRect rect, bool animated) {
    CGPoint offset = contentOffset();
    const CGSize size = frame().size;
    if (rect.maxY() > offset.y + size.height) offset.y = rect.maxY() - size.height;
    if (rect.minY() < offset.y) offset.y = rect.minY();
    if (rect.maxX() > offset.x + size.width) offset.x = rect.maxX() - size.width;
    if (rect.minX() < offset.x) offset.x = rect.minX();
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    offset = {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
    setContentOffset(offset, animated);
}

bool UIScrollView::drag(CGPoint translation) {
    if (!isScrollEnabled || !isUserInteractionEnabled()) return false;
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    CGPoint offset = contentOffset() - translation;
    offset = {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
    setContentOffset(offset, false);
    return true;
}

}  // namespace tvx::platform
