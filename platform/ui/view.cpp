#include "platform/ui/view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

#include "platform/dispatch/queues.h"
#include "platform/ui/application.h"
#include "platform/ui/gestures.h"
#include "platform/ui/view_controller.h"

namespace tvx::platform {
namespace {

struct AnimationContext {
    bool disabled = false;
    std::vector<std::weak_ptr<UIView>> touched;
};

std::vector<AnimationContext>& animationContexts() {
    static thread_local std::vector<AnimationContext> stack;
    return stack;
}

UIView::AnimationRecord& lastRecord() {
    static UIView::AnimationRecord record;
    return record;
}

struct FinishCollector : CAAnimationDelegate {
    bool allFinished = true;
    void animationDidStop(const CAAnimation&, bool finished) override {
        if (!finished) allFinished = false;
    }
};

enum class Axis { horizontal, vertical };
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

CGFloat valueOf(const CGRect& r, NSLayoutAttribute a) {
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

// A constraint seen from one of its items: item.role (relation) value.
struct Term {
    Role role;
    NSLayoutRelation relation;
    CGFloat value;
    UILayoutPriority priority;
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

// Terms on one axis for view `c` laid out in `space`, from every active constraint naming it.
// Constraints to c's own descendants are left to c's fitting size.
std::vector<Term> termsFor(const UIView& c, const UIView& space, Axis axis, bool includeSizeConstants = true) {
    std::vector<Term> terms;
    for (const auto& k : c.constraintsAffecting()) {
        auto first = k->firstItem();
        auto second = k->secondItem();
        bool cIsFirst = first.get() == &c;
        bool cIsSecond = second.get() == &c;
        if (cIsFirst == cIsSecond) continue;
        NSLayoutAttribute mine = cIsFirst ? k->firstAttribute() : k->secondAttribute();
        if (axisOf(mine) != axis) continue;
        auto other = cIsFirst ? second : first;
        NSLayoutAttribute theirs = cIsFirst ? k->secondAttribute() : k->firstAttribute();
        if (!other) {
            if (!includeSizeConstants) continue;
            terms.push_back({roleOf(mine), k->relation(), k->constant(), k->priority});
            continue;
        }
        if (other->isDescendant(c)) continue;
        CGFloat otherValue = valueOf(rectIn(*other, space), theirs);
        if (cIsFirst) {
            terms.push_back({roleOf(mine), k->relation(), otherValue * k->multiplier() + k->constant(), k->priority});
        } else {
            CGFloat m = k->multiplier() == 0 ? 1 : k->multiplier();
            terms.push_back({roleOf(mine), m > 0 ? flip(k->relation()) : k->relation(), (otherValue - k->constant()) / m,
                             k->priority});
        }
    }
    return terms;
}

std::optional<CGFloat> fitAxis(const UIView& v, Axis axis);
std::optional<CGFloat> fitFromSubviews(const UIView& v, Axis axis);

// Solves one axis: returns (origin, length).
std::pair<CGFloat, CGFloat> solveAxis(const UIView& c, const UIView& space, Axis axis) {
    auto terms = termsFor(c, space, axis);
    std::optional<CGFloat> eq[4];
    UILayoutPriority best[4] = {-1, -1, -1, -1};
    for (const auto& t : terms) {
        if (t.relation != NSLayoutRelation::equal || t.role == Role::none) continue;
        int i = static_cast<int>(t.role);
        if (t.priority > best[i]) {
            best[i] = t.priority;
            eq[i] = t.value;
        }
    }
    auto& mn = eq[0];
    auto& mx = eq[1];
    auto& ct = eq[2];
    auto& sz = eq[3];
    CGRect cur = c.frame();
    CGFloat curOrigin = axis == Axis::horizontal ? cur.minX() : cur.minY();
    CGFloat curSize = axis == Axis::horizontal ? cur.width() : cur.height();
    CGFloat size;
    if (sz) size = *sz;
    else if (mn && mx) size = *mx - *mn;
    else if (ct && mn) size = 2 * (*ct - *mn);
    else if (ct && mx) size = 2 * (*mx - *ct);
    else size = fitAxis(c, axis).value_or(curSize);
    CGFloat origin;
    if (mn) origin = *mn;
    else if (mx) origin = *mx - size;
    else if (ct) origin = *ct - size / 2;
    else origin = curOrigin;

    std::vector<Term> inequalities;
    for (const auto& t : terms)
        if (t.relation != NSLayoutRelation::equal) inequalities.push_back(t);
    std::stable_sort(inequalities.begin(), inequalities.end(),
                     [](const Term& a, const Term& b) { return a.priority < b.priority; });
    for (const auto& t : inequalities) {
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
    return {origin, size};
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
    CGSize fitted = v.systemLayoutSizeFitting({0, 0});
    CGFloat f = axis == Axis::horizontal ? fitted.width : fitted.height;
    if (f >= 0) return std::max(f, atLeast.value_or(f));
    if (atLeast) return atLeast;
    return std::nullopt;
}

// The size a plain view needs for the subviews pinned inside it on an axis.
std::optional<CGFloat> fitFromSubviews(const UIView& v, Axis axis) {
    std::optional<CGFloat> best;
    for (const auto& child : v.subviews()) {
        if (child->isHidden()) continue;
        std::optional<CGFloat> lead, trail, centre;
        for (const auto& k : child->constraintsAffecting()) {
            auto first = k->firstItem();
            auto second = k->secondItem();
            bool childFirst = first == child && second.get() == &v;
            bool childSecond = second == child && first.get() == &v;
            if (!childFirst && !childSecond) continue;
            NSLayoutAttribute ca = childFirst ? k->firstAttribute() : k->secondAttribute();
            NSLayoutAttribute va = childFirst ? k->secondAttribute() : k->firstAttribute();
            if (axisOf(ca) != axis || roleOf(ca) != roleOf(va)) continue;
            CGFloat offset = childFirst ? k->constant() : -k->constant();
            if (roleOf(ca) == Role::min) lead = offset;
            if (roleOf(ca) == Role::max) trail = -offset;
            if (roleOf(ca) == Role::center) centre = offset;
        }
        if (!(lead && trail)) continue;
        auto childSize = fitAxis(*child, axis);
        if (!childSize) continue;
        best = std::max(best.value_or(0), *childSize + *lead + *trail);
    }
    return best;
}

std::atomic<std::uint64_t> animationSerial{0};

void collectControllers(const std::shared_ptr<UIView>& v, std::vector<std::shared_ptr<UIViewController>>& out) {
    if (auto vc = v->owningViewController(); vc && vc->view().get() == v.get()) out.push_back(vc);
    for (auto& s : v->subviews()) collectControllers(s, out);
}

void notifyWindowChange(const std::shared_ptr<UIView>& v, bool entered) {
    std::vector<std::shared_ptr<UIViewController>> vcs;
    collectControllers(v, vcs);
    using A = UIViewController::Appearance;
    std::vector<std::shared_ptr<UIViewController>> moving;
    for (auto& vc : vcs) {
        // A presentation or dismissal under way manages the screen's appearance itself.
        if (vc->isBeingPresented() || vc->isBeingDismissed()) continue;
        A a = vc->appearance();
        if (entered ? a == A::disappeared : (a == A::appeared || a == A::appearing)) {
            vc->beginAppearanceTransition(entered, false);
            moving.push_back(vc);
        }
    }
    for (auto& vc : moving) vc->endAppearanceTransition();
}

}  // namespace

UIView::UIView() : layer_(CALayer::make()) {}
UIView::UIView(CGRect frame) : UIView() { setFrame(frame); }
UIView::~UIView() = default;

void UIView::setLayer(std::shared_ptr<CALayer> layer) {
    if (!layer) return;
    layer->frame = frame_;
    for (auto& s : layer_->sublayers()) layer->addSublayer(s);
    layer_ = std::move(layer);
}

void UIView::setFrame(CGRect frame) {
    CGSize old = frame_.size;
    frame_ = frame;
    layer_->frame = frame;
    noteAnimatedChange();
    if (!(old == frame.size)) {
        applyAutoresizing(old);
        setNeedsLayout();
    }
}

void UIView::applyAutoresizing(CGSize oldSize) {
    CGFloat dw = frame_.width() - oldSize.width, dh = frame_.height() - oldSize.height;
    for (auto& s : subviews_) {
        if (!s->translatesAutoresizingMaskIntoConstraints || s->autoresizingMask == 0) continue;
        CGRect f = s->frame();
        if (s->autoresizingMask & UIViewAutoresizing::flexibleWidth) f.size.width += dw;
        else if (s->autoresizingMask & UIViewAutoresizing::flexibleLeftMargin) f.origin.x += dw;
        if (s->autoresizingMask & UIViewAutoresizing::flexibleHeight) f.size.height += dh;
        else if (s->autoresizingMask & UIViewAutoresizing::flexibleTopMargin) f.origin.y += dh;
        s->setFrame(f);
    }
}

void UIView::setTransform(CGAffineTransform t) {
    transform_ = t;
    layer_->affineTransform = t;
    noteAnimatedChange();
}

CGRect UIView::frameInWindow() const {
    CGRect r = frame_;
    for (auto s = superview(); s; s = s->superview()) {
        // A scrolled view shows its content moved by its offset.
        r.origin.x -= s->layer_->boundsOrigin.x;
        r.origin.y -= s->layer_->boundsOrigin.y;
        if (!s->superview()) break;  // the root's own origin is its coordinate space
        r.origin.x += s->frame_.minX();
        r.origin.y += s->frame_.minY();
    }
    if (!superview()) return bounds();
    return r;
}

void UIView::setBackgroundColor(std::optional<UIColor> c) {
    backgroundColor_ = c;
    layer_->backgroundColor = c;
    noteAnimatedChange();
}

void UIView::setAlpha(CGFloat a) {
    alpha_ = a;
    layer_->opacity = static_cast<float>(a);
    noteAnimatedChange();
}

void UIView::setHidden(bool h) {
    hidden_ = h;
    setNeedsLayout();
}

std::optional<UIColor> UIView::tintColor() const {
    if (tintColor_) return tintColor_;
    if (auto s = superview()) return s->tintColor();
    return UIColor::systemBlue();
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) { insertSubview(view, subviews_.size()); }

void UIView::insertSubview(const std::shared_ptr<UIView>& view, std::size_t index) {
    if (!view || view.get() == this) return;
    auto keep = view;
    if (keep->superview().get() == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), keep);
        if (it != subviews_.end()) subviews_.erase(it);
    } else {
        keep->removeFromSuperview();
    }
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superview_ = weak_from_this();
    // The layer tree follows the view tree.
    keep->layer_->removeFromSuperlayer();
    std::size_t layerIndex = 0;
    for (std::size_t i = 0; i < index; ++i) {
        auto& sl = layer_->sublayers();
        auto pos = std::find(sl.begin(), sl.end(), subviews_[i]->layer_);
        if (pos != sl.end()) layerIndex = static_cast<std::size_t>(pos - sl.begin()) + 1;
    }
    layer_->insertSublayer(keep->layer_, index == subviews_.size() - 1 ? layer_->sublayers().size() : layerIndex);
    keep->didMoveToSuperview();
    if (window()) {
        keep->didMoveToWindow();
        notifyWindowChange(keep, true);
    }
    setNeedsLayout();
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
    if (!view || view->superview().get() != this) return;
    insertSubview(view, subviews_.size());
}

void UIView::removeFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    auto self = shared_from_this();
    bool wasInWindow = window() != nullptr;
    parent->willRemoveSubview(self);
    deactivateConstraintsLeaving();
    auto& v = parent->subviews_;
    v.erase(std::remove(v.begin(), v.end(), self), v.end());
    superview_.reset();
    layer_->removeFromSuperlayer();
    endEditing(true);
    didMoveToSuperview();
    if (wasInWindow) {
        didMoveToWindow();
        notifyWindowChange(self, false);
    }
    parent->setNeedsLayout();
}

void UIView::deactivateConstraintsLeaving() {
    // Constraints held above this view that name a view of this subtree go away with it.
    for (auto holder = superview(); holder; holder = holder->superview()) {
        std::vector<ConstraintPtr> drop;
        for (const auto& k : holder->constraints_) {
            auto a = k->firstItem(), b = k->secondItem();
            if ((a && (a.get() == this || a->isDescendant(*this))) || (b && (b.get() == this || b->isDescendant(*this))))
                drop.push_back(k);
        }
        for (auto& k : drop) k->setActive(false);
    }
}

bool UIView::isDescendant(const UIView& ancestor) const {
    for (auto s = superview(); s; s = s->superview())
        if (s.get() == &ancestor) return true;
    return false;
}

std::shared_ptr<UIWindow> UIView::window() const {
    const UIView* v = this;
    std::shared_ptr<UIView> holder;
    while (auto s = v->superview()) {
        holder = s;
        v = s.get();
    }
    if (auto w = dynamic_cast<const UIWindow*>(v)) {
        return std::static_pointer_cast<UIWindow>(const_cast<UIWindow*>(w)->shared_from_this());
    }
    return nullptr;
}

UIUserInterfaceStyle UIView::effectiveUserInterfaceStyle() const {
    for (const UIView* v = this; v;) {
        if (v->overrideUserInterfaceStyle != UIUserInterfaceStyle::unspecified) return v->overrideUserInterfaceStyle;
        if (auto vc = v->viewController_.lock())
            if (vc->overrideUserInterfaceStyle != UIUserInterfaceStyle::unspecified) return vc->overrideUserInterfaceStyle;
        auto s = v->superview();
        v = s.get();
    }
    return UIScreen::main().userInterfaceStyle();
}

UIEdgeInsets UIView::safeAreaInsets() const {
    if (safeAreaInsets_ != UIEdgeInsets{}) return safeAreaInsets_;
    auto w = window();
    if (!w || w.get() == this) return safeAreaInsets_;
    // The part of the window's insets this view overlaps.
    const UIEdgeInsets in = w->safeAreaInsets_;
    const CGRect f = frameInWindow(), b = w->bounds();
    return {std::max<CGFloat>(0, in.top - f.minY()), std::max<CGFloat>(0, in.left - f.minX()),
            std::max<CGFloat>(0, f.maxY() - (b.height() - in.bottom)),
            std::max<CGFloat>(0, f.maxX() - (b.width() - in.right))};
}

bool UIView::endEditing(bool force) {
    bool done = true;
    if (isFirstResponder()) done = resignFirstResponder() || force;
    for (auto& s : subviews_) done = s->endEditing(force) && done;
    return done;
}

void UIView::removeConstraints(const std::vector<ConstraintPtr>& list) {
    for (auto& k : list)
        if (k) k->setActive(false);
}

std::vector<ConstraintPtr> UIView::constraintsAffecting() const {
    std::vector<ConstraintPtr> out;
    auto consider = [&](const UIView& holder) {
        for (const auto& k : holder.constraints_)
            if (k->firstItem().get() == this || k->secondItem().get() == this) out.push_back(k);
    };
    consider(*this);
    for (auto s = superview(); s; s = s->superview()) consider(*s);
    // Constraints between this view and a descendant are held here; those between two subviews of
    // this view do not name it and are skipped above.
    return out;
}

CGSize UIView::systemLayoutSizeFitting(CGSize) const {
    CGSize i = intrinsicContentSize();
    if (i.width < 0) i.width = fitFromSubviews(*this, Axis::horizontal).value_or(UIViewNoIntrinsicMetric);
    if (i.height < 0) i.height = fitFromSubviews(*this, Axis::vertical).value_or(UIViewNoIntrinsicMetric);
    return i;
}

namespace {
thread_local int layoutDepth = 0;
}

void UIView::setNeedsLayout() {
    // Layout runs on the next turn of the main queue, once for the whole tree; changes made by a
    // layout pass itself do not ask for another.
    if (layoutDepth > 0) return;
    std::shared_ptr<UIView> root = weak_from_this().lock();
    if (!root) return;  // still being constructed
    while (auto s = root->superview()) root = s;
    if (root->layoutScheduled_) return;
    root->layoutScheduled_ = true;
    std::weak_ptr<UIView> weakRoot = root;
    MainQueue::shared().async([weakRoot] {
        if (auto r = weakRoot.lock()) {
            r->layoutScheduled_ = false;
            r->layoutIfNeeded();
        }
    });
}

void UIView::layoutIfNeeded() {
    ++layoutDepth;
    // The screen whose root view this is hears of its layout pass.
    auto vc = viewController_.lock();
    if (vc && !(vc->isViewLoaded() && vc->view().get() == this)) vc.reset();
    if (vc) vc->viewWillLayoutSubviews();
    layoutSubviews();
    if (vc) vc->viewDidLayoutSubviews();
    auto children = subviews_;
    for (auto& s : children) s->layoutIfNeeded();
    --layoutDepth;
}

void UIView::layoutSubviews() {
    // Two passes so that siblings constrained to each other see each other's frames.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& c : subviews_) {
            if (c->translatesAutoresizingMaskIntoConstraints || placesSubview(*c)) continue;
            auto h = solveAxis(*c, *this, Axis::horizontal);
            auto v = solveAxis(*c, *this, Axis::vertical);
            CGRect f(h.first, v.first, std::max<CGFloat>(0, h.second), std::max<CGFloat>(0, v.second));
            if (!(f == c->frame())) {
                CGSize old = c->frame_.size;
                c->frame_ = f;
                c->layer_->frame = f;
                if (!(old == f.size)) c->applyAutoresizing(old);
            }
        }
    }
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g) {
    if (!g) return;
    removeGestureRecognizer(g);
    gestures_.push_back(g);
    g->view_ = weak_from_this();
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g) {
    gestures_.erase(std::remove(gestures_.begin(), gestures_.end(), g), gestures_.end());
}

