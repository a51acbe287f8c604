/*
 * Sends a document step's OCR requests and routes their outcomes to the presenter's handlers.
 * TVXOCRAPIHandler runs each request on its own serial queue and asks the presenter for a
 * completion only when that request's turn comes, then delivers at most one outcome.
 * TVXOCRPresenter watches both side states and, in both-sides mode, hands the two captured images
 * to onReadyForPreview. Per-side requests pause frame processing, send a single image and, after a
 * success, re-enable frames with a delay. Every outcome reaches the presenter on the main queue.
 */
#include "capture/ocr_presenter.h"

#include "capture/ocr_section_injection.h"
#include "platform/dispatch/once.h"
#include "platform/dispatch/queues.h"

namespace tvx {

using platform::MainQueue;
using Outcome = TVXOCRAPIHandler::Outcome;

TVXOCRAPIHandler::TVXOCRAPIHandler(std::shared_ptr<TVXOCRUsecaseProtocol> usecase,
                                   std::shared_ptr<OCRStepEnvironment> environment)
    : usecase_(std::move(usecase)),
      environment_(std::move(environment)),
      queue_(std::make_shared<platform::SerialQueue>("com.tvx.ocr.api")) {}

void TVXOCRAPIHandler::requestOCR(const OCREntity& entity, Claim claim) {
    // The task holds no handler: what it needs travels with it, the queue included.
    std::weak_ptr<OCRStepEnvironment> environment = environment_;
    queue_->async([queue = queue_, usecase = usecase_, environment, images = entity.images, claim = std::move(claim)] {
        // The claim runs on the API queue at this task's turn. A missing claim, or a claim that
        // returns no completion, drops the request without calling the usecase.
        auto completion = claim ? claim() : nullptr;
        if (!completion) return;
        // The shared flag lets only the first outcome through, so a usecase that reports twice, or
        // reports both success and failure, still completes once.
        auto resumed = std::make_shared<std::atomic<bool>>(false);
        auto deliver = [resumed, completion](Outcome outcome) {
            if (resumed->exchange(true)) return;
            completion(std::move(outcome));
        };
        // Without a usecase the caller gets an unknown network error that carries no response
        // body.
        if (!usecase) {
            deliver(Outcome::failure(TVXNetworkError::unknown(std::nullopt)));
            return;
        }
        usecase->ocr(
            images, [deliver](TVXOCRResponse response) { deliver(Outcome::success(std::move(response))); },
            [deliver](TVXNetworkError error) { deliver(Outcome::failure(std::move(error))); },
            [environment](const std::string& line) {
                // The environment is held weakly, so a queued task does not keep it alive;
                // tracking lines are dropped once it is gone.
                if (auto e = environment.lock()) e->track(line);
            });
    });
}

// On a serial queue an empty sync block returns only after every task queued before it has run.
void TVXOCRAPIHandler::waitUntilIdle() const { queue_->sync([] {}); }

TVXOCRPresenter::TVXOCRPresenter(std::weak_ptr<OCRSectionInjection> injection,
                                 std::shared_ptr<OCRStepEnvironment> environment,
                                 std::shared_ptr<TVXOCRUsecaseProtocol> usecase)
    : injection_(std::move(injection)),
      environment_(environment),
      apiHandler_(std::make_shared<TVXOCRAPIHandler>(std::move(usecase), std::move(environment))) {}

std::shared_ptr<TVXOCRPresenter> TVXOCRPresenter::create(const std::shared_ptr<OCRSectionInjection>& injection,
                                                         std::shared_ptr<TVXOCRUsecaseProtocol> usecase) {
    // The presenter is owned by a shared_ptr before binding because bindSideStates needs
    // weak_from_this, which is empty inside the constructor.
    std::shared_ptr<TVXOCRPresenter> p(
        new TVXOCRPresenter(injection, injection ? injection->environment() : nullptr, std::move(usecase)));
    p->bindSideStates();
    return p;
}

void TVXOCRPresenter::bindSideStates() {
    auto injection = injection_.lock();
    if (!injection) return;
    std::weak_ptr<TVXOCRPresenter> weak = weak_from_this();
    // The sink fires each time the combined pair changes, but it acts only when both sides are
    // successful and the request type is bothSides.
    platform::combineLatest<DocumentScanState, DocumentScanState>(injection->frontSideState(), injection->backSideState())
        .receiveOn(MainQueue::shared())
        .sink([weak](const std::tuple<DocumentScanState, DocumentScanState>& sides) {
            auto self = weak.lock();
            if (!self) return;
            const auto& [front, back] = sides;
            if (!front.isSuccess() || !back.isSuccess()) return;
            if (!self->environment_ || self->environment_->scanOCRRequestType() != ScanRequestType::bothSides) return;
            if (self->onReadyForPreview) {
                OCREntity entity;
                entity.images[TVXDocumentSide::front] = front.image();
                entity.images[TVXDocumentSide::back] = back.image();
                self->onReadyForPreview(entity);
            }
        })
        .store(cancellables_);
}

void TVXOCRPresenter::clearHandlers() {
    // Setting ended_ makes requests that have not yet reached their turn return no completion.
    // Removing the cancellables stops the side-state sink.
    ended_ = true;
    onOCRSuccess = nullptr;
    onOCRFailure = nullptr;
    onOCRFailureForSide = nullptr;
    onSessionTermination = nullptr;
    onShouldEndSDK = nullptr;
    onReadyForPreview = nullptr;
    cancellables_.removeAll();
}

// The checks run in order. For example, an error response with action "exit" goes to
// onShouldEndSDK even if it would also end the session. Errors of other kinds, or with no body, go
// to the caller's failure handler.
void TVXOCRPresenter::route(const TVXNetworkError& error, const std::function<void(const TVXNetworkError&)>& failure) {
    const auto& body = error.errorResponse();
    if (error.kind() == TVXNetworkError::Kind::errorTVXErrorResponse && body) {
        if (body->action && *body->action == "exit") {
            if (onShouldEndSDK) onShouldEndSDK(error);
            return;
        }
        if (body->shouldTerminateSession()) {
            if (onSessionTermination) onSessionTermination(error);
            return;
        }
    }
    failure(error);
}

void TVXOCRPresenter::send(const OCREntity& entity,
                           std::function<void(const std::shared_ptr<TVXOCRPresenter>&, const Outcome&)> done) {
    std::weak_ptr<TVXOCRPresenter> weak = weak_from_this();
    apiHandler_->requestOCR(entity, [weak, done = std::move(done)]() -> std::function<void(Outcome)> {
        // Until its turn the request holds the presenter weakly: a step that has ended by then
        // sends nothing. From here on the request holds it until the outcome has been delivered.
        auto self = weak.lock();
        if (!self || self->ended_) return nullptr;
        return [self, done](Outcome outcome) {
            // The outcome moves to the main queue, and the captured self keeps the presenter alive
            // until done has run.
            MainQueue::shared().async([self, done, outcome = std::move(outcome)] { done(self, outcome); });
        };
    });
}

void TVXOCRPresenter::requestOCR(TVXDocumentSide side, const TVXImage& image, bool isAutoCapture, bool isQualified) {
    // Per-side requests are ignored in both-sides mode. Unqualified auto-captures are dropped
    // before frames are paused.
    if (!environment_ || environment_->scanOCRRequestType() == ScanRequestType::bothSides) return;
    if (isAutoCapture && !isQualified) return;
    const bool needsBack = requiresBackSide(environment_->currentOcrType(), environment_->language());
    if (auto injection = injection_.lock())
        if (auto camera = injection->cameraViewController()) camera->setFrameProcessingEnabled(false);
    OCREntity entity;
    entity.images[side] = image;
    send(entity, [side, image, isAutoCapture, needsBack, entity](const std::shared_ptr<TVXOCRPresenter>& self,
                                                                   const Outcome& outcome) {
        auto injection = self->injection_.lock();
        if (!outcome.ok()) {
            // The failed side is recorded before routing, so every failure handler can read it.
            if (injection) injection->setLastFailedSide(side);
            self->route(outcome.error(), [&](const TVXNetworkError& e) {
                if (self->onOCRFailureForSide) self->onOCRFailureForSide(e, side);
            });
            return;
        }
        // The captured view states are sent only in perSide mode.
        if (injection && self->environment_->scanOCRRequestType() == ScanRequestType::perSide)
            injection->currentViewState().send(side == TVXDocumentSide::front ? OCRViewState::capturedFront(image)
                                                                              : OCRViewState::capturedBack(image));
        // The step moves to the back side only after an auto-captured front when a back side is
        // required, no reset is running, not all sides are captured, and the back side has not
        // already succeeded.
        if (side == TVXDocumentSide::front && isAutoCapture && needsBack && injection && !injection->isResetting() &&
            !injection->allRequiredSidesCaptured() && !injection->backSideState().value().isSuccess())
            injection->advanceToNextSideIfNeeded();
        if (self->onOCRSuccess) self->onOCRSuccess(outcome.value(), entity);
        std::weak_ptr<OCRSectionInjection> weak = self->injection_;
        // After 0.15 s the conditions are checked again, because sides or a flip animation may
        // have changed in the meantime.
        MainQueue::shared().asyncAfter(0.15, [weak] {
            auto injection = weak.lock();
            if (!injection || !injection->cameraViewController()) return;
            if (injection->allRequiredSidesCaptured() || injection->isFlipAnimationInProgress()) return;
            injection->cameraViewController()->setFrameProcessingEnabled(true);
        });
    });
}

void TVXOCRPresenter::requestOCRForBothSides(const OCREntity& entity) {
    // The processing state is shown before sending. bothSidesCaptured is sent afterwards whatever
    // the outcome.
    if (auto injection = injection_.lock()) injection->currentViewState().send(OCRViewState::processing());
    send(entity, [entity](const std::shared_ptr<TVXOCRPresenter>& self, const Outcome& outcome) {
        if (auto injection = self->injection_.lock())
            injection->currentViewState().send(OCRViewState::bothSidesCaptured());
        if (outcome.ok()) {
            if (self->onOCRSuccess) self->onOCRSuccess(outcome.value(), entity);
            return;
        }
        self->route(outcome.error(), [&](const TVXNetworkError& e) {
            if (self->onOCRFailure) self->onOCRFailure(e);
        });
    });
}

}  // namespace tvx
