#pragma once
// The state object of one liveness step: the observable values that drive the liveness screen
// and its capture, the oval's layout facts, the identity of the current attempt and the reset
// that starts a new one, and the embedded camera child screen.
//
// Threads: everything here runs on the main queue except what the frame analysis reads. The
// observable values are subjects with their own lock; the frame analysis never reads the plain
// layout fields from its queues but gets a `LivenessFrameSnapshot` taken on the main queue with
// each frame.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/flow_step_interfaces.h"
#include "core/liveness_guidance.h"
#include "core/liveness_types.h"
#include "core/resource_provider.h"
#include "network/usecases.h"
#include "platform/foundation/uuid.h"
#include "platform/observable/cancellable.h"
#include "platform/observable/subject.h"
#include "platform/ui/geometry.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace tvx {

using platform::CGPoint;
using platform::CGRect;
using platform::CGSize;
using platform::UUID;

class LivenessAPIActor;
class LivenessResultManager;

enum class TVXLivenessAnimationState { idle = 0, running = 1, completed = 2, cancelled = 3 };

// What a liveness screen shows.
struct LivenessUIState {
    std::string guidanceText;
    int headMovementIndex = 0;
    LivenessUIState() = default;
    LivenessUIState(std::string guidanceText_, int headMovementIndex_)
        : guidanceText(std::move(guidanceText_)), headMovementIndex(headMovementIndex_) {}
    friend bool operator==(const LivenessUIState&, const LivenessUIState&) = default;
};

// The facts the face checks need of the step, copied on the main queue for one frame.
struct LivenessFrameSnapshot {
    LivenessType livenessType = LivenessType::staticPhotoCapture;
    CGRect ovalFrame;
    CGRect previewLayerBounds;
    double yOffset = 0;
    int activeDistancePhotoIndex = 0;
    HeadMovementDirection currentHeadMovementDirection = HeadMovementDirection::invalid;
};

// A value that publishes every write (also an unchanged one) and hands its current value to a
// new subscriber; subscribers run on the writer's thread before the write returns. Reads and
// writes are safe from any thread.
template <class T>
class LivenessObservable {
public:
    explicit LivenessObservable(T initial) : subject_(std::move(initial)) {}
    T get() const { return subject_.value(); }
    void set(const T& value) { subject_.send(value); }
    LivenessObservable& operator=(const T& value) {
        set(value);
        return *this;
    }
    operator T() const { return get(); }
    platform::Publisher<T> publisher() const { return subject_.eraseToAnyPublisher(); }

private:
    platform::CurrentValueSubject<T> subject_;
};

// The camera child screen as the state object and the presenter drive it (the liveness camera
// implements it).
class TVXLivenessCameraChild {
public:
    virtual ~TVXLivenessCameraChild() = default;
    virtual std::shared_ptr<platform::UIViewController> viewController() = 0;
    virtual void restartCapture() = 0;
    virtual void updateProgressOverlay(const CGRect& bounds) = 0;
    virtual void stopProgressAnimation() = 0;
    virtual void cleanupCapture() = 0;
    // The captured media of the attempt; none while the camera has no manager.
    virtual const std::shared_ptr<LivenessResultManager>& resultManager() const;
    // Writes the captured media to files for the step's kind; the completion (any thread) gets
    // the write error, or null. Without a manager or a state object it fails.
    virtual void persistCapturedMedia(std::function<void(ErrorPtr)> completion);
};

class TVXLivenessInjection;
class TVXLivenessPresenter;

// What a replacement liveness screen may read of the step (the flow's side of the step comes
// with it: kind, full-flow flag, outcome handlers, restart).
class LivenessInjectionProtocol : public TVXFlowLivenessStep {
public:
    virtual std::vector<HeadMovementDirection> headMovementSequence() const = 0;
    virtual platform::Publisher<LivenessUIState> uiStatePublisher() const = 0;
    virtual platform::Publisher<bool> splashModePublisher() const = 0;
    virtual CGPoint ovalCenter() const = 0;
    virtual platform::Publisher<CGPoint> ovalCenterPublisher() const = 0;
    virtual TVXLivenessAnimationState animationState() const = 0;
    virtual platform::Publisher<TVXLivenessAnimationState> animationStatePublisher() const = 0;
    virtual double progressAnimationDuration() const = 0;
    virtual std::shared_ptr<platform::UIViewController> getCameraViewController() const = 0;
    virtual double calculateOptimalLabelTopConstant() const = 0;
    virtual void updateLayoutConfiguration(const CGRect& bounds) = 0;
};

