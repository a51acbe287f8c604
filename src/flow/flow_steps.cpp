/*
 * Implements the registry's reset and accessors. Each accessor forwards its arguments to the
 * registered maker, or returns null when none is registered. reset unregisters every maker, so all
 * accessors give null until makers are registered again.
 */
#include "flow/flow_steps.h"

namespace tvx {

// isLivenessScreen is cleared too, so after reset no screen counts as the built-in liveness
// screen.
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

// isFullFlow is passed to the maker unchanged.
std::shared_ptr<TVXFlowLivenessStep> TVXFlowSteps::livenessStep(LivenessType kind, bool isFullFlow) {
    return makeLivenessStep ? makeLivenessStep(kind, isFullFlow) : nullptr;
}

std::shared_ptr<TVXFlowNFCStep> TVXFlowSteps::nfcStep(std::optional<MRZResult> mrz, std::optional<std::string> qrCode) {
    return makeNFCStep ? makeNFCStep(std::move(mrz), std::move(qrCode)) : nullptr;
}

std::shared_ptr<TVXFlowQRCodeStep> TVXFlowSteps::qrCodeStep() {
    return makeQRCodeStep ? makeQRCodeStep() : nullptr;
}

// The step is handed to the maker, which ties the preview to it.
std::shared_ptr<TVXOCRPreviewViewProtocol> TVXFlowSteps::previewScreen(std::shared_ptr<TVXFlowDocumentStep> step) {
    return makePreviewScreen ? makePreviewScreen(std::move(step)) : nullptr;
}

std::shared_ptr<TVXQRCodeViewProtocol> TVXFlowSteps::qrCodeScreen() {
    return makeQRCodeScreen ? makeQRCodeScreen() : nullptr;
}

}  // namespace tvx
