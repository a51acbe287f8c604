#pragma once
// The document step's camera: one capture session on the back camera, the live preview under a
// veil with a card-shaped hole, the card frame and an instruction pill; throttled,
// brightness-gated frames for the document processor; automatic capture from a kept frame and
// manual capture from a still photo, both finished into a square JPEG-decoded image for the
// state object.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/camera_configuration.h"
#include "capture/document_model_processor.h"
#include "capture/document_step_interfaces.h"
#include "platform/camera/capture_session.h"
#include "platform/camera/photo_output.h"
#include "platform/camera/preview_layer.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace tvx {

class OCRSectionInjection;

// What the camera reads of the running session and the device.
class OCRCameraEnvironment {
public:
    virtual ~OCRCameraEnvironment() = default;
    // The dark threshold: the session's device-model brightness (tenths above 1); 0.2 without
    // one, and for values that are not finite or negative.
    virtual double darkThreshold() const;
    virtual TVXAIModelGroup modelGroup() const;
    // Asks for camera access (the alert service shows its own refusal); answers on the main queue.
    virtual void checkCameraAvailability(std::function<void(bool)> completion);
    virtual std::shared_ptr<const CameraDeviceSettings> cameraSettings() const;
    virtual std::shared_ptr<AIModelProvider> makeModelProvider(TVXAIModelGroup group) const;
    // Where the document processor starts its preload (which waits there while the runners load on
    // the processor's queue); none: a background queue.
    virtual TVXOCRCoreMLProcessor::Executor modelLoadingExecutor() const { return nullptr; }
};

// The dark threshold for a device-model brightness value t: t ÷ 10 when t > 1, t itself
// otherwise; 0.2 for none and for values that are not finite or negative.
double documentDarkThreshold(std::optional<double> brightness);

// Cuts the centred square, scales it to at most 1536 and re-encodes it as JPEG (0.8). When the
// encoding or the decoding fails the scaled image is used.
TVXImage finishCapturedImage(const TVXImage& image);

