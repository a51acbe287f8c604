#include "platform/ui/layout_solver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "platform/ui/controls.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_layout.h"

namespace tvx::platform::layout {
namespace {

enum class Role { min, max, center, size, none };

Axis axisOf(NSLayoutAttribute a) {
    switch (a) {
        case NSLayoutAttribute::top: case NSLayoutAttribute::bottom: case NSLayoutAttribute::centerY:
        case NSLayoutAttribute::height:
            return Axis::vertical;
        default:
            return Axis::horizontal;
    }
}

Role roleOf(NSLayoutAttribute a) {
    switch (a) {
        case NSLayoutAttribute::left: case NSLayoutAttribute::leading: case NSLayoutAttribute::top: return Role::min;
        case NSLayoutAttribute::right: case NSLayoutAttribute::trailing: case NSLayoutAttribute::bottom: return Role::max;
        case NSLayoutAttribute::centerX: case NSLayoutAttribute::centerY: return Role::center;
        case NSLayoutAttribute::width: case NSLayoutAttribute::height: return Role::size;
        default: return Role::none;
    }
}

// A constraint that names a scroll view's content area by anything but its leading or top edge
// states how large the content is: the scroll view takes its content size from it once its
// content is laid out (see UIScrollView), and it places nothing.
bool statesContentSize(const NSLayoutConstraint& k) {
    auto sizes = [](NSLayoutItemRect rect, NSLayoutAttribute attr) {
        return rect == NSLayoutItemRect::scrollContent && roleOf(attr) != Role::min;
    };
    return sizes(k.firstItemRect(), k.firstAttribute()) || (k.secondItem() && sizes(k.secondItemRect(), k.secondAttribute()));
}

// A constraint seen from one of its items: item.role (relation) value. A term whose other item is
// not solved yet on the attribute it names has no value. A constraint states its first item in
// terms of its second: seen from the second item the term is `reversed`, and weighs less.
struct Term {
    Role role;
    NSLayoutRelation relation;
    std::optional<CGFloat> value;
    UILayoutPriority priority;
    bool reversed = false;
};

NSLayoutRelation flip(NSLayoutRelation r) {
    if (r == NSLayoutRelation::lessThanOrEqual) return NSLayoutRelation::greaterThanOrEqual;
    if (r == NSLayoutRelation::greaterThanOrEqual) return NSLayoutRelation::lessThanOrEqual;
    return r;
}

// The view's rectangle in `space`'s coordinates.
CGRect rectIn(const UIView& v, const UIView& space) {
    if (&v == &space) return space.bounds();
    CGRect a = v.frameInWindow(), b = space.frameInWindow();
    return {a.minX() - b.minX(), a.minY() - b.minY(), a.width(), a.height()};
}

std::optional<CGFloat> fitAxis(const UIView& v, Axis axis);

// The rectangle of `v` that `rect` names, in `space`'s coordinates. The subviews of a scroll view
// have their frames in content coordinates: seen from inside, its content area starts at the
// origin and the frame it shows sits at the content offset.
CGRect guideRect(const UIView& v, NSLayoutItemRect rect, const UIView& space) {
    CGRect r = rectIn(v, space);
    auto scroll = dynamic_cast<const UIScrollView*>(&v);
    switch (rect) {
        case NSLayoutItemRect::view: return r;
        case NSLayoutItemRect::safeArea: {
            UIEdgeInsets in = v.safeAreaInsets();
            return {r.minX() + in.left, r.minY() + in.top, std::max<CGFloat>(0, r.width() - in.left - in.right),
                    std::max<CGFloat>(0, r.height() - in.top - in.bottom)};
        }
        case NSLayoutItemRect::scrollContent: {
            if (!scroll) return r;
            const CGPoint origin = &v == &space ? CGPoint{0, 0} : r.origin - scroll->contentOffset();
            return {origin, scroll->contentSize()};
        }
        case NSLayoutItemRect::scrollFrame:
            if (!scroll || &v != &space) return r;
            return {scroll->contentOffset(), r.size};
    }
    return r;
}

// A label whose text may take more than one line.
bool wrapsText(const UIView& v) {
    auto label = dynamic_cast<const UILabel*>(&v);
    return label && label->numberOfLines != 1 && label->text && !label->text->empty();
}


// What is known of the subviews being solved: per axis, the size and whether the axis is done.
struct AxisState {
    std::optional<CGFloat> size;
    bool solved = false;
};

class Solver {
public:
    Solver(UIView& space, const std::function<void(UIView&, CGRect)>& place) : space_(space), place_(place) {}

