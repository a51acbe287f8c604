/*
 * Implements the demo host's colour and button-style providers with fixed values, most of them
 * taken from the shared palette, and opens the host's bundle. Every colour method returns a filled
 * optional, never an empty one. Button styles come from two helpers. `filled` sets the font, the
 * corner radius and the height. `outlined` starts from a white filled style whose title is the
 * given colour, then adds a border in that same colour. The side buttons replace the radius
 * afterwards.
 */
#include "host_resources.h"

namespace demo {

using tvx::TVXButtonConfigurable;
using tvx::UIColor;

namespace {

// References, not copies, so these aliases always match the palette's values.
const UIColor& brand = palette::brand;
const UIColor& ink = palette::ink;

// Common base for every button style here: a semibold 16-point system font and a corner radius of
// 10, with the background, title colour and height chosen by the caller.
TVXButtonConfigurable filled(UIColor background, UIColor title, double height) {
    TVXButtonConfigurable style;
    style.titleColor = title;
    style.backgroundColor = background;
    style.font = tvx::platform::UIFont::systemFont(16, tvx::platform::UIFont::Weight::semibold);
    style.cornerRadius = 10;
    style.height = height;
    return style;
}

// Built on `filled` so the font, radius and height match the filled buttons; `colour` serves as
// both the title and the 1.5-wide border.
TVXButtonConfigurable outlined(UIColor colour, double height) {
    TVXButtonConfigurable style = filled(UIColor::whiteColor(), colour, height);
    style.borderWidth = 1.5;
    style.borderColor = colour;
    return style;
}

}  // namespace

std::optional<UIColor> HostColors::primaryColor() const { return brand; }
std::optional<UIColor> HostColors::secondaryColor() const { return palette::paleBrand; }
std::optional<UIColor> HostColors::backgroundColor() const { return UIColor::whiteColor(); }
// Also the camera's frame and its instruction pill (white text) once the document is held well.
std::optional<UIColor> HostColors::surfaceColor() const { return UIColor(0.08, 0.47, 0.25); }
std::optional<UIColor> HostColors::textPrimaryColor() const { return ink; }
// The step bar is white: its labels are the dark text colour.
std::optional<UIColor> HostColors::textStepColor() const { return ink; }
std::optional<UIColor> HostColors::textSecondaryColor() const { return UIColor(0.38, 0.40, 0.45); }
std::optional<UIColor> HostColors::textOnPrimaryColor() const { return UIColor::whiteColor(); }
std::optional<UIColor> HostColors::backButtonColor() const { return ink; }
std::optional<UIColor> HostColors::errorColor() const { return palette::error; }
std::optional<UIColor> HostColors::successColor() const { return palette::success; }
// The brand's red, green and blue components, with 0.85 as the fourth value.
std::optional<UIColor> HostColors::infoColor() const { return UIColor(0.05, 0.36, 0.82, 0.85); }
std::optional<UIColor> HostColors::resultTabSelectedBackgroundColor() const { return brand; }
std::optional<UIColor> HostColors::resultTabSelectedTextColor() const { return UIColor::whiteColor(); }
std::optional<UIColor> HostColors::borderColor() const { return UIColor(0.85, 0.87, 0.90); }
std::optional<UIColor> HostColors::selectedColor() const { return brand; }
std::optional<UIColor> HostColors::secondaryButtonTextColor() const { return brand; }
// The pill behind the document's side ("Front", "Back"), whose text is the brand colour.
std::optional<UIColor> HostColors::accentBackgroundColor() const { return palette::paleBrand; }

std::optional<TVXButtonConfigurable> HostButtonStyles::primaryButton() const {
    return filled(brand, UIColor::whiteColor(), 48);
}
std::optional<TVXButtonConfigurable> HostButtonStyles::secondaryButton() const { return outlined(brand, 48); }
// A radius of 17 is half the height of 34, so both ends of the side button form full semicircles;
// `sideButtonUnselected` uses the same pair of numbers.
std::optional<TVXButtonConfigurable> HostButtonStyles::sideButtonSelected() const {
    auto style = filled(brand, UIColor::whiteColor(), 34);
    style.cornerRadius = 17;
    return style;
}
std::optional<TVXButtonConfigurable> HostButtonStyles::sideButtonUnselected() const {
    auto style = outlined(brand, 34);
    style.cornerRadius = 17;
    return style;
}
std::optional<TVXButtonConfigurable> HostButtonStyles::nfcButton() const {
    return filled(brand, UIColor::whiteColor(), 48);
}
std::optional<TVXButtonConfigurable> HostButtonStyles::retryLivenessButton() const {
    return filled(brand, UIColor::whiteColor(), 48);
}
std::optional<tvx::TVXCaptureButtonConfigurable> HostButtonStyles::captureButton() const {
    return tvx::TVXCaptureButtonConfigurable{72, brand, UIColor::whiteColor(), UIColor(0.55, 0.75, 1.0)};
}

// `main` tests this result before reading localization keys from it, so an empty pointer only
// skips that check.
std::shared_ptr<tvx::platform::Bundle> hostBundle() { return tvx::platform::Bundle::open(TVX_DEMO_RESOURCES); }

}  // namespace demo
