/*
 * Keeps a scroll view's content size, insets and offset, and moves the offset from code, to show a
 * rectangle, or by a drag. Each layout pass derives the content size from equality constraints
 * that tie the content guide's far edges, centre or size to other items. The insets, widened by
 * the safe area according to the adjustment behaviour, bound the offsets that scrollRectToVisible
 * and drag clamp to. The offset lives in the layer's bounds origin, and a set that moves it runs
 * didChangeContentOffset and then the delegate's scrollViewDidScroll.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <optional>

#include "platform/dispatch/queues.h"
#include "platform/ui/layout_solver.h"

namespace tvx::platform {

void UIScrollView::setContentSize(CGSize size) {
    // An unchanged size returns early, so setting the same size again requests no layout pass.
    if (size == contentSize_) return;
    contentSize_ = size;
    setNeedsLayout();
}

namespace {

// Attributes measured along y; every other attribute, leading and trailing included, counts toward
// the width.
bool isVertical(NSLayoutAttribute a) {
    return a == NSLayoutAttribute::top || a == NSLayoutAttribute::bottom || a == NSLayoutAttribute::centerY ||
           a == NSLayoutAttribute::height;
}

}  // namespace

void UIScrollView::layoutSubviews() {
    UIView::layoutSubviews();
    // The content is placed: the constraints that tie the content area's far edges, centre or
    // size to it (or to this view's frame) give the content size, in content coordinates.
    std::optional<CGFloat> width, height;
    for (const auto& k : constraintsAffecting()) {
        if (!k->isActive() || k->relation() != NSLayoutRelation::equal) continue;
        const bool contentFirst = k->firstItem().get() == this && k->firstItemRect() == NSLayoutItemRect::scrollContent;
        const bool contentSecond = k->secondItem().get() == this && k->secondItemRect() == NSLayoutItemRect::scrollContent;
        // Only a constraint with the content area on exactly one side can size it;
        // content-to-content and unrelated constraints are skipped.
        if (contentFirst == contentSecond) continue;
        const NSLayoutAttribute mine = contentFirst ? k->firstAttribute() : k->secondAttribute();
        // Near edges say where the content starts, not how far it reaches, so they never size it.
        if (mine == NSLayoutAttribute::left || mine == NSLayoutAttribute::leading || mine == NSLayoutAttribute::top) continue;
        auto other = contentFirst ? k->secondItem() : k->firstItem();
        const NSLayoutAttribute theirs = contentFirst ? k->secondAttribute() : k->firstAttribute();
        const NSLayoutItemRect theirRect = contentFirst ? k->secondItemRect() : k->firstItemRect();
        // The other item in content coordinates: this view's frame (seen at the content offset),
        // or a view inside the content.
        std::optional<CGRect> rect;
        // With no other item the attribute value is 0, so the result is the bare constant: content
        // height == 500 gives a height of 500.
        if (!other) {
            rect = CGRect{};
        } else if (other.get() == this) {
            // The frame (or the view itself) is placed at the current offset, which puts it in
            // content coordinates.
            if (theirRect != NSLayoutItemRect::scrollContent) rect = CGRect{contentOffset(), frame().size};
        } else if (other->isDescendant(*this)) {
            CGRect r = other->convert(other->bounds(), shared_from_this());
            // Adds the offset to the rect converted into this view, giving its position within the
            // content.
            r.origin = r.origin + contentOffset();
            // A safe-area reference shrinks the rect by the view's safe insets, never below zero
            // width or height.
            if (theirRect == NSLayoutItemRect::safeArea) {
                const UIEdgeInsets in = other->safeAreaInsets();
                r = {r.minX() + in.left, r.minY() + in.top, std::max<CGFloat>(0, r.width() - in.left - in.right),
                     std::max<CGFloat>(0, r.height() - in.top - in.bottom)};
            }
            rect = r;
        }
        // Items outside this view's subtree give no rect and are skipped.
        if (!rect) continue;
        const CGFloat otherValue = other ? layout::attributeValue(*rect, theirs) : 0;
        // A zero multiplier counts as 1, which also keeps the division below from dividing by
        // zero.
        const CGFloat m = k->multiplier() == 0 ? 1 : k->multiplier();
        // first = multiplier × second + constant, solved for the content area's attribute.
        CGFloat value = contentFirst ? m * otherValue + k->constant() : (otherValue - k->constant()) / m;
        // A centre lies halfway from the content origin at 0, so doubling gives the size: centerY
        // 300 means a height of 600.
        if (mine == NSLayoutAttribute::centerX || mine == NSLayoutAttribute::centerY) value *= 2;
        auto& axis = isVertical(mine) ? height : width;
        // Several constraints on one axis keep the largest result, and a negative result counts as
        // 0.
        axis = std::max(axis.value_or(0), std::max<CGFloat>(0, value));
    }
    if (!width && !height) return;
    // An axis that no constraint sized keeps the size set in code.
    contentSize_ = {width.value_or(contentSize_.width), height.value_or(contentSize_.height)};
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
            // Automatic and scrollableAxes add the safe area only on an axis that scrolls: content
            // 800 tall in a 600-point frame, or a forced bounce.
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
    // Far content edge plus inset minus the frame, never below the minimum: content 1000 tall,
    // bottom inset 50 and frame 600 give 450.
    return {std::max(lo.x, contentSize_.width + in.right - frame().width()),
            std::max(lo.y, contentSize_.height + in.bottom - frame().height())};
}

void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
    // The origin is always written, but only a real move reaches didChangeContentOffset and the
    // delegate.
    const bool moved = !(offset == layer()->boundsOrigin);
    layer()->boundsOrigin = offset;
    if (moved) {
        didChangeContentOffset();
        if (auto d = delegate.lock()) d->scrollViewDidScroll(*this);
    }
    // An animated call also moves the offset at once; only the end callback waits.
    if (!animated) return;
    // Captured weakly, so a scroll view freed before the timer fires gets no callback.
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
    // The bottom is checked before the top, so a rect taller than the view ends with its top
    // shown. In a 600-point view at offset 0, a rect spanning 700–800 gives an offset of 200.
    if (rect.maxY() > offset.y + size.height) offset.y = rect.maxY() - size.height;
    if (rect.minY() < offset.y) offset.y = rect.minY();
    if (rect.maxX() > offset.x + size.width) offset.x = rect.maxX() - size.width;
    if (rect.minX() < offset.x) offset.x = rect.minX();
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    // The result is clamped, so a rect past the content edges scrolls only as far as the
    // scrollable range allows.
    offset = {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
    setContentOffset(offset, animated);
}

bool UIScrollView::drag(CGPoint translation) {
    if (!isScrollEnabled || !isUserInteractionEnabled()) return false;
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    // The translation is subtracted: a drag of y −100 raises the offset by 100, showing content
    // below.
    CGPoint offset = contentOffset() - translation;
    offset = {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
    setContentOffset(offset, false);
    // True even when clamping left the offset where it was.
    return true;
}

}  // namespace tvx::platform