    void run() {
        for (auto& c : space_.subviews()) {
            if (c->translatesAutoresizingMaskIntoConstraints || space_.placesSubview(*c)) continue;
            order_.push_back(c.get());
            states_[c.get()];
        }
        solveAll();
    }

private:
    // Solves every axis that its constraints allow; views left waiting on each other are resolved
    // by `resolveStall` until every axis is solved.
    void solveAll() {
        while (true) {
            bool progress = true;
            while (progress) {
                progress = false;
                for (Axis axis : {Axis::horizontal, Axis::vertical})
                    for (UIView* c : order_)
                        if (!state(*c, axis).solved && trySolve(*c, axis, false)) progress = true;
            }
            bool stalled = false;
            for (Axis axis : {Axis::horizontal, Axis::vertical}) {
                auto it = std::find_if(order_.begin(), order_.end(), [&](UIView* c) { return !state(*c, axis).solved; });
                if (it != order_.end()) {
                    resolveStall(**it, axis);
                    stalled = true;
                    break;
                }
            }
            if (!stalled) return;
        }
    }

    // Views waiting on each other form a cycle of equalities (for example two spacers of equal
    // height around a view placed only by them). The first waiting view's position is the one
    // unknown: the rest is solved from two guesses of it, and since every equality is linear in
    // it, the position that best satisfies the cycle's equalities follows from the two results.
    void resolveStall(UIView& v, Axis axis) {
        trySolve(v, axis, true);
        if (nested_ > 0) return;  // a stall inside a trial: the frames at hand
        const auto states = states_;
        std::vector<std::pair<UIView*, CGRect>> frames;
        for (UIView* c : order_) frames.emplace_back(c, c->frame());
        auto restore = [&] {
            states_ = states;
            for (auto& [c, f] : frames)
                if (!(c->frame() == f)) place_(*c, f);
        };
        auto originOf = [&] { return axis == Axis::horizontal ? v.frame().minX() : v.frame().minY(); };
        auto moveTo = [&](CGFloat origin) {
            CGRect f = v.frame();
            if (axis == Axis::horizontal) f.origin.x = origin;
            else f.origin.y = origin;
            if (!(f == v.frame())) place_(v, f);
        };
        const CGFloat guess = originOf();
        ++nested_;
        solveAll();
        auto r0 = residuals(axis);
        if (std::all_of(r0.begin(), r0.end(), [](CGFloat r) { return std::fabs(r) < 1e-6; })) {
            --nested_;
            return;
        }
        const CGFloat step = 100;
        restore();
        moveTo(guess + step);
        solveAll();
        auto r1 = residuals(axis);
        CGFloat num = 0, den = 0;
        for (std::size_t i = 0; i < r0.size() && i < r1.size(); ++i) {
            CGFloat slope = (r1[i] - r0[i]) / step;
            num += r0[i] * slope;
            den += slope * slope;
        }
        restore();
        moveTo(den > 1e-12 ? guess - num / den : guess);
        solveAll();
        --nested_;
    }

