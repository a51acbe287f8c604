#pragma once
// What the preview and the QR step reach outside themselves: the message dialogs, the end of the
// session from a step, tracking and the theme. Tests put a recording stand-in in its place.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/enums.h"
#include "network/usecases.h"

namespace tvx::platform {
class UIViewController;
}

namespace tvx {

class CaptureStepServices {
public:
    virtual ~CaptureStepServices() = default;
    // A message dialog (the 14-point text font); `closed` runs when the user has dismissed it.
    virtual void showMessage(const std::shared_ptr<platform::UIViewController>& from, const std::string& message,
                             std::function<void()> closed);
    // The same without setting the text font (the QR step's dialogs).
    virtual void showMessagePlain(const std::shared_ptr<platform::UIViewController>& from, const std::string& message,
                                  std::function<void()> closed);
    // A message dialog whose dismissal ends the session with the message.
    virtual void showErrorAndEndSDK(const std::shared_ptr<platform::UIViewController>& from,
                                    const std::string& message);
    // Ends the session with a failure at once: with the coordinator's session result when a flow
    // runs (after cleaning its sections up), else with the session information.
    virtual void endSessionWithFailure(const std::string& message);
    virtual void track(const std::string& line);
    virtual std::optional<TEKYCThemes> customTheme() const;
    virtual std::shared_ptr<TVXQRCodeUsecaseProtocol> makeQRCodeUsecase();

    static std::shared_ptr<CaptureStepServices> standard();
};

}  // namespace tvx
