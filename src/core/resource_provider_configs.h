/*
 * Pairs most themable controls' aggregate record with a Config subtype whose constructor takes
 * every field and forwards it to brace initialisation of the base. Argument order must therefore
 * track field order, and adding or reordering a field means changing both types. Fields without a
 * natural default are std::optional or null pointers, and the few plain fields carry fixed
 * defaults. The animation, bottom-sheet colour and gradient records at the end are the values
 * providers return rather than control styles.
 */
#pragma once
// Configuration records of the themable controls. Each record is a value type that refines the
// interface of the same name with the suffix `Configurable`; the interface carries the fields, so a
// host may supply its own type and consumers copy the values they are given.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/ui_image.h"

namespace tvx::platform {
// Forward declaration only: records hold the bundle through shared_ptr, so its definition is not
// needed here.
class Bundle;
}

namespace tvx {

using platform::CGFloat;
using platform::CGSize;
using platform::UIColor;
using platform::UIEdgeInsets;
using platform::UIFont;
using platform::UIImage;

// style defaults to medium and is always set; only the colour is optional, so it is the one field
// a consumer must resolve itself.
struct TVXActivityIndicatorConfigurable {
    CGSize size;
    platform::UIActivityIndicatorViewStyle style = platform::UIActivityIndicatorViewStyle::medium;
    std::optional<UIColor> color;
};
struct TVXActivityIndicatorConfig : TVXActivityIndicatorConfigurable {
    // Brace-initialises the base in field order. A Config adds no members, so it can be sliced to
    // or passed as its Configurable base without losing anything.
    TVXActivityIndicatorConfig(CGSize size, platform::UIActivityIndicatorViewStyle style, std::optional<UIColor> color)
        : TVXActivityIndicatorConfigurable{size, style, std::move(color)} {}
};

// Every field is optional, with the image a shared pointer where null plays the same role, so a
// record can restyle one aspect and leave the rest.
struct TVXButtonConfigurable {
    std::optional<std::string> title;  // read-write: callers retitle a host's style
    std::optional<UIColor> titleColor;
    std::optional<UIFont> font;
    std::optional<UIColor> backgroundColor;
    std::optional<CGFloat> cornerRadius;
    std::optional<CGFloat> height;
    std::optional<CGFloat> borderWidth;
    std::optional<UIColor> borderColor;
    std::shared_ptr<UIImage> image;
    std::optional<platform::UIViewContentMode> imageContentMode;
    std::optional<UIEdgeInsets> contentEdgeInsets;
    std::optional<UIColor> shadowColor;
    std::optional<CGSize> shadowOffset;
    std::optional<float> shadowOpacity;
    std::optional<CGFloat> shadowRadius;
    std::optional<UIColor> tintColor;
};
struct TVXButtonConfig : TVXButtonConfigurable {
    // Sixteen parameters in field order. Brace initialisation rejects narrowing, but swapping two
    // parameters of the same type, such as cornerRadius and height (both optional CGFloat), still
    // compiles and silently misassigns them.
    TVXButtonConfig(std::optional<std::string> title, std::optional<UIColor> titleColor, std::optional<UIFont> font,
                    std::optional<UIColor> backgroundColor, std::optional<CGFloat> cornerRadius,
                    std::optional<CGFloat> height, std::optional<CGFloat> borderWidth,
                    std::optional<UIColor> borderColor, std::shared_ptr<UIImage> image,
                    std::optional<platform::UIViewContentMode> imageContentMode,
                    std::optional<UIEdgeInsets> contentEdgeInsets, std::optional<UIColor> shadowColor,
                    std::optional<CGSize> shadowOffset, std::optional<float> shadowOpacity,
                    std::optional<CGFloat> shadowRadius, std::optional<UIColor> tintColor)
        : TVXButtonConfigurable{std::move(title), std::move(titleColor), std::move(font), std::move(backgroundColor),
                                cornerRadius, height, borderWidth, std::move(borderColor), std::move(image),
                                imageContentMode, contentEdgeInsets, std::move(shadowColor), shadowOffset,
                                shadowOpacity, shadowRadius, std::move(tintColor)} {}
};

struct TVXCaptureButtonConfigurable {
    // A plain CGFloat defaulting to 80, unlike the optional height of TVXButtonConfigurable, so a
    // capture button always has a height.
    CGFloat height = 80;
    std::optional<UIColor> backgroundColor;
    std::optional<UIColor> iconTintColor;
    std::optional<UIColor> animationColor;
};
struct TVXCaptureButtonConfig : TVXCaptureButtonConfigurable {
    TVXCaptureButtonConfig(CGFloat height, std::optional<UIColor> backgroundColor, std::optional<UIColor> iconTintColor,
                           std::optional<UIColor> animationColor)
        : TVXCaptureButtonConfigurable{height, std::move(backgroundColor), std::move(iconTintColor),
                                       std::move(animationColor)} {}
};

struct TVXContentViewConfigurable {
    std::optional<UIColor> backgroundColor;
    // Zero radius and zero border width by default, giving square corners with no border unless
    // set.
    CGFloat cornerRadius = 0;
    CGFloat borderWidth = 0;
    std::optional<UIColor> borderColor;
};
struct TVXContentViewConfig : TVXContentViewConfigurable {
    TVXContentViewConfig(std::optional<UIColor> backgroundColor, CGFloat cornerRadius, CGFloat borderWidth,
                         std::optional<UIColor> borderColor)
        : TVXContentViewConfigurable{std::move(backgroundColor), cornerRadius, borderWidth, std::move(borderColor)} {}
};

struct TVXImageViewConfigurable {
    // A null image and none in the optional fields both mean unset.
    std::shared_ptr<UIImage> image;
    std::optional<platform::UIViewContentMode> contentMode;
    std::optional<UIColor> tintColor;
    std::optional<UIColor> backgroundColor;
    std::optional<CGFloat> radius;
};
struct TVXImageViewConfig : TVXImageViewConfigurable {
    TVXImageViewConfig(std::shared_ptr<UIImage> image, std::optional<platform::UIViewContentMode> contentMode,
                       std::optional<UIColor> tintColor, std::optional<UIColor> backgroundColor,
                       std::optional<CGFloat> radius)
        : TVXImageViewConfigurable{std::move(image), contentMode, std::move(tintColor), std::move(backgroundColor),
                                   radius} {}
};

// Every field is optional, the text included, so a record can restyle a label without supplying
// its content.
struct TVXLabelConfigurable {
    std::optional<std::string> text;
    std::optional<UIColor> textColor;
    std::optional<UIFont> font;
    std::optional<platform::NSTextAlignment> textAlignment;
    std::optional<int> numberOfLines;
    std::optional<UIColor> backgroundColor;
    std::optional<platform::NSLineBreakMode> lineBreakMode;
};
struct TVXLabelConfig : TVXLabelConfigurable {
    TVXLabelConfig(std::optional<std::string> text, std::optional<UIColor> textColor, std::optional<UIFont> font,
                   std::optional<platform::NSTextAlignment> textAlignment, std::optional<int> numberOfLines,
                   std::optional<UIColor> backgroundColor, std::optional<platform::NSLineBreakMode> lineBreakMode)
        : TVXLabelConfigurable{std::move(text), std::move(textColor), std::move(font), textAlignment, numberOfLines,
                               std::move(backgroundColor), lineBreakMode} {}
};

struct TVXNetworkProcessingOverlayConfigurable {
    std::optional<UIColor> backgroundColor;
    // The plain fields carry the defaults: radius 16, spacing 16 and insets of 32 on every side. A
    // default-built record is therefore already laid out, while its colours and font stay none.
    CGFloat cornerRadius = 16;
    // Nested records are held as their Configurable base, so a Config passed in is sliced. Nothing
    // is lost, since Configs add no fields.
    std::optional<TVXContentViewConfigurable> contentViewConfig;
    std::optional<TVXActivityIndicatorConfigurable> activityIndicatorConfig;
    std::optional<UIColor> titleColor;
    std::optional<UIFont> titleFont;
    CGFloat spacing = 16;
    UIEdgeInsets contentInsets{32, 32, 32, 32};
};
struct TVXNetworkProcessingOverlayConfig : TVXNetworkProcessingOverlayConfigurable {
    TVXNetworkProcessingOverlayConfig(std::optional<UIColor> backgroundColor, CGFloat cornerRadius,
                                      std::optional<TVXContentViewConfigurable> contentViewConfig,
                                      std::optional<TVXActivityIndicatorConfigurable> activityIndicatorConfig,
                                      std::optional<UIColor> titleColor, std::optional<UIFont> titleFont,
                                      CGFloat spacing, UIEdgeInsets contentInsets)
        : TVXNetworkProcessingOverlayConfigurable{std::move(backgroundColor), cornerRadius,
                                                  std::move(contentViewConfig), std::move(activityIndicatorConfig),
                                                  std::move(titleColor), std::move(titleFont), spacing,
                                                  contentInsets} {}
};

struct TVXStackViewConfigurable {
    // axis is the one required field and defaults to vertical; spacing, distribution and alignment
    // stay none unless set.
    platform::UILayoutConstraintAxis axis = platform::UILayoutConstraintAxis::vertical;
    std::optional<CGFloat> spacing;
    std::optional<platform::UIStackViewDistribution> distribution;
    std::optional<platform::UIStackViewAlignment> alignment;
};
struct TVXStackViewConfig : TVXStackViewConfigurable {
    TVXStackViewConfig(platform::UILayoutConstraintAxis axis, std::optional<CGFloat> spacing,
                       std::optional<platform::UIStackViewDistribution> distribution,
                       std::optional<platform::UIStackViewAlignment> alignment)
        : TVXStackViewConfigurable{axis, spacing, distribution, alignment} {}
};

// Like the label record, every field is optional, so a record can style a text field without
// supplying placeholder or text.
struct TVXTextFieldConfigurable {
    std::optional<std::string> placeholder;
    std::optional<std::string> text;
    std::optional<UIColor> textColor;
    std::optional<UIFont> font;
    std::optional<UIColor> backgroundColor;
    std::optional<platform::UITextBorderStyle> borderStyle;
    std::optional<platform::UIKeyboardType> keyboardType;
    std::optional<platform::UIReturnKeyType> returnKeyType;
    std::optional<platform::UITextFieldViewMode> clearButtonMode;
};
struct TVXTextFieldConfig : TVXTextFieldConfigurable {
    TVXTextFieldConfig(std::optional<std::string> placeholder, std::optional<std::string> text,
                       std::optional<UIColor> textColor, std::optional<UIFont> font,
                       std::optional<UIColor> backgroundColor, std::optional<platform::UITextBorderStyle> borderStyle,
                       std::optional<platform::UIKeyboardType> keyboardType,
                       std::optional<platform::UIReturnKeyType> returnKeyType,
                       std::optional<platform::UITextFieldViewMode> clearButtonMode)
        : TVXTextFieldConfigurable{std::move(placeholder), std::move(text), std::move(textColor), std::move(font),
                                   std::move(backgroundColor), borderStyle, keyboardType, returnKeyType,
                                   clearButtonMode} {}
};

// Repeats the border and shadow fields of TVXButtonConfigurable for plain views, all optional.
// shadowOpacity is float here too, while the other sizes are CGFloat.
struct TVXViewConfigurable {
    std::optional<UIColor> backgroundColor;
    std::optional<CGFloat> cornerRadius;
    std::optional<CGFloat> borderWidth;
    std::optional<UIColor> borderColor;
    std::optional<UIColor> shadowColor;
    std::optional<CGSize> shadowOffset;
    std::optional<float> shadowOpacity;
    std::optional<CGFloat> shadowRadius;
};
struct TVXViewConfig : TVXViewConfigurable {
    TVXViewConfig(std::optional<UIColor> backgroundColor, std::optional<CGFloat> cornerRadius,
                  std::optional<CGFloat> borderWidth, std::optional<UIColor> borderColor,
                  std::optional<UIColor> shadowColor, std::optional<CGSize> shadowOffset,
                  std::optional<float> shadowOpacity, std::optional<CGFloat> shadowRadius)
        : TVXViewConfigurable{std::move(backgroundColor), cornerRadius, borderWidth, std::move(borderColor),
                              std::move(shadowColor), shadowOffset, shadowOpacity, shadowRadius} {}
};

// Which of the system's animations a configuration shows; selects the layers a tint recolours.
enum class TVXAnimationModel { loading, ocr, liveness, switchSide };

// A JSON vector animation looked up by name in a bundle.
struct TVXJsonConfiguration {
    // jsonName is the one non-optional text; subdirectory, bundle and tint may stay empty.
    std::optional<TVXAnimationModel> model;
    std::string jsonName;
    std::optional<std::string> subdirectory;
    std::shared_ptr<platform::Bundle> bundle;
    std::optional<UIColor> tintColor;
};
struct TVXJsonConfig : TVXJsonConfiguration {
    // Parameter order differs from field order: model comes last here but first in the record, and
    // the initialiser moves it to the front.
    TVXJsonConfig(std::string jsonName, std::optional<std::string> subdirectory,
                  std::shared_ptr<platform::Bundle> bundle, std::optional<UIColor> tintColor,
                  std::optional<TVXAnimationModel> model)
        : TVXJsonConfiguration{model, std::move(jsonName), std::move(subdirectory), std::move(bundle),
                               std::move(tintColor)} {}
};

// The five colours of the bottom sheet's confirm and cancel buttons.
struct BottomSheetConfirmButtonColors {
    // Unlike most records, all five colours are required, so a provider returning this record must
    // set every one.
    UIColor cancelBackgroundColor;
    UIColor cancelBorderColor;
    UIColor cancelTextColor;
    UIColor confirmBackgroundColor;
    UIColor confirmTextColor;
};

// A three-colour gradient.
struct TVXGradientConfig {
    // Three required stops; there is no two-colour form.
    UIColor startColor;
    UIColor midColor;
    UIColor endColor;
};

}  // namespace tvx