    // The misfit of each required equality on `axis` between the views being solved (and the
    // space), in the order the constraints are found.
    std::vector<CGFloat> residuals(Axis axis) {
        std::vector<CGFloat> out;
        std::vector<const NSLayoutConstraint*> seen;
        auto inScope = [&](const UIView* x) { return x == &space_ || solving(*x); };
        for (UIView* c : order_) {
            for (const auto& k : c->constraintsAffecting()) {
                if (std::find(seen.begin(), seen.end(), k.get()) != seen.end()) continue;
                seen.push_back(k.get());
                if (k->relation() != NSLayoutRelation::equal || k->priority < UILayoutPriorityRequired) continue;
                if (statesContentSize(*k)) continue;
                auto first = k->firstItem();
                auto second = k->secondItem();
                if (!first || !inScope(first.get()) || (second && !inScope(second.get()))) continue;
                if (axisOf(k->firstAttribute()) != axis) continue;
                if (second && axisOf(k->secondAttribute()) != axis) continue;
                CGFloat lhs = rectValue(*first, k->firstAttribute(), k->firstItemRect());
                CGFloat rhs = k->constant();
                if (second) rhs += k->multiplier() * rectValue(*second, k->secondAttribute(), k->secondItemRect());
                out.push_back(lhs - rhs);
            }
        }
        return out;
    }

private:
    AxisState& state(const UIView& v, Axis axis) {
        return states_.find(&v)->second[axis == Axis::horizontal ? 0 : 1];
    }
    bool solving(const UIView& v) const { return states_.count(&v) > 0; }

    // The value of `other`'s attribute now (through the guide `rect` names), when it is known.
    std::optional<CGFloat> knownValue(const UIView& other, NSLayoutAttribute attr,
                                      NSLayoutItemRect rect = NSLayoutItemRect::view) {
        CGFloat v = rectValue(other, attr, rect);
        if (!solving(other)) {
            // A view deeper inside the space is laid out later in the pass: its frame is the last
            // pass's.
            if (other.isDescendant(space_)) passRecord().readLaterViews = true;
            return v;
        }
        const auto& st = state(other, axisOf(attr));
        if (st.solved) return v;
        if (roleOf(attr) == Role::size && st.size) return *st.size;
        return std::nullopt;
    }

    // Terms on one axis for view `c`, from every active constraint naming it. Constraints to c's
    // own descendants are left to c's fitting size. With `force`, unknown values of c's own
    // (not reversed) terms are read from the frames as they stand.
    std::vector<Term> termsFor(const UIView& c, Axis axis, bool force) {
        std::vector<Term> terms;
        for (const auto& k : c.constraintsAffecting()) {
            if (statesContentSize(*k)) continue;
            auto first = k->firstItem();
            auto second = k->secondItem();
            bool cIsFirst = first.get() == &c;
            bool cIsSecond = second.get() == &c;
            if (cIsFirst && cIsSecond) {
                // Between two attributes of c: the one on this axis follows the other.
                if (axisOf(k->firstAttribute()) == axisOf(k->secondAttribute())) continue;
                bool firstHere = axisOf(k->firstAttribute()) == axis;
                NSLayoutAttribute mine = firstHere ? k->firstAttribute() : k->secondAttribute();
                NSLayoutAttribute theirs = firstHere ? k->secondAttribute() : k->firstAttribute();
                auto other = knownValue(c, theirs);
                if (!other && force && firstHere) other = rectValue(c, theirs);
                addTerm(terms, roleOf(mine), *k, firstHere, other);
                continue;
            }
            NSLayoutAttribute mine = cIsFirst ? k->firstAttribute() : k->secondAttribute();
            if (axisOf(mine) != axis) continue;
            auto other = cIsFirst ? second : first;
            NSLayoutAttribute theirs = cIsFirst ? k->secondAttribute() : k->firstAttribute();
            if (!other) {
                terms.push_back({roleOf(mine), k->relation(), k->constant(), k->priority});
                continue;
            }
            NSLayoutItemRect theirRect = cIsFirst ? k->secondItemRect() : k->firstItemRect();
            if (!cIsFirst && !solving(*other) && derivedFrom(*other, c, axis)) continue;
            if (other->isDescendant(c)) {
                // c placed by one of its own descendants that is placed without c (by views
                // outside c): the descendant is laid out after c, so its frame is read as the last
                // pass left it and the pass is repeated until the frames hold. Descendants placed
                // inside c are left to c's fitting size.
                if (!cIsFirst || !placedOutside(*other, c, axis)) continue;
                passRecord().readLaterViews = true;
                addTerm(terms, roleOf(mine), *k, true, rectValue(*other, theirs, theirRect));
                continue;
            }
            auto value = knownValue(*other, theirs, theirRect);
            if (!value && force && cIsFirst) value = rectValue(*other, theirs, theirRect);
            addTerm(terms, roleOf(mine), *k, cIsFirst, value);
        }
        return terms;
    }

