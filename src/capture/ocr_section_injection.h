#pragma once
// The document step's state object: the two sides, the view and display state, the guidance,
// the capture flags, the camera screen and the capture button. It accepts captured pictures,
// moves from the front to the back side, runs automatic and manual capture, imports photos,
// follows the capture screen's lifecycle and hands the pictures to its presenter.
//
// Everything here runs on the main queue.

#include <memory>
#include <optional>

#include "capture/document_model_processor.h"
#include "capture/document_step_interfaces.h"
#include "capture/ml_geometry.h"
#include "capture/ocr_view_state.h"

namespace tvx {

class TVXOCRPresenter;

class OCRSectionInjection : public OCRInjectionProtocol, public std::enable_shared_from_this<OCRSectionInjection> {
public:
    static std::shared_ptr<OCRSectionInjection> create(std::shared_ptr<OCRStepEnvironment> environment);
    ~OCRSectionInjection() override;

    // --- OCRInjectionProtocol --------------------------------------------------------------
    platform::Publisher<OCRUIState> uiStatePublisher() const override { return uiState_; }
    platform::CurrentValueSubject<OCRViewState>& currentViewState() override { return currentViewState_; }
    platform::CurrentValueSubject<DocumentScanState>& frontSideState() override { return frontSideState_; }
    platform::CurrentValueSubject<DocumentScanState>& backSideState() override { return backSideState_; }
    std::shared_ptr<platform::UIButton> getCaptureButton() override;
    platform::Publisher<Unit> bothSidesCaptured() override;
    std::shared_ptr<TVXFlowDocumentPresenter> presenter() override;
    void retakeSide() override;
    void retakeAll() override;
    void importPhotoFromLibrary() override;
    void requestAPI() override;

    // --- lifecycle ---------------------------------------------------------------------------
    void viewDidLoad(const std::shared_ptr<platform::UIViewController>& screen) override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear(bool isMovingFromParent) override;

    // --- capture -----------------------------------------------------------------------------
    void handleCapturedImage(const TVXImage& image) override;
    void updateGuidance(EKYCDocumentModelMessageOutput code);
    void handleManualCaptureObjC();
    void handleCaptureFailure();

    // --- flow coordinator and preview ----------------------------------------------------------
    std::optional<OCREntity> makeCapturedEntity() const override;
    void submitCapturedImages(const OCREntity& entity, std::function<void(TVXOCRResponse, OCREntity)> onSuccess,
                              std::function<void(TVXNetworkError)> onFailure,
                              std::function<void(TVXNetworkError)> onSessionTermination,
                              std::function<void(TVXNetworkError)> onShouldEndSDK);
    void submitCapturedImages(const OCREntity& entity, std::function<void(const TVXOCRResponse&)> onSuccess,
                              std::function<void(const TVXNetworkError&)> onFailure,
                              std::function<void(const TVXNetworkError&)> onSessionTermination,
                              std::function<void(const TVXNetworkError&)> onShouldEndSDK) override;
    void cleanup() override;
    void hideGlobalOverlay();

    // --- side rules ----------------------------------------------------------------------------
    bool allRequiredSidesCaptured() const override;
    bool isScanningBackSide() const;
    void advanceToNextSideIfNeeded();
    bool requiresBackSide() const;

