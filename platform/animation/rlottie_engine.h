#pragma once
// The animation engine backed by rlottie: decodes JSON animations, renders frames into BGRA
// bitmaps and applies colour overrides to the named layers.

#include <memory>
#include <string>

#include "platform/animation/animation_player.h"
#include "platform/ui/ui_image.h"

namespace rlottie {
class Animation;
}

namespace tvx::platform {

class RlottieAnimation final : public LottieAnimation {
public:
    // The source is kept: overrides made after a frame was rendered need a fresh render tree.
    struct Source {
        std::string path;  // a file, or
        std::string json;  // decoded data
    };
    RlottieAnimation(std::unique_ptr<rlottie::Animation> animation, Source source);
    ~RlottieAnimation() override;
    double frameRate() const override;
    double startFrame() const override { return 0; }
    double endFrame() const override;
    CGSize size() const override;
    // Renders one frame into a bitmap of the given pixel size.
    Bitmap render(std::size_t frame, int width, int height) const;
    // Overrides the fill and stroke colour of the content a key path names.
    void overrideColor(const AnimationKeyPath& keyPath, const LottieColor& color);

private:
    void rebuild() const;
    mutable std::unique_ptr<rlottie::Animation> animation_;
    Source source_;
    std::vector<std::pair<AnimationKeyPath, LottieColor>> overrides_;
    mutable bool rendered_ = false;
    mutable bool stale_ = false;
};

// Its layer shows the current frame when the view is drawn.
class RlottiePlayerView final : public AnimationPlayerView {
public:
    RlottiePlayerView();
    ~RlottiePlayerView() override;
    void setValueProvider(const std::shared_ptr<ColorValueProvider>& provider, const AnimationKeyPath& keyPath) override;
    // The current frame rendered at the view's size (or the animation's own size when the view has
    // none), times `scale` pixels per point; an empty bitmap without animation.
    Bitmap renderCurrentFrame(double scale = 1) const;
};

class RlottieEngine final : public AnimationEngine {
public:
    std::shared_ptr<AnimationPlayerView> makeView(const std::string& name, const std::filesystem::path& bundleRoot,
                                                  const std::optional<std::string>& subdirectory) override;
    std::shared_ptr<LottieAnimation> decode(const std::vector<std::uint8_t>& bytes) override;
    std::shared_ptr<AnimationPlayerView> makeView(std::shared_ptr<LottieAnimation> animation) override;
    void clearCache() override;
};

}  // namespace tvx::platform
