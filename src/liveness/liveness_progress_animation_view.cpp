/*
 * Draws the liveness overlay: a dimmed even-odd mask with an oval hole, a progress ring stroked
 * around that oval, and a head-turn animation centred in it, and keeps the injection's `ovalFrame`
 * in step with whatever oval it draws. Guidance, photo-index and splash values from the injection
 * arrive on the main queue and drive resizing, stopping or resetting. Each ring run gets a fresh
 * identifier stored both in `currentAnimationID_` and on its stroke animation; delegate callbacks
 * and the delayed early capture act only while that identifier is current. `runMutex_` guards that
 * identifier and the pending early-capture item, so the stop path can clear them from any thread
 * while visual changes go to the main queue.
 */
#include "liveness/liveness_progress_animation_view.h"

#include <algorithm>
#include <numbers>

#include "core/constants.h"
#include "core/liveness_guidance.h"
#include "core/resource_provider.h"
#include "platform/dispatch/queues.h"

namespace tvx {

using platform::CAAnimation;
using platform::CALayer;
using platform::CAMediaTimingFunction;
using platform::CAShapeLayer;
using platform::CATransaction;
using platform::CGAffineTransform;
using platform::MainQueue;
using platform::UIBezierPath;
using platform::UIColor;

namespace {

constexpr double kQuarterTurn = -std::numbers::pi / 2;

// Exact comparison with the zero rectangle; a tiny but non-zero rect counts as laid out.
bool isZero(const CGRect& r) { return r == CGRect::zero(); }

// Same two kinds as `isPhotoKind`: these get `onCaptureNeeded(true)` from the early capture
// instead of `onCaptureNeeded(false)` when the ring ends.
bool capturesDuringRing(LivenessType kind) {
    return kind == LivenessType::staticPhotoCapture || kind == LivenessType::flashPhotoLiveness;
}

// The ring's frame for an oval: bounds (0, 0, height, width) around the oval's centre.
CGRect ringFrame(const CGRect& oval) {
    // Sides are swapped because the ring is later rotated a quarter turn about its centre, which
    // swaps them back. Example: oval 200 wide and 300 tall centred at (150, 250) gives frame (0,
    // 150, 300, 200), which after rotation covers the oval's footprint.
    return {oval.midX() - oval.height() / 2, oval.midY() - oval.width() / 2, oval.height(), oval.width()};
}

// Model changes made inside apply at once, with no implicit animation; explicit animations added
// afterwards are then the only motion.
void withoutActions(const std::function<void()>& block) {
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    block();
    CATransaction::commit();
}

}  // namespace

// --- creation ------------------------------------------------------------------------------------

std::shared_ptr<LivenessProgressAnimationView> LivenessProgressAnimationView::create(
    const CGRect& frame, const std::shared_ptr<TVXLivenessInjection>& injection) {
    // Binding happens after construction because `self()` relies on `shared_from_this`, which
    // needs the view to be owned by a shared pointer already.
    auto view = std::make_shared<LivenessProgressAnimationView>(frame, injection);
    view->bindToInjection();
    return view;
}

LivenessProgressAnimationView::LivenessProgressAnimationView(const CGRect& frame,
                                                             std::weak_ptr<TVXLivenessInjection> injection)
    : platform::UIView(frame), injection_(std::move(injection)) {
    setBackgroundColor(UIColor::clear());
}

// Flags any queued early capture so its closure returns without calling `onCaptureNeeded`.
LivenessProgressAnimationView::~LivenessProgressAnimationView() { cancelEarlyCapture(); }

std::shared_ptr<LivenessProgressAnimationView> LivenessProgressAnimationView::self() {
    return std::static_pointer_cast<LivenessProgressAnimationView>(shared_from_this());
}

// --- geometry ------------------------------------------------------------------------------------

CGRect LivenessProgressAnimationView::ovalFrame(const CGRect& container, int sizeIndex, double yOffset) {
    // Centred horizontally, centred vertically and then raised by `yOffset`. Example: container
    // 400×800, size 300×400, offset 50 gives (50, 150, 300, 400).
    CGSize size = TVXLivenessInjection::calculateOvalSize(sizeIndex, container);
    return {(container.width() - size.width) * 0.5, (container.height() - size.height) * 0.5 - yOffset, size.width,
            size.height};
}

UIBezierPath LivenessProgressAnimationView::maskPath(const CGRect& container, const CGRect& oval) {
    // Full-container rectangle plus the oval; with the even-odd rule the oval becomes the undimmed
    // hole.
    UIBezierPath path = UIBezierPath::rect(CGRect(0, 0, container.width(), container.height()));
    path.append(UIBezierPath::oval(oval));
    path.usesEvenOddFillRule = true;
    return path;
}

UIBezierPath LivenessProgressAnimationView::ringPath(const CGRect& oval) {
    // Swapped sides to match `ringFrame`, so the path fills the unrotated layer's bounds.
    return UIBezierPath::oval(CGRect(0, 0, oval.height(), oval.width()));
}

double LivenessProgressAnimationView::ringLineWidth() {
    // A configured width of 4 draws as 6 and 25 as 20.
    return std::clamp(TVXConstants::Settings::livenessProgressAnimationLayerLineWidth, 6.0, 20.0);
}

UIColor LivenessProgressAnimationView::ringColor() {
    if (auto colors = TVXResources::colors()) {
        if (auto color = colors->livenessAnimationColor()) return *color;
    }
    // Opaque blue when the resources give no animation colour.
    return UIColor(0, 0, 1, 1);
}

UIColor LivenessProgressAnimationView::maskColor(bool splash) {
    if (splash) {
        const auto& c = TVXConstants::Configuration::Flash::color();
        return UIColor(c.red, c.green, c.blue, c.alpha);
    }
    return UIColor::black().withAlphaComponent(0.5);
}

int LivenessProgressAnimationView::sizeIndex(const TVXLivenessInjection& injection) const {
    // Only the active-distance kind changes oval size: photo index 0 or 1 gives size 0, 2 or more
    // gives size 2; every other kind uses 1.
    if (injection.livenessType() != LivenessType::activeDistanceLiveness) return 1;
    return injection.activeDistancePhotoIndex.get() >= 2 ? 2 : 0;
}

void LivenessProgressAnimationView::applyRingGeometry(const CGRect& oval) {
    if (!progressAnimationLayer_) return;
    progressAnimationLayer_->frame = ringFrame(oval);
    progressAnimationLayer_->path = ringPath(oval);
    // The quarter turn is reapplied with every frame change so the ring stays on the oval.
    progressAnimationLayer_->affineTransform = CGAffineTransform::rotation(kQuarterTurn);
}

// --- bindings ------------------------------------------------------------------------------------

void LivenessProgressAnimationView::bindToInjection() {
    auto injection = injection_.lock();
    if (!injection) return;
    // Each subscription captures the view weakly, so the injection's publishers do not keep it
    // alive.
    std::weak_ptr<LivenessProgressAnimationView> weak = self();
    // Read once at bind time; later changes of kind do not switch the guidance handler.
    const bool headMovement = injection->livenessType() == LivenessType::headMovementLiveness;
    injection->currentGuidance.publisher()
        .receiveOn(MainQueue::shared())
        .sink([weak, headMovement](const TVXLivenessGuidance& guidance) {
            auto self = weak.lock();
            if (!self) return;
            if (headMovement)
                self->handleHeadMovementGuidance(guidance);
            else
                self->handleGuidance(guidance);
        })
        .store(cancellables_);
    if (injection->livenessType() == LivenessType::activeDistanceLiveness) {
        injection->activeDistancePhotoIndex.publisher()
            .receiveOn(MainQueue::shared())
            .sink([weak](const int& index) {
                if (auto self = weak.lock()) self->handleActiveDistancePhotoIndex(index);
            })
            .store(cancellables_);
    }
    injection->isSplashMode.publisher()
        .receiveOn(MainQueue::shared())
        .sink([weak](const bool& splash) {
            auto self = weak.lock();
            // Only recolours a mask that exists; `setupOverlay` reads the current splash value
            // when it builds the mask.
            if (self && self->backgroundMaskLayer_) self->backgroundMaskLayer_->fillColor = maskColor(splash);
        })
        .store(cancellables_);
}

void LivenessProgressAnimationView::handleActiveDistancePhotoIndex(int index) {
    // Photo-index changes before the first `setupOverlay` are ignored, since there are no bounds
    // to size against yet.
    if (!hasSetupOverlay_) return;
    resizeOvalForPhotoIndex(index);
}

void LivenessProgressAnimationView::resizeOvalForPhotoIndex(int index) {
    auto injection = injection_.lock();
    if (!injection) return;
    // Same mapping as `sizeIndex`, applied to the new index instead of the stored one.
    const int size = index >= 2 ? 2 : 0;
    const CGRect bounds = injection->previewLayerBounds;
    const CGRect previous = injection->ovalFrame;
    const CGRect next = ovalFrame(bounds, size, injection->yOffset);
    // The injection's oval and centre are updated before drawing, so readers see the new oval even
    // while the resize animates.
    injection->ovalFrame = next;
    injection->updateOvalCenter();
    // A first oval or an unchanged one is placed directly; only a real change animates.
    if (isZero(previous) || previous == next)
        layoutOverlay(bounds, next);
    else
        animateOvalResize(bounds, previous, next);
}

void LivenessProgressAnimationView::handleGuidance(TVXLivenessGuidance guidance) {
    // Success guidance leaves the ring running.
    if (guidance == TVXLivenessGuidance::success) return;
    auto injection = injection_.lock();
    if (!injection || !injection->livenessObjectSubject.value()) {
        // The pose was lost before the capture finished.
        stopProgressAnimation();
        return;
    }
    // For the photo kinds a guidance change during a run restarts the whole session (unless one is
    // already resetting) rather than just stopping the ring; when no run is active nothing
    // happens.
    if (capturesDuringRing(injection->livenessType())) {
        if (isAnimating.get() && !injection->isResetting.get()) injection->resetSession(true);
        return;
    }
    stopProgressAnimation();
}

void LivenessProgressAnimationView::handleHeadMovementGuidance(TVXLivenessGuidance guidance) {
    if (guidance == TVXLivenessGuidance::turnLeft || guidance == TVXLivenessGuidance::turnRight) {
        auto injection = injection_.lock();
        // Without an injection the direction is `invalid`, and what is shown then depends on
        // `jsonAnimationConfig`.
        HeadMovementDirection direction =
            injection ? injection->currentHeadMovementDirection() : HeadMovementDirection::invalid;
        // The view's tag holds its direction, so repeated guidance for the same turn does not
        // restart the animation.
        if (headMovementAnimationView_ && headMovementAnimationView_->tag == static_cast<int>(direction)) return;
        showHeadMovementAnimation(direction);
        return;
    }
    // Any guidance other than a turn fades out the current head-turn view.
    hideHeadMovementAnimation();
}

// --- layout --------------------------------------------------------------------------------------

void LivenessProgressAnimationView::setupOverlay(LivenessType kind, const CGRect& given, double yOffset) {
    auto injection = injection_.lock();
    if (!injection) return;
    CGRect rect = given;
    // A zero rectangle falls back to the view's bounds; if those are zero too, nothing is set up
    // and `hasSetupOverlay_` stays false.
    if (isZero(rect)) rect = bounds();
    if (isZero(rect)) return;
    const int index = kind == LivenessType::activeDistanceLiveness ? sizeIndex(*injection) : 1;
    const CGRect oval = ovalFrame(rect, index, yOffset);
    injection->ovalFrame = oval;
    injection->updateOvalCenter();

    // Setup may run again; the old mask is removed so masks do not stack.
    if (backgroundMaskLayer_) backgroundMaskLayer_->removeFromSuperlayer();
    auto mask = CAShapeLayer::make();
    mask->name = "livenessMask";
    mask->frame = rect;
    mask->path = maskPath(rect, oval);
    mask->fillColor = maskColor(injection->isSplashMode.get());
    mask->fillRule = platform::CAShapeLayerFillRule::evenOdd;
    // Index 0 keeps the mask beneath the ring layer and subviews.
    layer()->insertSublayer(mask, 0);
    backgroundMaskLayer_ = mask;
    applyRingGeometry(oval);
    // Unlocks photo-index resizing and `layoutSubviews`.
    hasSetupOverlay_ = true;
}

void LivenessProgressAnimationView::layoutSubviews() {
    platform::UIView::layoutSubviews();
    const CGRect b = bounds();
    // Relayout happens only after setup and only when the bounds actually changed, which
    // `lastLayoutBounds_` records.
    if (isZero(b) || !hasSetupOverlay_ || b == lastLayoutBounds_) return;
    lastLayoutBounds_ = b;
    auto injection = injection_.lock();
    // Without an injection the oval uses size 0 and no offset.
    const int index = injection ? sizeIndex(*injection) : 0;
    const CGRect oval = ovalFrame(b, index, injection ? injection->yOffset : 0);
    if (injection) {
        injection->ovalFrame = oval;
        injection->updateOvalCenter();
    }
    layoutOverlay(b, oval);
}

void LivenessProgressAnimationView::layoutOverlay(const CGRect& rect, const CGRect& oval) {
    if (backgroundMaskLayer_) {
        backgroundMaskLayer_->frame = rect;
        backgroundMaskLayer_->path = maskPath(rect, oval);
    }
    applyRingGeometry(oval);
    if (headMovementAnimationView_) {
        // The head-turn view keeps its size and is only recentred on the new oval.
        const double side = headMovementAnimationView_->frame().width();
        headMovementAnimationView_->setFrame(CGRect(oval.midX() - side / 2, oval.midY() - side / 2, side, side));
    }
}

void LivenessProgressAnimationView::animateOvalResize(const CGRect& rect, const CGRect& from, const CGRect& to) {
    if (!backgroundMaskLayer_) {
        // No mask to animate from, so everything is placed at the final oval immediately.
        layoutOverlay(rect, to);
        return;
    }
    // Starts from the path the mask is actually showing, falling back to one built from `from`.
    const UIBezierPath oldMask = backgroundMaskLayer_->path.value_or(maskPath(rect, from));
    const UIBezierPath newMask = maskPath(rect, to);
    // Final values go into the model first, so when the animations end the layers already hold the
    // new oval.
    withoutActions([&] {
        backgroundMaskLayer_->frame = rect;
        backgroundMaskLayer_->path = newMask;
        applyRingGeometry(to);
    });
    auto timing = CAMediaTimingFunction::easeInEaseOut();
    auto maskAnimation = CAAnimation::basic("path");
    maskAnimation->fromPath = oldMask;
    maskAnimation->toPath = newMask;
    maskAnimation->duration = kOvalResizeDuration;
    maskAnimation->timingFunction = timing;
    backgroundMaskLayer_->addAnimation(maskAnimation, kOvalResizePathKey);
    // The mask animates even when no ring layer exists yet.
    if (!progressAnimationLayer_) return;
    auto path = CAAnimation::basic("path");
    path->fromPath = ringPath(from);
    path->toPath = ringPath(to);
    // Bounds use swapped sides and position uses the oval centre, matching `ringFrame` for the
    // rotated layer.
    auto bounds = CAAnimation::basic("bounds");
    bounds->fromRect = CGRect(0, 0, from.height(), from.width());
    bounds->toRect = CGRect(0, 0, to.height(), to.width());
    auto position = CAAnimation::basic("position");
    position->fromPoint = CGPoint{from.midX(), from.midY()};
    position->toPoint = CGPoint{to.midX(), to.midY()};
    for (const auto& member : {path, bounds, position}) {
        member->duration = kOvalResizeDuration;
        member->timingFunction = timing;
    }
    auto group = CAAnimation::group({path, bounds, position});
    group->duration = kOvalResizeDuration;
    group->timingFunction = timing;
    progressAnimationLayer_->addAnimation(group, kOvalResizeKey);
}

// --- the ring ------------------------------------------------------------------------------------

std::optional<platform::UUID> LivenessProgressAnimationView::currentAnimationID() const {
    std::lock_guard<std::mutex> lock(runMutex_);
    return currentAnimationID_;
}

bool LivenessProgressAnimationView::hasPendingEarlyCapture() const {
    std::lock_guard<std::mutex> lock(runMutex_);
    return earlyCaptureWorkItem_ != nullptr;
}

void LivenessProgressAnimationView::cancelEarlyCapture() {
    std::lock_guard<std::mutex> lock(runMutex_);
    // The flag stops a closure already queued on the main queue; resetting the pointer alone would
    // not.
    if (earlyCaptureWorkItem_) earlyCaptureWorkItem_->cancelled = true;
    earlyCaptureWorkItem_.reset();
}

void LivenessProgressAnimationView::setAnimationState(TVXLivenessInjection& injection, TVXLivenessAnimationState state) {
    // Writes only on a real change, so an unchanged state is never set again.
    if (injection.animationStateValue.get() != state) injection.animationStateValue.set(state);
}

void LivenessProgressAnimationView::startProgressAnimation() {
    auto injection = injection_.lock();
    // No run starts while the injection already holds a liveness object.
    if (!injection || injection->livenessObjectSubject.value()) return;
    prepareProgressRing();
    // The ring layer exists only once an oval is known; with a zero oval no run starts and the
    // state stays as it was.
    if (!progressAnimationLayer_) return;
    // A new identifier per run; callbacks from older runs compare unequal and are ignored.
    const platform::UUID runID;
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        currentAnimationID_ = runID;
    }
    isAnimating.set(true);
    setAnimationState(*injection, TVXLivenessAnimationState::running);
    beginRingAnimation(runID);
    // The started callback receives the session that is current when the run begins.
    if (injection->onProgressAnimationStarted) injection->onProgressAnimationStarted(injection->currentSessionID.get());
    scheduleEarlyCapture(runID);
}

