/*
 * Implements paths, timing curves, animation sampling, transactions and layer trees. addAnimation
 * copies an animation and stamps it with the main queue clock's time. It then queues a start
 * report and a finish at its duration, and counts it against the innermost open transaction. When
 * each counted animation has finished and the transaction is committed, the transaction's
 * completion is posted to the main queue. The presentation getters pick the newest running
 * animation for a key path, or a group member, and sample it at the current time fraction. If
 * there is none, they fall back to the model value.
 */
#include "platform/ui/layer.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/queues.h"

namespace tvx::platform {
namespace {

// Bookkeeping for one begin/commit pair: `pending` counts its animations that haven't finished,
// and `committed` is set by commit. The completion runs only once both are settled.
struct TransactionGroup {
    int pending = 0;
    bool committed = false;
    bool disableActions = false;
    std::function<void()> completion;
};

std::vector<std::shared_ptr<TransactionGroup>>& openTransactions() {
    // One stack of open transactions per thread, so nested begin calls nest and animations join
    // only the innermost group.
    static thread_local std::vector<std::shared_ptr<TransactionGroup>> stack;
    return stack;
}

double nowSeconds() { return toSeconds(MainQueue::shared().clock()->now()); }

void groupEnded(const std::shared_ptr<void>& raw) {
    auto group = std::static_pointer_cast<TransactionGroup>(raw);
    if (!group) return;
    // Reached from CALayer::finish. The completion is moved out before posting, so it can run only
    // once.
    if (--group->pending == 0 && group->committed && group->completion) {
        // As on the phone, the completion runs after the current turn of the run loop.
        auto fn = std::move(group->completion);
        group->completion = nullptr;
        MainQueue::shared().async(std::move(fn));
    }
}

}  // namespace

UIBezierPath UIBezierPath::arc(CGPoint center, CGFloat radius, CGFloat start, CGFloat end, bool clockwise) {
    UIBezierPath p;
    p.addArc(center, radius, start, end, clockwise);
    return p;
}

UIBezierPath UIBezierPath::rect(CGRect r, CGFloat cornerRadius) {
    UIBezierPath p;
    Element e;
    e.kind = Element::Kind::rect;
    e.rect = {r, cornerRadius};
    p.elements_.push_back(e);
    p.rects_.push_back(e.rect);
    return p;
}

UIBezierPath UIBezierPath::oval(CGRect r) {
    UIBezierPath p;
    Element e;
    e.kind = Element::Kind::oval;
    e.rect = {r, 0};
    p.elements_.push_back(e);
    return p;
}

void UIBezierPath::move(CGPoint to) {
    Element e;
    e.kind = Element::Kind::move;
    e.point = to;
    elements_.push_back(e);
}

void UIBezierPath::addLine(CGPoint to) {
    Element e;
    e.kind = Element::Kind::line;
    e.point = to;
    elements_.push_back(e);
}

void UIBezierPath::addCurve(CGPoint to, CGPoint controlPoint1, CGPoint controlPoint2) {
    Element e;
    e.kind = Element::Kind::curve;
    e.point = to;
    e.control1 = controlPoint1;
    e.control2 = controlPoint2;
    elements_.push_back(e);
}

void UIBezierPath::addArc(CGPoint center, CGFloat radius, CGFloat start, CGFloat end, bool clockwise) {
    Element e;
    e.kind = Element::Kind::arc;
    e.arc = {center, radius, start, end, clockwise};
    elements_.push_back(e);
    arcs_.push_back(e.arc);
}

void UIBezierPath::close() {
    Element e;
    e.kind = Element::Kind::close;
    elements_.push_back(e);
}

void UIBezierPath::append(const UIBezierPath& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
    arcs_.insert(arcs_.end(), other.arcs_.begin(), other.arcs_.end());
    rects_.insert(rects_.end(), other.rects_.begin(), other.rects_.end());
}

bool UIBezierPath::Element::operator==(const Element& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
        case Kind::move: case Kind::line: return point == o.point;
        case Kind::curve: return point == o.point && control1 == o.control1 && control2 == o.control2;
        case Kind::close: return true;
        case Kind::arc:
            return arc.center == o.arc.center && arc.radius == o.arc.radius && arc.startAngle == o.arc.startAngle &&
                   arc.endAngle == o.arc.endAngle && arc.clockwise == o.arc.clockwise;
        case Kind::rect: case Kind::oval: return rect.rect == o.rect.rect && rect.cornerRadius == o.rect.cornerRadius;
    }
    return false;
}

