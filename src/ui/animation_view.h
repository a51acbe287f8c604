#pragma once
// A themable view that plays one vector animation inside itself through its own animation service.

#include <memory>

#include "services/animation_service.h"
#include "ui/base_controls.h"

namespace tvx {

class TVXAnimationView : public TVXView, public TVXAnimationServiceProtocol {
public:
    TVXAnimationView();
    explicit TVXAnimationView(platform::CGRect frame);

    // Plays a configuration by name, inside this view.
    virtual void setupAndPlay(const TVXJsonConfiguration& jsonConfig, bool loop, bool isMuted);
    // Reads a file and plays it; throws the reading or decoding error (a reading error leaves the
    // current animation playing).
    virtual void setupAndPlay(const std::filesystem::path& pathURL, bool loop, bool isMuted,
                              std::optional<TVXAnimationModel> model);
    virtual bool isAnimating() const { return isAnimating_; }
    virtual void setIsAnimating(bool animating);

    // The service's operations; the container argument is ignored (this view hosts the animation).
    void playAnimation(const TVXJsonConfiguration& jsonConfig, bool loop,
                       const std::shared_ptr<platform::UIView>& container) final;
    void playAnimation(const std::filesystem::path& pathURL, bool loop, const std::shared_ptr<platform::UIView>& container,
                       std::optional<TVXAnimationModel> model) final;
    void playAnimation() final { service_.playAnimation(); }
    void stopAnimation() final { service_.stopAnimation(); }
    void pauseAnimation() final { service_.pauseAnimation(); }
    void resumeAnimation() final { service_.resumeAnimation(); }
    void setContentMode(platform::UIViewContentMode mode) final { service_.setContentMode(mode); }

    TVXAnimationService& service() { return service_; }

private:
    TVXAnimationService service_;
    bool isAnimating_ = false;
};

}  // namespace tvx
