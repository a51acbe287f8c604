#pragma once
// Plays one vector animation inside a container view through the animation player.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/resource_provider_configs.h"
#include "platform/animation/animation_player.h"

namespace tvx {

// A file that could not be read.
class TVXFileReadError : public Error {
public:
    using Error::Error;
};

// The layers a tint recolours, per model, in the order applied.
const std::vector<std::string>& animationKeyPaths(TVXAnimationModel model);

class TVXAnimationServiceProtocol {
public:
    virtual ~TVXAnimationServiceProtocol() = default;
    virtual void playAnimation(const TVXJsonConfiguration& jsonConfig, bool loop,
                               const std::shared_ptr<platform::UIView>& container) = 0;
    // Throws TVXFileReadError or platform::AnimationDecodingError.
    virtual void playAnimation(const std::filesystem::path& pathURL, bool loop,
                               const std::shared_ptr<platform::UIView>& container,
                               std::optional<TVXAnimationModel> model) = 0;
    virtual void playAnimation() = 0;
    virtual void stopAnimation() = 0;
    virtual void pauseAnimation() = 0;
    virtual void resumeAnimation() = 0;
    virtual void setContentMode(platform::UIViewContentMode mode) = 0;
};

class TVXAnimationService : public TVXAnimationServiceProtocol {
public:
    ~TVXAnimationService() override = default;
    std::shared_ptr<platform::AnimationPlayerView> animationView;
    // Whether the current player view holds an animation. The engine makes the by-name view empty
    // when the file is missing or unreadable, and that play reports nothing itself: this tells it.
    bool isAnimationLoaded() const { return animationView && animationView->animation(); }

    void playAnimation(const TVXJsonConfiguration& jsonConfig, bool loop,
                       const std::shared_ptr<platform::UIView>& container) override;
    void playAnimation(const std::filesystem::path& pathURL, bool loop, const std::shared_ptr<platform::UIView>& container,
                       std::optional<TVXAnimationModel> model) override;
    // Plays already-read bytes (the second half of the file form).
    void playAnimation(const std::vector<std::uint8_t>& bytes, bool loop, const std::shared_ptr<platform::UIView>& container,
                       std::optional<TVXAnimationModel> model);
    void playAnimation() override;
    void stopAnimation() override;
    void pauseAnimation() override;
    void resumeAnimation() override;
    void setContentMode(platform::UIViewContentMode mode) override;

    static std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

private:
    void pin(const std::shared_ptr<platform::UIView>& container);
    void tint(const platform::UIColor& color, std::optional<TVXAnimationModel> model);
};

}  // namespace tvx
