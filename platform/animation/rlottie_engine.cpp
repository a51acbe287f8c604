/*
 * Wraps rlottie so player views can show Lottie JSON. The engine loads a file by name or decodes
 * bytes into an RlottieAnimation, which keeps its source and every colour override. That lets it
 * rebuild its rlottie object when a colour changes after drawing has begun. A view's layer, when
 * drawn, asks the view for its current frame at twice the point size, and the view asks its
 * animation to render it. The BGRA result is converted from premultiplied to straight colour
 * before it becomes an image.
 */
#include "platform/animation/rlottie_engine.h"

#include <rlottie.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tvx::platform {
namespace {
constexpr std::size_t kModelCacheSize = 10;
// Shared by decode and rebuild so each in-memory load gets a key no earlier load used.
std::atomic<std::uint64_t> decodeSerial{0};

// "a.b.**.Color" names the colour of the content at "a.b.**"; rlottie addresses the content.
std::string contentKeyPath(const AnimationKeyPath& keyPath) {
    std::string out;
    std::size_t n = keyPath.size();
    // Only a trailing "Color" is dropped: ["a","b","**","Color"] gives "a.b.**", while ["Color"]
    // or an empty path gives "**", all content.
    if (n > 0 && keyPath.back() == "Color") --n;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ".";
        out += keyPath[i];
    }
    return out.empty() ? "**" : out;
}
}  // namespace

void applyOverride(rlottie::Animation& a, const AnimationKeyPath& keyPath, const LottieColor& color) {
    std::string path = contentKeyPath(keyPath);
    rlottie::Color c(static_cast<float>(color.r), static_cast<float>(color.g), static_cast<float>(color.b));
    a.setValue<rlottie::Property::FillColor>(path, c);
    a.setValue<rlottie::Property::StrokeColor>(path, c);
    // Alpha from 0 to 1 becomes rlottie's 0 to 100 opacity; 0.5 gives 50.
    float opacity = static_cast<float>(color.a * 100);
    a.setValue<rlottie::Property::FillOpacity>(path, opacity);
    a.setValue<rlottie::Property::StrokeOpacity>(path, opacity);
}

RlottieAnimation::RlottieAnimation(std::unique_ptr<rlottie::Animation> animation, Source source)
    : animation_(std::move(animation)), source_(std::move(source)) {}

void RlottieAnimation::rebuild() const {
    std::unique_ptr<rlottie::Animation> fresh;
    if (!source_.path.empty()) fresh = rlottie::Animation::loadFromFile(source_.path, false);
    else fresh = rlottie::Animation::loadFromData(source_.json, "tvx-rebuilt-" + std::to_string(++decodeSerial), "", false);
    // If the reload fails the old tree stays, and since render has already cleared stale_, no
    // retry follows.
    if (!fresh) return;
    // Overrides are replayed in the order they were made, so a later one for the same path wins.
    for (const auto& [k, c] : overrides_) applyOverride(*fresh, k, c);
    animation_ = std::move(fresh);
    rendered_ = false;
}
RlottieAnimation::~RlottieAnimation() = default;

double RlottieAnimation::frameRate() const { return animation_->frameRate(); }
double RlottieAnimation::endFrame() const { return static_cast<double>(animation_->totalFrame()); }

CGSize RlottieAnimation::size() const {
    std::size_t w = 0, h = 0;
    animation_->size(w, h);
    return {static_cast<CGFloat>(w), static_cast<CGFloat>(h)};
}

Bitmap RlottieAnimation::render(std::size_t frame, int width, int height) const {
    Bitmap b;
    if (width <= 0 || height <= 0) return b;
    b.width = width;
    b.height = height;
    if (stale_) {
        stale_ = false;
        rebuild();
    }
    rendered_ = true;
    // One 32-bit word per pixel, so the stride is width*4 bytes; zero-filled so unpainted pixels
    // stay transparent.
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * height, 0);
    rlottie::Surface surface(argb.data(), static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                             static_cast<std::size_t>(width) * 4);
    // Clamps to the last frame: with 60 frames, frame 100 draws frame 59; with no frames, frame 0
    // is asked for.
    animation_->renderSync(std::min(frame, animation_->totalFrame() ? animation_->totalFrame() - 1 : 0), surface);
    // rlottie writes premultiplied ARGB32 words, which are BGRA bytes in memory on little-endian hosts.
    b.bgra.resize(argb.size() * 4);
    for (std::size_t i = 0; i < argb.size(); ++i) {
        std::uint32_t p = argb[i];
        // Low byte first: the word 0x80FF0000 becomes the bytes 00 00 FF 80, that is blue, green,
        // red, alpha.
        b.bgra[i * 4] = static_cast<std::uint8_t>(p & 0xFF);
        b.bgra[i * 4 + 1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
        b.bgra[i * 4 + 2] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
        b.bgra[i * 4 + 3] = static_cast<std::uint8_t>((p >> 24) & 0xFF);
    }
    return b;
}

void RlottieAnimation::overrideColor(const AnimationKeyPath& keyPath, const LottieColor& color) {
    // Every override is kept whatever the state, so rebuild can replay the full list.
    overrides_.emplace_back(keyPath, color);
    // rlottie fixes its render tree at the first frame; later overrides need a rebuilt one.
    if (rendered_) stale_ = true;
    else applyOverride(*animation_, keyPath, color);
}

