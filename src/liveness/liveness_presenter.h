#pragma once
// Carries one liveness attempt from the captured media to an outcome: has the camera write the
// media to files, builds the object to send, submits it once through the step's submission
// object, shows the processing overlay while the answer is pending, forwards the attempt's
// tracking lines and routes the answer (success to the step's `onComplete`, failure to its
// `onShowFailure` 0.3 s later, an answer that demands exit to the end of the session).
//
// The presenter belongs to the step's state object and holds it weakly: an answer that arrives
// after the step is gone is dropped. Every stage compares the attempt's identifier with the
// state object's `currentSessionID` and checks `isResetting`, so nothing of an abandoned attempt
// reaches the flow. Everything runs on the main queue.

#include <memory>
#include <optional>
#include <string>

#include "core/liveness_types.h"
#include "liveness/liveness_api_actor.h"
#include "platform/foundation/uuid.h"
#include "platform/observable/cancellable.h"

namespace tvx {

class TVXLivenessInjection;
class TVXLivenessCameraChild;

// The two kinds that capture while the progress ring still runs.
bool isPhotoKind(LivenessType kind);

class TVXLivenessPresenter : public std::enable_shared_from_this<TVXLivenessPresenter> {
public:
    using LivenessResult = LivenessAPIActor::LivenessResult;
    using Answer = LivenessAPIActor::Answer;

    // Subscribes to the state object and installs its two progress closures.
    static std::shared_ptr<TVXLivenessPresenter> create(const std::shared_ptr<TVXLivenessInjection>& injection,
                                                        std::shared_ptr<LivenessAPIActor> apiActor);

    // False for an absent identifier; otherwise whether it is the state object's current attempt
    // and the state object is not resetting (false once the state object is gone).
    bool isSessionValid(const std::optional<platform::UUID>& sessionID) const;

    // Request state of the attempt (tests).
    bool isAwaitingAPIResponse() const { return isAwaitingAPIResponse_; }
    bool isAnimationFinished() const { return isAnimationFinished_; }
    bool didShowLoadingOverlay() const { return didShowLoadingOverlay_; }
    const std::optional<platform::UUID>& activeSessionID() const { return activeSessionID_; }
    const std::shared_ptr<LivenessAPIActor>& apiActor() const { return apiActor_; }

private:
    TVXLivenessPresenter(const std::shared_ptr<TVXLivenessInjection>& injection, std::shared_ptr<LivenessAPIActor> apiActor);
    void setupBindings();

    void submitCapturedResult();
    void continueAfterPersist(const ErrorPtr& error, std::weak_ptr<TVXLivenessCameraChild> camera,
                              platform::UUID sessionID, LivenessType kind);
    void send(LivenessObject object, platform::UUID sessionID, LivenessType kind);
    void handleAnswer(Answer answer, const LivenessObject& object, platform::UUID sessionID, LivenessType kind);

    void prepareForSubmission(const platform::UUID& sessionID);
    bool markAwaitingResponse(const platform::UUID& sessionID);
    void showLoadingOverlayIfNeeded();
    void showLoadingOverlayForRequest();
    void scheduleResultHandling(LivenessResult result, LivenessObject object, platform::UUID sessionID);
    void handleSubmissionResult(const LivenessResult& result, const LivenessObject& object, platform::UUID sessionID);
    void handleSuccess(const TVXLivenessResponse& response, const LivenessObject& object);
    void handleFailure(const TVXLivenessError& error);
    void terminateSession(const TVXLivenessError& error);
    void handleCaptureFailure();
    void resetRequestState(bool dismissOverlay);
    void handleProgressAnimationStarted(const platform::UUID& sessionID);
    void handleProgressAnimationFinished(const platform::UUID& sessionID);
    void forwardTracking(const std::string& text, const platform::UUID& sessionID);
    void stopProgressAnimation();
    static void takeDownOverlay();

    std::weak_ptr<TVXLivenessInjection> injection_;
    std::shared_ptr<LivenessAPIActor> apiActor_;
    platform::CancellableSet cancellables_;
    bool isAwaitingAPIResponse_ = false;
    bool isAnimationFinished_ = false;
    bool didShowLoadingOverlay_ = false;
    std::optional<platform::UUID> activeSessionID_;
};

}  // namespace tvx