void LivenessProgressAnimationView::prepareProgressRing() {
    // Stopping a running ring here marks it cancelled before the new run is marked running.
    if (isAnimating.get()) stopProgressAnimation();
    cancelEarlyCapture();
    auto injection = injection_.lock();
    const CGRect oval = injection ? injection->ovalFrame : CGRect::zero();
    if (!progressAnimationLayer_ && !isZero(oval)) {
        auto ring = CAShapeLayer::make();
        ring->name = "livenessProgressRing";
        ring->lineCap = platform::CAShapeLayerLineCap::round;
        ring->fillColor = UIColor::clear();
        ring->strokeStart = 0;
        ring->strokeColor = ringColor();
        ring->lineWidth = ringLineWidth();
        ring->strokeEnd = 0;
        layer()->addSublayer(ring);
        progressAnimationLayer_ = ring;
    }
    if (progressAnimationLayer_ && !isZero(oval)) applyRingGeometry(oval);
    // Clears a rewind left by an earlier stop so it does not overlap the new stroke.
    if (progressAnimationLayer_) progressAnimationLayer_->removeAnimation(kRewindKey);
}

void LivenessProgressAnimationView::beginRingAnimation(const platform::UUID& animationID) {
    auto animation = CAAnimation::basic("strokeEnd");
    animation->fromValue = 0;
    animation->toValue = 1;
    animation->duration = kProgressDuration;
    animation->timingFunction = CAMediaTimingFunction::linear();
    animation->delegate = std::static_pointer_cast<platform::CAAnimationDelegate>(self());
    // Tags the animation with its run so `isCurrentAnimation` can match the delegate callbacks.
    animation->setValue(kRunIDKey, animationID.uuidString());
    std::weak_ptr<LivenessProgressAnimationView> weak = self();
    // Added on a later main-queue turn, and only if the view and ring still exist then.
    MainQueue::shared().async([weak, animation] {
        auto self = weak.lock();
        if (!self || !self->progressAnimationLayer_) return;
        self->progressAnimationLayer_->strokeEnd = 0;
        self->progressAnimationLayer_->addAnimation(animation, kProgressKey);
    });
}

