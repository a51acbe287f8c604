#include "flow/flow_steps.h"

#include "liveness/liveness_camera_vc.h"
#include "liveness/liveness_injection.h"
#include "network/usecases.h"
#include "nfc/step/nfc_injection.h"
#include "nfc/step/nfc_presenter.h"

namespace tvx {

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
    if (makeLivenessStep) return makeLivenessStep(kind, isFullFlow);
    auto step = TVXLivenessInjection::create(kind, isFullFlow);
    step->makeCameraViewController = TVXLivenessCameraViewController::factory();
    return step;
}

std::shared_ptr<TVXFlowNFCStep> TVXFlowSteps::nfcStep(std::optional<MRZResult> mrz, std::optional<std::string> qrCode) {
    if (makeNFCStep) return makeNFCStep(std::move(mrz), std::move(qrCode));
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
