#pragma once
// The shared services the flow and the session start and end call: message popups, the loading
// and processing overlays, the back-confirmation sheet, fonts, screen-capture protection and the
// session caches. Each is a replaceable hook: the shared services install theirs, tests install
// fakes, and the defaults below work on the headless UI alone (a popup is an alert with one
// closing action).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/session_response.h"
#include "platform/observable/publisher.h"
#include "platform/ui/font.h"
#include "platform/ui/view_controller.h"
#include "services/font_service.h"

namespace tvx {

enum class TVXBackConfirmationAction { cancel, continueFlow };

struct TVXFlowServices {
    using ScreenPtr = std::shared_ptr<platform::UIViewController>;

    // Shows a closable message on `from` (or, when it is none or not in a window, the top-most
    // screen of the key window) and calls `closed` once it has been closed; calls it at once when
    // no screen can show it.
    static inline std::function<void(ScreenPtr from, const std::string& message, std::function<void()> closed)>
        showClosableMessage;
    // The framework's message dialog on the top-most screen; `closed` runs after it closes.
    static inline std::function<void(const std::string& message, std::function<void()> closed)> showMessage;
    // Shows the message, then ends the session with it.
    static inline std::function<void(const std::string& message)> showErrorAndEndSDK;
    static inline std::function<void()> hideLoading;
    // Hides the shared network-processing overlay.
    static inline std::function<void()> hideProcessingOverlay;
    // The back-confirmation sheet of the given kind; the completion gets the user's choice.
    static inline std::function<void(int kind, std::shared_ptr<platform::UIView> in,
                                      std::function<void(TVXBackConfirmationAction)> completion)>
        showBackConfirmation;
    // Whether a bottom sheet is on screen.
    static inline std::function<platform::Publisher<bool>()> bottomSheetVisibility;
    static inline std::function<platform::UIFont(TVXFontWeight, double size)> font;
    static inline std::function<void(const TVXFontPath&)> configureFonts;
    static inline std::function<void()> clearFontConfiguration;
    static inline std::function<bool()> isProtectionActive;
    static inline std::function<void(std::shared_ptr<platform::UIWindow>)> enableScreenProtection;
    static inline std::function<void()> disableScreenProtection;
    static inline std::function<void()> clearProtectionFlag;
    // Session caches released at the end of a session, in this order.
    static inline std::function<void()> clearImageDownloads;
    static inline std::function<void()> clearImageMemoryCache;
    static inline std::function<void()> clearSessionKeys;
    static inline std::function<void()> releaseImageContext;
    // Whether the device can read document chips (asked once per process).
    static inline std::function<bool()> chipReadingAvailable;

    // Back to the defaults.
    static void reset();
};

namespace flow_services {
void showClosableMessage(TVXFlowServices::ScreenPtr from, const std::string& message, std::function<void()> closed);
void showMessage(const std::string& message, std::function<void()> closed);
void showErrorAndEndSDK(const std::string& message);
void hideLoading();
void hideProcessingOverlay();
void showBackConfirmation(int kind, std::shared_ptr<platform::UIView> in,
                          std::function<void(TVXBackConfirmationAction)> completion);
platform::Publisher<bool> bottomSheetVisibility();
platform::UIFont font(TVXFontWeight weight, double size);
void configureFonts(const TVXFontPath& paths);
void clearFontConfiguration();
bool isProtectionActive();
void enableScreenProtection(std::shared_ptr<platform::UIWindow> window);
void disableScreenProtection();
void clearProtectionFlag();
void releaseSessionCaches();
bool chipReadingAvailable();

// The screen a popup goes on: `from` when it is in a window, else the key window's top-most one.
TVXFlowServices::ScreenPtr popupHost(const TVXFlowServices::ScreenPtr& from);
}  // namespace flow_services

}  // namespace tvx