void LivenessProgressAnimationView::scheduleEarlyCapture(const platform::UUID& animationID) {
    auto injection = injection_.lock();
    if (!injection || !capturesDuringRing(injection->livenessType())) return;
    auto item = std::make_shared<EarlyCapture>();
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        // Only one early capture is pending at a time; a previous one is flagged and replaced.
        if (earlyCaptureWorkItem_) earlyCaptureWorkItem_->cancelled = true;
        earlyCaptureWorkItem_ = item;
    }
    std::weak_ptr<LivenessProgressAnimationView> weak = self();
    MainQueue::shared().asyncAfter(kEarlyCaptureDelay, [weak, item, animationID] {
        if (item->cancelled) return;
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard<std::mutex> lock(self->runMutex_);
            // A stopped or restarted run leaves the stored identifier different, so its capture
            // never fires.
            if (self->currentAnimationID_ != animationID) return;
            // The slot is cleared only if it still holds this item, not a newer run's.
            if (self->earlyCaptureWorkItem_ == item) self->earlyCaptureWorkItem_.reset();
        }
        if (self->onCaptureNeeded) self->onCaptureNeeded(true);
    });
}

bool LivenessProgressAnimationView::isCurrentAnimation(const CAAnimation& animation) const {
    auto run = animation.value(kRunIDKey);
    std::lock_guard<std::mutex> lock(runMutex_);
    // False when no run is current, when the animation carries no run tag, or when the tags
    // differ.
    return currentAnimationID_ && run && *run == currentAnimationID_->uuidString();
}

