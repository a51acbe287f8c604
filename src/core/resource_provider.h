/*
 * Declares the interfaces a host implements to restyle the flow and replace its screens, plus
 * TVXResources, the static registry that hands them out. A host subclasses KYCResourceProvider,
 * which returns one component provider per area. Nearly every component method defaults to none or
 * null, so a host overrides only what it changes and callers must handle an empty result. Screens
 * and views come back as plain TVXPresentable or UIView pointers that the flow casts to the step's
 * own interface.
 */
#pragma once
// The host's resource provider and its component providers (colours, images, animations, button
// and popup styles, replacement screens and views), the registry that holds the provider, and the
// small screen interfaces shared by every step.

#include <memory>
#include <optional>

#include "core/resource_provider_configs.h"
#include "platform/ui/view_controller.h"

namespace tvx {

using platform::UIViewController;

// A screen handed to the flow: `toPresentable()` gives the controller to show.
class TVXPresentable {
public:
    virtual ~TVXPresentable() = default;
    // Pure, so every replacement screen must hand over the controller the flow will present.
    virtual std::shared_ptr<UIViewController> toPresentable() = 0;
};

// Life-cycle events a screen forwards to its step's state object; each defaults to nothing.
class InjectionLifecycleProtocol {
public:
    // Every hook has an empty default, so a state object overrides only the events it needs and a
    // screen can forward all five unconditionally.
    virtual ~InjectionLifecycleProtocol() = default;
    // The cast to void only marks the unused parameter; the default ignores the controller.
    virtual void viewDidLoad(const std::shared_ptr<UIViewController>& in) { (void)in; }
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear(bool isMovingFromParent) { (void)isMovingFromParent; }
};

// A step screen that handles the step bar's right button.
class TVXNavigationRightButtonHandling {
public:
    virtual ~TVXNavigationRightButtonHandling() = default;
    // The empty default leaves the right button without effect for a screen that does not override
    // it.
    virtual void handleRightNavigationButtonTapped() {}
};

// Every colour defaults to none, so a host overrides only the colours it sets and callers must
// handle none for the rest.
class KYCColorProvider {
public:
    virtual ~KYCColorProvider() = default;
    virtual std::optional<UIColor> livenessAnimationColor() const { return std::nullopt; }
    virtual std::optional<UIColor> primaryColor() const { return std::nullopt; }
    virtual std::optional<UIColor> secondaryColor() const { return std::nullopt; }
    virtual std::optional<UIColor> backgroundColor() const { return std::nullopt; }
    virtual std::optional<UIColor> surfaceColor() const { return std::nullopt; }
    // ocrTitleColor below calls this through virtual dispatch, so a host that overrides only
    // textPrimaryColor also recolours the OCR title. To keep the two apart, override both.
    virtual std::optional<UIColor> textPrimaryColor() const { return std::nullopt; }
    // Defaults to the provider's own primary text colour.
    virtual std::optional<UIColor> ocrTitleColor() const { return textPrimaryColor(); }
    virtual std::optional<UIColor> textSecondaryColor() const { return std::nullopt; }
    virtual std::optional<UIColor> textStepColor() const { return std::nullopt; }
    virtual std::optional<UIColor> backButtonColor() const { return std::nullopt; }
    virtual std::optional<UIColor> textOnPrimaryColor() const { return std::nullopt; }
    virtual std::optional<UIColor> errorColor() const { return std::nullopt; }
    virtual std::optional<UIColor> successColor() const { return std::nullopt; }
    virtual std::optional<UIColor> warningColor() const { return std::nullopt; }
    virtual std::optional<UIColor> infoColor() const { return std::nullopt; }
    virtual std::optional<UIColor> borderColor() const { return std::nullopt; }
    virtual std::optional<UIColor> dividerColor() const { return std::nullopt; }
    virtual std::optional<UIColor> disabledColor() const { return std::nullopt; }
    virtual std::optional<UIColor> selectedColor() const { return std::nullopt; }
    virtual std::optional<UIColor> nfcCheckmarkColor() const { return std::nullopt; }
    virtual std::optional<UIColor> nfcDescriptionColor() const { return std::nullopt; }
    virtual std::optional<UIColor> resultTabSelectedBackgroundColor() const { return std::nullopt; }
    virtual std::optional<UIColor> resultTabSelectedTextColor() const { return std::nullopt; }
    virtual std::optional<UIColor> resultContentBackgroundColor() const { return std::nullopt; }
    virtual std::optional<UIColor> secondaryButtonTextColor() const { return std::nullopt; }
    virtual std::optional<UIColor> accentBackgroundColor() const { return std::nullopt; }
    // The gradients come as whole records of three required colours, so a host supplies every stop
    // or returns none.
    virtual std::optional<TVXGradientConfig> instructionGradient() const { return std::nullopt; }
    virtual std::optional<TVXGradientConfig> nfcGradient() const { return std::nullopt; }
};

using ImagePtr = std::shared_ptr<UIImage>;

// Images come as shared UIImage pointers, with null in place of none; every default returns null.
class KYCImageProvider {
public:
    virtual ~KYCImageProvider() = default;
    virtual ImagePtr backBarButton() const { return nullptr; }
    virtual ImagePtr icGuideInfo() const { return nullptr; }
    virtual ImagePtr cardBlurred() const { return nullptr; }
    virtual ImagePtr cardMissingDetails() const { return nullptr; }
    virtual ImagePtr cardTooSmall() const { return nullptr; }
    virtual ImagePtr iconOcrFail() const { return nullptr; }
    virtual ImagePtr ocrGuide() const { return nullptr; }
    virtual ImagePtr ocrFrame() const { return nullptr; }
    virtual ImagePtr capturePhoto() const { return nullptr; }
    virtual ImagePtr iconChooseImage() const { return nullptr; }
    virtual ImagePtr ocrFramePhilPassport() const { return nullptr; }
    virtual ImagePtr livenessGuide() const { return nullptr; }
    virtual ImagePtr icFailResult() const { return nullptr; }
    virtual ImagePtr checkMark() const { return nullptr; }
    virtual ImagePtr unCheckMark() const { return nullptr; }
    virtual ImagePtr wirelessNFC() const { return nullptr; }
    virtual ImagePtr cameraLine() const { return nullptr; }
    virtual ImagePtr demoMRZ() const { return nullptr; }
    virtual ImagePtr starIcon() const { return nullptr; }
};

// Animations come as named JSON files plus lookup details rather than loaded objects; every
// default returns none.
class KYCAnimationProvider {
public:
    virtual ~KYCAnimationProvider() = default;
    virtual std::optional<TVXJsonConfiguration> loadingAnimation() const { return std::nullopt; }
    virtual std::optional<TVXJsonConfiguration> secondaryLoadingAnimation() const { return std::nullopt; }
    virtual std::optional<TVXJsonConfiguration> ocrGuidAnimation() const { return std::nullopt; }
    virtual std::optional<TVXJsonConfiguration> livenessGuidAnimation() const { return std::nullopt; }
    virtual std::optional<TVXJsonConfiguration> flipCCCDSideAnimation() const { return std::nullopt; }
    virtual std::optional<TVXJsonConfiguration> headToLeftAnimation() const { return std::nullopt; }
    virtual std::optional<TVXJsonConfiguration> headToRightAnimation() const { return std::nullopt; }
};

// Mostly TVXButtonConfigurable records, but the capture button and the bottom-sheet colours use
// their own record types, so they cannot share a button style.
class KYCButtonStyleProvider {
public:
    virtual ~KYCButtonStyleProvider() = default;
    virtual std::optional<TVXButtonConfigurable> primaryButton() const { return std::nullopt; }
    virtual std::optional<TVXButtonConfigurable> secondaryButton() const { return std::nullopt; }
    virtual std::optional<TVXButtonConfigurable> sideButtonSelected() const { return std::nullopt; }
    virtual std::optional<TVXButtonConfigurable> sideButtonUnselected() const { return std::nullopt; }
    virtual std::optional<TVXButtonConfigurable> nfcButton() const { return std::nullopt; }
    virtual std::optional<TVXButtonConfigurable> retryLivenessButton() const { return std::nullopt; }
    virtual std::optional<TVXCaptureButtonConfigurable> captureButton() const { return std::nullopt; }
    virtual std::optional<BottomSheetConfirmButtonColors> confirmButtonColors() const { return std::nullopt; }
};

// Only the network-processing overlay's look can be replaced here; the default returns none.
class KYCPopupStyleProvider {
public:
    virtual ~KYCPopupStyleProvider() = default;
    virtual std::optional<TVXNetworkProcessingOverlayConfigurable> networkProcessingOverlay() const {
        return std::nullopt;
    }
};

// Replacement screens; none means the built-in screen. The flow casts each to the screen
// interface of its step.
class KYCViewControllerProvider {
public:
    virtual ~KYCViewControllerProvider() = default;
    // Each screen has its own getter, so a host can replace one step's screen while the others
    // keep their null default.
    virtual std::shared_ptr<TVXPresentable> ocrInstructionViewController() const { return nullptr; }
    virtual std::shared_ptr<TVXPresentable> livenessInstructionViewController() const { return nullptr; }
    virtual std::shared_ptr<TVXPresentable> ocrViewController() const { return nullptr; }
    virtual std::shared_ptr<TVXPresentable> livenessViewController() const { return nullptr; }
    virtual std::shared_ptr<TVXPresentable> livenessFailureViewController() const { return nullptr; }
    virtual std::shared_ptr<TVXPresentable> nfcViewController() const { return nullptr; }
    virtual std::shared_ptr<TVXPresentable> resultViewController() const { return nullptr; }
};

// Replacement views; the step bar is cast by the flow to its interface.
class KYCViewProvider {
public:
    virtual ~KYCViewProvider() = default;
    // Returned as a plain view; null is the default, as with the screen getters.
    virtual std::shared_ptr<platform::UIView> stepNavigationView() const { return nullptr; }
};

// Empty subclasses that only inherit the null defaults. KYCResourceProvider's viewControllers()
// and views() return a new one of these, so those getters give an object, never null, unless a
// host overrides them.
class KYCDefaultViewControllerProvider final : public KYCViewControllerProvider {};
class KYCDefaultViewProvider final : public KYCViewProvider {};

// Fonts a host may describe; nothing in the system asks for them.
class KYCFontProvider {
public:
    // All nine are pure, so a host implementing this must define every font, even if only to
    // return none.
    virtual ~KYCFontProvider() = default;
    virtual std::optional<UIFont> headingLarge() const = 0;
    virtual std::optional<UIFont> headingMedium() const = 0;
    virtual std::optional<UIFont> headingSmall() const = 0;
    virtual std::optional<UIFont> bodyRegular() const = 0;
    virtual std::optional<UIFont> bodyBold() const = 0;
    virtual std::optional<UIFont> bodySemiBold() const = 0;
    virtual std::optional<UIFont> bodySmall() const = 0;
    virtual std::optional<UIFont> buttonText() const = 0;
    virtual std::optional<UIFont> caption() const = 0;
};

// What the host implements to restyle the framework and replace its screens.
class KYCResourceProvider {
public:
    virtual ~KYCResourceProvider() = default;
    // The five component getters are pure and must be defined. They may still return null, which
    // the TVXResources shortcuts pass on unchanged.
    virtual std::shared_ptr<KYCColorProvider> colors() const = 0;
    virtual std::shared_ptr<KYCImageProvider> images() const = 0;
    virtual std::shared_ptr<KYCAnimationProvider> jsons() const = 0;
    virtual std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const = 0;
    virtual std::shared_ptr<KYCPopupStyleProvider> popupStyles() const = 0;
    // TVXResources calls this on every viewControllers() request, so the default allocates a new
    // empty provider each time.
    virtual std::shared_ptr<KYCViewControllerProvider> viewControllers() const {
        return std::make_shared<KYCDefaultViewControllerProvider>();
    }
    virtual std::shared_ptr<KYCViewProvider> views() const { return std::make_shared<KYCDefaultViewProvider>(); }
    // Pure as well. TVXResources has no shortcut for it, so callers reach it through resource().
    virtual std::shared_ptr<platform::Bundle> localizationBundle() const = 0;
};

// The process-wide registry of the host's provider. Each getter asks the stored provider on every
// call (nothing is cached) and gives none without a provider.
class TVXResources {
public:
    // Deleted, so the registry is used only through its static members.
    TVXResources() = delete;
    // Replaces the stored provider. Component providers already fetched stay alive with their
    // holders and are not refreshed.
    static void setResource(std::shared_ptr<KYCResourceProvider> provider);
    static std::shared_ptr<KYCResourceProvider> resource();
    // With a provider set, the result is whatever its getter returns, which can itself be null.
    static std::shared_ptr<KYCColorProvider> colors();
    static std::shared_ptr<KYCImageProvider> images();
    static std::shared_ptr<KYCAnimationProvider> jsons();
    static std::shared_ptr<KYCButtonStyleProvider> buttonStyles();
    static std::shared_ptr<KYCPopupStyleProvider> popupStyles();
    static std::shared_ptr<KYCViewControllerProvider> viewControllers();
    static std::shared_ptr<KYCViewProvider> views();
};

}  // namespace tvx
