/*
 * Drives the submission of one liveness attempt. When the state object publishes a captured
 * object, the presenter has the camera child write the media, builds the submission object, sends
 * it through the submission actor, and routes the answer to the flow's success, failure or
 * termination path. Its request flags are touched only on the main queue, and callbacks from other
 * threads hop there first. Each step checks the attempt's session ID against the state object's
 * current one, so stale callbacks drop their work. For photo kinds the processing overlay appears
 * only once the progress ring has finished and the request is awaited, whichever comes second.
 */
#include "liveness/liveness_presenter.h"

#include <iostream>

#include "core/session_context.h"
#include "liveness/liveness_injection.h"
#include "liveness/liveness_result_manager.h"
#include "platform/dispatch/queues.h"
#include "services/overlay_service.h"

namespace tvx {

using platform::MainQueue;
using platform::UUID;

namespace {

// The wait between a failed answer and the failure screen, in seconds.
constexpr double kFailureDelay = 0.3;

}  // namespace

// Only these two kinds tie the loading overlay to the progress ring; the other kinds show it as
// soon as the request starts.
bool isPhotoKind(LivenessType kind) {
    return kind == LivenessType::staticPhotoCapture || kind == LivenessType::flashPhotoLiveness;
}

// The bindings need weak_from_this, which works only once a shared_ptr owns the presenter, so
// binding happens here rather than in the constructor.
std::shared_ptr<TVXLivenessPresenter> TVXLivenessPresenter::create(const std::shared_ptr<TVXLivenessInjection>& injection,
                                                                   std::shared_ptr<LivenessAPIActor> apiActor) {
    auto presenter = std::shared_ptr<TVXLivenessPresenter>(new TVXLivenessPresenter(injection, std::move(apiActor)));
    presenter->setupBindings();
    return presenter;
}

TVXLivenessPresenter::TVXLivenessPresenter(const std::shared_ptr<TVXLivenessInjection>& injection,
                                           std::shared_ptr<LivenessAPIActor> apiActor)
    : injection_(injection), apiActor_(std::move(apiActor)) {}

// Does nothing if the state object is already gone. Every closure handed out here holds the
// presenter weakly, so the state object's subjects and handlers never keep it alive.
void TVXLivenessPresenter::setupBindings() {
    auto injection = injection_.lock();
    if (!injection) return;
    std::weak_ptr<TVXLivenessPresenter> weak = weak_from_this();
    // Empty objects are filtered out, so clearing the subject never triggers a submission.
    // Non-empty ones are delivered on the main queue.
    injection->livenessObjectSubject.eraseToAnyPublisher()
        .filter([](const std::optional<LivenessObject>& object) { return object.has_value(); })
        .receiveOn(MainQueue::shared())
        .sink([weak](const std::optional<LivenessObject>&) {
            if (auto self = weak.lock()) self->submitCapturedResult();
        })
        .store(cancellables_);
    // A new subscriber is handed the current ID; dropFirst skips that one, so only later writes
    // reset the request state, including a rewrite of an unchanged ID.
    injection->currentSessionID.publisher()
        .dropFirst()
        .sink([weak](const UUID&) {
            MainQueue::shared().async([weak] {
                if (auto self = weak.lock()) self->resetRequestState(true);
            });
        })
        .store(cancellables_);
    // Ring events may be reported from any thread; they are handled on the main queue.
    injection->onProgressAnimationStarted = [weak](const UUID& id) {
        MainQueue::shared().async([weak, id] {
            if (auto self = weak.lock()) self->handleProgressAnimationStarted(id);
        });
    };
    injection->onProgressAnimationFinished = [weak](const UUID& id) {
        MainQueue::shared().async([weak, id] {
            if (auto self = weak.lock()) self->handleProgressAnimationFinished(id);
        });
    };
}

// An absent ID or a gone state object counts as invalid. Otherwise the attempt is valid only while
// its ID is still current and no reset is under way.
bool TVXLivenessPresenter::isSessionValid(const std::optional<UUID>& sessionID) const {
    if (!sessionID) return false;
    auto injection = injection_.lock();
    if (!injection) return false;
    return *sessionID == injection->currentSessionID.get() && !injection->isResetting.get();
}

// ---- submission ---------------------------------------------------------------------------------

void TVXLivenessPresenter::submitCapturedResult() {
    auto injection = injection_.lock();
    // The camera child is captured weakly below, so a pending media write does not keep it alive.
    if (!injection || !injection->cameraViewController) return;
    std::weak_ptr<TVXLivenessCameraChild> camera = injection->cameraViewController;
    const UUID sessionID = injection->currentSessionID.get();
    const LivenessType kind = injection->livenessType();
    if (!isSessionValid(sessionID)) return;
    // forwardTracking passes tracking text on only while this field still holds the attempt's ID.
    injection->trackingSessionID = sessionID;
    // Clears didShowLoadingOverlay_ without taking any overlay down, so the overlay is shown again
    // for the new attempt.
    if (isPhotoKind(kind)) prepareForSubmission(sessionID);
    std::weak_ptr<TVXLivenessPresenter> weak = weak_from_this();
    // The completion may run on any thread, so its error is carried to the main queue before any
    // state is touched.
    injection->cameraViewController->persistCapturedMedia([weak, camera, sessionID, kind](ErrorPtr error) {
        MainQueue::shared().async([weak, camera, sessionID, kind, error] {
            if (auto self = weak.lock()) self->continueAfterPersist(error, camera, sessionID, kind);
        });
    });
}

void TVXLivenessPresenter::continueAfterPersist(const ErrorPtr& error, std::weak_ptr<TVXLivenessCameraChild> weakCamera,
                                                UUID sessionID, LivenessType kind) {
    // A write error ends the attempt: the overlay is taken down, the ring stopped and the request
    // state cleared.
    if (error) {
        std::cout << "❌ [Liveness] Could not save the captured media: " << error->description() << '\n';
        handleCaptureFailure();
        return;
    }
    auto camera = weakCamera.lock();
    auto injection = injection_.lock();
    std::optional<LivenessObject> object;
    // If the camera, its result manager or the state object is gone, or no object is built for the
    // kind, nothing is sent: the ring is stopped and the attempt abandoned.
    if (camera && injection) {
        if (auto manager = camera->resultManager()) object = manager->makeLivenessObject(kind);
    }
    if (!object) {
        if (camera) camera->stopProgressAnimation();
        resetRequestState(true);
        return;
    }
    // Photo kinds only mark the request as awaited, while other kinds show the overlay now. Either
    // way a stale attempt is dropped before sending.
    if (isPhotoKind(kind)) {
        if (!markAwaitingResponse(sessionID)) return;
    } else {
        if (!isSessionValid(sessionID)) {
            resetRequestState(true);
            return;
        }
        showLoadingOverlayForRequest();
    }
    send(std::move(*object), sessionID, kind);
}

void TVXLivenessPresenter::send(LivenessObject object, UUID sessionID, LivenessType kind) {
    auto injection = injection_.lock();
    if (!injection || !apiActor_) return;
    std::weak_ptr<TVXLivenessPresenter> weak = weak_from_this();
    // The tracking closure keeps the presenter until the submission object lets it go.
    auto self = shared_from_this();
    auto onTracking = [self, sessionID](const std::string& text) { self->forwardTracking(text, sessionID); };
    // A copy goes to the answer handler, because the original is moved into the submission.
    LivenessObject sent = object;
    apiActor_->submitLivenessResult(std::move(object), injection->isFullFlow(), sessionID, onTracking,
                                    [weak, sent, sessionID, kind](Answer answer) {
                                        if (auto presenter = weak.lock())
                                            presenter->handleAnswer(std::move(answer), sent, sessionID, kind);
                                    });
}

void TVXLivenessPresenter::handleAnswer(Answer answer, const LivenessObject& object, UUID sessionID, LivenessType kind) {
    // An empty answer leaves the request state alone while the attempt is current; only a stale
    // attempt is cleaned up.
    if (!answer) {
        if (!isSessionValid(sessionID)) resetRequestState(true);
        return;
    }
    // Photo kinds go through scheduleResultHandling, which validates and clears the tracking ID
    // before deferring. Other kinds clear it and handle the result at once.
    if (isPhotoKind(kind)) {
        scheduleResultHandling(std::move(*answer), object, sessionID);
        return;
    }
    if (auto injection = injection_.lock()) injection->trackingSessionID.reset();
    handleSubmissionResult(*answer, object, sessionID);
}

// ---- request state ------------------------------------------------------------------------------

void TVXLivenessPresenter::prepareForSubmission(const UUID& sessionID) {
    activeSessionID_ = sessionID;
    isAwaitingAPIResponse_ = false;
    isAnimationFinished_ = false;
    didShowLoadingOverlay_ = false;
}

// Returns false after clearing state when the attempt is stale, and the caller then drops the
// submission. Turning off buffer processing stops frame analysis while the request is out. If the
// ring already finished (isAnimationFinished_ true), the overlay shows here; otherwise
// handleProgressAnimationFinished shows it later.
bool TVXLivenessPresenter::markAwaitingResponse(const UUID& sessionID) {
    if (!isSessionValid(sessionID)) {
        resetRequestState(true);
        return false;
    }
    isAwaitingAPIResponse_ = true;
    if (auto injection = injection_.lock()) injection->enableBufferProcessing.set(false);
    if (isAnimationFinished_) showLoadingOverlayIfNeeded();
    return true;
}

void TVXLivenessPresenter::showLoadingOverlayIfNeeded() {
    if (!isSessionValid(activeSessionID_)) {
        resetRequestState(true);
        return;
    }
    // Makes a second call a no-op, so onAPIRequestStarted fires once per attempt.
    if (didShowLoadingOverlay_) return;
    didShowLoadingOverlay_ = true;
    auto injection = injection_.lock();
    if (injection && injection->onAPIRequestStarted) injection->onAPIRequestStarted();
    TVXOverlayService::shared()->makeProcessingOverlayConfig();
}

// The non-photo path has no rendezvous and no once-only guard. Setting the flag lets
// resetRequestState take this overlay down later.
void TVXLivenessPresenter::showLoadingOverlayForRequest() {
    auto injection = injection_.lock();
    if (injection) injection->enableBufferProcessing.set(false);
    if (injection && injection->onAPIRequestStarted) injection->onAPIRequestStarted();
    didShowLoadingOverlay_ = true;
    TVXOverlayService::shared()->makeProcessingOverlayConfig();
}

// Acts on whatever overlay the shared service currently shows.
void TVXLivenessPresenter::takeDownOverlay() {
    auto overlay = TVXOverlayService::shared();
    overlay->isShow = false;
    if (overlay->currentOverlayVC) overlay->currentOverlayVC->dismissOverlay();
}

void TVXLivenessPresenter::resetRequestState(bool dismissOverlay) {
    // The overlay is dismissed only if this presenter showed it and the caller asks. The flags,
    // active ID and tracking ID are cleared in every case.
    if (dismissOverlay && didShowLoadingOverlay_) {
        takeDownOverlay();
        didShowLoadingOverlay_ = false;
    }
    isAwaitingAPIResponse_ = false;
    isAnimationFinished_ = false;
    activeSessionID_.reset();
    if (auto injection = injection_.lock()) injection->trackingSessionID.reset();
}

void TVXLivenessPresenter::stopProgressAnimation() {
    auto injection = injection_.lock();
    if (injection && injection->cameraViewController) injection->cameraViewController->stopProgressAnimation();
}

// ---- outcome ------------------------------------------------------------------------------------

void TVXLivenessPresenter::scheduleResultHandling(LivenessResult result, LivenessObject object, UUID sessionID) {
    if (!isSessionValid(sessionID)) {
        resetRequestState(true);
        return;
    }
    if (auto injection = injection_.lock()) injection->trackingSessionID.reset();
    // Clearing this now means a ring that finishes in the meantime no longer shows the overlay.
    // The handling runs on a later main-queue turn, where handleSubmissionResult checks the
    // attempt again.
    isAwaitingAPIResponse_ = false;
    std::weak_ptr<TVXLivenessPresenter> weak = weak_from_this();
    MainQueue::shared().async([weak, result = std::move(result), object = std::move(object), sessionID] {
        if (auto self = weak.lock()) self->handleSubmissionResult(result, object, sessionID);
    });
}

void TVXLivenessPresenter::handleSubmissionResult(const LivenessResult& result, const LivenessObject& object,
                                                  UUID sessionID) {
    if (!isSessionValid(sessionID)) {
        resetRequestState(true);
        return;
    }
    // The ring is stopped on every outcome of a current attempt.
    stopProgressAnimation();
    if (result.ok()) {
        handleSuccess(result.value(), object);
        return;
    }
    const TVXLivenessError& error = result.error();
    // Errors that end the SDK skip the delay and the failure screen.
    if (error.shouldEndSDKImmediately()) {
        terminateSession(error);
        return;
    }
    std::weak_ptr<TVXLivenessPresenter> weak = weak_from_this();
    // Other failures reach the flow after 0.3 s, at most once per answer.
    MainQueue::shared().asyncAfter(kFailureDelay, [weak, error, sessionID] {
        auto self = weak.lock();
        if (!self) return;
        // The attempt may have been abandoned while we waited: then nothing is reported.
        if (!self->isSessionValid(sessionID)) {
            self->resetRequestState(true);
            return;
        }
        self->handleFailure(error);
    });
}

void TVXLivenessPresenter::handleSuccess(const TVXLivenessResponse& response, const LivenessObject& object) {
    auto injection = injection_.lock();
    // The flow's handler runs before the request state is cleared.
    if (injection && injection->onComplete) injection->onComplete(response, object);
    isAwaitingAPIResponse_ = false;
    isAnimationFinished_ = false;
    activeSessionID_.reset();
    if (injection) injection->trackingSessionID.reset();
}

void TVXLivenessPresenter::handleFailure(const TVXLivenessError& error) {
    auto injection = injection_.lock();
    if (injection && injection->onShowFailure) injection->onShowFailure(error);
    isAwaitingAPIResponse_ = false;
    isAnimationFinished_ = false;
    activeSessionID_.reset();
    if (injection) injection->trackingSessionID.reset();
}

void TVXLivenessPresenter::terminateSession(const TVXLivenessError& error) {
    // Takes the overlay down even if this presenter did not show it. The message prefers the
    // error's raw JSON, then its message, else an empty string.
    takeDownOverlay();
    resetRequestState(true);
    const std::string message = error.rawJSON ? *error.rawJSON : error.message.value_or("");
    auto session = TVXSession::current();
    if (!session) return;
    // The coordinator's final result is read before its sections are cleaned up, and the session
    // fails on a later main-queue turn. Without a coordinator, the session finishes with its own
    // info JSON.
    if (auto coordinator = session->currentCoordinator()) {
        auto result = coordinator->finalResult();
        coordinator->cleanupSections();
        MainQueue::shared().async([session, result, message] { session->failWithEntity(result, message); });
        return;
    }
    session->finishWithFailure(session->sessionInfoJSON(), message);
}

void TVXLivenessPresenter::handleCaptureFailure() {
    takeDownOverlay();
    stopProgressAnimation();
    resetRequestState(true);
}

// ---- progress ring and tracking -----------------------------------------------------------------

void TVXLivenessPresenter::handleProgressAnimationStarted(const UUID& sessionID) {
    auto injection = injection_.lock();
    if (!injection || !isPhotoKind(injection->livenessType())) return;
    // A restarted ring for the active attempt reopens the rendezvous. Events for other attempts
    // are ignored, and non-photo kinds return earlier.
    if (activeSessionID_ && *activeSessionID_ == sessionID) {
        isAnimationFinished_ = false;
        didShowLoadingOverlay_ = false;
    }
}

void TVXLivenessPresenter::handleProgressAnimationFinished(const UUID& sessionID) {
    auto injection = injection_.lock();
    if (!injection || !isPhotoKind(injection->livenessType())) return;
    if (!activeSessionID_ || *activeSessionID_ != sessionID) return;
    if (!isSessionValid(sessionID)) {
        resetRequestState(true);
        return;
    }
    // The overlay shows here only if the request is already awaited; otherwise
    // markAwaitingResponse shows it once the media write completes.
    isAnimationFinished_ = true;
    if (isAwaitingAPIResponse_) showLoadingOverlayIfNeeded();
}

void TVXLivenessPresenter::forwardTracking(const std::string& text, const UUID& sessionID) {
    std::weak_ptr<TVXLivenessPresenter> weak = weak_from_this();
    // Tracking text is dropped unless the attempt is both the tracked and the current one, no
    // reset is running and a captured object is still published.
    MainQueue::shared().async([weak, text, sessionID] {
        auto self = weak.lock();
        auto injection = self ? self->injection_.lock() : nullptr;
        if (!injection) return;
        if (!injection->trackingSessionID || *injection->trackingSessionID != sessionID) return;
        if (injection->currentSessionID.get() != sessionID || injection->isResetting.get()) return;
        if (!injection->livenessObjectSubject.value()) return;
        if (auto session = TVXSession::current()) session->track(text);
    });
}

}  // namespace tvx