bool UIBezierPath::operator==(const UIBezierPath& o) const {
    return usesEvenOddFillRule == o.usesEvenOddFillRule && elements_ == o.elements_;
}

CGFloat CAMediaTimingFunction::evaluate(CGFloat t) const {
    // Times outside [0, 1] are clamped, so the curve is never evaluated past its end points.
    t = std::clamp(t, 0.0, 1.0);
    auto bez = [](CGFloat p1, CGFloat p2, CGFloat s) {
        CGFloat u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // Solve x(s) = t by bisection, then give y(s).
    CGFloat lo = 0, hi = 1, s = t;
    // Sixty halvings shrink the interval to 2^−60, below double precision on [0, 1]. This assumes
    // x(s) rises with s, which holds while x1 and x2 stay in [0, 1]. For linear() the result is
    // about t itself.
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2;
        if (bez(x1, x2, s) < t) lo = s; else hi = s;
    }
    return bez(y1, y2, s);
}

double CAAnimation::valueAt(double fraction) const {
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (kind_ != Kind::keyframe) {
        // A missing from or to value counts as 0; the timing function shapes the whole run.
        double from = fromValue.value_or(0), to = toValue.value_or(0);
        return from + (to - from) * timingFunction.evaluate(fraction);
    }
    if (values.empty()) return 0;
    std::vector<double> times = keyTimes;
    // keyTimes are used only when there is one per value. Otherwise the times are spread evenly:
    // three values get 0, 0.5 and 1.
    if (times.size() != values.size()) {
        times.clear();
        for (std::size_t i = 0; i < values.size(); ++i)
            times.push_back(values.size() == 1 ? 0 : static_cast<double>(i) / static_cast<double>(values.size() - 1));
    }
    // Before the first key time, the first value holds.
    if (fraction <= times.front()) return values.front();
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        // Finds the first segment whose end time reaches the fraction. With values {0, 10, 20} at
        // even times, a fraction of 0.75 falls in segment 1 with local 0.5 and gives 15.
        if (fraction <= times[i + 1]) {
            double span = times[i + 1] - times[i];
            // A zero-length segment jumps straight to its later value.
            double local = span > 0 ? (fraction - times[i]) / span : 1;
            // Segments without a timing function of their own stay linear in local time.
            if (i < timingFunctions.size()) local = timingFunctions[i].evaluate(local);
            return values[i] + (values[i + 1] - values[i]) * local;
        }
    }
    return values.back();
}