    // --- state read by the camera screen, the processor and the presenter ----------------------
    platform::CurrentValueSubject<std::optional<EKYCDocumentModelMessageOutput>>& currentGuidance() {
        return currentGuidance_;
    }
    OCRUIState uiState() const { return uiState_.value(); }
    bool isResetting() const { return isResetting_; }
    bool isAutoCaptureInProgress() const { return isAutoCaptureInProgress_; }
    bool isManualCaptureInProgress() const { return isManualCaptureInProgress_; }
    bool isFlipAnimationInProgress() const { return isFlipAnimationInProgress_; }
    // The first qualified frame seen while the ring runs (the camera screen stores it).
    std::shared_ptr<const platform::PixelBuffer> firstQualifiedPixelBuffer() const { return firstQualifiedPixelBuffer_; }
    void setFirstQualifiedPixelBuffer(std::shared_ptr<const platform::PixelBuffer> frame) {
        firstQualifiedPixelBuffer_ = std::move(frame);
    }
    MLRect areaObjectRect() const { return areaObjectRect_; }
    void setAreaObjectRect(const MLRect& rect) { areaObjectRect_ = rect; }
    std::optional<TVXDocumentSide> lastCapturedSide() const { return lastCapturedSide_; }
    std::optional<TVXDocumentSide> lastRequestedSide() const { return lastRequestedSide_; }
    std::optional<TVXDocumentSide> lastFailedSide() const { return lastFailedSide_; }
    void setLastFailedSide(std::optional<TVXDocumentSide> side) { lastFailedSide_ = side; }
    const std::shared_ptr<TVXOCRPresenter>& ocrPresenter() const { return presenter_; }
    const std::shared_ptr<TVXOCRCameraViewControllerProtocol>& cameraViewController() const {
        return cameraViewController_;
    }
    const std::shared_ptr<OCRStepEnvironment>& environment() const { return environment_; }
    // The capture button as the step drives it (its ring); made on first use.
    const std::shared_ptr<TVXCaptureButtonProtocol>& captureButtonRing();
    bool canImportPhoto() const;
    // What the document processor needs of this step for one frame, read here on the main queue.
    DocumentFrameContext makeFrameContext() const;

    static constexpr double qualifiedTriggerCooldown = 2.0;
    static constexpr double mlUpdateDebounceInterval = 0.12;

private:
    explicit OCRSectionInjection(std::shared_ptr<OCRStepEnvironment> environment);

    void setupBindings();
    void applyUIState(const OCRUIState& state);
    void updateFrameColors(bool isQualified);
    void onSideState(const DocumentScanState& state);
    void onGuidance(const std::optional<EKYCDocumentModelMessageOutput>& guidance);

    void startFrontPostCapture(bool wasAuto);
    void startBackPostCapture(bool wasAuto);
    void startFrontOnlyCompletion();
    void transitionToBackSide(bool isManualCapture);
    void finishSideTransition(bool enableFrameProcessing);
    void showFlipInstruction(std::function<void()> onPresented, std::function<void()> onDismissed);
    // Runs `then` once the capture button's ring is idle.
    void waitForAnimationIdle(std::function<void()> then);

    void startAutoCapture();
    void captureOnRingCompleted();
    void abortAutoCapture();
    void resetCaptureButton();
    void setCaptureButtonEnabled(bool enabled);
    void setFrameProcessing(bool enabled);

    void handleImportedImage(const TVXImage& image);
    void resetCaptureState();
    void resetCaptureFlags();
    void resumeAfterRetake();
    TVXDocumentSide resolveRetakeSide() const;
    bool guidanceIsQualified() const;
    // Runs `task` on the main queue later, with this object when it still exists.
    void later(std::function<void(OCRSectionInjection&)> task, double delaySeconds = 0);

    std::shared_ptr<OCRStepEnvironment> environment_;
    platform::CurrentValueSubject<DocumentScanState> frontSideState_{DocumentScanState::capturing()};
    platform::CurrentValueSubject<DocumentScanState> backSideState_{DocumentScanState::idle()};
    platform::CurrentValueSubject<OCRViewState> currentViewState_{OCRViewState::capturingFront()};
    platform::CurrentValueSubject<std::optional<EKYCDocumentModelMessageOutput>> currentGuidance_{std::nullopt};
    platform::CurrentValueSubject<OCRUIState> uiState_{OCRUIState()};
    bool isResetting_ = false;
    bool isAutoCaptureInProgress_ = false;
    bool isManualCaptureInProgress_ = false;
    bool isFlipAnimationInProgress_ = false;
    double lastQualifiedTriggerTime_ = 0;
    std::shared_ptr<const platform::PixelBuffer> firstQualifiedPixelBuffer_;
    std::optional<TVXDocumentSide> lastCapturedSide_;
    std::optional<TVXDocumentSide> lastRequestedSide_;
    std::optional<TVXDocumentSide> lastFailedSide_;
    MLRect areaObjectRect_;
    double lastMLUpdateTime_ = 0;
    std::shared_ptr<TVXOCRPresenter> presenter_;
    std::shared_ptr<TVXOCRCameraViewControllerProtocol> cameraViewController_;
    std::weak_ptr<platform::UIViewController> presentingViewController_;
    std::shared_ptr<TVXCaptureButtonProtocol> captureButton_;
    platform::CancellableSet cancellables_;
};

}  // namespace tvx
