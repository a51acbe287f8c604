#pragma once
// What the document step's state object offers a capture screen, and the narrow interfaces of
// the neighbours it drives: the capture button, the document camera screen, the overlay
// service, the photo library, the document use case and the running session's settings.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/ocr_view_state.h"
#include "core/document_types.h"
#include "core/flow_step_interfaces.h"
#include "core/resource_provider.h"
#include "core/network_error.h"
#include "core/service_answers.h"
#include "network/usecases.h"
#include "platform/camera/capture_device.h"
#include "platform/camera/capture_session.h"
#include "platform/camera/photo_output.h"
#include "platform/observable/observable.h"
#include "platform/ui/geometry.h"

namespace tvx::platform {
class UIViewController;
class UIView;
class UIButton;
}  // namespace tvx::platform

namespace tvx {

// The capture button with its progress ring, as the step drives it.
class TVXCaptureButtonProtocol {
public:
    enum class AnimationState { idle, animating, completed };
    virtual ~TVXCaptureButtonProtocol() = default;
    virtual platform::Publisher<AnimationState> animationStatePublisher() const = 0;
    virtual AnimationState animationState() const = 0;
    // Starts the ring unless the button has no size or already animates; tells whether it started.
    virtual bool startProgressAnimation() = 0;
    // Runs the ring back; ends idle.
    virtual void rewindProgressAnimation(bool animated) = 0;
    virtual void setUserInteractionEnabled(bool enabled) = 0;
    virtual bool isUserInteractionEnabled() const = 0;
    // Touch-up-inside action (one per button here).
    virtual void setTouchUpInsideAction(std::function<void()> action) = 0;
    // The platform button the ring runs on: what a capture screen sees and may restyle.
    virtual std::shared_ptr<platform::UIButton> uiButton() const = 0;
    // Adds the button to the screen's root view: bottom 16 points above the safe area, centred.
    virtual void install(platform::UIViewController& screen) = 0;
    virtual void removeFromSuperview() = 0;
};

class TVXOCRCameraViewControllerProtocol;

// What the document step uses of the document camera screen.
class TVXOCRCameraViewControllerProtocol {
public:
    virtual ~TVXOCRCameraViewControllerProtocol() = default;
    virtual void setFrameProcessingEnabled(bool enabled) = 0;
    virtual void stop() = 0;
    virtual void setFrameTintColor(std::optional<platform::UIColor> color) = 0;
    virtual void setInstructionBackgroundColor(std::optional<platform::UIColor> color) = 0;
    virtual void setInstructionText(std::optional<std::string> text) = 0;
    // Crops, scales and re-encodes a stored frame, then hands it to the state object (or reports
    // a capture failure).
    virtual void captureFromPixelBuffer(std::shared_ptr<const platform::PixelBuffer> frame) = 0;
    // Locks focus, then takes a photo with itself as the delegate.
    virtual void focusAndCapturePhoto() = 0;
    // Takes a photo at once with these settings and itself as the delegate.
    virtual void capturePhoto(const platform::AVCapturePhotoSettings& settings) = 0;
    virtual std::shared_ptr<platform::AVCaptureSession> captureSession() const = 0;
    virtual std::shared_ptr<platform::AVCapturePhotoOutput> photoOutput() const = 0;
    virtual std::shared_ptr<platform::AVCaptureDevice> captureDevice() const = 0;
    // Adds itself as a child of `parent` filling `container`, asks for the camera and sets up;
    // `done` runs when it is set up (or refused).
    virtual void embedCamera(std::shared_ptr<platform::UIView> container, std::shared_ptr<platform::UIViewController> parent,
                             double cornerRadius, std::function<void()> done) = 0;
};

// The shared overlay service, as the flip instruction uses it.
class OCROverlayPresenting {
public:
    struct FlipInstruction {
        std::string title;
        std::string description;
        double duration = 2.0;
        // The host's flip animation; none: the overlay's own default.
        std::optional<TVXJsonConfiguration> animationConfig;
    };
    virtual ~OCROverlayPresenting() = default;
    // Dismisses any current overlay, then shows this one; `onDismissed` runs after it has gone.
    virtual void presentFlipInstruction(const FlipInstruction& config, std::function<void()> onPresented,
                                        std::function<void()> onDismissed) = 0;
    // Clears the shown flag and dismisses the current overlay (its dismissal action runs).
    virtual void hideOverlay() = 0;
};

// Photo-library access and the picker.
class OCRPhotoLibrary {
public:
    virtual ~OCRPhotoLibrary() = default;
    // Asks for access (showing the denial message itself); answers on the main queue.
    virtual void checkAvailability(std::function<void(bool granted)> completion) = 0;
    // Presents the picker on the screen; `picked` gets the chosen picture after the picker is
    // dismissed, or none when the pick was cancelled or unusable.
    virtual void presentPicker(const std::shared_ptr<platform::UIViewController>& screen,
                               std::function<void(std::optional<TVXImage>)> picked) = 0;
    // The picture scaled to fit and re-encoded as JPEG (quality 0.8), as stored captures are.
    virtual TVXImage prepareImportedImage(const TVXImage& image) = 0;
};

// The host's colours the step uses (none when the host injected no resources).
struct OCRFrameColors {
    std::optional<platform::UIColor> surfaceColor;
    std::optional<platform::UIColor> secondaryColor;
    std::optional<platform::UIColor> infoColor;
};

// Everything the document step reaches outside itself. Settings are read at each use.
class OCRStepEnvironment {
public:
    virtual ~OCRStepEnvironment() = default;

