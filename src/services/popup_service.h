#pragma once
// The framework's message dialogs: builds a dialog configuration from the host's theme, presents
// the dialog over the current screen and reports what closed it, exactly once.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/bottom_sheet_view.h"
#include "ui/popup_confirm.h"

namespace tvx {

// Content shown in a popup or bottom sheet; it calls onClose when it wants to be closed.
class PopupContentProtocol : public BottomSheetViewDismissalDelegate {
public:
    std::function<void()> onClose;
};

class TVXPopupService {
public:
    virtual ~TVXPopupService() = default;

    virtual std::optional<TVXButtonConfigurable> primaryButtonStyle(const std::string& title);
    virtual PopupConfirmConfiguration makeConfiguration(const std::string& message, const std::string& buttonTitle,
                                                        std::optional<UIFont> font, const std::string& title);
    // Presents the dialog from the given screen (when it is in a window) or the key window's top
    // screen; completes with the closing action, or with didCancel at once when nothing can present.
    virtual void processConfirm(const std::shared_ptr<platform::UIViewController>& from,
                                const PopupConfirmConfiguration& configuration,
                                const std::shared_ptr<PopupViewProtocol>& popupView,
                                std::function<void(TVXConfirmAction)> completion);
    // The message dialogs; each completes when its dialog has closed.
    virtual void showMessage(const std::shared_ptr<platform::UIViewController>& from, const std::string& message,
                             std::function<void()> completion = nullptr);
    virtual void showMessagePlain(const std::shared_ptr<platform::UIViewController>& from, const std::string& message,
                                  std::function<void()> completion = nullptr);
    virtual void showNFCError(const std::shared_ptr<platform::UIViewController>& from,
                              const std::optional<std::string>& message, std::function<void()> completion = nullptr);
    virtual void showClosableMessage(const std::shared_ptr<platform::UIViewController>& from, const std::string& message,
                                     std::function<void()> completion = nullptr);
    // After the dialog closes, ends the session with the message.
    virtual void showErrorAndEndSDK(const std::shared_ptr<platform::UIViewController>& from, const std::string& message,
                                    std::function<void()> completion = nullptr);

private:
    void show(const std::shared_ptr<platform::UIViewController>& from, const std::string& message,
              const std::string& buttonTitle, std::optional<UIFont> font, std::function<void()> completion);
};

}  // namespace tvx
