#pragma once
// What the demo host injects into the framework: its colours, button styles, its pictures and
// animations (host_art.h) and the localization bundle with its own texts
// (Resources/<lang>.lproj/Localizable.strings beside this file). The framework has no texts of its own; without the bundle every screen would show
// its keys.

#include <memory>

#include "core/resource_provider.h"
#include "host_art.h"
#include "platform/foundation/bundle.h"

namespace demo {

class HostColors final : public tvx::KYCColorProvider {
public:
    std::optional<tvx::UIColor> primaryColor() const override;
    std::optional<tvx::UIColor> secondaryColor() const override;
    std::optional<tvx::UIColor> backgroundColor() const override;
    std::optional<tvx::UIColor> surfaceColor() const override;
    std::optional<tvx::UIColor> textPrimaryColor() const override;
    std::optional<tvx::UIColor> textStepColor() const override;
    std::optional<tvx::UIColor> textSecondaryColor() const override;
    std::optional<tvx::UIColor> textOnPrimaryColor() const override;
    std::optional<tvx::UIColor> backButtonColor() const override;
    std::optional<tvx::UIColor> errorColor() const override;
    std::optional<tvx::UIColor> successColor() const override;
    std::optional<tvx::UIColor> infoColor() const override;
    std::optional<tvx::UIColor> resultTabSelectedBackgroundColor() const override;
    std::optional<tvx::UIColor> resultTabSelectedTextColor() const override;
    std::optional<tvx::UIColor> borderColor() const override;
    std::optional<tvx::UIColor> selectedColor() const override;
    std::optional<tvx::UIColor> secondaryButtonTextColor() const override;
    std::optional<tvx::UIColor> accentBackgroundColor() const override;
};

class HostButtonStyles final : public tvx::KYCButtonStyleProvider {
public:
    std::optional<tvx::TVXButtonConfigurable> primaryButton() const override;
    std::optional<tvx::TVXButtonConfigurable> secondaryButton() const override;
    std::optional<tvx::TVXButtonConfigurable> sideButtonSelected() const override;
    std::optional<tvx::TVXButtonConfigurable> sideButtonUnselected() const override;
    std::optional<tvx::TVXButtonConfigurable> nfcButton() const override;
    std::optional<tvx::TVXButtonConfigurable> retryLivenessButton() const override;
    std::optional<tvx::TVXCaptureButtonConfigurable> captureButton() const override;
};

class HostResources final : public tvx::KYCResourceProvider {
public:
    // `bundle`: the folder holding the language folders; none leaves the keys on screen.
    // The pictures are drawn here, once; the animation's file lives as long as this provider.
    explicit HostResources(std::shared_ptr<tvx::platform::Bundle> bundle)
        : bundle_(std::move(bundle)),
          images_(std::make_shared<HostImages>()),
          animations_(std::make_shared<HostAnimations>(scratch_.path())) {}
    std::shared_ptr<tvx::KYCColorProvider> colors() const override { return std::make_shared<HostColors>(); }
    std::shared_ptr<tvx::KYCImageProvider> images() const override { return images_; }
    std::shared_ptr<tvx::KYCAnimationProvider> jsons() const override { return animations_; }
    std::shared_ptr<tvx::KYCButtonStyleProvider> buttonStyles() const override {
        return std::make_shared<HostButtonStyles>();
    }
    std::shared_ptr<tvx::KYCPopupStyleProvider> popupStyles() const override { return nullptr; }
    std::shared_ptr<tvx::platform::Bundle> localizationBundle() const override { return bundle_; }

private:
    std::shared_ptr<tvx::platform::Bundle> bundle_;
    ScratchFolder scratch_;
    std::shared_ptr<HostImages> images_;
    std::shared_ptr<HostAnimations> animations_;
};

// The demo's bundle in the source tree (its path is fixed when the demo is built).
std::shared_ptr<tvx::platform::Bundle> hostBundle();

}  // namespace demo