namespace {

CGPoint lerp(CGPoint a, CGPoint b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
CGRect lerp(const CGRect& a, const CGRect& b, double t) {
    return {a.minX() + (b.minX() - a.minX()) * t, a.minY() + (b.minY() - a.minY()) * t,
            a.width() + (b.width() - a.width()) * t, a.height() + (b.height() - a.height()) * t};
}

// The element-by-element blend of two paths made of the same kinds of figures; none otherwise.
std::optional<UIBezierPath> blend(const UIBezierPath& a, const UIBezierPath& b, double t) {
    using K = UIBezierPath::Element::Kind;
    const auto &ea = a.elements(), &eb = b.elements();
    // Paths match only element by element: the same count and the same kind at each index.
    if (ea.size() != eb.size()) return std::nullopt;
    UIBezierPath out;
    for (std::size_t i = 0; i < ea.size(); ++i) {
        const auto &x = ea[i], &y = eb[i];
        if (x.kind != y.kind) return std::nullopt;
        switch (x.kind) {
            case K::move: out.move(lerp(x.point, y.point, t)); break;
            case K::line: out.addLine(lerp(x.point, y.point, t)); break;
            case K::curve:
                out.addCurve(lerp(x.point, y.point, t), lerp(x.control1, y.control1, t), lerp(x.control2, y.control2, t));
                break;
            case K::close: out.close(); break;
            case K::arc:
                out.addArc(lerp(x.arc.center, y.arc.center, t), x.arc.radius + (y.arc.radius - x.arc.radius) * t,
                           x.arc.startAngle + (y.arc.startAngle - x.arc.startAngle) * t,
                           x.arc.endAngle + (y.arc.endAngle - x.arc.endAngle) * t, y.arc.clockwise);
                break;
            case K::rect:
                // Rebuilt through the static makers and append, so the result's rects() list is
                // filled in as it would be for a path built directly.
                out.append(UIBezierPath::rect(lerp(x.rect.rect, y.rect.rect, t),
                                              x.rect.cornerRadius + (y.rect.cornerRadius - x.rect.cornerRadius) * t));
                break;
            case K::oval: out.append(UIBezierPath::oval(lerp(x.rect.rect, y.rect.rect, t))); break;
        }
    }
    // The fill rule cannot be blended, so the end path's rule is used throughout.
    out.usesEvenOddFillRule = b.usesEvenOddFillRule;
    return out;
}

}  // namespace

std::optional<UIBezierPath> CAAnimation::pathAt(double fraction) const {
    if (!toPath) return std::nullopt;
    // With no start path, the end path is shown at once.
    if (!fromPath) return toPath;
    double t = timingFunction.evaluate(std::clamp(fraction, 0.0, 1.0));
    if (auto mixed = blend(*fromPath, *toPath, t)) return mixed;
    // Paths that cannot be blended switch to the end path as soon as the timed progress leaves 0.
    return t > 0 ? toPath : fromPath;
}

std::optional<CGRect> CAAnimation::rectAt(double fraction) const {
    if (!toRect) return std::nullopt;
    if (!fromRect) return toRect;
    // Plain interpolation of origin and size under the timing function; for example, half-way
    // gives the mid rectangle.
    return lerp(*fromRect, *toRect, timingFunction.evaluate(std::clamp(fraction, 0.0, 1.0)));
}

std::optional<CGPoint> CAAnimation::pointAt(double fraction) const {
    if (!toPoint) return std::nullopt;
    if (!fromPoint) return toPoint;
    return lerp(*fromPoint, *toPoint, timingFunction.evaluate(std::clamp(fraction, 0.0, 1.0)));
}

void CATransaction::begin() { openTransactions().push_back(std::make_shared<TransactionGroup>()); }

// commit without an open transaction is ignored. A group with nothing pending posts its completion
// here; otherwise groupEnded posts it when its last animation finishes.
void CATransaction::commit() {
    auto& stack = openTransactions();
    if (stack.empty()) return;
    auto group = stack.back();
    stack.pop_back();
    group->committed = true;
    // Dropping the completion after it is posted stops it from running a second time.
    if (group->pending == 0 && group->completion) {
        auto fn = std::move(group->completion);
        group->completion = nullptr;
        MainQueue::shared().async(std::move(fn));
    }
}

// Outside a transaction, setting a completion or disabling actions has no effect, and
// disableActions() reads false.
void CATransaction::setCompletionBlock(std::function<void()> block) {
    auto& stack = openTransactions();
    if (!stack.empty()) stack.back()->completion = std::move(block);
}

void CATransaction::setDisableActions(bool disable) {
    auto& stack = openTransactions();
    if (!stack.empty()) stack.back()->disableActions = disable;
}

bool CATransaction::disableActions() {
    auto& stack = openTransactions();
    return !stack.empty() && stack.back()->disableActions;
}

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) { insertSublayer(layer, sublayers_.size()); }

void CALayer::insertSublayer(const std::shared_ptr<CALayer>& layer, std::size_t index) {
    // Adding a layer to itself is refused.
    if (!layer || layer.get() == this) return;
    // A local copy keeps the layer alive: the reference passed in may be an entry of the old
    // parent's sublayer list, which removeFromSuperlayer erases.
    auto keep = layer;
    keep->removeFromSuperlayer();
    // The index is clamped to the end. It counts positions after the layer has left its old place,
    // which matters when it moves within the same parent.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superlayer_ = weak_from_this();
}

void CALayer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent) return;
    auto& v = parent->sublayers_;
    // Entries are matched by identity.
    v.erase(std::remove_if(v.begin(), v.end(), [this](const auto& l) { return l.get() == this; }), v.end());
}

