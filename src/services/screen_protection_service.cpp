/*
 * When the session response sets isBlockScreenshot, hides a window from captures by moving its
 * layer under a sublayer of a secure-entry text field's layer. The service then follows the
 * screen's captured state and covers the window with a blurred, localized message while a flow
 * runs. enable calls disable first, so a second enable replaces the first setup instead of
 * stacking on it. disable puts the layer back and drops the field, the cover and the observation.
 */
#include "services/screen_protection_service.h"

#include "platform/ui/lookup.h"
#include "services/session_bridge.h"

namespace tvx {

using namespace platform;

std::shared_ptr<TVXScreenProtectionService> TVXScreenProtectionService::shared() {
    // Made with make_shared so weak_from_this in enable yields a usable weak pointer.
    static std::shared_ptr<TVXScreenProtectionService> instance = std::make_shared<TVXScreenProtectionService>();
    return instance;
}

TVXScreenProtectionService::~TVXScreenProtectionService() {
    if (recordingObservation) UIScreen::main().removeCapturedObserver(*recordingObservation);
    if (blurView) blurView->removeFromSuperview();
}

void TVXScreenProtectionService::enable(std::shared_ptr<UIWindow> window) {
    auto answer = bridge::sessionResponse();
    // No session response, or a flag that is absent or false, leaves the window untouched.
    if (!answer || !answer->sdkConfig.isBlockScreenshot.value_or(false)) return;
    if (!window) window = findKeyWindow();
    if (!window) return;
    disable();
    targetWindow = window;
    // Kept before the layer moves so disable can reattach the window's layer to it.
    originalSuperlayer = window->layer()->superlayer();

    auto field = std::make_shared<UITextField>();
    auto container = std::make_shared<UIView>(CGRect({0, 0}, field->frame().size));
    CGFloat scale = UIScreen::main().scale;
    // A white image of scale × scale pixels, e.g. 3 × 3 at scale 3, shown stretched across the
    // screen bounds in the field's left view.
    auto white = UIImage::filled(static_cast<int>(scale), static_cast<int>(scale), UIColor::whiteColor(), scale);
    auto imageView = std::make_shared<UIImageView>(UIScreen::main().bounds());
    imageView->image = white;
    container->addSubview(imageView);
    field->isSecureTextEntry = true;
    window->addSubview(field);
    // The order matters: the field's layer takes the window layer's old place first, then the
    // window layer goes into the field layer's last sublayer; with no sublayers it stays where it
    // was.
    if (auto super = window->layer()->superlayer()) super->addSublayer(field->layer());
    if (!field->layer()->sublayers().empty()) field->layer()->sublayers().back()->addSublayer(window->layer());
    field->leftView = container;
    field->leftViewMode = UITextFieldViewMode::always;
    secureTextField = field;
    targetWindow = window;
    isProtectionActive = true;
    blockingScreenMessage = bridge::localized("key_not_recording");

    if (recordingObservation) UIScreen::main().removeCapturedObserver(*recordingObservation);
    std::weak_ptr<TVXScreenProtectionService> weakSelf = weak_from_this();
    // The handler holds the service weakly so the observation never keeps it alive, and it holds
    // the window strongly.
    recordingObservation = UIScreen::main().observeCaptured([weakSelf, window](bool captured) {
        (void)window;  // the observation keeps the window
        if (auto self = weakSelf.lock()) self->handleCaptured(captured);
    });
    // Applies the current state at once, so a capture that began before the subscription is
    // covered too.
    handleCaptured(UIScreen::main().isCaptured());  // the initial value
}

void TVXScreenProtectionService::handleCaptured(bool captured) {
    if (captured) {
        // The cover appears only while a flow runs and only once, since an existing blurView is
        // kept.
        if (bridge::inSdk() && !blurView) showBlockingView();
    } else {
        removeBlockingView();
    }
}

void TVXScreenProtectionService::showBlockingView() {
    auto window = targetWindow.lock();
    if (!window) return;
    auto effect = std::make_shared<UIVisualEffectView>(UIVisualEffect::blur(UIBlurEffectStyle::regular));
    effect->setFrame(window->bounds());
    // The resizing mask keeps the cover matching the window when its bounds change.
    effect->autoresizingMask = UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight;
    auto label = std::make_shared<UILabel>();
    label->text = blockingScreenMessage;
    label->font = UIFont::boldSystemFont(20);
    label->textColor = UIColor::black();
    label->translatesAutoresizingMaskIntoConstraints = false;
    auto& content = effect->contentView();
    content->addSubview(label);
    NSLayoutConstraint::activate({label->centerXAnchor().constraint(content->centerXAnchor()),
                                  label->centerYAnchor().constraint(content->centerYAnchor())});
    window->addSubview(effect);
    blurView = effect;
}

void TVXScreenProtectionService::removeBlockingView() {
    if (blurView) blurView->removeFromSuperview();
    blurView.reset();
}

void TVXScreenProtectionService::disable() {
    auto window = targetWindow.lock();
    auto super = originalSuperlayer.lock();
    // The layer is reattached only when both the window and the original superlayer still exist.
    if (window && super) {
        window->layer()->removeFromSuperlayer();
        super->addSublayer(window->layer());
    }
    if (secureTextField) {
        secureTextField->layer()->removeFromSuperlayer();
        secureTextField->removeFromSuperview();
    }
    secureTextField.reset();
    targetWindow.reset();
    originalSuperlayer.reset();
    removeBlockingView();
    if (recordingObservation) UIScreen::main().removeCapturedObserver(*recordingObservation);
    recordingObservation.reset();
}

}  // namespace tvx
