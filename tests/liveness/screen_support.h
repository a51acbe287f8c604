/*
 * Resource provider for the liveness screen tests. It returns fixed colours, solid-colour
 * check-mark and failure images, and a retry button style that is empty until a test sets one. The
 * images are stored as fields, so tests can compare what a view shows with the exact image the
 * provider gave out. Animations, popup styles and the localization bundle are not provided (null).
 */
#pragma once
// A host's resources for the liveness screens' tests: colours, check marks, placeholder and a
// retry button style that each test picks.

#include <memory>
#include <optional>

#include "core/resource_provider.h"
#include "platform/ui/ui_image.h"

namespace tvx::testing {

struct LivenessColors : KYCColorProvider {
    std::optional<platform::UIColor> primaryColor() const override { return platform::UIColor(0.05, 0.25, 0.6); }
    std::optional<platform::UIColor> backgroundColor() const override { return platform::UIColor(0.1, 0.1, 0.12); }
    std::optional<platform::UIColor> textOnPrimaryColor() const override { return platform::UIColor::whiteColor(); }
    std::optional<platform::UIColor> infoColor() const override { return platform::UIColor(0.1, 0.45, 0.85); }
    std::optional<platform::UIColor> errorColor() const override { return platform::UIColor(0.8, 0.1, 0.1); }
    std::optional<platform::UIColor> textPrimaryColor() const override { return platform::UIColor(0.1, 0.1, 0.1); }
    std::optional<platform::UIColor> secondaryButtonTextColor() const override { return platform::UIColor(0.05, 0.25, 0.6); }
};

struct LivenessImages : KYCImageProvider {
    // Solid 24 by 24 and 40 by 40 images. Being fields, they are the same objects on every getter
    // call.
    ImagePtr checked = platform::UIImage::filled(24, 24, platform::UIColor(0.2, 0.8, 0.3));
    ImagePtr unchecked = platform::UIImage::filled(24, 24, platform::UIColor(0.6, 0.6, 0.6));
    ImagePtr failed = platform::UIImage::filled(40, 40, platform::UIColor(0.9, 0.5, 0.1));
    ImagePtr checkMark() const override { return checked; }
    ImagePtr unCheckMark() const override { return unchecked; }
    ImagePtr icFailResult() const override { return failed; }
};

struct RetryStyle : KYCButtonStyleProvider {
    // Empty by default, so retryLivenessButton gives no style until a test sets this field.
    std::optional<TVXButtonConfigurable> style;
    std::optional<TVXButtonConfigurable> retryLivenessButton() const override { return style; }
};

struct LivenessResources : KYCResourceProvider {
    std::shared_ptr<LivenessColors> colorSet = std::make_shared<LivenessColors>();
    std::shared_ptr<LivenessImages> imageSet = std::make_shared<LivenessImages>();
    std::shared_ptr<RetryStyle> buttons = std::make_shared<RetryStyle>();
    std::shared_ptr<KYCColorProvider> colors() const override { return colorSet; }
    std::shared_ptr<KYCImageProvider> images() const override { return imageSet; }
    std::shared_ptr<KYCAnimationProvider> jsons() const override { return nullptr; }
    std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const override { return buttons; }
    std::shared_ptr<KYCPopupStyleProvider> popupStyles() const override { return nullptr; }
    std::shared_ptr<platform::Bundle> localizationBundle() const override { return nullptr; }
};

}  // namespace tvx::testing
