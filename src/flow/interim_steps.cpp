#include "flow/interim_steps.h"

#include <iostream>

#include "core/image_codec.h"
#include "core/localization.h"
#include "flow/flow_services.h"
#include "flow/flow_session.h"
#include "flow/flow_steps.h"
#include "network/network_service.h"
#include "platform/dispatch/queues.h"

namespace tvx {

namespace {

std::shared_ptr<TVXNetworkService> networkService() {
    auto session = flow_session::current();
    return session ? std::dynamic_pointer_cast<TVXNetworkService>(session->network()) : nullptr;
}

template <class T>
void onMain(std::function<void(TVXServiceResult<T>)> handler, TVXServiceResult<T> result) {
    auto shared = std::make_shared<TVXServiceResult<T>>(std::move(result));
    platform::MainQueue::shared().async([handler = std::move(handler), shared] { handler(std::move(*shared)); });
}

template <class T>
TVXServiceCompletion<T> deliveredOnMain(std::function<void(TVXServiceResult<T>)> handler) {
    return [handler = std::move(handler)](TVXServiceResult<T> result) { onMain<T>(handler, std::move(result)); };
}

std::optional<std::string> rawBody(const TVXNetworkError& error) {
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
        flow_session::track("failed|" + area + "|" + trackingErrorDetail(rawOrDescription, body));
    }
}

// ---- document ---------------------------------------------------------------------------------

InterimDocumentStep::InterimDocumentStep() : presenter_(std::make_shared<TVXFlowDocumentPresenter>()) {}

bool InterimDocumentStep::requiresBack() const {
    auto session = flow_session::current();
    TVXOCRType type = session ? session->currentOcrType() : TVXOCRType::idCard;
    return requiresBackSide(type, currentLanguage());
}

bool InterimDocumentStep::allRequiredSidesCaptured() const {
    const bool front = front_.kind() == DocumentScanState::Case::success;
    const bool back = back_.kind() == DocumentScanState::Case::success;
    return front && (back || !requiresBack());
}

DocumentScanState InterimDocumentStep::frontSideState() const { return front_; }
DocumentScanState InterimDocumentStep::backSideState() const { return back_; }

void InterimDocumentStep::handleCapturedImage(TVXImage image) {
    if (cleanedUp_ || !image) return;
    TVXDocumentSide side = TVXDocumentSide::front;
    if (front_.kind() != DocumentScanState::Case::success) {
        front_ = DocumentScanState::success(image);
    } else if (requiresBack() && back_.kind() != DocumentScanState::Case::success) {
        back_ = DocumentScanState::success(image);
        side = TVXDocumentSide::back;
    } else {
        return;  // every required side is already captured
    }
    auto session = flow_session::current();
    const bool perSide = session && session->scanOCRRequestType() == ScanRequestType::perSide;
    if (perSide) {
        sendSide(side, image);
    } else if (allRequiredSidesCaptured()) {
        bothSides_.send();
    }
}

std::optional<OCREntity> InterimDocumentStep::makeCapturedEntity() const {
    if (!allRequiredSidesCaptured()) return std::nullopt;
    OCREntity entity;
    entity.setImage(front_.image(), TVXDocumentSide::front);
    if (back_.kind() == DocumentScanState::Case::success) entity.setImage(back_.image(), TVXDocumentSide::back);
    return entity;
}

namespace {

TVXDocumentImages uploadImages(const OCREntity& entity) { return entity.images; }

}  // namespace

void InterimDocumentStep::sendSide(TVXDocumentSide side, TVXImage image) {
    auto network = networkService();
    OCREntity one;
    one.setImage(std::move(image), side);
    std::weak_ptr<InterimDocumentStep> weak = weak_from_this();
    auto handle = [weak, side](TVXServiceResult<TVXOCRResponse> result) {
        auto self = weak.lock();
        if (!self || self->cleanedUp_) return;
        auto presenter = self->presenter_;
        if (result.ok()) {
            trackServiceOutcome("ocr", true, result.value().rawJSON);
            if (presenter->onOCRSuccess) presenter->onOCRSuccess(result.value().decoded, self->makeCapturedEntity().value_or(OCREntity()));
            return;
        }
        const auto& error = result.error();
        trackFailure("ocr", error);
        if (error.shouldEndSDKImmediately()) {
            if (presenter->onShouldEndSDK) presenter->onShouldEndSDK(error);
        } else if (error.isSessionTermination()) {
            if (presenter->onSessionTermination) presenter->onSessionTermination(error);
        } else if (presenter->onOCRFailureForSide) {
            presenter->onOCRFailureForSide(error, side);
        }
    };
    if (!network) {
        onMain<TVXOCRResponse>(handle, TVXServiceResult<TVXOCRResponse>::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    network->ocr(uploadImages(one), deliveredOnMain<TVXOCRResponse>(handle));
}

void InterimDocumentStep::submitCapturedImages(const OCREntity& entity,
                                               std::function<void(const TVXOCRResponse&)> onSuccess,
                                               std::function<void(const TVXNetworkError&)> onFailure,
                                               std::function<void(const TVXNetworkError&)> onSessionTermination,
                                               std::function<void(const TVXNetworkError&)> onShouldEndSDK) {
    auto network = networkService();
    auto handle = [onSuccess, onFailure, onSessionTermination, onShouldEndSDK](TVXServiceResult<TVXOCRResponse> result) {
        if (result.ok()) {
            trackServiceOutcome("ocr", true, result.value().rawJSON);
            if (onSuccess) onSuccess(result.value().decoded);
            return;
        }
        const auto& error = result.error();
        trackFailure("ocr", error);
        if (error.shouldEndSDKImmediately()) {
            if (onShouldEndSDK) onShouldEndSDK(error);
        } else if (error.isSessionTermination()) {
            if (onSessionTermination) onSessionTermination(error);
        } else if (onFailure) {
            onFailure(error);
        }
    };
    if (!network) {
        onMain<TVXOCRResponse>(handle, TVXServiceResult<TVXOCRResponse>::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    network->ocr(uploadImages(entity), deliveredOnMain<TVXOCRResponse>(handle));
}

void InterimDocumentStep::retakeSide() {
    if (requiresBack() && back_.kind() == DocumentScanState::Case::success) {
        back_ = DocumentScanState::idle();
    } else {
        front_ = DocumentScanState::idle();
    }
}

void InterimDocumentStep::cleanup() {
    cleanedUp_ = true;
    front_ = DocumentScanState::idle();
    back_ = DocumentScanState::idle();
}

// ---- liveness ---------------------------------------------------------------------------------

void InterimLivenessStep::submitCapture(LivenessObject media) {
    if (onAPIRequestStarted_) onAPIRequestStarted_();
    auto network = networkService();
    std::weak_ptr<InterimLivenessStep> weak = weak_from_this();
    auto handle = [weak, media](TVXServiceResult<TVXLivenessResponse> result) {
        auto self = weak.lock();
        if (!self) return;
        if (result.ok()) {
            trackServiceOutcome("live", true, result.value().rawJSON);
            const auto& answer = result.value().decoded;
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
    if (!network) {
        onMain<TVXLivenessResponse>(handle,
                                    TVXServiceResult<TVXLivenessResponse>::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    network->verifyLiveness(std::move(media), isFullFlow_, deliveredOnMain<TVXLivenessResponse>(handle));
}

void InterimLivenessStep::restartSession() { ++restarts_; }

// ---- chip -------------------------------------------------------------------------------------

void InterimNFCStep::handleMRZTap(std::shared_ptr<platform::UIViewController> /*presenter*/) {
    std::cout << "⚠️ [NFC] MRZ scanning is not available in this build\n";
}

void InterimNFCStep::handleNFCTap() { std::cout << "⚠️ [NFC] No chip reader in this build\n"; }

void InterimNFCStep::completeChipRead(TVXChipDocument document) {
    TVXAnyDictionary chipData = document.chipData.value_or(TVXAnyDictionary{});
    if (qrCode_ && !qrCode_->empty()) chipData["qrcode"] = *qrCode_;
    document.chipData = chipData;
    auto network = networkService();
    std::weak_ptr<InterimNFCStep> weak = weak_from_this();
    auto handle = [weak, document](TVXServiceResult<TVXNFCResponse> result) {
        auto self = weak.lock();
        if (!self) return;
        if (result.ok()) {
            trackServiceOutcome("nfc", true, result.value().rawJSON);
            if (self->onFlowComplete_) self->onFlowComplete_(document, result.value().decoded);
            return;
        }
        const auto& error = result.error();
        trackFailure("nfc", error);
        if (error.isSessionTermination()) {
            if (auto session = flow_session::current()) session->endSDK(error.description());
            return;
        }
        std::cout << "❌ [NFC] Chip check failed: " << error.description() << '\n';
    };
    if (!network) {
        onMain<TVXNFCResponse>(handle, TVXServiceResult<TVXNFCResponse>::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    network->checkChip(NFCEntity{chipData}, deliveredOnMain<TVXNFCResponse>(handle));
}

void InterimNFCStep::resetForCleanup() { mrz_.reset(); }

// ---- QR ---------------------------------------------------------------------------------------

void InterimQRCodeStep::handleScannedText(const std::string& text) {
    std::size_t fields = 1;
    for (char c : text) fields += c == '|' ? 1 : 0;
    if (fields < 5 || (ocrID && !ocrID->empty() && text.find(*ocrID) == std::string::npos)) {
        if (onQRCodeError) onQRCodeError(localizedString("tvx_qr_code_invalid"));
        return;
    }
    auto network = networkService();
    std::weak_ptr<InterimQRCodeStep> weak = weak_from_this();
    auto handle = [weak, text](TVXServiceResult<TVXQRCodeResponse> result) {
        auto self = weak.lock();
        if (!self) return;
        if (result.ok()) {
            trackServiceOutcome("qr", true, result.value().rawJSON);
            if (self->onQRCodeScanned) self->onQRCodeScanned(text);
            return;
        }
        const auto& error = result.error();
        trackFailure("qr", error);
        if (error.isSessionTermination()) {
            if (auto session = flow_session::current()) session->endSDK(error.description());
            return;
        }
        if (self->onQRCodeError) self->onQRCodeError(error.description());
    };
    if (!network) {
        onMain<TVXQRCodeResponse>(handle,
                                  TVXServiceResult<TVXQRCodeResponse>::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    network->qrCode(text, deliveredOnMain<TVXQRCodeResponse>(handle));
}

// ---- screens ----------------------------------------------------------------------------------

void InterimPreviewVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    continueButton_ = std::make_shared<platform::UIButton>();
    continueButton_->setTitle(localizedString("continue_key"));
    retakeButton_ = std::make_shared<platform::UIButton>();
    retakeButton_->setTitle(localizedString("retake_key"));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    continueButton_->addAction(platform::UIControlEvent::touchUpInside, [weak] {
        if (auto self = std::dynamic_pointer_cast<InterimPreviewVC>(weak.lock())) self->continueTapped();
    });
    retakeButton_->addAction(platform::UIControlEvent::touchUpInside, [weak] {
        if (auto self = std::dynamic_pointer_cast<InterimPreviewVC>(weak.lock())) self->retakeTapped();
    });
    view()->addSubview(continueButton_);
    view()->addSubview(retakeButton_);
}

void InterimPreviewVC::continueTapped() {
    auto injection = injection_.lock();
    if (!injection || submitting_ || !injection->allRequiredSidesCaptured()) return;
    auto entity = injection->makeCapturedEntity();
    if (!entity) return;
    submitting_ = true;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto self = [weak] { return std::dynamic_pointer_cast<InterimPreviewVC>(weak.lock()); };
    injection->submitCapturedImages(
        *entity,
        [self, entity](const TVXOCRResponse& response) {
            auto screen = self();
            if (!screen) return;
            screen->submitting_ = false;
            if (screen->onOCRCompleted) screen->onOCRCompleted(response, entity);
        },
        [self](const TVXNetworkError& error) {
            if (auto screen = self()) screen->submitting_ = false;
            flow_services::showMessage(error.description(), nullptr);
        },
        [self](const TVXNetworkError& error) {
            if (auto screen = self()) screen->submitting_ = false;
            flow_services::showErrorAndEndSDK(error.description());
        },
        [self](const TVXNetworkError& error) {
            if (auto screen = self()) screen->submitting_ = false;
            if (auto session = flow_session::current()) session->endSDK(error.description());
        });
}

void InterimPreviewVC::retakeTapped() {
    if (onRetakeRequested) onRetakeRequested();
}

void InterimQRCodeVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    codeField_ = std::make_shared<platform::UITextField>();
    submitButton_ = std::make_shared<platform::UIButton>();
    submitButton_->setTitle(localizedString("tvx_qr_code_title"));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    submitButton_->addAction(platform::UIControlEvent::touchUpInside, [weak] {
        auto self = std::dynamic_pointer_cast<InterimQRCodeVC>(weak.lock());
        if (self && self->injection) self->injection->handleScannedText(self->codeField_->text);
    });
    view()->addSubview(codeField_);
    view()->addSubview(submitButton_);
}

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
    return makeDocumentStep ? makeDocumentStep() : std::make_shared<InterimDocumentStep>();
}

std::shared_ptr<TVXFlowLivenessStep> TVXFlowSteps::livenessStep(LivenessType kind, bool isFullFlow) {
    return makeLivenessStep ? makeLivenessStep(kind, isFullFlow) : std::make_shared<InterimLivenessStep>(kind, isFullFlow);
}

std::shared_ptr<TVXFlowNFCStep> TVXFlowSteps::nfcStep(std::optional<MRZResult> mrz, std::optional<std::string> qrCode) {
    return makeNFCStep ? makeNFCStep(std::move(mrz), std::move(qrCode))
                       : std::make_shared<InterimNFCStep>(std::move(mrz), std::move(qrCode));
}

std::shared_ptr<TVXFlowQRCodeStep> TVXFlowSteps::qrCodeStep() {
    return makeQRCodeStep ? makeQRCodeStep() : std::make_shared<InterimQRCodeStep>();
}

std::shared_ptr<TVXOCRPreviewViewProtocol> TVXFlowSteps::previewScreen(std::shared_ptr<TVXFlowDocumentStep> step) {
    if (makePreviewScreen) return makePreviewScreen(std::move(step));
    return std::make_shared<InterimPreviewVC>(step);
}

std::shared_ptr<TVXQRCodeViewProtocol> TVXFlowSteps::qrCodeScreen() {
    return makeQRCodeScreen ? makeQRCodeScreen() : std::make_shared<InterimQRCodeVC>();
}

}  // namespace tvx