class TVXOCRCameraViewController : public platform::UIViewController,
                                   public platform::AVCaptureVideoDataOutputSampleBufferDelegate,
                                   public platform::AVCapturePhotoCaptureDelegate,
                                   public TVXOCRCameraViewControllerProtocol {
public:
    static std::shared_ptr<TVXOCRCameraViewController> make(std::weak_ptr<OCRSectionInjection> injection,
                                                            std::shared_ptr<OCRCameraEnvironment> environment = nullptr);
    ~TVXOCRCameraViewController() override;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // --- what the state object calls ---------------------------------------------------------
    void embedCamera(std::shared_ptr<platform::UIView> container, std::shared_ptr<platform::UIViewController> parent,
                     double cornerRadius, std::function<void()> done) override;
    void setFrameProcessingEnabled(bool enabled) override;
    void stop() override;
    void captureFromPixelBuffer(std::shared_ptr<const platform::PixelBuffer> frame) override;
    void focusAndCapturePhoto() override { lockFocusAndCapture(captureDevice_, 0); }
    void lockFocusAndCapture(const std::shared_ptr<platform::AVCaptureDevice>& device, double delay);
    void capturePhoto(const platform::AVCapturePhotoSettings& settings) override;
    void capturePhoto();
    void setFrameTintColor(std::optional<platform::UIColor> color) override;
    void setInstructionBackgroundColor(std::optional<platform::UIColor> color) override;
    void setInstructionText(std::optional<std::string> text) override;
    std::shared_ptr<platform::AVCaptureSession> captureSession() const override { return captureSession_; }
    std::shared_ptr<platform::AVCapturePhotoOutput> photoOutput() const override { return photoOutput_; }
    std::shared_ptr<platform::AVCaptureDevice> captureDevice() const override { return captureDevice_; }

    // --- delegates ---------------------------------------------------------------------------
    void captureOutputDidOutput(const std::shared_ptr<const platform::PixelBuffer>& frame) override;
    void photoOutputDidFinishProcessingPhoto(platform::AVCapturePhotoOutput& output,
                                             std::shared_ptr<platform::AVCapturePhoto> photo, ErrorPtr error) override;

    // --- views and state (tests read them) ----------------------------------------------------
    const std::shared_ptr<platform::UIView>& overlayView();
    const std::shared_ptr<platform::UIImageView>& frameRectangleView();
    const std::shared_ptr<platform::UIView>& instructionOverlayView();
    const std::shared_ptr<platform::UILabel>& instructionLabel();
    const std::shared_ptr<platform::AVCaptureVideoPreviewLayer>& previewLayer() const { return previewLayer_; }
    const std::shared_ptr<TVXOCRCoreMLProcessor>& mlProcessor() const { return mlProcessor_; }
    const std::shared_ptr<platform::SerialQueue>& frameProcessingQueue() const { return frameProcessingQueue_; }
    // Reads the frame fields on the frame queue (tests).
    struct FrameGateState {
        bool isBufferProcessingEnabled = false;
        bool isFrameTaskScheduled = false;
        double lastScheduledProcessingTime = 0;
        std::optional<platform::CGRect> normalizedCropMetadataRect;
    };
    FrameGateState frameGateState() const;
    bool isCameraSetupInProgress() const { return isCameraSetupInProgress_; }

    // Processes one frame. On the main queue only the step's state and the preview layer are
    // read; the brightness gate and the models run on the processor's queue, and the guidance
    // comes back to the main queue. `done` runs on the main queue when the frame is finished
    // (unless the camera is gone by then).
    void processFrame(const std::shared_ptr<const platform::PixelBuffer>& frame,
                      std::optional<platform::CGRect> cropRect, std::function<void()> done);

private:
    TVXOCRCameraViewController(std::weak_ptr<OCRSectionInjection> injection, std::shared_ptr<OCRCameraEnvironment> env);
    std::shared_ptr<TVXOCRCameraViewController> self();
    void configureVideoOutput();
    void setupOverlay(const std::shared_ptr<platform::UIView>& container, double cornerRadius);
    void updateOverlayMask(double cornerRadius);
    void setupCamera(std::uint64_t generation, std::function<void(ErrorPtr)> completion);
    void configureSession(const std::shared_ptr<platform::AVCaptureDevice>& device, std::function<void(ErrorPtr)> completion);
    void setupPreviewLayer();
    void startSession();
    void layoutPreview();
    void updateCropRegion();
    void handleCapturedPhoto(const std::shared_ptr<platform::AVCapturePhoto>& photo);
    void handleTapToFocus(platform::CGPoint point);
    void handOver(TVXImage image);
    void processFrame(const std::shared_ptr<const platform::PixelBuffer>& frame,
                      std::optional<platform::CGRect> cropRect, std::uint64_t generation, std::function<void()> done);
    void reportGuidance(EKYCDocumentModelMessageOutput code, const std::shared_ptr<const platform::PixelBuffer>& frame,
                        std::uint64_t generation);
    static double now();

    std::weak_ptr<OCRSectionInjection> injection_;
    std::shared_ptr<OCRCameraEnvironment> environment_;
    std::shared_ptr<TVXOCRCoreMLProcessor> mlProcessor_;
    std::shared_ptr<TVXCameraConfigurationService> cameraConfigService_;
    bool isCameraSetupInProgress_ = false;
    // Renewed when the camera stops: a set-up still waiting then starts nothing.
    std::uint64_t setupGeneration_ = 0;
    // Renewed when the camera stops: a frame still in work then reports nothing. Read on the
    // frame queue when a frame is accepted.
    std::atomic<std::uint64_t> frameGeneration_{0};
    std::shared_ptr<platform::AVCaptureSession> captureSession_;
    std::shared_ptr<platform::AVCapturePhotoOutput> photoOutput_;
    std::shared_ptr<platform::AVCaptureVideoDataOutput> dataOutput_;
    std::shared_ptr<platform::AVCaptureDevice> captureDevice_;
    std::shared_ptr<platform::AVCaptureVideoPreviewLayer> previewLayer_;
    std::shared_ptr<platform::SerialQueue> frameProcessingQueue_;
    // Owned by the frame queue.
    bool isBufferProcessingEnabled_ = false;
    std::optional<platform::CGRect> normalizedCropMetadataRect_;
    bool isFrameTaskScheduled_ = false;
    double lastScheduledProcessingTime_ = 0;

    std::shared_ptr<platform::UIView> overlayView_;
    std::shared_ptr<platform::UIImageView> frameRectangleView_;
    std::shared_ptr<platform::UIView> instructionOverlayView_;
    std::shared_ptr<platform::UILabel> instructionLabel_;
    std::shared_ptr<platform::CAShapeLayer> overlayMask_;
};

}  // namespace tvx