void LivenessProgressAnimationView::animationDidStart(const CAAnimation& animation) {
    if (!isCurrentAnimation(animation)) return;
    // Fires at the start of the current run, before any early capture.
    if (onCaptureNeeded) onCaptureNeeded(false);
}

void LivenessProgressAnimationView::animationDidStop(const CAAnimation& animation, bool finished) {
    // The end of a run that is no longer current changes nothing: the run that replaced it keeps
    // its animating flag and its early capture.
    if (!isCurrentAnimation(animation)) return;
    isAnimating.set(false);
    cancelEarlyCapture();
    auto injection = injection_.lock();
    // An unfinished current run goes back to idle without the finished callback.
    if (!finished) {
        if (injection) setAnimationState(*injection, TVXLivenessAnimationState::idle);
        return;
    }
    if (injection) setAnimationState(*injection, TVXLivenessAnimationState::completed);
    if (progressAnimationLayer_) {
        withoutActions([this] {
            // Stroke returns to empty at once, with no implicit animation back.
            progressAnimationLayer_->removeAllAnimations();
            progressAnimationLayer_->strokeEnd = 0;
        });
    }
    if (injection && injection->onProgressAnimationFinished)
        injection->onProgressAnimationFinished(injection->currentSessionID.get());
    // Photo kinds already had their capture from the early capture, so only other kinds get the
    // final `onCaptureNeeded(false)`.
    if (!injection || !capturesDuringRing(injection->livenessType())) {
        if (onCaptureNeeded) onCaptureNeeded(false);
    }
}

