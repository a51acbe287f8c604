/*
 * Implements views: a view tree mirrored by a layer tree, geometry in window coordinates,
 * inherited tint and appearance style, deferred layout, animation capture and constraint
 * activation. Property setters call noteAnimatedChange, which records the view in the innermost
 * context pushed by animate. After the block runs, animate gives each recorded view one layer
 * animation keyed by a fresh serial, and all of them share one finish collector. setNeedsLayout
 * schedules at most one main-queue pass per root; layoutIfNeeded repeats passes, and layoutDepth
 * stops passes from scheduling more. Constraints live on the nearest common ancestor of their
 * views and are deactivated when a view naming them leaves the tree.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

#include "platform/dispatch/queues.h"
#include "platform/ui/application.h"
#include "platform/ui/gestures.h"
#include "platform/ui/layout_solver.h"
#include "platform/ui/view_controller.h"

namespace tvx::platform {
namespace {

// One per animate or performWithoutAnimation call; when disabled, changes are not recorded, and
// touched may hold the same view several times.
struct AnimationContext {
    bool disabled = false;
    std::vector<std::weak_ptr<UIView>> touched;
};

// A per-thread stack, so nested animate blocks record into the innermost context only.
std::vector<AnimationContext>& animationContexts() {
    static thread_local std::vector<AnimationContext> stack;
    return stack;
}

// Shared by all threads; it holds the parameters of the most recent animate call.
UIView::AnimationRecord& lastRecord() {
    static UIView::AnimationRecord record;
    return record;
}

// Shared by every animation of one animate call: one unfinished animation makes the completion
// receive false.
struct FinishCollector : CAAnimationDelegate {
    bool allFinished = true;
    void animationDidStop(const CAAnimation&, bool finished) override {
        if (!finished) allFinished = false;
    }
};

// Gives each animate call its own animation key.
std::atomic<std::uint64_t> animationSerial{0};

// Depth-first; a view counts only when it is its controller's root view, not merely a view the
// controller owns.
void collectControllers(const std::shared_ptr<UIView>& v, std::vector<std::shared_ptr<UIViewController>>& out) {
    if (auto vc = v->owningViewController(); vc && vc->view().get() == v.get()) out.push_back(vc);
    for (auto& s : v->subviews()) collectControllers(s, out);
}

// Every qualifying screen begins its transition before any ends, so all see will-appear (or
// will-disappear) first. Entering a window moves only disappeared screens; leaving moves appeared
// or appearing ones.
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

// A null layer is ignored. The new layer takes the view's frame and hidden state and adopts the
// old layer's sublayers.
void UIView::setLayer(std::shared_ptr<CALayer> layer) {
    if (!layer) return;
    layer->frame = frame_;
    layer->isHidden = hidden_;
    for (auto& s : layer_->sublayers()) layer->addSublayer(s);
    layer_ = std::move(layer);
}

// Every call is recorded for animation, but autoresizing and layout run only when the size
// changes. Moving the origin alone triggers neither.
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

// Example: the width grows from 100 to 150, so dw is 50. A flexibleWidth child gets 50 wider; a
// flexibleLeftMargin child without flexibleWidth shifts 50 right. setFrame on each child cascades
// the change to its own subviews.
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

// Trace: view at (10,20) in a parent at (100,0) whose root is scrolled to (0,50). Leaving the
// parent gives (110,20); the root's offset then gives (110,-30), and the root's own frame is not
// added. Transforms are not applied.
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

// Goes through window coordinates; a null view returns the point in window coordinates.
CGPoint UIView::convert(CGPoint point, const std::shared_ptr<UIView>& view) const {
    CGRect mine = frameInWindow();
    CGPoint inWindow{point.x + mine.minX(), point.y + mine.minY()};
    if (!view) return inWindow;
    CGRect theirs = view->frameInWindow();
    return {inWindow.x - theirs.minX(), inWindow.y - theirs.minY()};
}

CGRect UIView::convert(CGRect rect, const std::shared_ptr<UIView>& view) const {
    // Only the origin is converted; the size is kept.
    return {convert(rect.origin, view), rect.size};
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

// Unlike alpha, hiding is not recorded for animation.
void UIView::setHidden(bool h) {
    hidden_ = h;
    layer_->isHidden = h;
    setNeedsLayout();
}

// Walks up to the nearest view with its own tint, falling back to system blue.
std::optional<UIColor> UIView::tintColor() const {
    if (tintColor_) return tintColor_;
    if (auto s = superview()) return s->tintColor();
    return UIColor::systemBlue();
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) { insertSubview(view, subviews_.size()); }

void UIView::insertSubview(const std::shared_ptr<UIView>& view, std::size_t index) {
    // Null or self is ignored. The copy keeps the view alive while it is erased from a list, since
    // the argument may refer to that list's element.
    if (!view || view.get() == this) return;
    auto keep = view;
    // Reordering within the same parent skips removeFromSuperview, so constraints stay active and
    // no window notifications fire.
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
    // The layer goes right after the layer of the last preceding sibling found in the sublayers.
    // Sublayers that belong to no subview keep their place this way.
    std::size_t layerIndex = 0;
    for (std::size_t i = 0; i < index; ++i) {
        auto& sl = layer_->sublayers();
        auto pos = std::find(sl.begin(), sl.end(), subviews_[i]->layer_);
        if (pos != sl.end()) layerIndex = static_cast<std::size_t>(pos - sl.begin()) + 1;
    }
    // A view placed last goes to the very end of the sublayers.
    layer_->insertSublayer(keep->layer_, index == subviews_.size() - 1 ? layer_->sublayers().size() : layerIndex);
    keep->didMoveToSuperview();
    // Window notifications follow didMoveToSuperview, and only when this view is itself in a
    // window.
    if (window()) {
        keep->didMoveToWindow();
        notifyWindowChange(keep, true);
    }
    setNeedsLayout();
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
    if (!view || view->superview().get() != this) return;
    // Since the view is removed before inserting, the index is clamped to the last place.
    insertSubview(view, subviews_.size());
}

void UIView::removeFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    auto self = shared_from_this();
    // Captured before detaching, because afterwards window() finds no window.
    bool wasInWindow = window() != nullptr;
    parent->willRemoveSubview(self);
    // Must run while the superview chain still exists, as it walks up from here.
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
        // Collected first, because setActive(false) erases from the very list being iterated.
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
    // holder keeps each ancestor alive while v points into it.
    while (auto s = v->superview()) {
        holder = s;
        v = s.get();
    }
    // Only a tree whose root is a window is in one.
    if (auto w = dynamic_cast<const UIWindow*>(v)) {
        return std::static_pointer_cast<UIWindow>(const_cast<UIWindow*>(w)->shared_from_this());
    }
    return nullptr;
}

// The first override found wins, checking the view and then its controller at each level on the
// way up. With no override, the screen's style is used.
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
    // A nonzero inset set on this view wins; the window itself and views outside a window return
    // the stored value.
    if (safeAreaInsets_ != UIEdgeInsets{}) return safeAreaInsets_;
    auto w = window();
    if (!w || w.get() == this) return safeAreaInsets_;
    // The part of the window's insets this view overlaps.
    const UIEdgeInsets in = w->safeAreaInsets_;
    const CGRect f = frameInWindow(), b = w->bounds();
    // Example: a window top inset of 44 and a view at minY 20 give a top inset of 24; at minY 50
    // it gives 0.
    return {std::max<CGFloat>(0, in.top - f.minY()), std::max<CGFloat>(0, in.left - f.minX()),
            std::max<CGFloat>(0, f.maxY() - (b.height() - in.bottom)),
            std::max<CGFloat>(0, f.maxX() - (b.width() - in.right))};
}

bool UIView::endEditing(bool force) {
    bool done = true;
    // With force, a refused resign still counts as done.
    if (isFirstResponder()) done = resignFirstResponder() || force;
    // The recursive call comes first so every subview is visited even after a failure.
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

// The size argument is ignored. A negative intrinsic dimension is taken from the subviews, or
// becomes UIViewNoIntrinsicMetric when they give none.
CGSize UIView::systemLayoutSizeFitting(CGSize) const {
    CGSize i = intrinsicContentSize();
    if (i.width < 0) i.width = layout::fitFromSubviews(*this, layout::Axis::horizontal).value_or(UIViewNoIntrinsicMetric);
    if (i.height < 0) i.height = layout::fitFromSubviews(*this, layout::Axis::vertical).value_or(UIViewNoIntrinsicMetric);
    return i;
}

namespace {
// The number of layoutPass calls on this thread's stack.
thread_local int layoutDepth = 0;
}

void UIView::setNeedsLayout() {
    // Layout runs on the next turn of the main queue, once for the whole tree; changes made by a
    // layout pass itself do not ask for another.
    if (layoutDepth > 0) return;
    std::shared_ptr<UIView> root = weak_from_this().lock();
    // weak_from_this is empty during construction, for example when UIView(CGRect) calls setFrame.
    if (!root) return;  // still being constructed
    while (auto s = root->superview()) root = s;
    // At most one pending pass per root.
    if (root->layoutScheduled_) return;
    root->layoutScheduled_ = true;
    std::weak_ptr<UIView> weakRoot = root;
    MainQueue::shared().async([weakRoot] {
        if (auto r = weakRoot.lock()) {
            // Cleared before laying out so requests after this pass schedule again.
            r->layoutScheduled_ = false;
            r->layoutIfNeeded();
        }
    });
}

void UIView::layoutIfNeeded() {
    // A screen asking for layout from its own layout hooks does not start the pass again.
    if (inLayout_) return;
    // Inside a pass, a single nested pass is run without repetition.
    if (layoutDepth > 0) {
        layoutPass();
        return;
    }
    // A constraint that reads a view laid out later in the pass reads its frame as the previous
    // pass left it: the pass repeats (a few times at most) until no frame changes.
    for (int pass = 0; pass < 4; ++pass) {
        layout::passRecord() = {};
        layoutPass();
        // Stops when no constraint read a later view or when no frame moved.
        if (!layout::passRecord().readLaterViews || layout::passRecord().moves == 0) break;
    }
}

void UIView::layoutPass() {
    inLayout_ = true;
    ++layoutDepth;
    auto vc = viewController_.lock();
    // Controller hooks run only when this view is the controller's loaded root view.
    if (vc && !(vc->isViewLoaded() && vc->view().get() == this)) vc.reset();
    if (vc) vc->viewWillLayoutSubviews();
    layoutSubviews();
    if (vc) vc->viewDidLayoutSubviews();
    // Copied because layout hooks may change subviews_.
    auto children = subviews_;
    for (auto& s : children) s->layoutIfNeeded();
    --layoutDepth;
    inLayout_ = false;
}

void UIView::layoutSubviews() {
    std::vector<std::pair<UIView*, CGSize>> resized;
    // Frames are written directly, bypassing setFrame: nothing is recorded for animation and no
    // further layout is requested. Each child's size before its first assignment is remembered.
    layout::solveSubviews(*this, [&resized](UIView& c, CGRect f) {
        if (!(c.frame_.size == f.size) &&
            std::none_of(resized.begin(), resized.end(), [&](const auto& e) { return e.first == &c; }))
            resized.emplace_back(&c, c.frame_.size);
        c.frame_ = f;
        c.layer_->frame = f;
    });
    // Autoresizing runs once per child, against its original size, and only if the final size
    // differs.
    for (auto& [c, old] : resized)
        if (!(old == c->frame_.size)) c->applyAutoresizing(old);
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g) {
    if (!g) return;
    // Re-adding moves the recognizer to the end instead of duplicating it.
    removeGestureRecognizer(g);
    gestures_.push_back(g);
    g->view_ = weak_from_this();
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g) {
    gestures_.erase(std::remove(gestures_.begin(), gestures_.end(), g), gestures_.end());
}

void UIView::noteAnimatedChange() {
    auto& stack = animationContexts();
    // Only the innermost context records, so performWithoutAnimation inside an animate block
    // suppresses recording.
    if (stack.empty() || stack.back().disabled) return;
    stack.back().touched.push_back(weak_from_this());
}

void UIView::animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                     std::function<void(bool)> completion) {
    // Written before the block runs, which resets the spring fields.
    lastRecord() = {duration, delay, options, std::nullopt, std::nullopt};
    animationContexts().push_back({});
    if (animations) animations();
    auto ctx = std::move(animationContexts().back());
    animationContexts().pop_back();

    std::set<UIView*> seen;
    std::vector<std::shared_ptr<UIView>> views;
    for (auto& w : ctx.touched)
        if (auto v = w.lock(); v && seen.insert(v.get()).second) views.push_back(v);
    // With nothing to animate, or no time, the completion still runs, later on the main queue,
    // with true.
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
        // Each animation spans the delay plus the duration.
        anim->duration = duration + delay;
        anim->strongDelegate = collector;
        v->layer()->addAnimation(anim, key);
    }
    CATransaction::commit();
}

void UIView::animateSpring(double duration, double delay, double dampingRatio, double velocity, unsigned options,
                           const std::function<void()>& animations, std::function<void(bool)> completion) {
    // The spring values go into the record after animate has reset them.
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
    // Only an active constraint has a holder to relayout.
    if (auto h = holder_.lock()) h->setNeedsLayout();
}

void NSLayoutConstraint::setActive(bool active) {
    if (active == active_) return;
    auto self = shared_from_this();
    if (active) {
        auto a = first_.lock();
        auto b = second_.lock();
        // Without its first view the constraint stays inactive.
        if (!a) return;
        std::shared_ptr<UIView> holder = a;
        if (b) {
            // Nearest common ancestor (a itself when b is inside a, and so on).
            std::shared_ptr<UIView> found;
            // Example: for siblings a and b under P, x=a fails, then x=P succeeds because b is
            // inside P. For unrelated trees the constraint is held by a.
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
            // self keeps the constraint alive while it is erased from the holder's list.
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