    // Whether d's constraints on `axis` (c's own statements about d aside) name views outside c,
    // and neither c nor anything inside c.
    static bool placedOutside(const UIView& d, const UIView& c, Axis axis) {
        bool outside = false;
        for (const auto& k : d.constraintsAffecting()) {
            auto first = k->firstItem().get();
            auto second = k->secondItem().get();
            if (first == &c && second == &d) continue;
            if (!second || first == second) continue;
            bool dFirst = first == &d;
            if (axisOf(dFirst ? k->firstAttribute() : k->secondAttribute()) != axis) continue;
            const UIView* other = dFirst ? second : first;
            if (other == &c || other->isDescendant(c)) return false;
            outside = true;
        }
        return outside;
    }

    // Whether `other`, placed before this space was solved, took its place from c by the
    // constraint it states about itself in terms of c: then that constraint says nothing new about
    // c. So it is when `other` lies in another branch (it read c as a view laid out later) or when
    // c is a descendant placed without it.
    bool derivedFrom(const UIView& other, const UIView& c, Axis axis) const {
        if (&other != &space_ && !space_.isDescendant(other)) return true;
        return c.isDescendant(other) && placedOutside(c, other, axis);
    }

    CGFloat rectValue(const UIView& v, NSLayoutAttribute attr, NSLayoutItemRect rect = NSLayoutItemRect::view) const {
        return attributeValue(guideRect(v, rect, space_), attr);
    }

    static void addTerm(std::vector<Term>& terms, Role role, const NSLayoutConstraint& k, bool mineIsFirst,
                        std::optional<CGFloat> other) {
        if (mineIsFirst) {
            std::optional<CGFloat> v;
            if (other) v = *other * k.multiplier() + k.constant();
            terms.push_back({role, k.relation(), v, k.priority});
        } else {
            CGFloat m = k.multiplier() == 0 ? 1 : k.multiplier();
            std::optional<CGFloat> v;
            if (other) v = (*other - k.constant()) / m;
            terms.push_back({role, m > 0 ? flip(k.relation()) : k.relation(), v, k.priority, true});
        }
    }

