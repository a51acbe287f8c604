#pragma once
// What the flow coordinator and the flow factory need of each step: the step's state object and
// the screen interfaces through which a built-in or a host-supplied screen is wired to it. The
// steps implement these; a host's replacement screen implements the screen interface of its step
// and talks to the state object it is handed.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/document_types.h"
#include "core/liveness_types.h"
#include "core/mrz_result.h"
#include "core/network_error.h"
#include "core/nfc_data.h"
#include "core/resource_provider.h"
#include "core/service_answers.h"
#include "platform/foundation/error.h"
#include "platform/observable/publisher.h"
#include "platform/observable/subject.h"

namespace tvx {

class EKYCEntity;

// ---- step state objects -----------------------------------------------------------------------

// Handlers of the document step's presenter, installed by the coordinator.
class TVXFlowDocumentPresenter {
public:
    virtual ~TVXFlowDocumentPresenter() = default;
    std::function<void(const TVXOCRResponse&, const OCREntity&)> onOCRSuccess;
    std::function<void(const TVXNetworkError&)> onOCRFailure;
    std::function<void(const TVXNetworkError&, TVXDocumentSide)> onOCRFailureForSide;
    std::function<void(const TVXNetworkError&)> onSessionTermination;
    std::function<void(const TVXNetworkError&)> onShouldEndSDK;
};

// The document step's state object.
class TVXFlowDocumentStep : public InjectionLifecycleProtocol {
public:
    // Sends a value each time the step's view state becomes "both sides captured".
    virtual platform::Publisher<Unit> bothSidesCaptured() = 0;
    virtual bool allRequiredSidesCaptured() const = 0;
    virtual platform::CurrentValueSubject<DocumentScanState>& frontSideState() = 0;
    virtual platform::CurrentValueSubject<DocumentScanState>& backSideState() = 0;
    // The presenter whose handlers the coordinator sets; none when the step has no presenter.
    virtual std::shared_ptr<TVXFlowDocumentPresenter> presenter() = 0;
    // A captured picture of the side being captured (a replacement camera screen calls this).
    virtual void handleCapturedImage(const TVXImage& image) = 0;
    // The captured sides, when every required side has a picture.
    virtual std::optional<OCREntity> makeCapturedEntity() const = 0;
    // Sends both sides for recognition (the preview's continue).
    virtual void submitCapturedImages(const OCREntity& entity, std::function<void(const TVXOCRResponse&)> onSuccess,
                                      std::function<void(const TVXNetworkError&)> onFailure,
                                      std::function<void(const TVXNetworkError&)> onSessionTermination,
                                      std::function<void(const TVXNetworkError&)> onShouldEndSDK) = 0;
    // Captures the current side again.
    virtual void retakeSide() = 0;
    // Stops the step and releases what it holds.
    virtual void cleanup() = 0;
};

// The liveness step's state object.
class TVXFlowLivenessStep : public InjectionLifecycleProtocol {
public:
    using Completion = std::function<void(const TVXLivenessResponse&, const std::optional<LivenessObject>&)>;
    using Failure = std::function<void(ErrorPtr)>;
    virtual LivenessType livenessType() const = 0;
    virtual bool isFullFlow() const = 0;
    virtual void setOnAPIRequestStarted(std::function<void()> handler) = 0;
    virtual void setOnComplete(Completion handler) = 0;
    virtual void setOnShowFailure(Failure handler) = 0;
    // Drops the capture state so that nothing of this attempt survives.
    virtual void restartSession() = 0;
};

// What the flow keeps of a chip read: the face picture and the chip export.
struct TVXChipDocument {
    TVXImage additionalImage;
    std::optional<TVXAnyDictionary> chipData;
};

// The chip step's state object (owned by its screen).
class TVXFlowNFCStep : public InjectionLifecycleProtocol {
public:
    using Completion = std::function<void(const std::optional<TVXChipDocument>&, const std::optional<TVXNFCResponse>&)>;
    virtual bool isFullFlow() const = 0;
    virtual std::optional<MRZResult> mrzResult() const = 0;
    virtual void setOnFlowComplete(Completion handler) = 0;
    virtual Completion onFlowComplete() const = 0;
    // The MRZ button: scans the MRZ, presenting the scanner from `presenter`.
    virtual void handleMRZTap(std::shared_ptr<UIViewController> presenter) = 0;
    // The chip button: reads the chip.
    virtual void handleNFCTap() = 0;
    // Back to the start: no MRZ, idle states, a fresh chip reader, cleared storage.
    virtual void resetForCleanup() = 0;
    // The screen the step's own dialogs and sheets are shown over (held weakly); a step that shows
    // none of its own ignores it.
    virtual void setPresentingViewController(const std::shared_ptr<UIViewController>& screen) { (void)screen; }
};

// The QR step's state object (owned by its screen).
class TVXFlowQRCodeStep : public InjectionLifecycleProtocol {
public:
    std::optional<std::string> ocrID;
    std::function<void(const std::string&)> onQRCodeScanned;
    std::function<void(const std::string&)> onQRCodeError;
    // A scanned code: checked and sent to the service.
    virtual void handleScannedText(const std::string& text) = 0;
};

// ---- screen interfaces ------------------------------------------------------------------------

class TVXInstructionViewProtocol : public virtual TVXPresentable {
public:
    virtual std::function<void()> didContinueBlock() const = 0;
    virtual void setDidContinueBlock(std::function<void()> block) = 0;
};
class TVXOCRInstructionViewProtocol : public virtual TVXInstructionViewProtocol {};
class TVXLivenessInstructionViewProtocol : public virtual TVXInstructionViewProtocol {};

// A document screen: the flow hands it the step's state object, which embeds the document camera
// into the screen's camera container.
class TVXOCRViewProtocol : public virtual TVXPresentable {
public:
    std::shared_ptr<TVXFlowDocumentStep> injection;
    virtual std::shared_ptr<platform::UIView> cameraContainerView() = 0;
};

class TVXOCRPreviewViewProtocol : public virtual TVXPresentable {
public:
    std::function<void(const TVXOCRResponse&, const std::optional<OCREntity>&)> onOCRCompleted;
    std::function<void()> onRetakeRequested;
};

class TVXQRCodeViewProtocol : public virtual TVXPresentable {
public:
    std::shared_ptr<TVXFlowQRCodeStep> injection;
    virtual std::shared_ptr<platform::UIView> cameraContainerView() = 0;
};

class TVXNFCViewProtocol : public virtual TVXPresentable {
public:
    std::shared_ptr<TVXFlowNFCStep> injection;
    std::function<void()> didTapMRZBlock;
    std::function<void()> didTapNFCBlock;
    std::function<void()> didTapSkipButton;
};

// A liveness screen: the flow hands it the step's state object, which embeds the liveness camera
// into the screen's camera container. A screen that offers no container never shows the camera.
class TVXLivenessViewProtocol : public virtual TVXPresentable {
public:
    std::shared_ptr<TVXFlowLivenessStep> injection;
    virtual std::shared_ptr<platform::UIView> cameraContainerView() { return nullptr; }
};

class TVXLivenessFailureViewProtocol : public virtual TVXPresentable {
public:
    ErrorPtr livenessError;
    std::function<void()> onRetry;
    std::function<void(const std::string&)> onEndSDK;
};

class TVXResultViewProtocol : public virtual TVXPresentable {
public:
    std::shared_ptr<EKYCEntity> model;
    std::function<void()> didTapDoneBlock;
};

}  // namespace tvx
