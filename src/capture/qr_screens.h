#pragma once
// The QR step's screens: the overridable base of a QR screen, the built-in QR screen (a square
// camera area with a title and a description), and the camera child screen that finds a back
// camera, reads QR codes from its session and dims everything outside a square frame.

#include <memory>

#include "capture/qr_code_section.h"
#include "core/flow_step_interfaces.h"
#include "platform/camera/capture_session.h"
#include "platform/camera/metadata_output.h"
#include "platform/camera/preview_layer.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace tvx {

// The base of every QR screen: keeps the state object and forwards the lifecycle to it. A
// concrete screen must supply the camera container (the class is abstract until it does).
class TVXQRCodeBaseViewController : public platform::UIViewController, public TVXQRCodeViewProtocol {
public:
    std::shared_ptr<platform::UIViewController> toPresentable() override { return shared_from_this(); }
    std::shared_ptr<platform::UIView> cameraContainerView() override = 0;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
};

class TVXQRCodeVC : public TVXQRCodeBaseViewController {
public:
    std::shared_ptr<platform::UIView> cameraContainerView() override;
    const std::shared_ptr<platform::UILabel>& titleLabel();
    const std::shared_ptr<platform::UILabel>& descriptionLabel();
    void viewDidLoad() override;

private:
    std::shared_ptr<platform::UIView> cameraContainerView_;
    std::shared_ptr<platform::UILabel> titleLabel_;
    std::shared_ptr<platform::UILabel> descriptionLabel_;
};

// The camera child of the QR screen.
class TVXQRCodeCameraVC : public platform::UIViewController, public platform::AVCaptureMetadataOutputObjectsDelegate {
public:
    static std::shared_ptr<TVXQRCodeCameraVC> make(std::weak_ptr<QRCodeSectionInjection> injection);

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void metadataOutputDidOutput(const platform::AVMetadataObjects& objects) override;

    void startScanning();
    void stopScanning();

    // The back camera: wide-angle, else dual, else dual-wide, else triple, else any of the six.
    static std::shared_ptr<platform::AVCaptureDevice> findBackCamera();
    // Configures the session for the device and starts it; the error when it cannot.
    ErrorPtr setupCameraSessionWithDevice(const std::shared_ptr<platform::AVCaptureDevice>& device);

    const std::shared_ptr<platform::AVCaptureSession>& captureSession() const { return captureSession_; }
    const std::shared_ptr<platform::AVCaptureMetadataOutput>& metadataOutput() const { return metadataOutput_; }
    const std::shared_ptr<platform::AVCaptureDevice>& captureDevice() const { return captureDevice_; }
    const std::shared_ptr<platform::AVCaptureVideoPreviewLayer>& previewLayer() const { return previewLayer_; }
    const std::shared_ptr<platform::UIView>& overlayView();
    const std::shared_ptr<platform::UIView>& qrFrameView();
    bool hasSetupUI() const { return hasSetupUI_; }

private:
    explicit TVXQRCodeCameraVC(std::weak_ptr<QRCodeSectionInjection> injection);
    void setupCamera();
    void drawOverlayMask();
    void drawFrameCorners();

    std::weak_ptr<QRCodeSectionInjection> injection_;
    std::shared_ptr<platform::AVCaptureSession> captureSession_;
    std::shared_ptr<platform::AVCaptureMetadataOutput> metadataOutput_;
    std::shared_ptr<platform::AVCaptureDevice> captureDevice_;
    std::shared_ptr<platform::AVCaptureVideoPreviewLayer> previewLayer_;
    bool hasSetupUI_ = false;
    std::shared_ptr<platform::UIView> overlayView_;
    std::shared_ptr<platform::UIView> qrFrameView_;
};

}  // namespace tvx