void RlottiePlayerView::setValueProvider(const std::shared_ptr<ColorValueProvider>& provider,
                                         const AnimationKeyPath& keyPath) {
    AnimationPlayerView::setValueProvider(provider, keyPath);
    // Applies the colour the provider holds at this moment; views with another kind of animation
    // get only the base call.
    if (auto a = std::dynamic_pointer_cast<RlottieAnimation>(animation()); a && provider)
        a->overrideColor(keyPath, provider->color);
}

Bitmap RlottiePlayerView::renderCurrentFrame(double scale) const {
    auto a = std::dynamic_pointer_cast<RlottieAnimation>(animation());
    if (!a) return {};
    CGSize s = frame().size;
    // A view with no size draws at the animation's own size; a 100 by 50 view at scale 2 renders
    // 200 by 100 pixels.
    if (s.width <= 0 || s.height <= 0) s = a->size();
    return a->render(static_cast<std::size_t>(std::floor(currentFrame())), static_cast<int>(std::lround(s.width * scale)),
                     static_cast<int>(std::lround(s.height * scale)));
}

namespace {

// The player's layer: drawn, it shows the player's current frame (at twice the point size, for
// sharp pictures on the screens this system draws).
class RlottieFrameLayer final : public CALayer {
public:
    // Cleared by the view's destructor, so a layer that outlives its view falls back to its stored
    // contents.
    const RlottiePlayerView* player = nullptr;

    std::shared_ptr<const UIImage> displayedContents() const override {
        if (!player) return contents;
        constexpr double scale = 2;
        Bitmap frame = player->renderCurrentFrame(scale);
        if (frame.width <= 0 || frame.height <= 0) return contents;
        // Rendered with premultiplied colour; images hold straight colour.
        for (std::size_t i = 0; i + 3 < frame.bgra.size(); i += 4) {
            const unsigned a = frame.bgra[i + 3];
            // Alpha 0 would divide by zero, and alpha 255 leaves the value unchanged.
            if (a == 0 || a == 255) continue;
            for (std::size_t c = 0; c < 3; ++c)
                frame.bgra[i + c] = static_cast<std::uint8_t>(std::min(255u, (frame.bgra[i + c] * 255u + a / 2) / a));
        }
        return UIImage::fromBitmap(std::move(frame), scale);
    }
};

}  // namespace

RlottiePlayerView::RlottiePlayerView() {
    auto frameLayer = std::make_shared<RlottieFrameLayer>();
    frameLayer->player = this;
    // The layer points back at this view so drawing it renders the view's current frame.
    setLayer(std::move(frameLayer));
}

RlottiePlayerView::~RlottiePlayerView() {
    if (auto frameLayer = std::dynamic_pointer_cast<RlottieFrameLayer>(layer())) frameLayer->player = nullptr;
}

std::shared_ptr<AnimationPlayerView> RlottieEngine::makeView(const std::string& name,
                                                             const std::filesystem::path& bundleRoot,
                                                             const std::optional<std::string>& subdirectory) {
    auto view = std::make_shared<RlottiePlayerView>();
    // Empty names and names containing a slash or ".." give an empty view without touching the
    // file system.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return view;
    std::filesystem::path file = bundleRoot;
    if (subdirectory && !subdirectory->empty()) file /= *subdirectory;
    file /= name + ".json";
    std::error_code ec;
    // A missing file likewise leaves the view without an animation; any file-system error is
    // swallowed through ec.
    if (!std::filesystem::is_regular_file(file, ec)) return view;
    // The model cache is keyed by path.
    if (auto anim = rlottie::Animation::loadFromFile(file.string(), true))
        view->setAnimation(std::make_shared<RlottieAnimation>(std::move(anim), RlottieAnimation::Source{file.string(), {}}));
    return view;
}

std::shared_ptr<LottieAnimation> RlottieEngine::decode(const std::vector<std::uint8_t>& bytes) {
    std::string json(bytes.begin(), bytes.end());
    // rlottie needs a unique key per decoded document when caching is off.
    auto anim = rlottie::Animation::loadFromData(json, "tvx-decoded-" + std::to_string(++decodeSerial), "", false);
    // A null result from rlottie is the only failure signal checked.
    if (!anim) throw AnimationDecodingError("The animation data could not be decoded");
    // The JSON text is kept as the source for rebuilds.
    return std::make_shared<RlottieAnimation>(std::move(anim), RlottieAnimation::Source{{}, std::move(json)});
}

std::shared_ptr<AnimationPlayerView> RlottieEngine::makeView(std::shared_ptr<LottieAnimation> animation) {
    auto view = std::make_shared<RlottiePlayerView>();
    // Any LottieAnimation is accepted; one that is not an RlottieAnimation renders as an empty
    // bitmap.
    view->setAnimation(std::move(animation));
    return view;
}

void RlottieEngine::clearCache() {
    // Shrinking the cache to zero drops the cached models, then the normal size of 10 is restored.
    rlottie::configureModelCacheSize(0);
    rlottie::configureModelCacheSize(kModelCacheSize);
}

}  // namespace tvx::platform