void CALayer::addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key) {
    if (!animation) return;
    // An animation object is copied when added, so one object may serve several layers.
    auto anim = std::make_shared<CAAnimation>(*animation);
    // Time fractions are measured from this moment. started_ and ended_ are reset because the
    // source object may already have run on another layer.
    anim->beginSeconds_ = nowSeconds();
    anim->started_ = anim->ended_ = false;
    auto& stack = openTransactions();
    // Only the innermost open transaction counts this animation. Its pending count is settled when
    // this copy finishes.
    if (!stack.empty()) {
        anim->transactionGroup_ = stack.back();
        ++stack.back()->pending;
    } else {
        anim->transactionGroup_.reset();
    }
    // An animation already under this key is stopped first, with finished = false, and its
    // delegate is told so. The key then moves to the end of animationKeys().
    removeAnimation(key);
    animations_.emplace_back(key, anim);

    std::weak_ptr<CALayer> weakSelf = weak_from_this();
    auto& main = MainQueue::shared();
    main.async([weakSelf, anim] {
        // The start report runs on a later turn of the main queue. It is skipped if the animation
        // was already stopped or reported by finish.
        if (anim->ended_ || anim->started_) return;
        anim->started_ = true;
        auto d = anim->strongDelegate ? anim->strongDelegate : anim->delegate.lock();
        if (d) d->animationDidStart(*anim);
    });
    // The timed finish reports finished = true. It does nothing if the layer is gone or the
    // animation was already stopped by removal.
    main.asyncAfter(seconds(anim->duration), [weakSelf, anim, key] {
        auto self = weakSelf.lock();
        if (!self || anim->ended_) return;
        self->finish(key, anim, true);
    });
}

void CALayer::finish(const std::string& key, const std::shared_ptr<CAAnimation>& anim, bool finished) {
    // The ended_ flag makes a second finish, from the timer after a removal or the reverse, do
    // nothing.
    if (anim->ended_) return;
    anim->ended_ = true;
    // A finished animation with isRemovedOnCompletion false stays attached, so shownAnimation can
    // keep showing its end value under a forwards fill mode.
    bool keep = finished && !anim->isRemovedOnCompletion;
    if (!keep) {
        animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                         [&](const auto& e) { return e.first == key && e.second == anim; }),
                          animations_.end());
    }
    // The strong delegate takes precedence over the weak one. A stop that comes before the queued
    // start report still sends didStart first, so the delegate always sees a start before its
    // stop.
    auto d = anim->strongDelegate ? anim->strongDelegate : anim->delegate.lock();
    if (d) {
        if (!anim->started_) {
            anim->started_ = true;
            d->animationDidStart(*anim);
        }
        d->animationDidStop(*anim, finished);
    }
    // The group link is cleared before the count is settled, so a later finish cannot count this
    // animation twice.
    auto group = anim->transactionGroup_;
    anim->transactionGroup_.reset();
    if (group) groupEnded(group);
}

std::shared_ptr<CAAnimation> CALayer::animationForKey(const std::string& key) const {
    for (const auto& [k, a] : animations_)
        if (k == key) return a;
    return nullptr;
}

std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& e : animations_) keys.push_back(e.first);
    return keys;
}

void CALayer::removeAnimation(const std::string& key) {
    auto anim = animationForKey(key);
    if (!anim) return;
    animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                     [&](const auto& e) { return e.first == key; }),
                      animations_.end());
    // Removal reports finished = false to the delegate and settles the transaction count.
    if (!anim->ended_) finish(key, anim, false);
}

void CALayer::removeAllAnimations() {
    // Clearing the list before any delegate runs means the finish calls find nothing left to
    // erase. Animations a delegate adds during its callback stay attached.
    auto all = animations_;
    animations_.clear();
    for (auto& [k, a] : all)
        if (!a->ended_) finish(k, a, false);
}

double CALayer::modelValue(const std::string& keyPath) const {
    if (keyPath == "opacity") return opacity;
    if (keyPath == "cornerRadius") return cornerRadius;
    // Key paths that this layer type doesn't know read as 0.
    return 0;
}

