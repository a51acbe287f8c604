#include "capture/ocr_presenter.h"

#include "capture/ocr_section_injection.h"
#include "platform/dispatch/once.h"
#include "platform/dispatch/queues.h"

namespace tvx {

using platform::MainQueue;
using Outcome = Result<TVXOCRResponse, TVXNetworkError>;

TVXOCRAPIHandler::TVXOCRAPIHandler(std::shared_ptr<TVXOCRUsecaseProtocol> usecase,
                                   std::shared_ptr<OCRStepEnvironment> environment)
    : usecase_(std::move(usecase)), environment_(std::move(environment)) {}

void TVXOCRAPIHandler::requestOCR(const OCREntity& entity, std::function<void(Outcome)> completion) {
    auto resumed = std::make_shared<std::atomic<bool>>(false);
    auto deliver = [resumed, completion](Outcome outcome) {
        if (resumed->exchange(true)) return;
        completion(std::move(outcome));
    };
    if (!usecase_) {
        deliver(Outcome::failure(TVXNetworkError::unknown(std::nullopt)));
        return;
    }
    std::weak_ptr<OCRStepEnvironment> environment = environment_;
    usecase_->ocr(
        entity, [deliver](TVXOCRResponse response) { deliver(Outcome::success(std::move(response))); },
        [deliver](TVXNetworkError error) { deliver(Outcome::failure(std::move(error))); },
        [environment](std::string line) {
            if (auto e = environment.lock()) e->track(line);
        });
}

TVXOCRPresenter::TVXOCRPresenter(std::weak_ptr<OCRSectionInjection> injection,
                                 std::shared_ptr<OCRStepEnvironment> environment,
                                 std::shared_ptr<TVXOCRUsecaseProtocol> usecase)
    : injection_(std::move(injection)),
      environment_(environment),
      apiHandler_(std::make_shared<TVXOCRAPIHandler>(std::move(usecase), std::move(environment))) {}

std::shared_ptr<TVXOCRPresenter> TVXOCRPresenter::create(const std::shared_ptr<OCRSectionInjection>& injection,
                                                         std::shared_ptr<TVXOCRUsecaseProtocol> usecase) {
    std::shared_ptr<TVXOCRPresenter> p(
        new TVXOCRPresenter(injection, injection ? injection->environment() : nullptr, std::move(usecase)));
    p->bindSideStates();
    return p;
}

void TVXOCRPresenter::bindSideStates() {
    auto injection = injection_.lock();
    if (!injection) return;
    std::weak_ptr<TVXOCRPresenter> weak = weak_from_this();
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
    onOCRSuccess = nullptr;
    onOCRFailure = nullptr;
    onOCRFailureForSide = nullptr;
    onSessionTermination = nullptr;
    onShouldEndSDK = nullptr;
    onReadyForPreview = nullptr;
    cancellables_.removeAll();
}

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

void TVXOCRPresenter::requestOCR(TVXDocumentSide side, const TVXImage& image, bool isAutoCapture, bool isQualified) {
    if (!environment_ || environment_->scanOCRRequestType() == ScanRequestType::bothSides) return;
    if (isAutoCapture && !isQualified) return;
    const bool needsBack = requiresBackSide(environment_->currentOcrType(), environment_->language());
    if (auto injection = injection_.lock())
        if (auto camera = injection->cameraViewController()) camera->setFrameProcessingEnabled(false);
    OCREntity entity;
    entity.images[side] = image;
    auto self = shared_from_this();  // held until the request ends
    apiHandler_->requestOCR(entity, [self, side, image, isAutoCapture, needsBack, entity](Outcome outcome) {
        MainQueue::shared().async([self, side, image, isAutoCapture, needsBack, entity, outcome] {
            auto injection = self->injection_.lock();
            if (!outcome.ok()) {
                if (injection) injection->setLastFailedSide(side);
                self->route(outcome.error(), [&](const TVXNetworkError& e) {
                    if (self->onOCRFailureForSide) self->onOCRFailureForSide(e, side);
                });
                return;
            }
            if (injection && self->environment_->scanOCRRequestType() == ScanRequestType::perSide)
                injection->currentViewState().send(side == TVXDocumentSide::front ? OCRViewState::capturedFront(image)
                                                                                  : OCRViewState::capturedBack(image));
            if (side == TVXDocumentSide::front && isAutoCapture && needsBack && injection && !injection->isResetting() &&
                !injection->allRequiredSidesCaptured() && !injection->backSideState().value().isSuccess())
                injection->advanceToNextSideIfNeeded();
            if (self->onOCRSuccess) self->onOCRSuccess(outcome.value(), entity);
            std::weak_ptr<OCRSectionInjection> weak = self->injection_;
            MainQueue::shared().asyncAfter(0.15, [weak] {
                auto injection = weak.lock();
                if (!injection || !injection->cameraViewController()) return;
                if (injection->allRequiredSidesCaptured() || injection->isFlipAnimationInProgress()) return;
                injection->cameraViewController()->setFrameProcessingEnabled(true);
            });
        });
    });
}

void TVXOCRPresenter::requestOCRForBothSides(const OCREntity& entity) {
    if (auto injection = injection_.lock()) injection->currentViewState().send(OCRViewState::processing());
    auto self = shared_from_this();
    apiHandler_->requestOCR(entity, [self, entity](Outcome outcome) {
        MainQueue::shared().async([self, entity, outcome] {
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
    });
}

}  // namespace tvx
