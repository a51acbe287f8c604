/*
 * Gives each shared flow service a default behind its replaceable hook. Each service function
 * first calls the matching TVXFlowServices hook when one is installed; otherwise it falls back to
 * an alert on the headless UI, the system font, a constant publisher, the session's image
 * downloads and key manager, or nothing at all. The message functions chain into one another:
 * showErrorAndEndSDK goes through showMessage, which goes through showClosableMessage and
 * popupHost. A hook installed at any level therefore replaces every default below it. reset clears
 * every hook, so later calls take the default paths again.
 */
#include "flow/flow_services.h"

#include <iostream>

#include "core/session_context.h"
#include "core/session_services.h"
#include "network/sealing.h"
#include "platform/observable/subject.h"
#include "platform/ui/lookup.h"

namespace tvx {

// Assigns nullptr to each hook, so the next call to any wrapper takes its default path. The hooks
// are static, so fakes a test installs stay active for every later test until this runs.
void TVXFlowServices::reset() {
    showClosableMessage = nullptr;
    showMessage = nullptr;
    showErrorAndEndSDK = nullptr;
    hideLoading = nullptr;
    hideProcessingOverlay = nullptr;
    showBackConfirmation = nullptr;
    bottomSheetVisibility = nullptr;
    font = nullptr;
    configureFonts = nullptr;
    clearFontConfiguration = nullptr;
    isProtectionActive = nullptr;
    enableScreenProtection = nullptr;
    disableScreenProtection = nullptr;
    clearProtectionFlag = nullptr;
    clearImageDownloads = nullptr;
    clearImageMemoryCache = nullptr;
    clearSessionKeys = nullptr;
    releaseImageContext = nullptr;
    chipReadingAvailable = nullptr;
}

namespace flow_services {

using platform::UIAlertAction;
using platform::UIAlertController;

// A null `from`, one whose view is not loaded, or one outside a window falls through to the
// top-most lookup. That result may itself be null, and callers check for it.
TVXFlowServices::ScreenPtr popupHost(const TVXFlowServices::ScreenPtr& from) {
    if (from && from->isViewLoaded() && from->view()->window()) return from;
    return platform::findTopViewController();
}

namespace {

// A one-action alert on `host`; `closed` runs when the action is tapped.
void presentAlert(const TVXFlowServices::ScreenPtr& host, const std::string& message, std::function<void()> closed) {
    // No title; the message is the alert's body text.
    auto alert = std::make_shared<UIAlertController>(std::nullopt, message);
    alert->addAction(UIAlertAction{"OK", platform::UIAlertActionStyle::defaultStyle,
                                   [closed](const UIAlertAction&) {
                                       if (closed) closed();
                                   },
                                   true});
    host->present(alert, true);
}

}  // namespace

// An installed hook takes the whole call, including `from`; otherwise the alert goes on
// popupHost(from).
void showClosableMessage(TVXFlowServices::ScreenPtr from, const std::string& message, std::function<void()> closed) {
    if (TVXFlowServices::showClosableMessage) {
        TVXFlowServices::showClosableMessage(std::move(from), message, std::move(closed));
        return;
    }
    auto host = popupHost(from);
    // With no screen at all, `closed` still runs at once, so a caller that continues from it is
    // not left waiting.
    if (!host) {
        if (closed) closed();
        return;
    }
    presentAlert(host, message, std::move(closed));
}

// Without a hook, this passes a null `from`, so popupHost always picks the key window's top-most
// screen.
void showMessage(const std::string& message, std::function<void()> closed) {
    if (TVXFlowServices::showMessage) {
        TVXFlowServices::showMessage(message, std::move(closed));
        return;
    }
    showClosableMessage(nullptr, message, std::move(closed));
}

// By default, the session ends only after the message is dismissed, because the end call sits in
// the closing callback.
void showErrorAndEndSDK(const std::string& message) {
    if (TVXFlowServices::showErrorAndEndSDK) {
        TVXFlowServices::showErrorAndEndSDK(message);
        return;
    }
    // The current session is looked up when the message closes, not now; if none exists then,
    // nothing is ended. With no screen to show the message, it ends at once.
    showMessage(message, [message] {
        if (auto session = TVXSession::current()) session->endSDK(message);
    });
}

// Hook only: without one, this call does nothing.
void hideLoading() {
    if (TVXFlowServices::hideLoading) TVXFlowServices::hideLoading();
}

void hideProcessingOverlay() {
    if (TVXFlowServices::hideProcessingOverlay) TVXFlowServices::hideProcessingOverlay();
}

// The hook receives `kind` and `in`; the alert default ignores both.
void showBackConfirmation(int kind, std::shared_ptr<platform::UIView> in,
                          std::function<void(TVXBackConfirmationAction)> completion) {
    if (TVXFlowServices::showBackConfirmation) {
        TVXFlowServices::showBackConfirmation(kind, std::move(in), std::move(completion));
        return;
    }
    // Without the sheet service: an alert with the two choices.
    auto host = platform::findTopViewController();
    // With no screen to ask, the answer is continueFlow, the same as tapping Continue.
    if (!host) {
        if (completion) completion(TVXBackConfirmationAction::continueFlow);
        return;
    }
    auto alert = std::make_shared<UIAlertController>(std::nullopt, std::string("Do you want to exit?"));
    // Cancel answers cancel, and Continue answers continueFlow; the completion is called once,
    // with the tapped choice.
    alert->addAction(UIAlertAction{"Cancel", platform::UIAlertActionStyle::cancel,
                                   [completion](const UIAlertAction&) {
                                       if (completion) completion(TVXBackConfirmationAction::cancel);
                                   },
                                   true});
    alert->addAction(UIAlertAction{"Continue", platform::UIAlertActionStyle::defaultStyle,
                                   [completion](const UIAlertAction&) {
                                       if (completion) completion(TVXBackConfirmationAction::continueFlow);
                                   },
                                   true});
    host->present(alert, true);
}

platform::Publisher<bool> bottomSheetVisibility() {
    if (TVXFlowServices::bottomSheetVisibility) return TVXFlowServices::bottomSheetVisibility();
    // A function-local subject, created on first use, that holds false and is sent nothing else.
    // Every subscriber sees a single false, so no sheet ever counts as visible.
    static platform::CurrentValueSubject<bool> never(false);
    return never.eraseToAnyPublisher();
}

platform::UIFont font(TVXFontWeight weight, double size) {
    if (TVXFlowServices::font) return TVXFlowServices::font(weight, size);
    switch (weight) {
        case TVXFontWeight::regular: return platform::UIFont::systemFont(size, platform::UIFont::Weight::regular);
        case TVXFontWeight::medium: return platform::UIFont::systemFont(size, platform::UIFont::Weight::medium);
        case TVXFontWeight::bold: return platform::UIFont::systemFont(size, platform::UIFont::Weight::bold);
    }
    // Reached only for a weight outside the three enumerators; it gets the system font without a
    // weight.
    return platform::UIFont::systemFont(size);
}

// Like clearFontConfiguration, this is hook only; without a hook the fonts stay as they are.
void configureFonts(const TVXFontPath& paths) {
    if (TVXFlowServices::configureFonts) TVXFlowServices::configureFonts(paths);
}

void clearFontConfiguration() {
    if (TVXFlowServices::clearFontConfiguration) TVXFlowServices::clearFontConfiguration();
}

// False when no hook is installed; && short-circuits, so an empty hook is never called.
bool isProtectionActive() { return TVXFlowServices::isProtectionActive && TVXFlowServices::isProtectionActive(); }

void enableScreenProtection(std::shared_ptr<platform::UIWindow> window) {
    if (TVXFlowServices::enableScreenProtection) TVXFlowServices::enableScreenProtection(std::move(window));
}

void disableScreenProtection() {
    if (TVXFlowServices::disableScreenProtection) TVXFlowServices::disableScreenProtection();
}

void clearProtectionFlag() {
    if (TVXFlowServices::clearProtectionFlag) TVXFlowServices::clearProtectionFlag();
}

// Three steps in a fixed order: image downloads, image memory cache, session keys. Each step uses
// its hook when installed. Otherwise the image steps use the session services' image downloads,
// doing nothing when there are none, and the key step empties the shared AES key manager.
void releaseSessionCaches() {
    if (TVXFlowServices::clearImageDownloads) {
        TVXFlowServices::clearImageDownloads();
    } else if (auto downloads = TVXSessionServices::imageDownloads()) {
        downloads->clearDownloads();
    }
    if (TVXFlowServices::clearImageMemoryCache) {
        TVXFlowServices::clearImageMemoryCache();
    } else if (auto downloads = TVXSessionServices::imageDownloads()) {
        downloads->clearMemoryCache();
    }
    if (TVXFlowServices::clearSessionKeys) {
        TVXFlowServices::clearSessionKeys();
    } else {
        TVXAESKeyManager::shared().removeAll();
    }
    // The temporary liveness files are deleted by the caller between the keys and the context.
}

// False when no hook is installed, like isProtectionActive.
bool chipReadingAvailable() {
    // The hook's owner reads the platform once and keeps the answer.
    return TVXFlowServices::chipReadingAvailable && TVXFlowServices::chipReadingAvailable();
}

}  // namespace flow_services
}  // namespace tvx
