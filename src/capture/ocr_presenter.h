#pragma once
// Sends captured document sides to the service for recognition and routes the outcome: view
// state and camera switches in the state object, then one of the handlers.

#include <atomic>
#include <functional>
#include <memory>

#include "capture/document_step_interfaces.h"
#include "platform/dispatch/queues.h"
#include "platform/observable/observable.h"

namespace tvx {

class OCRSectionInjection;

// Turns the document use case's callbacks into one outcome. Requests reach the use case one after
// another on the handler's own queue, never on the caller's thread: the use case builds the request
// there (each side re-encoded, hashed and sealed) before it goes.
class TVXOCRAPIHandler {
public:
    using Outcome = Result<TVXOCRResponse, TVXNetworkError>;

    // Asked when the request's turn comes on the handler's queue: the completion to report to, or
    // none when the request is no longer wanted (then nothing is sent).
    using Claim = std::function<std::function<void(Outcome)>()>;

    TVXOCRAPIHandler(std::shared_ptr<TVXOCRUsecaseProtocol> usecase, std::shared_ptr<OCRStepEnvironment> environment);
    // Returns at once; the request is handed to the use case on the handler's queue if `claim` then
    // gives a completion. Exactly one of the outcomes reaches that completion, on the thread the
    // use case reports on; later callbacks of the same request are ignored.
    void requestOCR(const OCREntity& entity, Claim claim);
    // Waits until every request handed in so far has reached the use case or been dropped (tests
    // and benchmarks; never on the handler's queue).
    void waitUntilIdle() const;

private:
    std::shared_ptr<TVXOCRUsecaseProtocol> usecase_;
    std::shared_ptr<OCRStepEnvironment> environment_;
    // Shared with the queue's own tasks: a handler that goes while a request is being built does
    // not wait for it, and the queue goes with its last task.
    std::shared_ptr<platform::SerialQueue> queue_;
};

class TVXOCRPresenter : public TVXFlowDocumentPresenter, public std::enable_shared_from_this<TVXOCRPresenter> {
public:
    static std::shared_ptr<TVXOCRPresenter> create(const std::shared_ptr<OCRSectionInjection>& injection,
                                                   std::shared_ptr<TVXOCRUsecaseProtocol> usecase);

    // Both return at once, before the request is built; the outcome reaches the handlers on the
    // main queue.
    void requestOCR(TVXDocumentSide side, const TVXImage& image, bool isAutoCapture, bool isQualified);
    void requestOCRForBothSides(const OCREntity& entity);
    // Also drops the requests not yet handed to the use case: they send nothing.
    void clearHandlers();
    const std::shared_ptr<TVXOCRAPIHandler>& apiHandler() const { return apiHandler_; }

    // The outcome handlers are those of TVXFlowDocumentPresenter; this one is the presenter's own.
    std::function<void(OCREntity)> onReadyForPreview;

private:
    TVXOCRPresenter(std::weak_ptr<OCRSectionInjection> injection, std::shared_ptr<OCRStepEnvironment> environment,
                    std::shared_ptr<TVXOCRUsecaseProtocol> usecase);
    void bindSideStates();
    void route(const TVXNetworkError& error, const std::function<void(const TVXNetworkError&)>& failure);
    // Hands the entity to the request handler; `done` runs on the main queue with the outcome.
    void send(const OCREntity& entity,
              std::function<void(const std::shared_ptr<TVXOCRPresenter>&, const TVXOCRAPIHandler::Outcome&)> done);

    std::weak_ptr<OCRSectionInjection> injection_;
    std::shared_ptr<OCRStepEnvironment> environment_;
    std::shared_ptr<TVXOCRAPIHandler> apiHandler_;
    platform::CancellableSet cancellables_;
    // Set by clearHandlers(): the step has ended, requests still waiting to be built are dropped.
    std::atomic<bool> ended_{false};
};

}  // namespace tvx
