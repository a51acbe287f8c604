#pragma once
// Sends captured document sides to the service for recognition and routes the outcome: view
// state and camera switches in the state object, then one of the handlers.

#include <functional>
#include <memory>

#include "capture/document_step_interfaces.h"
#include "platform/observable/observable.h"

namespace tvx {

class OCRSectionInjection;

// Turns the document use case's callbacks into one outcome.
class TVXOCRAPIHandler {
public:
    TVXOCRAPIHandler(std::shared_ptr<TVXOCRUsecaseProtocol> usecase, std::shared_ptr<OCRStepEnvironment> environment);
    // Exactly one of the outcomes reaches `completion`, on the thread the use case reports on;
    // later callbacks of the same request are ignored.
    void requestOCR(const OCREntity& entity, std::function<void(Result<TVXOCRResponse, TVXNetworkError>)> completion);

private:
    std::shared_ptr<TVXOCRUsecaseProtocol> usecase_;
    std::shared_ptr<OCRStepEnvironment> environment_;
};

class TVXOCRPresenter : public TVXFlowDocumentPresenter, public std::enable_shared_from_this<TVXOCRPresenter> {
public:
    static std::shared_ptr<TVXOCRPresenter> create(const std::shared_ptr<OCRSectionInjection>& injection,
                                                   std::shared_ptr<TVXOCRUsecaseProtocol> usecase);

    void requestOCR(TVXDocumentSide side, const TVXImage& image, bool isAutoCapture, bool isQualified);
    void requestOCRForBothSides(const OCREntity& entity);
    void clearHandlers();

    // The outcome handlers are those of TVXFlowDocumentPresenter; this one is the presenter's own.
    std::function<void(OCREntity)> onReadyForPreview;

private:
    TVXOCRPresenter(std::weak_ptr<OCRSectionInjection> injection, std::shared_ptr<OCRStepEnvironment> environment,
                    std::shared_ptr<TVXOCRUsecaseProtocol> usecase);
    void bindSideStates();
    void route(const TVXNetworkError& error, const std::function<void(const TVXNetworkError&)>& failure);

    std::weak_ptr<OCRSectionInjection> injection_;
    std::shared_ptr<OCRStepEnvironment> environment_;
    std::shared_ptr<TVXOCRAPIHandler> apiHandler_;
    platform::CancellableSet cancellables_;
};

}  // namespace tvx
