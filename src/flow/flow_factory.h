#pragma once
// Builds the screen of every step: the host's replacement screen when its view-controller
// provider gives one, otherwise the built-in screen; then wires the step's state object and the
// coordinator's handlers into it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "core/flow_step_interfaces.h"

namespace tvx {

class TVXFlowFactory {
public:
    virtual ~TVXFlowFactory() = default;

    virtual std::shared_ptr<TVXOCRInstructionViewProtocol> makeOCRInstructionViewController();
    virtual std::shared_ptr<TVXLivenessInstructionViewProtocol> makeLivenessInstructionViewController();
    virtual std::shared_ptr<TVXOCRViewProtocol> makeOCRViewController(std::shared_ptr<TVXFlowDocumentStep> injection);
    virtual std::shared_ptr<TVXLivenessViewProtocol> makeLivenessViewController(
        std::shared_ptr<TVXFlowLivenessStep> injection, TVXFlowLivenessStep::Completion onComplete,
        TVXFlowLivenessStep::Failure onShowFailure);
    virtual std::shared_ptr<TVXLivenessFailureViewProtocol> makeLivenessFailureViewController(
        ErrorPtr error, std::function<void()> onRetry, std::function<void(const std::string&)> onEndSDK);
    virtual std::shared_ptr<TVXQRCodeViewProtocol> makeQRCodeViewController(
        std::optional<std::string> ocrID, std::function<void(const std::string&)> onQRCodeScanned,
        std::function<void(const std::string&)> onQRCodeError);
    virtual std::shared_ptr<TVXResultViewProtocol> makeResultViewController(std::shared_ptr<EKYCEntity> model,
                                                                            std::function<void()> onDone);
    virtual std::shared_ptr<TVXNFCViewProtocol> makeNFCViewController(std::optional<MRZResult> mrzResult,
                                                                      std::optional<std::string> qrCode,
                                                                      TVXFlowNFCStep::Completion onFlowComplete);

    // What a skip on the chip screen does in a chip flow alone (the coordinator's failure end).
    std::function<void(const std::string&)> endWithFailure;
};

// The last part of a type's name, without namespaces ("DemoResultScreen").
std::string shortTypeName(const std::type_info& type);

}  // namespace tvx
