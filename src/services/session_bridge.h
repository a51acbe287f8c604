#pragma once
// Small helpers through which the shared services and the UI kit read the running session, the
// localized texts and the layout constants of the core layer.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/constants.h"
#include "core/localization.h"
#include "core/session_context.h"
#include "platform/ui/geometry.h"
#include "platform/ui/view_controller.h"

namespace tvx {

// The one thing the session interfaces do not expose: the running flow's root screen. The flow
// layer installs it when its root screen is created.
struct TVXSessionBridge {
    static inline std::function<std::shared_ptr<platform::UIViewController>()> flowRootScreen;
    static void reset() { flowRootScreen = nullptr; }
};

namespace bridge {
inline std::string localized(const std::string& key) { return localizedString(key); }
inline platform::UIUserInterfaceStyle theme() {
    auto s = TVXSession::current();
    auto t = s ? s->customTheme() : std::nullopt;
    if (!t) return platform::UIUserInterfaceStyle::unspecified;
    return *t == TEKYCThemes::dark ? platform::UIUserInterfaceStyle::dark : platform::UIUserInterfaceStyle::light;
}
inline bool inSdk() {
    auto s = TVXSession::current();
    return s && s->isInSdk();
}
inline std::optional<SDKSessionResponse> sessionResponse() {
    auto s = TVXSession::current();
    return s ? s->sessionResponse() : std::nullopt;
}
inline platform::CGFloat ui(platform::CGFloat v) { return TVXConstants::scaleForUI(v); }
inline platform::CGFloat font(platform::CGFloat v) { return TVXConstants::scaleForFont(v); }
inline platform::CGFloat padding() { return TVXConstants::Constraints::defaultPadding; }
// Ends the session with a failure text (through the coordinator's result when a flow runs).
inline void endWithFailure(const std::string& message) {
    if (auto s = TVXSession::current()) s->endSDK(message);
}
inline std::shared_ptr<platform::UIViewController> flowRoot() {
    auto s = TVXSession::current();
    if (!s || !s->currentCoordinator() || !TVXSessionBridge::flowRootScreen) return nullptr;
    return TVXSessionBridge::flowRootScreen();
}
}  // namespace bridge

}  // namespace tvx
