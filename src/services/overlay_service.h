#pragma once
// The one animation overlay shown at a time (presented on the top-most screen) with the
// network-processing overlay; and the loading screen's views.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/animation_overlay.h"

namespace tvx {

class TVXOverlayService : public std::enable_shared_from_this<TVXOverlayService> {
public:
    static std::shared_ptr<TVXOverlayService> shared();

    bool isShow = false;
    std::shared_ptr<TVXAnimationOverlayViewController> currentOverlayVC;

    // Builds the processing overlay from the host's popup style (or the defaults) and shows it.
    void makeProcessingOverlayConfig(std::optional<std::string> title = std::nullopt,
                                     std::optional<TVXJsonConfiguration> animationConfig = std::nullopt);
    TVXOverlayConfig processingOverlayConfig(std::optional<std::string> title,
                                             std::optional<TVXJsonConfiguration> animationConfig) const;
    // Dismisses a current overlay, then shows this one (after 0.1 s when one was still current).
    void presentAnimationOverlay(const TVXOverlayConfigProtocol& config, std::function<void()> onPresented = nullptr,
                                 std::function<void()> completion = nullptr);
    void hideOverlay();
    // Back to idle (tests call this between cases).
    void reset();

private:
    void presentationStep(TVXOverlayConfigProtocol config, std::function<void()> onPresented,
                          std::function<void()> completion);
    std::vector<std::shared_ptr<std::function<void(int)>>> pendingAttempts_;
};

class TVXLoadingService {
public:
    static TVXLoadingService& shared();
    std::shared_ptr<platform::UIView> overlayView;
    std::shared_ptr<platform::UIView> containerView;
    // Stops the loading screen's animations and removes its views.
    void hide();
};

}  // namespace tvx
