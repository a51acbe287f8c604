/*
 * Sends the interim liveness step's capture to the verification service and supplies the step
 * registry's fallbacks. A capture goes to the session's network service, and the answer is
 * delivered on the main queue. There it is tracked as a success or failure line and passed to the
 * step's completion or failure handler, but only while the step is still alive. Each registry
 * accessor uses a host-installed factory when one is set. Without one, the liveness and chip
 * accessors build objects of their own, while the document, QR and preview accessors return null.
 */
#include "flow/interim_steps.h"

#include <iostream>

#include "core/image_codec.h"
#include "core/localization.h"
#include "flow/flow_services.h"
#include "flow/flow_session.h"
#include "flow/flow_steps.h"
#include "network/network_service.h"
#include "network/usecases.h"
#include "nfc/step/nfc_injection.h"
#include "nfc/step/nfc_presenter.h"
#include "platform/dispatch/queues.h"

namespace tvx {

namespace {

// Returns null when there is no current session or when the session's network object is not a
// TVXNetworkService.
std::shared_ptr<TVXNetworkService> networkService() {
    auto session = flow_session::current();
    return session ? std::dynamic_pointer_cast<TVXNetworkService>(session->network()) : nullptr;
}

template <class T>
void onMain(std::function<void(TVXServiceResult<T>)> handler, TVXServiceResult<T> result) {
    // The result is moved into a shared pointer so the queued closure holds only a pointer and
    // moves the result out once when it runs.
    auto shared = std::make_shared<TVXServiceResult<T>>(std::move(result));
    platform::MainQueue::shared().async([handler = std::move(handler), shared] { handler(std::move(*shared)); });
}

template <class T>
TVXServiceCompletion<T> deliveredOnMain(std::function<void(TVXServiceResult<T>)> handler) {
    // Wraps the handler so that a completion arriving on any thread is passed on to the main
    // queue.
    return [handler = std::move(handler)](TVXServiceResult<T> result) { onMain<T>(handler, std::move(result)); };
}

std::optional<std::string> rawBody(const TVXNetworkError& error) {
    // Only a structured error response carries raw JSON; any other error gives no body.
    return error.errorResponse() ? error.errorResponse()->rawJSON : std::nullopt;
}

void trackFailure(const std::string& area, const TVXNetworkError& error) {
    trackServiceOutcome(area, false, error.description(), rawBody(error));
}

}  // namespace

void trackServiceOutcome(const std::string& area, bool success, const std::string& rawOrDescription,
                         const std::optional<std::string>& body) {
    if (success) {
        flow_session::track("success|" + area + "|" + rawOrDescription);
    } else {
        // A failure line's detail is built by trackingErrorDetail from the description and the
        // optional raw body, while a success line carries the raw answer unchanged.
        flow_session::track("failed|" + area + "|" + trackingErrorDetail(rawOrDescription, body));
    }
}

// ---- liveness ---------------------------------------------------------------------------------

void InterimLivenessStep::submitCapture(LivenessObject media) {
    // The started handler fires before the network lookup, so it also fires when the call then
    // fails for want of a session.
    if (onAPIRequestStarted_) onAPIRequestStarted_();
    auto network = networkService();
    // The step is held weakly, so an answer that arrives after the coordinator has dropped the
    // step is discarded without calling any handler.
    std::weak_ptr<InterimLivenessStep> weak = weak_from_this();
    auto handle = [weak, media](TVXServiceResult<TVXLivenessResponse> result) {
        auto self = weak.lock();
        if (!self) return;
        if (result.ok()) {
            trackServiceOutcome("live", true, result.value().rawJSON);
            const auto& answer = result.value().decoded;
            // A successful transport can still carry a negative verdict. That verdict is reported
            // as a failure with the service's message, or with a default text when there is none.
            if (answer.isSuccess()) {
                if (self->onComplete_) self->onComplete_(answer, media);
            } else if (self->onShowFailure_) {
                self->onShowFailure_(std::make_shared<Error>(answer.message.value_or("Liveness check failed")));
            }
            return;
        }
        trackFailure("live", result.error());
        if (self->onShowFailure_) self->onShowFailure_(std::make_shared<TVXNetworkError>(result.error()));
    };
    // A missing network service is reported through the main queue like a real failure, so the
    // handlers always run later and never inside submitCapture.
    if (!network) {
        onMain<TVXLivenessResponse>(handle,
                                    TVXServiceResult<TVXLivenessResponse>::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    network->verifyLiveness(std::move(media), isFullFlow_, deliveredOnMain<TVXLivenessResponse>(handle));
}

// Restarting only increments the counter that restartCount exposes.
void InterimLivenessStep::restartSession() { ++restarts_; }

// ---- registry ---------------------------------------------------------------------------------

void TVXFlowSteps::reset() {
    makeDocumentStep = nullptr;
    makeLivenessStep = nullptr;
    makeNFCStep = nullptr;
    makeQRCodeStep = nullptr;
    makeOCRScreen = nullptr;
    makeLivenessScreen = nullptr;
    makeLivenessFailureScreen = nullptr;
    makeNFCScreen = nullptr;
    makeResultScreen = nullptr;
    makeQRCodeScreen = nullptr;
    makePreviewScreen = nullptr;
    isLivenessScreen = nullptr;
}

std::shared_ptr<TVXFlowDocumentStep> TVXFlowSteps::documentStep() {
    return makeDocumentStep ? makeDocumentStep() : nullptr;
}

std::shared_ptr<TVXFlowLivenessStep> TVXFlowSteps::livenessStep(LivenessType kind, bool isFullFlow) {
    // This accessor never returns null, because without a host factory it builds an
    // InterimLivenessStep.
    return makeLivenessStep ? makeLivenessStep(kind, isFullFlow) : std::make_shared<InterimLivenessStep>(kind, isFullFlow);
}

std::shared_ptr<TVXFlowNFCStep> TVXFlowSteps::nfcStep(std::optional<MRZResult> mrz, std::optional<std::string> qrCode) {
    if (makeNFCStep) return makeNFCStep(std::move(mrz), std::move(qrCode));
    // The built-in chip step is created first, and then its presenter is made from that injection
    // and a new use case and stored back on it.
    auto injection = NFCSectionInjection::create(std::move(mrz), std::move(qrCode));
    injection->presenter = NFCPresenter::create(injection, std::make_shared<TVXNFCUsecase>());
    return injection;
}

std::shared_ptr<TVXFlowQRCodeStep> TVXFlowSteps::qrCodeStep() {
    return makeQRCodeStep ? makeQRCodeStep() : nullptr;
}

std::shared_ptr<TVXOCRPreviewViewProtocol> TVXFlowSteps::previewScreen(std::shared_ptr<TVXFlowDocumentStep> step) {
    return makePreviewScreen ? makePreviewScreen(std::move(step)) : nullptr;
}

std::shared_ptr<TVXQRCodeViewProtocol> TVXFlowSteps::qrCodeScreen() {
    return makeQRCodeScreen ? makeQRCodeScreen() : nullptr;
}

}  // namespace tvx