void UIView::noteAnimatedChange() {
    auto& stack = animationContexts();
    if (stack.empty() || stack.back().disabled) return;
    stack.back().touched.push_back(weak_from_this());
}

void UIView::animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                     std::function<void(bool)> completion) {
    lastRecord() = {duration, delay, options, std::nullopt, std::nullopt};
    animationContexts().push_back({});
    if (animations) animations();
    auto ctx = std::move(animationContexts().back());
    animationContexts().pop_back();

    std::set<UIView*> seen;
    std::vector<std::shared_ptr<UIView>> views;
    for (auto& w : ctx.touched)
        if (auto v = w.lock(); v && seen.insert(v.get()).second) views.push_back(v);
    if (views.empty() || duration + delay <= 0) {
        if (completion) MainQueue::shared().async([completion] { completion(true); });
        return;
    }
    auto collector = std::make_shared<FinishCollector>();
    CATransaction::begin();
    CATransaction::setCompletionBlock([collector, completion] {
        if (completion) completion(collector->allFinished);
    });
    std::string key = "view.animation." + std::to_string(++animationSerial);
    for (auto& v : views) {
        auto anim = std::make_shared<CAAnimation>(CAAnimation::Kind::viewProperty, "view");
        anim->duration = duration + delay;
        anim->strongDelegate = collector;
        v->layer()->addAnimation(anim, key);
    }
    CATransaction::commit();
}