    // Running session (default: the installed session context).
    virtual TVXOCRType currentOcrType() const;
    virtual ScanRequestType scanOCRRequestType() const;
    virtual EKYCLanguage language() const;
    // The session's model group (default: the installed session context's, else vietnam).
    virtual TVXAIModelGroup resolvedAIModelGroup() const;
    // SDKConfig.showSwitchAnimation; none without a session answer.
    virtual std::optional<std::int64_t> showSwitchAnimation() const;
    // Hands a tracking line to the host's tracking callback, when there is one.
    virtual void track(const std::string& line);
    virtual std::optional<OCRFrameColors> frameColors() const { return std::nullopt; }
    // The host's flip-the-document animation; none when the host injected none.
    virtual std::optional<TVXJsonConfiguration> flipAnimation() const { return std::nullopt; }
    virtual std::string localized(const std::string& key) const;

    // Neighbours.
    virtual std::shared_ptr<TVXOCRCameraViewControllerProtocol> makeCameraViewController(
        std::weak_ptr<class OCRSectionInjection> injection) = 0;
    virtual std::shared_ptr<TVXCaptureButtonProtocol> makeCaptureButton() = 0;
    virtual std::shared_ptr<OCROverlayPresenting> overlayService() = 0;
    virtual std::shared_ptr<OCRPhotoLibrary> photoLibrary() = 0;
    // The document use case of the service client (default: a new TVXOCRUsecase).
    virtual std::shared_ptr<TVXOCRUsecaseProtocol> makeOCRUsecase();
};

// What a capture screen observes and calls; the flow drives the same object as its document step.
class OCRInjectionProtocol : public TVXFlowDocumentStep {
public:
    virtual platform::Publisher<OCRUIState> uiStatePublisher() const = 0;
    virtual platform::CurrentValueSubject<OCRViewState>& currentViewState() = 0;
    // The capture button (the same one on every call), already on screen once the screen has
    // loaded; a screen may restyle it.
    virtual std::shared_ptr<platform::UIButton> getCaptureButton() = 0;
    virtual void retakeAll() = 0;
    virtual void importPhotoFromLibrary() = 0;
    virtual void requestAPI() = 0;
};

}  // namespace tvx