void LivenessProgressAnimationView::stopProgressAnimation() {
    auto injection = injection_.lock();
    // Read before the reset, so a running ring is reported as cancelled and any other state as
    // idle.
    const bool wasRunning = injection && injection->animationStateValue.get() == TVXLivenessAnimationState::running;
    isAnimating.set(false);
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        // Clearing the run makes later callbacks for the stopped animation be ignored by
        // `isCurrentAnimation`.
        currentAnimationID_.reset();
        if (earlyCaptureWorkItem_) earlyCaptureWorkItem_->cancelled = true;
        earlyCaptureWorkItem_.reset();
    }
    if (injection)
        setAnimationState(*injection,
                          wasRunning ? TVXLivenessAnimationState::cancelled : TVXLivenessAnimationState::idle);
    auto visual = [](const std::shared_ptr<LivenessProgressAnimationView>& self) {
        self->rewindProgress();
        self->removeHeadMovementAnimation();
    };
    // Bookkeeping above happens on the caller's thread; layer work runs on the main queue,
    // synchronously when already there.
    if (MainQueue::shared().isCurrent()) {
        visual(self());
        return;
    }
    std::weak_ptr<LivenessProgressAnimationView> weak = self();
    MainQueue::shared().async([weak, visual] {
        if (auto self = weak.lock()) visual(self);
    });
}

