#pragma once
// Keeps the verification screens out of screenshots and recordings when the session asks for it:
// the window's layers are re-hosted in a secure text field's content layer, and while the screen is
// captured during a flow a blurred view with a message covers the window.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"

namespace tvx {

class TVXScreenProtectionService : public std::enable_shared_from_this<TVXScreenProtectionService> {
public:
    static std::shared_ptr<TVXScreenProtectionService> shared();
    ~TVXScreenProtectionService();

    std::shared_ptr<platform::UITextField> secureTextField;
    std::weak_ptr<platform::UIWindow> targetWindow;
    std::weak_ptr<platform::CALayer> originalSuperlayer;
    std::shared_ptr<platform::UIVisualEffectView> blurView;
    std::optional<std::size_t> recordingObservation;
    std::string blockingScreenMessage = "Screen recording not allowed";
    bool isProtectionActive = false;

    // Protects the window (the key window when none) when the session blocks screenshots.
    void enable(std::shared_ptr<platform::UIWindow> window = nullptr);
    // Puts the window's layer back, removes the secure field, the blocking view and the capture
    // observation, so that nothing of the framework stays on the host's window.
    void disable();

private:
    void handleCaptured(bool captured);
    void showBlockingView();
    void removeBlockingView();
};

}  // namespace tvx