class TVXLivenessInjection final : public LivenessInjectionProtocol,
                                   public std::enable_shared_from_this<TVXLivenessInjection> {
public:
    using CameraFactory = std::function<std::shared_ptr<TVXLivenessCameraChild>(std::shared_ptr<TVXLivenessInjection>)>;

    // Creates the state object on the main queue (the set-up needs the object shared).
    static std::shared_ptr<TVXLivenessInjection> create(LivenessType livenessType, bool isFullFlow);

    // ---- observable values ----
    LivenessObservable<LivenessUIState> uiState;
    LivenessObservable<TVXLivenessGuidance> currentGuidance{TVXLivenessGuidance::positionFace};
    LivenessObservable<int> currentHeadMovementIndex{0};
    LivenessObservable<int> activeDistancePhotoIndex{0};
    LivenessObservable<bool> enableBufferProcessing{false};
    LivenessObservable<bool> isAnimationStarting{false};
    LivenessObservable<bool> isRecording{false};
    LivenessObservable<bool> isResetting{false};
    LivenessObservable<UUID> currentSessionID{UUID()};
    LivenessObservable<bool> isSplashMode{false};
    LivenessObservable<CGPoint> ovalCenterValue{CGPoint{0, 0}};
    LivenessObservable<TVXLivenessAnimationState> animationStateValue{TVXLivenessAnimationState::idle};

    // ---- plain fields (main queue) ----
    std::optional<UUID> trackingSessionID;
    double yOffset = 0;
    CGRect ovalFrame;
    CGRect previewLayerBounds;
    std::shared_ptr<TVXLivenessCameraChild> cameraViewController;
    platform::CurrentValueSubject<std::optional<LivenessObject>> livenessObjectSubject{std::nullopt};
    // The coordinator's outcome handlers, called by the presenter.
    std::function<void()> onAPIRequestStarted;
    std::function<void(const TVXLivenessError&)> onShowFailure;
    std::function<void(const TVXLivenessResponse&, const std::optional<LivenessObject>&)> onComplete;
    std::function<void(const UUID&)> onProgressAnimationStarted;
    std::function<void(const UUID&)> onProgressAnimationFinished;
    std::optional<double> lastOvalResizeTimestamp;  // seconds on the process clock
    platform::CancellableSet cancellables;
    // Makes the camera child when the screen loads; the liveness camera installs itself here.
    CameraFactory makeCameraViewController;

    // ---- LivenessInjectionProtocol ----
    LivenessType livenessType() const override { return livenessType_; }
    bool isFullFlow() const override { return isFullFlow_; }
    std::vector<HeadMovementDirection> headMovementSequence() const override { return headMovementSequence_; }
    platform::Publisher<LivenessUIState> uiStatePublisher() const override { return uiState.publisher(); }
    platform::Publisher<bool> splashModePublisher() const override { return isSplashMode.publisher(); }
    CGPoint ovalCenter() const override { return ovalCenterValue.get(); }
    platform::Publisher<CGPoint> ovalCenterPublisher() const override { return ovalCenterValue.publisher(); }
    TVXLivenessAnimationState animationState() const override { return animationStateValue.get(); }
    platform::Publisher<TVXLivenessAnimationState> animationStatePublisher() const override {
        return animationStateValue.publisher();
    }
    double progressAnimationDuration() const override { return 3.0; }
    std::shared_ptr<platform::UIViewController> getCameraViewController() const override;
    double calculateOptimalLabelTopConstant() const override;
    void updateLayoutConfiguration(const CGRect& bounds) override;

    // ---- the flow's side ----
    void setOnAPIRequestStarted(std::function<void()> handler) override { onAPIRequestStarted = std::move(handler); }
    void setOnComplete(Completion handler) override { onComplete = std::move(handler); }
    // The flow receives the failure as a `TVXLivenessError`.
    void setOnShowFailure(Failure handler) override;

    // ---- lifecycle ----
    void viewDidLoad(const std::shared_ptr<platform::UIViewController>& in) override;
    void viewDidAppear() override { enableBufferProcessing.set(true); }

    // ---- operations ----
    // The submission object of the step (made with the state object).
    std::shared_ptr<LivenessAPIActor> apiActor() const { return apiActor_; }
    // The presenter of the step (made with the state object; it holds the state object weakly).
    const std::shared_ptr<TVXLivenessPresenter>& presenter() const { return presenter_; }
    HeadMovementDirection currentHeadMovementDirection() const;
    void updateOvalCenter();
    void restartSession() override;
    void resetSession(bool resumeBufferProcessing);
    void advanceActiveDistancePhoto();
    // The facts of the face checks, for one frame (main queue).
    LivenessFrameSnapshot frameSnapshot() const;

    // Oval size of the size index (0, 1, 2) within the bounds.
    static CGSize calculateOvalSize(int sizeIndex, const CGRect& bounds);

private:
    TVXLivenessInjection(LivenessType livenessType, bool isFullFlow);
    void setUp();

    std::vector<HeadMovementDirection> headMovementSequence_;
    LivenessType livenessType_;
    bool isFullFlow_;
    std::shared_ptr<LivenessAPIActor> apiActor_;
    std::shared_ptr<TVXLivenessPresenter> presenter_;
};

}  // namespace tvx