void LivenessProgressAnimationView::rewindProgress() {
    if (!progressAnimationLayer_) return;
    // Rewinds from what is visible now, not from the model value, which the run left at 0.
    const double shown = progressAnimationLayer_->presentationValue("strokeEnd");
    progressAnimationLayer_->removeAllAnimations();
    // With nothing drawn, no rewind is added and the ring just stays empty.
    if (shown > 0) {
        auto rewind = CAAnimation::basic("strokeEnd");
        rewind->fromValue = shown;
        rewind->toValue = 0;
        rewind->duration = kRewindDuration;
        rewind->timingFunction = CAMediaTimingFunction::easeOut();
        progressAnimationLayer_->addAnimation(rewind, kRewindKey);
    }
    withoutActions([this] { progressAnimationLayer_->strokeEnd = 0; });
}

void LivenessProgressAnimationView::resetOverlay() {
    stopProgressAnimation();
    auto injection = injection_.lock();
    if (!injection || injection->livenessType() != LivenessType::activeDistanceLiveness) return;
    // Restores the size-0 oval only when the overlay exists and the photo index already reads 0;
    // the resize animates only if the stored oval differs.
    if (!hasSetupOverlay_ || injection->activeDistancePhotoIndex.get() != 0) return;
    resizeOvalForPhotoIndex(0);
}

