/*
 * Adapts the UI kit's animated button, the shared overlay and alert services and the photo picker
 * to the document step's interfaces, and builds a fresh neighbour on each request. The button
 * adapter turns the button's own animation states into the protocol's states, and it keeps at most
 * one touch-up-inside action registered by the id the button returns. An imported photo goes from
 * the picker, through its dismissal, to the callback, and prepareImportedImage then scales and
 * re-encodes it. Colours and the flip animation come from the host's injected resources, and are
 * none when the host injected none.
 */
#include "capture/document_step_environment.h"

#include "capture/ocr_camera_vc.h"
#include "core/image_codec.h"
#include "core/resource_provider.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/layout.h"
#include "platform/ui/photo_picker.h"
#include "services/alert_service.h"
#include "services/image_helpers.h"
#include "services/overlay_service.h"

namespace tvx {

using platform::MainQueue;
using ButtonState = TVXAnimatedCaptureButton::AnimationButtonState;

namespace {
// Each state maps to the one of the same name; a value outside the enumerators, such as a cast
// integer, falls through to idle.
TVXCaptureButtonProtocol::AnimationState mapped(ButtonState s) {
    switch (s) {
        case ButtonState::idle: return TVXCaptureButtonProtocol::AnimationState::idle;
        case ButtonState::animating: return TVXCaptureButtonProtocol::AnimationState::animating;
        case ButtonState::completed: return TVXCaptureButtonProtocol::AnimationState::completed;
    }
    return TVXCaptureButtonProtocol::AnimationState::idle;
}
}  // namespace

// --- capture button --------------------------------------------------------------------------------

TVXAnimatedCaptureButtonAdapter::TVXAnimatedCaptureButtonAdapter(std::shared_ptr<TVXAnimatedCaptureButton> button)
    : button_(std::move(button)) {}

// The mapped publisher re-emits every button state change already translated, so subscribers only
// ever see protocol states.
platform::Publisher<TVXCaptureButtonProtocol::AnimationState> TVXAnimatedCaptureButtonAdapter::animationStatePublisher()
    const {
    return button_->animationStateSubject.map([](const ButtonState& s) { return mapped(s); });
}

TVXCaptureButtonProtocol::AnimationState TVXAnimatedCaptureButtonAdapter::animationState() const {
    return mapped(button_->animationStateSubject.value());
}

// The stored action is removed before a new one is added, so the button carries at most one; an
// empty action only clears the current one and leaves hasAction_ false, so the next call has
// nothing to remove.
void TVXAnimatedCaptureButtonAdapter::setTouchUpInsideAction(std::function<void()> action) {
    if (hasAction_) button_->removeAction(action_);
    hasAction_ = static_cast<bool>(action);
    if (action) action_ = button_->addAction(platform::UIControlEvent::touchUpInside, std::move(action));
}

// Autoresizing translation is turned off so the button's frame makes no constraints of its own
// beside these two; the -16 constant puts its bottom 16 points above the safe area's bottom.
void TVXAnimatedCaptureButtonAdapter::install(platform::UIViewController& screen) {
    auto root = screen.view();
    root->addSubview(button_);
    button_->translatesAutoresizingMaskIntoConstraints = false;
    platform::NSLayoutConstraint::activate({
        button_->bottomAnchor().constraint(root->safeAreaLayoutGuide().bottomAnchor(), -16),
        button_->centerXAnchor().constraint(root->centerXAnchor()),
    });
}

// --- overlay -------------------------------------------------------------------------------------

void TVXOverlayServiceAdapter::presentFlipInstruction(const FlipInstruction& config, std::function<void()> onPresented,
                                                      std::function<void()> onDismissed) {
    // The config's four fields feed the overlay's flip-instruction preset; both callbacks pass
    // through unchanged.
    TVXOverlayService::shared()->presentAnimationOverlay(
        TVXOverlayConfig::flipInstruction(config.title, config.description, config.animationConfig, config.duration),
        std::move(onPresented), std::move(onDismissed));
}

void TVXOverlayServiceAdapter::hideOverlay() { TVXOverlayService::shared()->hideOverlay(); }

// --- photo library ---------------------------------------------------------------------------------

void TVXPhotoLibrary::checkAvailability(std::function<void(bool granted)> completion) {
    TVXAlertService::shared()->checkAvailability(TVXAlertService::PermissionType::library, std::move(completion));
}

void TVXPhotoLibrary::presentPicker(const std::shared_ptr<platform::UIViewController>& screen,
                                    std::function<void(std::optional<TVXImage>)> picked) {
    // The callback dismisses the picker first and hands the picture over only in the dismissal's
    // completion, so the step never acts while the picker is still on screen; a missing picture
    // reaches `picked` as none.
    auto picker = std::make_shared<platform::PHPickerViewController>(
        [picked](platform::PHPickerViewController& p, std::shared_ptr<platform::UIImage> picture) {
            // The picture goes on once the picker has gone.
            p.dismiss(true, [picked, picture] {
                if (picked) picked(picture ? std::optional<TVXImage>(picture) : std::nullopt);
            });
        },
        // Decoded near the size it is stored at: prepareImportedImage scales it the rest of the way.
        static_cast<int>(kResizedToFitMaxDimension));
    screen->present(picker, true);
}

// An empty image comes back unchanged; otherwise it is scaled and round-tripped through JPEG at
// 0.8, and the scaled picture is used as it is when encoding yields no data.
TVXImage TVXPhotoLibrary::prepareImportedImage(const TVXImage& image) {
    if (!image) return image;
    auto scaled = resizedToFit(image);
    auto jpeg = jpegData(scaled, 0.8);
    if (!jpeg) return scaled;
    auto decoded = imageFromData(*jpeg);
    return decoded ? decoded : image;
}

// --- environment -------------------------------------------------------------------------------------

std::optional<OCRFrameColors> TVXDocumentStepEnvironment::frameColors() const {
    // Surface, secondary and info colours fill the struct in that order; none when the host
    // injected no resources.
    auto colors = TVXResources::colors();
    if (!colors) return std::nullopt;
    return OCRFrameColors{colors->surfaceColor(), colors->secondaryColor(), colors->infoColor()};
}

std::optional<TVXJsonConfiguration> TVXDocumentStepEnvironment::flipAnimation() const {
    auto animations = TVXResources::jsons();
    return animations ? animations->flipCCCDSideAnimation() : std::nullopt;
}

std::shared_ptr<TVXOCRCameraViewControllerProtocol> TVXDocumentStepEnvironment::makeCameraViewController(
    std::weak_ptr<OCRSectionInjection> injection) {
    return TVXOCRCameraViewController::make(std::move(injection));
}

std::shared_ptr<TVXCaptureButtonProtocol> TVXDocumentStepEnvironment::makeCaptureButton() {
    return std::make_shared<TVXAnimatedCaptureButtonAdapter>(TVXAnimatedCaptureButton::make());
}

// The adapter holds no state and forwards to the shared service, so every adapter made here acts
// on the same overlay.
std::shared_ptr<OCROverlayPresenting> TVXDocumentStepEnvironment::overlayService() {
    return std::make_shared<TVXOverlayServiceAdapter>();
}

std::shared_ptr<OCRPhotoLibrary> TVXDocumentStepEnvironment::photoLibrary() {
    return std::make_shared<TVXPhotoLibrary>();
}

}  // namespace tvx
