/*
 * Implements a sheet that sits over a container with a dimming view behind it, rests at detents
 * derived from its content heights, and moves between them with one shared spring. present
 * installs the sheet and its constraints, computes every detent's top offset into targetOffsets,
 * animates to the chosen detent, and builds drag zones in translationTargets around the current
 * detent. Each spring step drives topConstraint and the dim view's alpha. A pan moves
 * topConstraint through the zone the finger is in; on release the sheet either springs to that
 * zone's detent or, in the dismissal zone, springs off screen and tears itself down.
 */
#include "ui/bottom_sheet_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/lookup.h"

namespace tvx {

using namespace platform;

namespace {
// kHandleArea is the height of the handle strip and also the smallest top offset a detent can
// have. kTopClearance is kept free above the tallest sheet. The last two set how far past a detent
// a drag must travel before it changes detent: a quarter of the gap to the neighbouring detent,
// capped at 75 points.
constexpr CGFloat kHandleArea = 20;
constexpr CGFloat kTopClearance = 64;
constexpr CGFloat kExtraRoomFactor = 0.25;
constexpr CGFloat kExtraRoomCap = 75;
}  // namespace

// A light grey bar exposed to assistive technology as a button, whose activation is forwarded to
// its delegate.
HandleView::HandleView() {
    setBackgroundColor(UIColor(224 / 255.0, 224 / 255.0, 224 / 255.0, 1));
    layer()->cornerRadius = 2;
    isAccessibilityElement = true;
    accessibilityTraitButton = true;
    accessibilityLabel = "handle_view_accessibility_label";
}

// Returns false when no delegate is alive, and true after forwarding to one.
bool HandleView::accessibilityActivate() {
    auto d = delegate.lock();
    if (!d) return false;
    d->handleViewDidActivate(*this);
    return true;
}

// Without a draggable height every touch is accepted. With one, only points in a full-width band
// at the top are accepted, of height draggableHeight plus the 20-point handle area; for example,
// 40 gives a band 60 points tall.
bool BottomSheetPanGestureRecognizer::shouldReceiveTouch(CGPoint point) const {
    if (!draggableHeight) return true;
    auto v = view();
    CGFloat width = v ? v->frame().width() : 0;
    return CGRect(0, 0, width, *draggableHeight + kHandleArea).contains(point);
}

// An empty height list becomes a single automatic entry, so contentHeights is never empty and
// index 0 is always valid for present.
BottomSheetView::BottomSheetView(std::shared_ptr<UIView> content, std::vector<CGFloat> heights, HandleBackground bg,
                                 std::optional<CGFloat> draggable, bool safeArea, bool stretch)
    : contentHeights(heights.empty() ? std::vector<CGFloat>{bottomSheetAutomatic} : std::move(heights)),
      draggableHeight(draggable), useSafeAreaInsets(safeArea), stretchOnResize(stretch), contentView(std::move(content)),
      handleBackground(std::move(bg)) {
    accessibilityViewIsModal = true;
}

// The spring is created lazily, so its display link is only invalidated if the spring exists.
BottomSheetView::~BottomSheetView() {
    if (spring_ && spring_->displayLink()) spring_->displayLink()->invalidate();
}

// Construction and setupViews are separate steps because setupViews reaches handleView, which
// needs shared_from_this and cannot run inside the constructor.
std::shared_ptr<BottomSheetView> BottomSheetView::make(std::shared_ptr<UIView> contentView,
                                                       std::vector<CGFloat> contentHeights,
                                                       HandleBackground handleBackground,
                                                       std::optional<CGFloat> draggableHeight, bool useSafeAreaInsets,
                                                       bool stretchOnResize,
                                                       std::weak_ptr<BottomSheetViewDismissalDelegate> dismissalDelegate,
                                                       std::weak_ptr<BottomSheetViewAnimationDelegate> animationDelegate) {
    auto sheet = std::make_shared<BottomSheetView>(std::move(contentView), std::move(contentHeights),
                                                   std::move(handleBackground), draggableHeight, useSafeAreaInsets,
                                                   stretchOnResize);
    sheet->dismissalDelegate = std::move(dismissalDelegate);
    sheet->animationDelegate = std::move(animationDelegate);
    sheet->setupViews();
    return sheet;
}

// Created on first use and shared by presentation, drags, tap dismissal and tear-down. present
// sets its completion, and setTearDownCompletion later replaces it.
const std::shared_ptr<SpringAnimator>& BottomSheetView::springAnimator() {
    if (!spring_) spring_ = SpringAnimator::make(0.8, 0.4);
    return spring_;
}

const std::shared_ptr<UITapGestureRecognizer>& BottomSheetView::tapGesture() {
    if (!tap_) {
        // The sheet owns this recognizer, so the action captures the sheet weakly to avoid a
        // reference cycle, and does nothing once the sheet is gone.
        std::weak_ptr<UIView> weakSelf = weak_from_this();
        tap_ = std::make_shared<UITapGestureRecognizer>([weakSelf](UIGestureRecognizer& g) {
            if (auto s = std::static_pointer_cast<BottomSheetView>(weakSelf.lock()))
                s->handleTap(static_cast<UITapGestureRecognizer&>(g));
        });
    }
    return tap_;
}

const std::shared_ptr<BottomSheetPanGestureRecognizer>& BottomSheetView::panGesture() {
    if (!pan_) {
        std::weak_ptr<UIView> weakSelf = weak_from_this();
        pan_ = std::make_shared<BottomSheetPanGestureRecognizer>([weakSelf](UIGestureRecognizer& g) {
            if (auto s = std::static_pointer_cast<BottomSheetView>(weakSelf.lock()))
                s->handlePan(static_cast<UIPanGestureRecognizer&>(g));
        });
        // The band height is copied once, here; changing the sheet's draggableHeight after the
        // recognizer exists does not reach the recognizer.
        pan_->draggableHeight = draggableHeight;
    }
    return pan_;
}

const std::shared_ptr<HandleView>& BottomSheetView::handleView() {
    if (!handle_) {
        handle_ = std::make_shared<HandleView>();
        handle_->delegate = std::static_pointer_cast<BottomSheetView>(shared_from_this());
    }
    return handle_;
}

// A full-size black overlay at 40% opacity that resizes with the container. It starts transparent,
// updateDimView drives its alpha, and taps on it dismiss the sheet.
const std::shared_ptr<UIView>& BottomSheetView::dimView() {
    if (!dim_) {
        dim_ = std::make_shared<UIView>();
        dim_->autoresizingMask = UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight;
        dim_->setBackgroundColor(UIColor::white(0, 0.4));
        dim_->addGestureRecognizer(tapGesture());
        dim_->setHidden(true);
        dim_->setAlpha(0);
    }
    return dim_;
}

const ConstraintPtr& BottomSheetView::contentViewHeightConstraint() {
    // Sets a minimum height for the content, not a fixed one; updateTargetOffsets sets its
    // constant.
    if (!contentHeightConstraint_) contentHeightConstraint_ = contentView->heightAnchor().constraintGreaterThanOrEqualToConstant(0);
    return contentHeightConstraint_;
}

CGFloat BottomSheetView::safeAreaBottom() const { return safeAreaBottom(useSafeAreaInsets); }

// Returns zero when insets are disabled or when there is no key window.
CGFloat BottomSheetView::safeAreaBottom(bool useSafeAreaInsets) {
    if (!useSafeAreaInsets) return 0;
    auto w = findKeyWindow();
    return w ? w->safeAreaInsets().bottom : 0;
}

CGFloat BottomSheetView::sheetHeight(CGFloat h, const UIView& container) const {
    return sheetHeight(h, container, *contentView, useSafeAreaInsets);
}

// The automatic sentinel measures the content, fitting it to the owning view controller's
// preferred content size if there is one, otherwise to the container's size, and clamps negative
// results to 0. The safe-area inset is then added and the result is capped to leave kTopClearance
// and the handle area free. Example: an 844-point screen, a 34-point inset and h 300 give min(760,
// 334) = 334.
CGFloat BottomSheetView::sheetHeight(CGFloat h, const UIView& container, const UIView& content,
                                     bool useSafeAreaInsets) {
    if (h == bottomSheetAutomatic) {
        CGSize target = container.frame().size;
        if (auto vc = content.owningViewController()) target = vc->preferredContentSize;
        h = std::max<CGFloat>(0, content.systemLayoutSizeFitting(target).height);
    }
    CGFloat s = safeAreaBottom(useSafeAreaInsets);
    return std::min(UIScreen::main().bounds().height() - kTopClearance - kHandleArea, h + s);
}

// The handle area is added on top of the sheet height, and the result never goes below 20.
// Example: container height 844 and sheet height 334 give 844 - 354 = 490.
CGFloat BottomSheetView::topOffset(CGFloat h, const UIView& container) const {
    return std::max(kHandleArea, container.frame().height() - (sheetHeight(h, container) + kHandleArea));
}

void BottomSheetView::setupViews() {
    // The strip is a visual-effect view when an effect is given, otherwise a plain view in the
    // given colour.
    auto makeStrip = [this]() -> std::shared_ptr<UIView> {
        if (handleBackground.effect) return std::make_shared<UIVisualEffectView>(handleBackground.effect);
        auto v = std::make_shared<UIView>();
        v->setBackgroundColor(handleBackground.color);
        return v;
    };
    // The sheet takes the strip's colour; an effect leaves it without one.
    setBackgroundColor(handleBackground.effect ? std::nullopt : handleBackground.color);
    // Clipping stays off so the layer shadow can draw outside the bounds; only the two top corners
    // are rounded.
    setClipsToBounds(false);
    layer()->shadowColor = UIColor::black();
    layer()->shadowOpacity = 0.1f;
    layer()->shadowOffset = {0, 0};
    layer()->shadowRadius = 3;
    layer()->rasterizationScale = UIScreen::main().scale;
    layer()->cornerRadius = 24;
    layer()->maskedCorners = CACornerMask::minXMinY | CACornerMask::maxXMinY;

    // The strip clips itself so its effect or colour follows the rounded top corners.
    handleStrip_ = makeStrip();
    handleStrip_->layer()->cornerRadius = 24;
    handleStrip_->layer()->maskedCorners = CACornerMask::minXMinY | CACornerMask::maxXMinY;
    handleStrip_->setClipsToBounds(true);
    auto& handle = handleView();

    // The content view is added first, so the strip and handle are drawn over it.
    for (auto& v : {contentView, handleStrip_, std::static_pointer_cast<UIView>(handle)}) {
        v->translatesAutoresizingMaskIntoConstraints = false;
        addSubview(v);
    }
    // The content keeps the safe-area inset clear at the bottom. With stretchOnResize it fills
    // down to that point; otherwise it may end above it.
    CGFloat s = safeAreaBottom();
    NSLayoutConstraint::activate({
        handleStrip_->topAnchor().constraint(topAnchor()),
        handleStrip_->leadingAnchor().constraint(leadingAnchor()),
        handleStrip_->trailingAnchor().constraint(trailingAnchor()),
        handleStrip_->heightAnchor().constraintEqualToConstant(kHandleArea),
        handle->topAnchor().constraint(topAnchor(), 16),
        handle->centerXAnchor().constraint(centerXAnchor()),
        handle->widthAnchor().constraintEqualToConstant(30),
        handle->heightAnchor().constraintEqualToConstant(2),
        contentView->topAnchor().constraint(handle->bottomAnchor(), -8),
        contentView->leadingAnchor().constraint(leadingAnchor()),
        contentView->trailingAnchor().constraint(trailingAnchor()),
        stretchOnResize ? contentView->bottomAnchor().constraint(bottomAnchor(), -s)
                        : contentView->bottomAnchor().constraintLessThanOrEqual(bottomAnchor(), -s),
    });
}

void BottomSheetView::layoutSubviews() {
    UIView::layoutSubviews();
    // The shadow path covers only a 30-point band at the top, so the shadow appears along the top
    // edge.
    layer()->shadowPath = UIBezierPath::rect({0, 0, frame().width(), 30});
}

void BottomSheetView::present(const std::shared_ptr<UIView>& container, std::size_t index, bool animated,
                              std::function<void(bool)> completion) {
    // Does nothing without a container, or when the sheet is already in that container. The dim
    // view is added first so it lies below the sheet.
    if (!container || superview() == container) return;
    auto& dim = dimView();
    container->addSubview(dim);
    dim->setFrame(container->bounds());
    translatesAutoresizingMaskIntoConstraints = false;
    container->addSubview(shared_from_this());
    CGFloat H = container->frame().height();
    CGFloat h = sheetHeight(contentHeights.at(index), *container);
    // An animated presentation starts the top edge at the container's full height and lets the
    // spring bring it up. Otherwise the dim view is fully opaque and the top is placed straight at
    // the detent's offset, so the later moveToTarget starts and ends at the same position.
    if (animated) {
        topConstraint = topAnchor().constraint(container->topAnchor(), H);
    } else {
        dim->setAlpha(1);
        topConstraint = topAnchor().constraint(container->topAnchor(), std::max(kHandleArea, H - (h + kHandleArea)));
    }
    std::weak_ptr<UIView> weakSelf = weak_from_this();
    auto& spring = springAnimator();
    // Each spring step dims the container, moves the top constraint and reports the position to
    // the animation delegate.
    spring->animations.push_back([weakSelf](CGPoint p) {
        auto self = std::static_pointer_cast<BottomSheetView>(weakSelf.lock());
        if (!self) return;
        self->updateDimView(p.y);
        if (self->topConstraint) self->topConstraint->setConstant(p.y);
        if (auto d = self->animationDelegate.lock()) d->bottomSheetViewDidAnimateToPosition(*self, p);
    });
    // This default completion forwards to the animation delegate and then to the caller; a
    // dismissal replaces it with the tear-down.
    spring->completion = [weakSelf, completion](bool finished) {
        auto self = std::static_pointer_cast<BottomSheetView>(weakSelf.lock());
        if (!self) return;
        if (auto d = self->animationDelegate.lock()) d->bottomSheetViewDidCompleteAnimation(*self, finished);
        if (completion) completion(finished);
    };
    // The bottom may extend below the container, so the sheet keeps its height while the spring
    // pushes it down.
    NSLayoutConstraint::activate({topConstraint, bottomAnchor().constraintGreaterThanOrEqual(container->bottomAnchor()),
                                  leadingAnchor().constraint(container->leadingAnchor()),
                                  trailingAnchor().constraint(container->trailingAnchor()),
                                  contentViewHeightConstraint()});
    // The order matters. targetOffsets must exist before moveToTarget, because animate looks up
    // the destination there to set currentTargetOffsetIndex, and the drag zones are built last
    // from that index.
    updateTargetOffsets();
    addGestureRecognizer(panGesture());
    moveToTarget(index);
    updateTranslationTargets();
}

void BottomSheetView::moveToTarget(std::size_t index) {
    auto container = superview();
    // Out-of-range indexes, and a sheet with no superview, are ignored. The offset is computed the
    // same way topOffset computes it, so animate finds it in targetOffsets by equality.
    if (index >= contentHeights.size() || !container) return;
    animate(std::max(kHandleArea, container->frame().height() - (sheetHeight(contentHeights[index], *container) + kHandleArea)),
            {0, 0});
}

void BottomSheetView::updateTargetOffsets() {
    auto container = superview();
    if (!container) return;
    // The minimum is reset to 0 before measuring, so automatic heights are not inflated by the
    // previous minimum.
    contentViewHeightConstraint()->setConstant(0);
    targetOffsets.clear();
    for (CGFloat h : contentHeights) targetOffsets.push_back(topOffset(h, *container));
    // The offsets are sorted in descending order, so index 0 is the lowest resting position (the
    // shortest sheet) and the last entry is the tallest sheet.
    std::sort(targetOffsets.begin(), targetOffsets.end(), std::greater<>());
    CGFloat H = container->frame().height();
    // The content's minimum becomes the content space of the shortest detent. Example: H 800,
    // lowest offset 600 and no inset give 800 - 600 - 20 = 180.
    contentViewHeightConstraint()->setConstant(H - targetOffsets.front() - kHandleArea - safeAreaBottom());
    container->layoutIfNeeded();
}

// Builds the zones that handlePan searches in order: a bottom limit, one range per detent, then a
// top limit.
void BottomSheetView::updateTranslationTargets() {
    auto container = superview();
    if (!container) return;
    translationTargets.clear();
    const auto& v = targetOffsets;
    std::size_t n = v.size();
    if (n == 0) return;
    std::size_t c = std::min(currentTargetOffsetIndex, n - 1);
    CGFloat H = container->frame().height();
    // A drag past the lowest detent can dismiss only while a dismissal delegate is alive; without
    // one, the bottom zone rubber-bands instead.
    bool dismissible = !dismissalDelegate.expired();
    std::vector<CGFloat> e(n + 1, 0), b(n + 1, 0);
    // e[k] is the room between detents k-1 and k; e[0] is the room between the lowest detent and
    // the container bottom.
    e[0] = dismissible ? std::min(std::fabs(v[0] - H) * kExtraRoomFactor, kExtraRoomCap) : 0;
    for (std::size_t k = 1; k < n; ++k) e[k] = std::min(std::fabs(v[k - 1] - v[k]) * kExtraRoomFactor, kExtraRoomCap);
    e[n] = 0;
    // Boundaries up to the current index lie e[k] below detent k, and later ones lie e[k] above
    // detent k-1. Example: H 800, v {600, 300}, c 0, dismissible gives e {50, 75, 0} and b {650,
    // 525, 300}. Resting at 600, a drag must reach 525 to change detent or 650 to enter the
    // dismissal zone.
    for (std::size_t k = 0; k <= n; ++k) b[k] = k <= c ? v[std::min(k, n - 1)] + e[k] : v[k - 1] - e[k];
    auto ge = [](CGFloat y, CGFloat bound) { return y >= bound; };
    auto lt = [](CGFloat y, CGFloat bound) { return y < bound; };
    // The bottom zone matches y >= b[0] and is the only zone flagged as the bottom target. Its
    // target is the container height when the sheet is dismissible, otherwise the lowest detent.
    translationTargets.push_back(std::make_shared<LimitTarget>(
        dismissible ? H : v[0], b[0],
        dismissible ? TranslationBehavior::linear()
                    : TranslationBehavior::rubberBand(std::min(std::fabs(v[0]) * kExtraRoomFactor, kExtraRoomCap)),
        true, ge));
    for (std::size_t k = 0; k < n; ++k)
        translationTargets.push_back(std::make_shared<RangeTarget>(v[k], b[k + 1], b[k], false));
    // The top zone matches y above the tallest detent and rubber-bands there.
    translationTargets.push_back(std::make_shared<LimitTarget>(
        v[n - 1], v[n - 1], TranslationBehavior::rubberBand(std::min(std::fabs(v[n - 1]) * kExtraRoomFactor, kExtraRoomCap)),
        false, lt));
}

void BottomSheetView::animate(CGFloat to, CGPoint velocity) {
    // currentTargetOffsetIndex changes only when the destination is a detent, so animations to the
    // container height leave it as it was.
    auto it = std::find(targetOffsets.begin(), targetOffsets.end(), to);
    if (it != targetOffsets.end()) currentTargetOffsetIndex = static_cast<std::size_t>(it - targetOffsets.begin());
    auto& spring = springAnimator();
    spring->setFromPosition({0, topConstraint ? topConstraint->constant() : 0});
    spring->setToPosition({0, to});
    spring->setInitialVelocity(velocity);
    spring->start();
}

void BottomSheetView::updateDimView(CGFloat y) {
    auto& dim = dimView();
    // Skips the update when y is at or above the current top with the overlay already opaque.
    // Alpha rises linearly from 0 at the container bottom to 1 at the lowest detent: H 800, lowest
    // 600 and y 700 give 0.5. A span of zero or less gives full opacity.
    if (topConstraint && y <= topConstraint->constant() && dim->alpha() == 1) return;
    auto container = superview();
    if (!container || targetOffsets.empty()) return;
    CGFloat H = container->frame().height();
    CGFloat lowest = *std::max_element(targetOffsets.begin(), targetOffsets.end());
    CGFloat span = H - lowest;
    dim->setAlpha(span > 0 ? std::min((H - y) / span, 1.0) : 1.0);
}

void BottomSheetView::setTearDownCompletion(std::function<void(bool)> after) {
    std::weak_ptr<UIView> weakSelf = weak_from_this();
    // Once installed, the animation delegate's completion callback and present's completion are no
    // longer called; tearDown runs, and then after.
    springAnimator()->completion = [weakSelf, after](bool finished) {
        auto self = std::static_pointer_cast<BottomSheetView>(weakSelf.lock());
        if (!self) return;
        self->tearDown(finished, after);
    };
}

void BottomSheetView::handlePan(UIPanGestureRecognizer& pan) {
    auto container = superview();
    if (!topConstraint) return;
    // Positions are measured from the top constant at the drag's first event, kept until release.
    // An event whose position lies in no zone is ignored.
    if (!initialOffset) initialOffset = topConstraint->constant();
    CGFloat y = *initialOffset + pan.translation(container.get()).y;
    std::shared_ptr<TranslationTarget> zone;
    for (auto& z : translationTargets)
        if (z->contains(y)) {
            zone = z;
            break;
        }
    if (!zone) return;
    auto& spring = springAnimator();
    switch (pan.state()) {
        case UIGestureRecognizerState::began:
            // Catching the moving sheet pauses the spring so the finger takes over.
            if (spring->isRunning) spring->pause();
            break;
        case UIGestureRecognizerState::changed:
            updateDimView(y);
            // The zone's translate maps the raw position before it is applied, for example with
            // rubber-band resistance.
            topConstraint->setConstant(zone->translate(y));
            break;
        case UIGestureRecognizerState::ended:
        case UIGestureRecognizerState::cancelled:
        case UIGestureRecognizerState::failed: {
            initialOffset.reset();
            CGPoint v = zone->velocity(pan.velocity(container.get()), y);
            auto delegate = dismissalDelegate.lock();
            // A release in the bottom zone dismisses only when a delegate is alive: the tear-down
            // is armed before the spring runs to the container height. Any other release springs
            // to the zone's detent, then rebuilds the zones around the new index.
            if (zone->isBottomTarget() && delegate) {
                endEditing(true);
                setTearDownCompletion();
                animate(container ? container->frame().height() : 0, {0, 0});
                delegate->bottomSheetViewWillDismiss(*this, BottomSheetDismissAction::drag(v));
            } else {
                animate(zone->targetOffset(), v);
                updateTranslationTargets();
            }
            break;
        }
        default:
            break;
    }
}

void BottomSheetView::handleTap(UITapGestureRecognizer&) {
    // Unlike a drag release, a tap animates off screen and tears down even when no dismissal
    // delegate is alive.
    endEditing(true);
    setTearDownCompletion();
    auto container = superview();
    animate(container ? container->frame().height() : 0, {0, 0});
    if (auto d = dismissalDelegate.lock()) d->bottomSheetViewWillDismiss(*this, BottomSheetDismissAction::tap());
}

void BottomSheetView::handleViewDidActivate(UIView&) {
    // Only notifies the delegate; no animation or tear-down starts here.
    if (auto d = dismissalDelegate.lock()) d->bottomSheetViewWillDismiss(*this, BottomSheetDismissAction::tap());
}

void BottomSheetView::tearDown(bool finished, std::function<void(bool)> completion) {
    // keep holds the sheet alive while removeFromSuperview drops the container's reference. When
    // finished is false nothing is removed, but completion is still called.
    auto keep = shared_from_this();
    if (finished) {
        contentView->removeConstraints(contentView->constraints());
        contentView->removeFromSuperview();
        dimView()->removeFromSuperview();
        removeFromSuperview();
        springAnimator()->displayLink()->invalidate();
    }
    if (completion) completion(finished);
}

}  // namespace tvx
