#pragma once
// The vector-animation player: decoded JSON animations, player views that play them on the process
// clock, colour overrides by key path, and a shared cache of decoded animations. An engine makes
// the views: the real one renders with rlottie, a recording fake serves tests.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/ui/view.h"

namespace tvx::platform {

class AnimationDecodingError : public tvx::Error {
public:
    using tvx::Error::Error;
};

enum class LottieLoopMode { playOnce, loop };
enum class LottieRenderingEngine { automatic, mainThread, coreAnimation };
enum class LottieDecodingStrategy { legacyCodable, dictionaryBased };
enum class LottieColorSpace { deviceRGB, sRGB };

struct LottieConfiguration {
    LottieRenderingEngine renderingEngine = LottieRenderingEngine::automatic;
    LottieDecodingStrategy decodingStrategy = LottieDecodingStrategy::dictionaryBased;
    LottieColorSpace colorSpace = LottieColorSpace::sRGB;
    bool reducedMotionFollowsSystem = true;
    bool operator==(const LottieConfiguration&) const = default;
};

struct LottieColor {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const LottieColor&) const = default;
};

// A colour value provider: one object may serve several key paths.
struct ColorValueProvider {
    LottieColor color;
};

// A key path given as its layer names ("**" and "*" are wildcards).
using AnimationKeyPath = std::vector<std::string>;

// A decoded animation.
class LottieAnimation {
public:
    virtual ~LottieAnimation() = default;
    virtual double frameRate() const = 0;
    virtual double startFrame() const = 0;
    virtual double endFrame() const = 0;
    virtual CGSize size() const = 0;
    double duration() const { return frameRate() > 0 ? (endFrame() - startFrame()) / frameRate() : 0; }
};

// A view that plays one animation (or none).
class AnimationPlayerView : public UIView {
public:
    AnimationPlayerView();
    ~AnimationPlayerView() override;

    std::shared_ptr<LottieAnimation> animation() const { return animation_; }
    // Replaces the animation (none unloads it); playback stops.
    virtual void setAnimation(std::shared_ptr<LottieAnimation> animation);
    LottieConfiguration configuration;
    LottieLoopMode loopMode = LottieLoopMode::playOnce;
    bool shouldRasterizeWhenIdle = false;

    // Plays from the current frame (with an optional completion that receives whether it finished).
    virtual void play(std::function<void(bool)> completion = nullptr);
    // Pauses at the current frame.
    virtual void pause();
    // Removes the running animation and goes back to the first frame.
    virtual void stop();
    bool isAnimationPlaying() const { return playing_; }
    // Progress through the animation, 0 to 1.
    double currentProgress() const;
    double currentFrame() const;

    // Installs a colour provider for a key path (kept in installation order).
    virtual void setValueProvider(const std::shared_ptr<ColorValueProvider>& provider, const AnimationKeyPath& keyPath);
    const std::vector<std::pair<AnimationKeyPath, std::shared_ptr<ColorValueProvider>>>& valueProviders() const {
        return providers_;
    }
    // Number of times playback has started (test inspection).
    std::size_t playCount() const { return plays_; }

private:
    void tick();
    void finish(bool finished);
    std::shared_ptr<LottieAnimation> animation_;
    std::vector<std::pair<AnimationKeyPath, std::shared_ptr<ColorValueProvider>>> providers_;
    std::function<void(bool)> completion_;
    bool playing_ = false;
    double progressAtStart_ = 0;
    double startedAt_ = 0;
    double pausedProgress_ = 0;
    std::uint64_t generation_ = 0;
    std::size_t plays_ = 0;
};

// Makes animations and player views.
class AnimationEngine {
public:
    virtual ~AnimationEngine() = default;
    // The engine in use: rlottie unless a test installs another.
    static std::shared_ptr<AnimationEngine> current();
    static void setCurrent(std::shared_ptr<AnimationEngine> engine);

    // A player view for the animation "<name>.json" in a bundle folder (and sub-folder), looked up
    // through the shared cache. A file that is missing or unreadable is reported by the view's
    // animation being none; this never throws.
    virtual std::shared_ptr<AnimationPlayerView> makeView(const std::string& name,
                                                          const std::filesystem::path& bundleRoot,
                                                          const std::optional<std::string>& subdirectory) = 0;
    // Decodes file bytes; throws AnimationDecodingError.
    virtual std::shared_ptr<LottieAnimation> decode(const std::vector<std::uint8_t>& bytes) = 0;
    virtual std::shared_ptr<AnimationPlayerView> makeView(std::shared_ptr<LottieAnimation> animation) = 0;
    // Empties the shared cache of decoded animations.
    virtual void clearCache() = 0;
};

}  // namespace tvx::platform
