#pragma once
// The constraint solver behind the views' layout pass (not for screens).

#include <functional>
#include <optional>

#include "platform/ui/view.h"

namespace tvx::platform::layout {

enum class Axis { horizontal, vertical };

// Places the subviews of `space` that its constraints lay out (those not placed by autoresizing
// or by `space` itself). Each subview's axes are solved in the order their constraints allow:
// an axis waits until the views its constraints name are solved on that attribute (a size is
// known before its view's position when a constraint fixes it), so a constraint naming a later
// sibling, or a view's own other dimension, reads a solved value. Views left waiting on each other
// (a cycle of equalities, such as two spacers of equal height around a view placed only by them)
// are solved for the first waiting view's position, the one that best satisfies the cycle. A view
// may be placed from its own descendant when that descendant is placed by views outside it.
// `place` receives each new frame as soon as an axis is found.
void solveSubviews(UIView& space, const std::function<void(UIView&, CGRect)>& place);

// What the current layout pass has done: whether a constraint read a view that the pass lays out
// only later (a view's own descendant, or a view deeper in another branch), whose frame is then
// the last pass's, so the pass is repeated until the frames hold; and how many frames it changed.
struct PassRecord {
    bool readLaterViews = false;
    std::size_t moves = 0;
};
PassRecord& passRecord();

// An attribute's value in a rectangle (an edge, a centre or a size).
CGFloat attributeValue(const CGRect& r, NSLayoutAttribute a);

// The size a plain view needs on an axis for the subviews pinned inside it.
std::optional<CGFloat> fitFromSubviews(const UIView& v, Axis axis);

}  // namespace tvx::platform::layout