// --- head-turn animation -------------------------------------------------------------------------

void LivenessProgressAnimationView::showHeadMovementAnimation(HeadMovementDirection direction) {
    auto config = head_movement::jsonAnimationConfig(direction);
    // Without a config the current head-turn view, if any, stays as it is.
    if (!config) return;
    removeHeadMovementAnimation();
    auto injection = injection_.lock();
    // Without an injection the view is centred on the origin.
    const CGRect oval = injection ? injection->ovalFrame : CGRect::zero();
    const double side = kHeadMovementSide;
    auto view = platform::UIView::create<TVXAnimationView>(
        CGRect(oval.midX() - side / 2, oval.midY() - side / 2, side, side));
    view->setContentMode(platform::UIViewContentMode::scaleAspectFit);
    view->setBackgroundColor(UIColor::clear());
    view->tag = static_cast<int>(direction);
    headMovementAnimationView_ = view;
    addSubview(view);
    try {
        // Failures are swallowed, so the added view stays in place without playing.
        view->service().playAnimation(*config, true, view);
    } catch (...) {
        // A head-turn animation that cannot play leaves the prompt text alone.
    }
}

void LivenessProgressAnimationView::removeHeadMovementAnimation() {
    if (!headMovementAnimationView_) return;
    headMovementAnimationView_->service().stopAnimation();
    headMovementAnimationView_->removeFromSuperview();
    headMovementAnimationView_.reset();
}

void LivenessProgressAnimationView::hideHeadMovementAnimation() {
    if (!headMovementAnimationView_) return;
    // A local copy keeps the view alive through the fade even if the member is replaced.
    auto view = headMovementAnimationView_;
    view->service().stopAnimation();
    std::weak_ptr<LivenessProgressAnimationView> weak = self();
    platform::UIView::animate(
        kHeadMovementFadeDuration, [view] { view->setAlpha(0); },
        [weak, view](bool) {
            view->removeFromSuperview();
            auto self = weak.lock();
            // The member is cleared only if no newer head-turn view replaced it during the fade.
            if (self && self->headMovementAnimationView_ == view) self->headMovementAnimationView_.reset();
        });
}

}  // namespace tvx