std::pair<std::shared_ptr<const CAAnimation>, double> CALayer::shownAnimation(const std::string& keyPath) const {
    double now = nowSeconds();
    // Walks from the newest animation, so the one added last wins for a key path.
    for (auto it = animations_.rbegin(); it != animations_.rend(); ++it) {
        const auto& a = it->second;
        if (a->kind() == CAAnimation::Kind::viewProperty) continue;
        // A duration of zero or less reads as complete. Before an animation's start time the
        // fraction is negative and is clamped to 0 below.
        double fraction = a->duration > 0 ? (now - a->beginSeconds_) / a->duration : 1;
        if (a->ended_) {
            // An ended animation still attached shows its end value only under a forwards or both
            // fill mode; otherwise older animations are looked at.
            if (a->fillMode != CAFillMode::forwards && a->fillMode != CAFillMode::both) continue;
            fraction = 1;
        }
        fraction = std::clamp(fraction, 0.0, 1.0);
        if (a->kind() == CAAnimation::Kind::group) {
            // Members run on the group's clock, shaped by the group's timing.
            double groupFraction = a->timingFunction.evaluate(fraction);
            for (auto m = a->animations.rbegin(); m != a->animations.rend(); ++m) {
                if (!*m || (*m)->keyPath() != keyPath) continue;
                double span = (*m)->duration > 0 ? (*m)->duration / std::max(a->duration, 1e-9) : 1;
                return {*m, std::clamp(groupFraction / span, 0.0, 1.0)};
            }
            // A group without a member for this key path doesn't hide older animations.
            continue;
        }
        if (a->keyPath() == keyPath) return {a, fraction};
    }
    return {nullptr, 0};
}

double CALayer::presentationValue(const std::string& keyPath) const {
    auto [a, fraction] = shownAnimation(keyPath);
    // The member or animation then applies its own timing function to this fraction.
    if (a) return a->valueAt(fraction);
    return modelValue(keyPath);
}

CGRect CALayer::presentationBounds() const {
    auto [a, fraction] = shownAnimation("bounds");
    if (a) {
        if (auto r = a->rectAt(fraction)) return *r;
    }
    return bounds();
}

CGPoint CALayer::presentationPosition() const {
    auto [a, fraction] = shownAnimation("position");
    if (a) {
        if (auto p = a->pointAt(fraction)) return *p;
    }
    return position();
}

std::optional<UIBezierPath> CAShapeLayer::presentationPath() const {
    auto [a, fraction] = shownAnimation("path");
    if (a) {
        if (auto p = a->pathAt(fraction)) return p;
    }
    return path;
}

double CAShapeLayer::modelValue(const std::string& keyPath) const {
    if (keyPath == "strokeEnd") return strokeEnd;
    if (keyPath == "strokeStart") return strokeStart;
    if (keyPath == "lineWidth") return lineWidth;
    return CALayer::modelValue(keyPath);
}

UIColor CAGradientLayer::colorAt(CGPoint p) const {
    if (colors.empty()) return UIColor::clear();
    if (colors.size() == 1) return colors.front();
    // Projects the point onto the start-to-end direction. For start (0.5, 0), end (0.5, 1) and
    // point (0.2, 0.25), t = 0.25. Coincident start and end points give t = 0, the first colour.
    CGPoint d = endPoint - startPoint;
    double len2 = d.x * d.x + d.y * d.y;
    double t = len2 > 0 ? ((p.x - startPoint.x) * d.x + (p.y - startPoint.y) * d.y) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    std::vector<double> locs;
    // Locations are used only when there is one per colour. Otherwise the colours are spread
    // evenly, e.g. three colours at 0, 0.5 and 1.
    if (locations && locations->size() == colors.size()) {
        locs = *locations;
    } else {
        for (std::size_t i = 0; i < colors.size(); ++i) locs.push_back(static_cast<double>(i) / static_cast<double>(colors.size() - 1));
    }
    if (t <= locs.front()) return colors.front();
    for (std::size_t i = 0; i + 1 < colors.size(); ++i) {
        if (t <= locs[i + 1]) {
            double span = locs[i + 1] - locs[i];
            double f = span > 0 ? (t - locs[i]) / span : 1;
            const UIColor &a = colors[i], &b = colors[i + 1];
            // Interpolates the base components only, so the result is a static colour even between
            // dynamic ones.
            return {a.red() + (b.red() - a.red()) * f, a.green() + (b.green() - a.green()) * f,
                    a.blue() + (b.blue() - a.blue()) * f, a.alpha() + (b.alpha() - a.alpha()) * f};
        }
    }
    return colors.back();
}

}  // namespace tvx::platform
