#pragma once
// The document step as the framework runs it: the capture button over the UI kit's animated
// button, the flip overlay over the shared overlay service, the photo library over the picker,
// the document camera screen, and the host's colours and flip animation.

#include <memory>

#include "capture/document_step_interfaces.h"
#include "ui/capture_button.h"

namespace tvx {

class TVXAnimatedCaptureButtonAdapter final : public TVXCaptureButtonProtocol {
public:
    explicit TVXAnimatedCaptureButtonAdapter(std::shared_ptr<TVXAnimatedCaptureButton> button);
    platform::Publisher<AnimationState> animationStatePublisher() const override;
    AnimationState animationState() const override;
    bool startProgressAnimation() override { return button_->startProgressAnimation(); }
    void rewindProgressAnimation(bool animated) override { button_->rewindProgressAnimation(animated); }
    void setUserInteractionEnabled(bool enabled) override { button_->setUserInteractionEnabled(enabled); }
    bool isUserInteractionEnabled() const override { return button_->isUserInteractionEnabled(); }
    void setTouchUpInsideAction(std::function<void()> action) override;
    void install(platform::UIViewController& screen) override;
    void removeFromSuperview() override { button_->removeFromSuperview(); }
    std::shared_ptr<platform::UIButton> uiButton() const override { return button_; }
    const std::shared_ptr<TVXAnimatedCaptureButton>& button() const { return button_; }

private:
    std::shared_ptr<TVXAnimatedCaptureButton> button_;
    std::size_t action_ = 0;
    bool hasAction_ = false;
};

class TVXOverlayServiceAdapter final : public OCROverlayPresenting {
public:
    void presentFlipInstruction(const FlipInstruction& config, std::function<void()> onPresented,
                                std::function<void()> onDismissed) override;
    void hideOverlay() override;
};

// The photo library: access through the alert service, the picker presented on the capture
// screen (it reads the picked photo reduced near the size it is stored at, so a photo of any
// size a camera makes is taken), pictures scaled to fit and re-encoded as JPEG (0.8).
class TVXPhotoLibrary final : public OCRPhotoLibrary {
public:
    void checkAvailability(std::function<void(bool granted)> completion) override;
    void presentPicker(const std::shared_ptr<platform::UIViewController>& screen,
                       std::function<void(std::optional<TVXImage>)> picked) override;
    TVXImage prepareImportedImage(const TVXImage& image) override;
};

class TVXDocumentStepEnvironment final : public OCRStepEnvironment {
public:
    std::optional<OCRFrameColors> frameColors() const override;
    std::optional<TVXJsonConfiguration> flipAnimation() const override;
    std::shared_ptr<TVXOCRCameraViewControllerProtocol> makeCameraViewController(
        std::weak_ptr<OCRSectionInjection> injection) override;
    std::shared_ptr<TVXCaptureButtonProtocol> makeCaptureButton() override;
    std::shared_ptr<OCROverlayPresenting> overlayService() override;
    std::shared_ptr<OCRPhotoLibrary> photoLibrary() override;
};

}  // namespace tvx
