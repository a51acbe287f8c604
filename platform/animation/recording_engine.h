#pragma once
// A recording animation engine for tests: animations are read from JSON with the player's header
// fields ("fr", "ip", "op", "w", "h"), views play on the clock, and every request is recorded.

#include <memory>
#include <string>
#include <vector>

#include "platform/animation/animation_player.h"

namespace tvx::platform {

class RecordedAnimation final : public LottieAnimation {
public:
    RecordedAnimation(double fr, double ip, double op, CGSize size) : fr_(fr), ip_(ip), op_(op), size_(size) {}
    double frameRate() const override { return fr_; }
    double startFrame() const override { return ip_; }
    double endFrame() const override { return op_; }
    CGSize size() const override { return size_; }

private:
    double fr_, ip_, op_;
    CGSize size_;
};

class RecordingAnimationEngine final : public AnimationEngine {
public:
    struct NamedRequest {
        std::string name;
        std::filesystem::path bundleRoot;
        std::optional<std::string> subdirectory;
    };
    std::vector<NamedRequest> namedRequests;
    std::size_t decodeCount = 0;
    std::size_t cacheClears = 0;
    std::vector<std::weak_ptr<AnimationPlayerView>> views;

    std::shared_ptr<AnimationPlayerView> makeView(const std::string& name, const std::filesystem::path& bundleRoot,
                                                  const std::optional<std::string>& subdirectory) override;
    std::shared_ptr<LottieAnimation> decode(const std::vector<std::uint8_t>& bytes) override;
    std::shared_ptr<AnimationPlayerView> makeView(std::shared_ptr<LottieAnimation> animation) override;
    void clearCache() override { ++cacheClears; }
};

}  // namespace tvx::platform