    // Solves an axis of c when its terms allow (always with `force`); records a size found on
    // the way. True when the axis is solved.
    bool trySolve(UIView& c, Axis axis, bool force) {
        auto terms = termsFor(c, axis, force);
        auto& st = state(c, axis);
        std::optional<CGFloat> eq[4];
        UILayoutPriority best[4] = {-1, -1, -1, -1};
        bool bestReversed[4] = {false, false, false, false};
        bool waiting = false, waitingReversed = false;
        for (const auto& t : terms) {
            if (t.role == Role::none) continue;
            if (!t.value) {
                (t.reversed ? waitingReversed : waiting) = true;
                continue;
            }
            if (t.relation != NSLayoutRelation::equal) continue;
            int i = static_cast<int>(t.role);
            // Higher priority wins; at equal priority a view's own statement beats a reversed one.
            if (t.priority > best[i] || (t.priority == best[i] && bestReversed[i] && !t.reversed)) {
                best[i] = t.priority;
                eq[i] = *t.value;
                bestReversed[i] = t.reversed;
            }
        }
        auto& mn = eq[0];
        auto& mx = eq[1];
        auto& ct = eq[2];
        auto& sz = eq[3];
        std::optional<CGFloat> known;
        CGFloat edges = mn && mx ? std::min(best[0], best[1]) : -1;
        bool edgesWin = mn && mx &&
                        (edges > best[3] || (edges == best[3] && bestReversed[3] && !bestReversed[0] && !bestReversed[1]));
        if (sz && !edgesWin) known = *sz;
        else if (mn && mx) known = *mx - *mn;
        else if (ct && mn) known = 2 * (*ct - *mn);
        else if (ct && mx) known = 2 * (*mx - *ct);
        if (known) st.size = known;
        // A size from the content waits for the other axis when it is the height (wrapped text
        // needs its width).
        if (!known && axis == Axis::vertical && !state(c, Axis::horizontal).solved) waiting = true;
        // Reversed terms are waited for only when the view's own terms leave the axis open.
        if (waitingReversed && !(mn || mx || ct)) waiting = true;
        if (waiting && !force) return false;

        CGRect cur = c.frame();
        CGFloat curOrigin = axis == Axis::horizontal ? cur.minX() : cur.minY();
        CGFloat curSize = axis == Axis::horizontal ? cur.width() : cur.height();
        CGFloat size = known ? *known : fitAxis(c, axis).value_or(curSize);
        CGFloat origin;
        if (mn) origin = *mn;
        else if (mx) origin = *mx - size;
        else if (ct) origin = *ct - size / 2;
        else origin = curOrigin;

        std::vector<Term> inequalities;
        for (const auto& t : terms)
            if (t.relation != NSLayoutRelation::equal && t.value) inequalities.push_back(t);
        std::stable_sort(inequalities.begin(), inequalities.end(),
                         [](const Term& a, const Term& b) { return a.priority < b.priority; });
        for (const auto& term : inequalities) {
            struct {
                CGFloat value;
                NSLayoutRelation relation;
                Role role;
            } t{*term.value, term.relation, term.role};
            bool ge = t.relation == NSLayoutRelation::greaterThanOrEqual;
            switch (t.role) {
                case Role::size:
                    if (ge ? size < t.value : size > t.value) {
                        if (ct && !mn) origin = *ct - t.value / 2;
                        else if (mx && !mn) origin = *mx - t.value;
                        size = t.value;
                    }
                    break;
                case Role::min:
                    if (ge ? origin < t.value : origin > t.value) {
                        if (ct) size = std::max<CGFloat>(0, 2 * (*ct - t.value));
                        else if (mx) size = std::max<CGFloat>(0, *mx - t.value);
                        origin = t.value;
                    }
                    break;
                case Role::max:
                    if (ge ? origin + size < t.value : origin + size > t.value) {
                        if (ct) {
                            size = std::max<CGFloat>(0, 2 * (t.value - *ct));
                            origin = *ct - size / 2;
                        } else if (mn || !ge) {
                            if (mn) size = std::max<CGFloat>(0, t.value - origin);
                            else origin = t.value - size;
                        } else {
                            origin = t.value - size;
                        }
                    }
                    break;
                case Role::center:
                    if (ge ? origin + size / 2 < t.value : origin + size / 2 > t.value) origin = t.value - size / 2;
                    break;
                default:
                    break;
            }
        }
        size = std::max<CGFloat>(0, size);
        st.size = size;
        st.solved = true;
        CGRect f = cur;
        if (axis == Axis::horizontal) {
            f.origin.x = origin;
            f.size.width = size;
            // A wrapping label's height follows its width: a container sized earlier in the pass
            // read the height of the old width, so the pass is repeated with the new one.
            if (size != cur.width() && wrapsText(c)) passRecord().readLaterViews = true;
        } else {
            f.origin.y = origin;
            f.size.height = size;
        }
        if (!(f == cur)) place_(c, f);
        return true;
    }

