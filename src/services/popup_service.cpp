/*
 * Shows confirmation popups styled from the host's resources. The show variants pick a message,
 * button title and font. makeConfiguration turns them into a configuration, and processConfirm
 * finds a screen to present from, wires the popup's completion through a once-callback and
 * presents it. Each early return in processConfirm delivers a cancel, so callers hear back even
 * when nothing appears. showErrorAndEndSDK also ends the session with failure once the popup is
 * answered.
 */
#include "services/popup_service.h"

#include "platform/dispatch/once.h"
#include "platform/ui/lookup.h"
#include "services/font_service.h"
#include "services/session_bridge.h"

namespace tvx {

using namespace platform;

std::optional<TVXButtonConfigurable> TVXPopupService::primaryButtonStyle(const std::string& title) {
    // Without resources no button style is set, and the popup goes without one.
    if (!TVXResources::resource()) return std::nullopt;
    auto styles = TVXResources::buttonStyles();
    auto primary = styles ? styles->primaryButton() : std::nullopt;
    // The title replaces the style's own title only when a primary style exists.
    if (primary) primary->title = title;
    return primary;
}

PopupConfirmConfiguration TVXPopupService::makeConfiguration(const std::string& message, const std::string& buttonTitle,
                                                             std::optional<UIFont> font, const std::string& title) {
    auto colors = TVXResources::colors();
    auto images = TVXResources::images();
    auto textColor = colors ? colors->textPrimaryColor() : std::nullopt;
    PopupConfirmConfiguration c;
    c.heightButton = 44;
    c.heightIcon = 64;
    c.heightAnimationView = 90;
    c.cornerRadius = 18;
    auto bg = colors ? colors->backgroundColor() : std::nullopt;
    c.backgroundColor = bg.value_or(UIColor::whiteColor());
    TVXImageViewConfigurable icon;
    // With no image provider the icon's image is null.
    icon.image = images ? images->iconOcrFail() : nullptr;
    c.iconImageConfig = icon;
    TVXLabelConfigurable titleConfig;
    titleConfig.text = title;
    titleConfig.textColor = textColor;
    c.titleConfig = titleConfig;
    TVXLabelConfigurable descriptionConfig;
    descriptionConfig.text = message;
    descriptionConfig.textColor = textColor;
    // A nullopt font, as passed by showMessagePlain, leaves the description's font unset.
    descriptionConfig.font = font;
    c.descriptionConfig = descriptionConfig;
    c.topVButtonConfig = primaryButtonStyle(buttonTitle);
    return c;
}

void TVXPopupService::processConfirm(const std::shared_ptr<UIViewController>& from,
                                     const PopupConfirmConfiguration& configuration,
                                     const std::shared_ptr<PopupViewProtocol>& popupView,
                                     std::function<void(TVXConfirmAction)> completion) {
    // The action is delivered exactly once, whoever delivers it.
    OnceCallback<TVXConfirmAction> resume(std::move(completion));
    std::shared_ptr<UIViewController> presenter;
    // from is used only when its view is loaded and sits in a window. Otherwise the top-most
    // screen of the key window presents.
    if (from && from->isViewLoaded() && from->view()->window()) {
        presenter = from;
    } else {
        auto window = findKeyWindow();
        if (!window || !window->rootViewController()) {
            resume(TVXConfirmAction::didCancel());
            return;
        }
        presenter = topMostViewController(window->rootViewController());
    }
    if (!popupView) {
        resume(TVXConfirmAction::didCancel());
        return;
    }
    popupView->config = configuration;
    // The popup's answer goes through the same once-callback, so a later tap cannot follow a
    // cancel already delivered.
    popupView->completion = [resume](TVXConfirmAction action) { resume(action); };
    auto screen = popupView->toPresentable();
    if (!screen) {
        resume(TVXConfirmAction::didCancel());
        return;
    }
    screen->modalPresentationStyle = UIModalPresentationStyle::overFullScreen;
    presenter->present(screen, false);
    // A presenter that refuses (it is already presenting) would leave the caller waiting.
    if (!screen->presentingViewController()) resume(TVXConfirmAction::didCancel());
}

void TVXPopupService::show(const std::shared_ptr<UIViewController>& from, const std::string& message,
                           const std::string& buttonTitle, std::optional<UIFont> font, std::function<void()> completion) {
    // The popup title always comes from the same localized key, whatever the message.
    std::string title = bridge::localized("kyc_doc_verification_title");
    auto configuration = makeConfiguration(message, buttonTitle, std::move(font), title);
    auto dialog = std::make_shared<PopupConfirmVC>();
    // The action is discarded: completion runs for a confirm and a cancel alike.
    processConfirm(from, configuration, dialog, [completion](TVXConfirmAction) {
        if (completion) completion();
    });
}

void TVXPopupService::showMessage(const std::shared_ptr<UIViewController>& from, const std::string& message,
                                  std::function<void()> completion) {
    // The button title is the literal "OK", and the message font is regular weight at 14.
    show(from, message, "OK", TVXFontService::font(TVXFontWeight::regular, 14), std::move(completion));
}

void TVXPopupService::showMessagePlain(const std::shared_ptr<UIViewController>& from, const std::string& message,
                                       std::function<void()> completion) {
    show(from, message, "OK", std::nullopt, std::move(completion));
}

void TVXPopupService::showNFCError(const std::shared_ptr<UIViewController>& from,
                                   const std::optional<std::string>& message, std::function<void()> completion) {
    // A missing message falls back to the localized NFC error text.
    show(from, message ? *message : bridge::localized("key_nfc_error"), "OK",
         TVXFontService::font(TVXFontWeight::regular, 14), std::move(completion));
}

void TVXPopupService::showClosableMessage(const std::shared_ptr<UIViewController>& from, const std::string& message,
                                          std::function<void()> completion) {
    show(from, message, bridge::localized("key_close"), TVXFontService::font(TVXFontWeight::regular, 14),
         std::move(completion));
}

void TVXPopupService::showErrorAndEndSDK(const std::shared_ptr<UIViewController>& from, const std::string& message,
                                         std::function<void()> completion) {
    show(from, message, "OK", TVXFontService::font(TVXFontWeight::regular, 14), [message, completion] {
        // The session is ended with the message only after the popup is answered or cancelled, and
        // before the caller's completion runs.
        bridge::endWithFailure(message);
        if (completion) completion();
    });
}

}  // namespace tvx
