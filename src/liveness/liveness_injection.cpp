/*
 * Holds the observable state of one liveness step and the work done on it. The step's UI message
 * is derived from the guidance code and head-movement index. The state object owns the submission
 * actor and the presenter, embeds the camera child controller, and computes the oval geometry. It
 * also resets a session and hands frame snapshots to the detector. It must be built through
 * `create`, since `setUp` needs shared ownership for `weak_from_this` and `shared_from_this`.
 */
#include "liveness/liveness_injection.h"

#include <algorithm>

#include "core/constants.h"
#include "core/errors.h"
#include "liveness/liveness_api_actor.h"
#include "liveness/liveness_presenter.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/layout.h"

namespace tvx {

namespace {

bool isZero(const CGRect& r) { return r == CGRect::zero(); }

double nowSeconds() { return platform::toSeconds(platform::Clock::current()->now()); }

}  // namespace

std::shared_ptr<TVXLivenessInjection> TVXLivenessInjection::create(LivenessType livenessType, bool isFullFlow) {
    auto injection = std::shared_ptr<TVXLivenessInjection>(new TVXLivenessInjection(livenessType, isFullFlow));
    injection->setUp();
    return injection;
}

TVXLivenessInjection::TVXLivenessInjection(LivenessType livenessType, bool isFullFlow)
    : uiState(LivenessUIState(liveness_guidance::message(TVXLivenessGuidance::positionFace), 0)),
      livenessType_(livenessType),
      isFullFlow_(isFullFlow) {
    // Each head-movement step starts with its own random direction sequence. `resetSession` draws
    // a new one.
    if (livenessType_ == LivenessType::headMovementLiveness) headMovementSequence_ = head_movement::generateRandomSequence();
}

void TVXLivenessInjection::setUp() {
    std::weak_ptr<TVXLivenessInjection> weak = weak_from_this();
    // `uiState` is given an initial value in the constructor, so the screen has a message before
    // both publishers have emitted. The sink captures `weak` because the subscription is stored in
    // this object's own `cancellables`.
    currentGuidance.publisher()
        .combineLatest(currentHeadMovementIndex.publisher())
        .map([](const std::tuple<TVXLivenessGuidance, int>& pair) {
            return LivenessUIState(liveness_guidance::message(std::get<0>(pair)), std::get<1>(pair));
        })
        .sink([weak](const LivenessUIState& state) {
            if (auto self = weak.lock()) self->uiState.set(state);
        })
        .store(cancellables);
    // The submission object of the step and the presenter that submits through it; the presenter
    // subscribes to this object from the start.
    apiActor_ = LivenessAPIActor::create();
    // Created after the subscription exists, so the presenter sees the derived state from the
    // start.
    presenter_ = TVXLivenessPresenter::create(shared_from_this(), apiActor_);
}

const std::shared_ptr<LivenessResultManager>& TVXLivenessCameraChild::resultManager() const {
    // A reference must outlive the call, so the default returns a static empty pointer.
    static const std::shared_ptr<LivenessResultManager> none;
    return none;
}

void TVXLivenessCameraChild::persistCapturedMedia(std::function<void(ErrorPtr)> completion) {
    // The default child cannot persist media and always reports `recordingFailed`.
    if (completion) completion(std::make_shared<LivenessError>(LivenessError::recordingFailed("invalid state")));
}

void TVXLivenessInjection::setOnShowFailure(Failure handler) {
    if (!handler) {
        onShowFailure = nullptr;
        return;
    }
    // Adapts a handler that takes a shared pointer to the callback's reference form by copying the
    // error. A null handler clears the callback.
    onShowFailure = [handler = std::move(handler)](const TVXLivenessError& error) {
        handler(std::make_shared<TVXLivenessError>(error));
    };
}

std::shared_ptr<platform::UIViewController> TVXLivenessInjection::getCameraViewController() const {
    return cameraViewController ? cameraViewController->viewController() : nullptr;
}

HeadMovementDirection TVXLivenessInjection::currentHeadMovementDirection() const {
    if (livenessType_ != LivenessType::headMovementLiveness) return HeadMovementDirection::invalid;
    int index = currentHeadMovementIndex.get();
    // Returns `invalid` outside head-movement steps or when the index is outside the sequence.
    if (index < 0 || index >= static_cast<int>(headMovementSequence_.size())) return HeadMovementDirection::invalid;
    return headMovementSequence_[static_cast<std::size_t>(index)];
}

void TVXLivenessInjection::updateOvalCenter() {
    CGPoint center{0, 0};
    // A laid-out oval frame wins. Otherwise the preview's centre is used, raised by `yOffset`:
    // bounds 390×844 with an offset of 47 give (195, 375). With neither, the centre is (0, 0).
    if (!isZero(ovalFrame)) {
        center = CGPoint{ovalFrame.midX(), ovalFrame.midY()};
    } else if (!isZero(previewLayerBounds)) {
        center = CGPoint{previewLayerBounds.midX(), previewLayerBounds.midY() - yOffset};
    }
    ovalCenterValue.set(center);
}

CGSize TVXLivenessInjection::calculateOvalSize(int sizeIndex, const CGRect& bounds) {
    static constexpr double tablet[] = {0.55, 0.75, 0.8};
    static constexpr double phone[] = {0.6, 0.75, 0.8};
    // The index is clamped to 0–2. Tablets size by height with width three quarters of it. Phones
    // size by width with height 1.5 times it: a width of 390 at index 1 gives 292.5×438.75.
    int i = std::clamp(sizeIndex, 0, 2);
    if (TVXConstants::isIpad()) {
        double height = bounds.height() * tablet[i];
        return CGSize{0.75 * height, height};
    }
    double width = bounds.width() * phone[i];
    return CGSize{width, width / 0.6666666666666666};
}

double TVXLivenessInjection::calculateOptimalLabelTopConstant() const {
    TVXSize screen = TVXConstants::screen().bounds;
    CGRect bounds(0, 0, screen.width, screen.height);
    // Returns the smaller of the free space above the oval (`b`) and the midpoint between 12 and
    // that space (`c`, at least 12). On a phone 844 high with an index-1 oval 438.75 high, a top
    // inset of 47 and a status bar of 47: `b` = 44.625 and `c` = 28.3125, so the result is
    // 28.3125. When `b` is below 12, `b` itself is returned.
    if (isZero(bounds)) return 18;
    CGSize oval = calculateOvalSize(livenessType_ == LivenessType::activeDistanceLiveness ? 2 : 1, bounds);
    double ovalTop = (screen.height - oval.height) * 0.5 - TVXConstants::topInset();
    double b = ovalTop - TVXConstants::statusBarHeight() - 40 - 24;
    double c = (b - 12) * 0.5 + 12;
    if (c <= 12) c = 12;
    return b < c ? b : c;
}

void TVXLivenessInjection::updateLayoutConfiguration(const CGRect& bounds) {
    // Zero bounds are ignored, so a layout pass before sizing keeps the last real geometry.
    if (isZero(bounds)) return;
    previewLayerBounds = bounds;
    updateOvalCenter();
    yOffset = TVXConstants::topInset();
    updateOvalCenter();
    if (cameraViewController) cameraViewController->updateProgressOverlay(bounds);
}

void TVXLivenessInjection::viewDidLoad(const std::shared_ptr<platform::UIViewController>& controller) {
    // The camera child comes from the host's factory and stays null without one. Embedding is
    // deferred to the next main-queue turn and happens only for screens that provide a camera
    // container.
    cameraViewController = makeCameraViewController ? makeCameraViewController(shared_from_this()) : nullptr;
    yOffset = TVXConstants::topInset();
    updateOvalCenter();
    auto screen = std::dynamic_pointer_cast<TVXLivenessViewProtocol>(controller);
    if (!screen) return;
    std::weak_ptr<TVXLivenessInjection> weak = weak_from_this();
    platform::MainQueue::shared().async([weak, controller, screen] {
        auto self = weak.lock();
        if (!self || !self->cameraViewController) return;
        auto camera = self->cameraViewController->viewController();
        auto container = screen->cameraContainerView();
        if (!camera || !container) return;
        // The child is embedded with `addChild`, then `addSubview`, then `didMove`, and pinned to
        // all four edges of the container.
        controller->addChild(camera);
        const auto& view = camera->view();
        container->addSubview(view);
        camera->didMove(controller);
        view->translatesAutoresizingMaskIntoConstraints = false;
        platform::NSLayoutConstraint::activate({
            view->topAnchor().constraint(container->topAnchor()),
            view->leadingAnchor().constraint(container->leadingAnchor()),
            view->trailingAnchor().constraint(container->trailingAnchor()),
            view->bottomAnchor().constraint(container->bottomAnchor()),
        });
    });
}

void TVXLivenessInjection::resetSession(bool resumeBufferProcessing) {
    // The abandoned ID is read before a new one is set, so the submission actor can invalidate the
    // attempt being dropped.
    UUID abandoned = currentSessionID.get();
    isResetting.set(true);
    if (animationStateValue.get() != TVXLivenessAnimationState::idle) animationStateValue.set(TVXLivenessAnimationState::idle);
    if (cameraViewController) cameraViewController->restartCapture();
    currentGuidance.set(TVXLivenessGuidance::positionFace);
    enableBufferProcessing.set(false);
    isAnimationStarting.set(false);
    isRecording.set(false);
    isSplashMode.set(false);
    livenessObjectSubject.send(std::nullopt);
    trackingSessionID.reset();
    currentSessionID.set(UUID());
    if (apiActor_) apiActor_->invalidateSession(abandoned);
    if (livenessType_ == LivenessType::activeDistanceLiveness) {
        activeDistancePhotoIndex.set(0);
        lastOvalResizeTimestamp.reset();
    } else if (livenessType_ == LivenessType::headMovementLiveness) {
        headMovementSequence_ = head_movement::generateRandomSequence();
        currentHeadMovementIndex.set(0);
    }
    // Without `resumeBufferProcessing`, frames stay disabled and `isResetting` stays true for the
    // caller to clear.
    if (resumeBufferProcessing) {
        enableBufferProcessing.set(true);
        isResetting.set(false);
    }
}

void TVXLivenessInjection::restartSession() {
    // Buffer processing remains off after a restart. Only `isResetting` is cleared, and only after
    // the camera's capture has been restarted and cleaned up.
    resetSession(false);
    if (cameraViewController) {
        cameraViewController->restartCapture();
        cameraViewController->stopProgressAnimation();
        cameraViewController->cleanupCapture();
    }
    isResetting.set(false);
}

void TVXLivenessInjection::advanceActiveDistancePhoto() {
    if (livenessType_ != LivenessType::activeDistanceLiveness) return;
    int index = activeDistancePhotoIndex.get() + 1;
    activeDistancePhotoIndex.set(index);
    // Reaching the third photo (index 2) stamps the time of the oval resize.
    if (index == 2) lastOvalResizeTimestamp = nowSeconds();
}

LivenessFrameSnapshot TVXLivenessInjection::frameSnapshot() const {
    // The snapshot copies the values, so the detector's queue never reads the live state object.
    LivenessFrameSnapshot s;
    s.livenessType = livenessType_;
    s.ovalFrame = ovalFrame;
    s.previewLayerBounds = previewLayerBounds;
    s.yOffset = yOffset;
    s.activeDistancePhotoIndex = activeDistancePhotoIndex.get();
    s.currentHeadMovementDirection = currentHeadMovementDirection();
    return s;
}

}  // namespace tvx