    UIView& space_;
    const std::function<void(UIView&, CGRect)>& place_;
    std::vector<UIView*> order_;
    std::map<const UIView*, std::array<AxisState, 2>> states_;
    int nested_ = 0;
};

// The width a wrapping label asks of the layout: its text on one line. Its own size wraps the text
// at the width the label has now, which an earlier pass gave it (for a shorter text, or before
// its container had its width); asking for that would keep the label that narrow for good.
// What a label's own size adds around its text (a padded label's insets) is kept.
std::optional<CGFloat> unwrappedWidth(const UIView& v, CGFloat fittedWidth) {
    if (!wrapsText(v)) return std::nullopt;
    auto label = static_cast<const UILabel*>(&v);
    TextLayoutSpec spec;
    spec.text = *label->text;
    spec.font = label->font;
    spec.numberOfLines = label->numberOfLines;
    spec.lineBreakMode = label->lineBreakMode;
    spec.alignment = label->textAlignment;
    return measureText(spec).width + (fittedWidth - label->textSize().width);
}

std::optional<CGFloat> fitAxis(const UIView& v, Axis axis) {
    // An explicit size wins.
    std::optional<CGFloat> explicitSize, atLeast;
    UILayoutPriority bestP = -1;
    for (const auto& k : v.constraintsAffecting()) {
        if (k->firstItem().get() != &v || k->secondItem()) continue;
        if (axisOf(k->firstAttribute()) != axis || roleOf(k->firstAttribute()) != Role::size) continue;
        if (k->relation() == NSLayoutRelation::equal && k->priority > bestP) {
            bestP = k->priority;
            explicitSize = k->constant();
        } else if (k->relation() == NSLayoutRelation::greaterThanOrEqual) {
            atLeast = std::max(atLeast.value_or(0), k->constant());
        }
    }
    if (explicitSize) return explicitSize;
    // A size tied to the view's own other dimension (an aspect ratio) follows that dimension as
    // the view has it now: the pass is repeated when it changes.
    for (const auto& k : v.constraintsAffecting()) {
        if (k->firstItem().get() != &v || k->secondItem().get() != &v || k->relation() != NSLayoutRelation::equal) continue;
        if (axisOf(k->firstAttribute()) != axis || roleOf(k->firstAttribute()) != Role::size) continue;
        if (axisOf(k->secondAttribute()) == axis || roleOf(k->secondAttribute()) != Role::size) continue;
        passRecord().readLaterViews = true;
        const CGFloat other = axis == Axis::horizontal ? v.frame().height() : v.frame().width();
        return std::max<CGFloat>(0, other * k->multiplier() + k->constant());
    }
    CGSize fitted = v.systemLayoutSizeFitting({0, 0});
    CGFloat f = axis == Axis::horizontal ? fitted.width : fitted.height;
    if (axis == Axis::horizontal) {
        if (auto width = unwrappedWidth(v, f)) f = *width;
    }
    if (f >= 0) return std::max(f, atLeast.value_or(f));
    if (atLeast) return atLeast;
    return std::nullopt;
}

}  // namespace

std::optional<CGFloat> fitFromSubviews(const UIView& v, Axis axis) {
    // Places the shown subviews from v's leading (or top) edge along the constraints that chain
    // them to it and to each other, each at its fitting size; the constraints that tie a placed
    // subview's far edge to v's far edge then give v's size.
    struct Placed {
        CGFloat origin, size;
    };
    std::map<const UIView*, Placed> placed;
    std::vector<const UIView*> kids;
    std::vector<ConstraintPtr> links;
    for (const auto& child : v.subviews()) {
        if (child->isHidden()) continue;
        kids.push_back(child.get());
        for (const auto& k : child->constraintsAffecting())
            if (k->relation() == NSLayoutRelation::equal && !statesContentSize(*k) &&
                std::find(links.begin(), links.end(), k) == links.end())
                links.push_back(k);
    }
    auto isKid = [&](const UIView* x) { return std::find(kids.begin(), kids.end(), x) != kids.end(); };
    // The value of an attribute of v (only its leading edge is known: 0) or of a placed subview.
    auto valueOfItem = [&](const UIView* x, NSLayoutAttribute attr) -> std::optional<CGFloat> {
        if (x == &v) return roleOf(attr) == Role::min ? std::optional<CGFloat>(0) : std::nullopt;
        auto it = placed.find(x);
        if (it == placed.end()) return std::nullopt;
        switch (roleOf(attr)) {
            case Role::min: return it->second.origin;
            case Role::max: return it->second.origin + it->second.size;
            case Role::center: return it->second.origin + it->second.size / 2;
            case Role::size: return it->second.size;
            default: return std::nullopt;
        }
    };
    std::map<const UIView*, std::optional<CGFloat>> sizes;
    bool progress = true;
    while (progress) {
        progress = false;
        for (const UIView* kid : kids) {
            if (placed.count(kid)) continue;
            if (!sizes.count(kid)) sizes[kid] = fitAxis(*kid, axis);
            if (!sizes[kid]) continue;
            CGFloat size = *sizes[kid];
            for (const auto& k : links) {
                auto first = k->firstItem().get(), second = k->secondItem().get();
                if (!second || (first != kid && second != kid) || first == second) continue;
                bool kidFirst = first == kid;
                NSLayoutAttribute mine = kidFirst ? k->firstAttribute() : k->secondAttribute();
                NSLayoutAttribute theirs = kidFirst ? k->secondAttribute() : k->firstAttribute();
                const UIView* other = kidFirst ? second : first;
                if (axisOf(mine) != axis || roleOf(mine) == Role::size || roleOf(mine) == Role::none) continue;
                if (other != &v && !isKid(other)) continue;
                auto theirValue = valueOfItem(other, theirs);
                if (!theirValue) continue;
                CGFloat m = k->multiplier() == 0 ? 1 : k->multiplier();
                CGFloat value = kidFirst ? *theirValue * k->multiplier() + k->constant() : (*theirValue - k->constant()) / m;
                CGFloat origin = roleOf(mine) == Role::min ? value : roleOf(mine) == Role::max ? value - size : value - size / 2;
                placed[kid] = {origin, size};
                progress = true;
                break;
            }
        }
    }
    std::optional<CGFloat> best;
    for (const auto& k : links) {
        auto first = k->firstItem().get(), second = k->secondItem().get();
        if (!second) continue;
        bool vFirst = first == &v, vSecond = second == &v;
        if (vFirst == vSecond) continue;
        NSLayoutAttribute vAttr = vFirst ? k->firstAttribute() : k->secondAttribute();
        NSLayoutAttribute kidAttr = vFirst ? k->secondAttribute() : k->firstAttribute();
        // v's far edge, or v's centre (a subview centred in v and inset from its near edge).
        if (axisOf(vAttr) != axis || (roleOf(vAttr) != Role::max && roleOf(vAttr) != Role::center)) continue;
        auto kidValue = valueOfItem(vFirst ? second : first, kidAttr);
        if (!kidValue || roleOf(kidAttr) == Role::size) continue;
        CGFloat m = k->multiplier() == 0 ? 1 : k->multiplier();
        CGFloat extent = vFirst ? *kidValue * k->multiplier() + k->constant() : (*kidValue - k->constant()) / m;
        if (roleOf(vAttr) == Role::center) extent *= 2;
        best = std::max(best.value_or(0), extent);
    }
    return best;
}

CGFloat attributeValue(const CGRect& r, NSLayoutAttribute a) {
    switch (a) {
        case NSLayoutAttribute::left: case NSLayoutAttribute::leading: return r.minX();
        case NSLayoutAttribute::right: case NSLayoutAttribute::trailing: return r.maxX();
        case NSLayoutAttribute::top: return r.minY();
        case NSLayoutAttribute::bottom: return r.maxY();
        case NSLayoutAttribute::centerX: return r.midX();
        case NSLayoutAttribute::centerY: return r.midY();
        case NSLayoutAttribute::width: return r.width();
        case NSLayoutAttribute::height: return r.height();
        default: return 0;
    }
}

PassRecord& passRecord() {
    thread_local PassRecord record;
    return record;
}

void solveSubviews(UIView& space, const std::function<void(UIView&, CGRect)>& place) {
    std::vector<std::pair<const UIView*, CGRect>> before;
    for (const auto& c : space.subviews()) before.emplace_back(c.get(), c->frame());
    Solver(space, place).run();
    for (const auto& [c, f] : before)
        if (!(c->frame() == f)) ++passRecord().moves;
}

}  // namespace tvx::platform::layout
