#pragma once
// What the shared services and the UI kit need of the running session and of the framework's
// settings. The entry object installs these at start-up; the defaults describe "no session": texts
// are their keys, no theme, no flow running, no session answer, unscaled lengths.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/view_controller.h"

namespace tvx {

struct TVXSessionBridge {
    // Localized text of a key in the "Localizable" table (the key itself when missing).
    static inline std::function<std::string(const std::string&)> localizedString;
    // The host's theme as an interface style.
    static inline std::function<platform::UIUserInterfaceStyle()> themeStyle;
    // Whether a flow is running.
    static inline std::function<bool()> isInSdk;
    // The session answer's screenshot-blocking setting (none without an answer or setting).
    static inline std::function<std::optional<bool>()> isBlockScreenshot;
    // The session answer's document capture delay in milliseconds (none without an answer).
    static inline std::function<std::optional<double>()> documentCaptureDelay;
    // The running flow's root screen, when a coordinator is registered and its screen exists.
    static inline std::function<std::shared_ptr<platform::UIViewController>()> flowRootScreen;
    // Ends the session with a failure text: through the coordinator's result when a flow runs,
    // otherwise with the session-information JSON.
    static inline std::function<void(const std::string&)> endSessionWithFailure;
    // The layout scale helpers (factor ranges 0.8-1.3 and 0.85-1.2) and the default padding.
    static inline std::function<platform::CGFloat(platform::CGFloat)> scaleForUI;
    static inline std::function<platform::CGFloat(platform::CGFloat)> scaleForFont;
    static inline std::function<platform::CGFloat()> defaultPadding;

    // Back to the defaults (tests call this between cases).
    static void reset() {
        localizedString = nullptr;
        themeStyle = nullptr;
        isInSdk = nullptr;
        isBlockScreenshot = nullptr;
        documentCaptureDelay = nullptr;
        flowRootScreen = nullptr;
        endSessionWithFailure = nullptr;
        scaleForUI = nullptr;
        scaleForFont = nullptr;
        defaultPadding = nullptr;
    }
};

namespace bridge {
inline std::string localized(const std::string& key) {
    return TVXSessionBridge::localizedString ? TVXSessionBridge::localizedString(key) : key;
}
inline platform::UIUserInterfaceStyle theme() {
    return TVXSessionBridge::themeStyle ? TVXSessionBridge::themeStyle() : platform::UIUserInterfaceStyle::unspecified;
}
inline bool inSdk() { return TVXSessionBridge::isInSdk && TVXSessionBridge::isInSdk(); }
inline platform::CGFloat ui(platform::CGFloat v) { return TVXSessionBridge::scaleForUI ? TVXSessionBridge::scaleForUI(v) : v; }
inline platform::CGFloat font(platform::CGFloat v) {
    return TVXSessionBridge::scaleForFont ? TVXSessionBridge::scaleForFont(v) : v;
}
inline platform::CGFloat padding() { return TVXSessionBridge::defaultPadding ? TVXSessionBridge::defaultPadding() : 16; }
inline void endWithFailure(const std::string& message) {
    if (TVXSessionBridge::endSessionWithFailure) TVXSessionBridge::endSessionWithFailure(message);
}
}  // namespace bridge

}  // namespace tvx