void UIView::animateSpring(double duration, double delay, double dampingRatio, double velocity, unsigned options,
                           const std::function<void()>& animations, std::function<void(bool)> completion) {
    animate(duration, delay, options, animations, std::move(completion));
    lastRecord().springDamping = dampingRatio;
    lastRecord().springVelocity = velocity;
}

void UIView::performWithoutAnimation(const std::function<void()>& block) {
    animationContexts().push_back({true, {}});
    if (block) block();
    animationContexts().pop_back();
}

UIView::AnimationRecord UIView::lastAnimation() { return lastRecord(); }

// --- constraints -----------------------------------------------------------------------------

NSLayoutConstraint::NSLayoutConstraint(std::shared_ptr<UIView> first, NSLayoutAttribute firstAttr,
                                       NSLayoutRelation relation, std::shared_ptr<UIView> second,
                                       NSLayoutAttribute secondAttr, CGFloat multiplier, CGFloat constant)
    : first_(first), second_(second), firstAttr_(firstAttr), secondAttr_(secondAttr), relation_(relation),
      multiplier_(multiplier), constant_(constant) {}

void NSLayoutConstraint::setConstant(CGFloat c) {
    constant_ = c;
    if (auto h = holder_.lock()) h->setNeedsLayout();
}

void NSLayoutConstraint::setActive(bool active) {
    if (active == active_) return;
    auto self = shared_from_this();
    if (active) {
        auto a = first_.lock();
        auto b = second_.lock();
        if (!a) return;
        std::shared_ptr<UIView> holder = a;
        if (b) {
            // Nearest common ancestor (a itself when b is inside a, and so on).
            std::shared_ptr<UIView> found;
            for (std::shared_ptr<UIView> x = a; x && !found; x = x->superview()) {
                if (x == b || b->isDescendant(*x)) found = x;
            }
            holder = found ? found : a;
        }
        holder->constraints_.push_back(self);
        holder_ = holder;
        active_ = true;
        holder->setNeedsLayout();
    } else {
        if (auto h = holder_.lock()) {
            auto& v = h->constraints_;
            v.erase(std::remove(v.begin(), v.end(), self), v.end());
            h->setNeedsLayout();
        }
        holder_.reset();
        active_ = false;
    }
}

void NSLayoutConstraint::activate(const std::vector<ConstraintPtr>& constraints) {
    for (auto& k : constraints)
        if (k) k->setActive(true);
}

void NSLayoutConstraint::deactivate(const std::vector<ConstraintPtr>& constraints) {
    for (auto& k : constraints)
        if (k) k->setActive(false);
}

}  // namespace tvx::platform
