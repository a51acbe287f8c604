#pragma once
// Text fonts by weight: the session's configured names, else Helvetica Neue, else the system
// font; and fonts registered from files in a bundle. State lives in one single-owner storage;
// the synchronous getters wait for it at most 0.1 s.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/session_response.h"
#include "platform/ui/font.h"

namespace tvx::platform {
class Bundle;
}

namespace tvx {

using platform::UIFont;

enum class TVXFontWeight { regular, medium, bold };
std::optional<TVXFontWeight> fontWeightFromRawValue(const std::string& raw);
std::string rawValue(TVXFontWeight weight);

struct TVXFontConfiguration {
    std::string fontName;
    std::shared_ptr<platform::Bundle> bundle;
    std::string fileExtension;
};

class TVXFontService {
public:
    TVXFontService() = delete;

    // Stores the three names; the synchronous form returns before the storage has them.
    static void configureFonts(const TVXFontPath& path);
    static void configureFontsAsync(const TVXFontPath& path, std::function<void()> completion);
    static UIFont font(TVXFontWeight weight, platform::CGFloat size);
    static void fontAsync(TVXFontWeight weight, platform::CGFloat size, std::function<void(UIFont)> completion);
    static bool areFontsConfigured();
    static void areFontsConfiguredAsync(std::function<void(bool)> completion);
    static void clearFontConfiguration();
    static void clearFontConfigurationAsync(std::function<void()> completion);
    static bool isFontAvailable(const std::string& name);
    // The font of a file in a bundle, registered on first use; the system font of the weight
    // when the file is missing, unreadable or names another font.
    static UIFont font(const TVXFontConfiguration& configuration, platform::CGFloat size, double weight);

    // The bound of every synchronous wait.
    static constexpr double storageWaitSeconds = 0.1;
};

// The framework's text styles, scaled to the screen width like font sizes.
struct TVXFonts {
    static UIFont headingLarge();
    static UIFont headingMedium();
    static UIFont headingSmall();
    static UIFont bodyRegular();
    static UIFont bodyBold();
    static UIFont bodySemiBold();
    static UIFont bodySmall();
    static UIFont buttonText();
    static UIFont caption();
};

}  // namespace tvx
