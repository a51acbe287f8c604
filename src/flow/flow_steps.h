#pragma once
// Where the flow gets the steps' state objects and built-in screens. The flow knows the steps only
// through their interfaces: the entry wiring registers the built-in makers here, a test may
// register its own, and a maker that is not registered gives none.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/flow_step_interfaces.h"
#include "platform/ui/view_controller.h"

namespace tvx {

struct TVXFlowSteps {
    static inline std::function<std::shared_ptr<TVXFlowDocumentStep>()> makeDocumentStep;
    static inline std::function<std::shared_ptr<TVXFlowLivenessStep>(LivenessType, bool isFullFlow)> makeLivenessStep;
    static inline std::function<std::shared_ptr<TVXFlowNFCStep>(std::optional<MRZResult>, std::optional<std::string>)>
        makeNFCStep;
    static inline std::function<std::shared_ptr<TVXFlowQRCodeStep>()> makeQRCodeStep;

    // Built-in screens.
    static inline std::function<std::shared_ptr<TVXOCRViewProtocol>()> makeOCRScreen;
    static inline std::function<std::shared_ptr<TVXLivenessViewProtocol>()> makeLivenessScreen;
    static inline std::function<std::shared_ptr<TVXLivenessFailureViewProtocol>()> makeLivenessFailureScreen;
    static inline std::function<std::shared_ptr<TVXNFCViewProtocol>()> makeNFCScreen;
    static inline std::function<std::shared_ptr<TVXResultViewProtocol>()> makeResultScreen;
    static inline std::function<std::shared_ptr<TVXQRCodeViewProtocol>()> makeQRCodeScreen;
    // Whether a screen is the built-in liveness screen (or derived from it): the root screen lets
    // it reach the view's bottom. Registered by the liveness step; none: no screen is.
    static inline std::function<bool(const platform::UIViewController&)> isLivenessScreen;
    // The document preview, held weakly by its screen.
    static inline std::function<std::shared_ptr<TVXOCRPreviewViewProtocol>(std::shared_ptr<TVXFlowDocumentStep>)>
        makePreviewScreen;

    static void reset();

    // The registered maker's object; none when no maker is registered.
    static std::shared_ptr<TVXFlowDocumentStep> documentStep();
    static std::shared_ptr<TVXFlowLivenessStep> livenessStep(LivenessType kind, bool isFullFlow);
    static std::shared_ptr<TVXFlowNFCStep> nfcStep(std::optional<MRZResult> mrz, std::optional<std::string> qrCode);
    static std::shared_ptr<TVXFlowQRCodeStep> qrCodeStep();
    static std::shared_ptr<TVXOCRPreviewViewProtocol> previewScreen(std::shared_ptr<TVXFlowDocumentStep> step);
    static std::shared_ptr<TVXQRCodeViewProtocol> qrCodeScreen();
};

}  // namespace tvx
