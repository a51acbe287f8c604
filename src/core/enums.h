#pragma once
// The host's configuration values: flow, theme, language, document side, gradient direction,
// camera type, the model pack selector, and the one process-wide current language.

#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/liveness_types.h"

namespace tvx {

// The flow the host asks for; `liveness` carries the liveness kind.
struct KYCFlow {
    enum class Kind { liveness, ocr, nfc, fullFlow };
    Kind kind = Kind::fullFlow;
    LivenessType livenessType = LivenessType::staticPhotoCapture;  // meaningful for `liveness` only

    static KYCFlow liveness(LivenessType type) { return KYCFlow{Kind::liveness, type}; }
    static KYCFlow ocr() { return KYCFlow{Kind::ocr, LivenessType::staticPhotoCapture}; }
    static KYCFlow nfc() { return KYCFlow{Kind::nfc, LivenessType::staticPhotoCapture}; }
    static KYCFlow fullFlow() { return KYCFlow{Kind::fullFlow, LivenessType::staticPhotoCapture}; }
};

enum class TEKYCThemes { dark, light };

// A point of the unit square, (0, 0) top-left and (1, 1) bottom-right.
struct TVXUnitPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const TVXUnitPoint&, const TVXUnitPoint&) = default;
};

enum class TVXGradientDirection { left, topLeft, top, topRight, right, bottomRight, bottom, bottomLeft };
TVXUnitPoint point(TVXGradientDirection direction);

enum class EKYCLanguage { english, vietnamese, filipino, indonesian };

namespace ekyc_language {
const std::vector<EKYCLanguage>& allCases();
std::string displayName(EKYCLanguage language);
// Folder of the language's texts ("<code>.lproj").
std::string folderCode(EKYCLanguage language);
// The language value the service requests carry.
std::string serviceCode(EKYCLanguage language);
}  // namespace ekyc_language

// The one language of the process, initially english; the entry object writes it.
EKYCLanguage currentLanguage();
void setCurrentLanguage(EKYCLanguage language);

class TVXDocumentSide {
public:
    enum Value { front = 0, back = 1 };
    constexpr TVXDocumentSide(Value v) : value_(v) {}  // NOLINT: implicit like the enum it wraps

    // 0 and 1 give the two sides; anything else none.
    static std::optional<TVXDocumentSide> fromRawValue(int raw);
    // Lower-cases the text; "front" and "back" give their sides, anything else none.
    static std::optional<TVXDocumentSide> from(std::string_view id);
    static const std::vector<TVXDocumentSide>& allSides();

    constexpr int rawValue() const { return static_cast<int>(value_); }
    constexpr Value value() const { return value_; }
    std::string id() const { return value_ == front ? "front" : "back"; }
    // The localized side name.
    std::string title() const;
    constexpr TVXDocumentSide opposite() const { return value_ == front ? back : front; }

    friend constexpr bool operator==(TVXDocumentSide a, TVXDocumentSide b) { return a.value_ == b.value_; }
    friend constexpr bool operator<(TVXDocumentSide a, TVXDocumentSide b) { return a.value_ < b.value_; }

private:
    Value value_;
};

enum class TVXCameraType { front = 0, back = 1 };
std::optional<TVXCameraType> makeTVXCameraType(int raw);

// Declared for hosts; nothing in the system reads it.
struct TVXConfiguration {
    std::any custom;
    static TVXConfiguration makeCustom(std::any value) { return TVXConfiguration{std::move(value)}; }
};

// The model pack that serves a session.
enum class TVXAIModelGroup { vietnam, philippines };
// The country-code parser: trims blanks and line breaks, lower-cases; "vn", "vnm", "vi",
// "vietnam" give vietnam; "ph", "phl", "fil", "philippines" give philippines; else none.
std::optional<TVXAIModelGroup> makeTVXAIModelGroup(std::string_view text);

}  // namespace tvx

template <>
struct std::hash<tvx::TVXDocumentSide> {
    std::size_t operator()(tvx::TVXDocumentSide side) const noexcept { return std::hash<int>()(side.rawValue()); }
};
