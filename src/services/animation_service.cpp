/*
 * Plays one vector animation at a time in a container view through the animation engine, stopping
 * and releasing any previous player first. An animation comes either by name from a bundle,
 * optionally tinted along per-model layer key paths, or from a file's bytes. Either way the new
 * view is pinned to all four container edges and started. Pause, resume and content mode act on
 * the current view and do nothing without one.
 */
#include "services/animation_service.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/foundation/bundle.h"

namespace tvx {

using namespace platform;

// Fixed dot-separated key-path patterns per model, matched against the animation's layer names;
// each list is built once as a function static and returned by reference.
const std::vector<std::string>& animationKeyPaths(TVXAnimationModel model) {
    static const std::vector<std::string> loading{"**.Fill 1.Color",   "**.Stroke 1.Color",   "**.Fill.Color",
                                                  "**.Stroke.Color",   "**.[Fill]*.Color",    "**.[Stroke]*.Color",
                                                  "**.Color"};
    static const std::vector<std::string> ocr{
        "Animation 2.Group 28.Group 20.**.Color", "Animation 2.Group 28.Group 26.Rectangle 41 - Stroke.**.Color",
        "Animation 2.Group 28.Group 26.Vector - Stroke.**.Color", "Animation 2.Group 28.Group 26.Group 25.**.Color",
        "Animation 2.Group 28.Group 26.Group 24.**.Color"};
    static const std::vector<std::string> liveness{
        "Animation.OBJECTS.Vector - Stroke.**.Color",          "Animation.OBJECTS.Vector.**.Color",
        "Animation.Phone.Line.**.Color",                        "Animation.Phone.Phone.Rectangle 40 - Stroke.**.Color",
        "Animation.Phone.Phone.Rectangle 39 - Stroke.**.Color", "Animation.Frame 2.Shirt.**.Color"};
    static const std::vector<std::string> switchSide{
        "Animation 3.Frame 3.Group 26.Rectangle 41 - Stroke.**.Color",
        "Animation 3.Frame 3.Group 26.Vector - Stroke.**.Color",
        "Animation 3.Frame 3.Group 26.Group 25.Rectangle 42.**.Color",
        "Animation 3.Frame 3.Group 26.Group 25.Rectangle 43.**.Color",
        "Animation 3.Frame 3.Group 26.Group 24.Rectangle 45.**.Color",
        "Animation 3.Frame 3.Group 26.Group 24.Rectangle 46.**.Color",
        "Animation 3.Frame 3.Group 26.Group 24.Rectangle 47.**.Color",
        "Animation 3.Frame 90.Group 26.Frame 89.Group 30.Rectangle 42.**.Color",
        "Animation 3.Frame 90.Group 26.Frame 89.Group 30.Rectangle 43.**.Color",
        "Animation 3.Frame 90.Group 26.Frame 89.Group 30.Group 29.Line 8 - Stroke.**.Color",
        "Animation 3.Frame 90.Group 26.Frame 89.Group 30.Group 29.Line 4 - Stroke.**.Color",
        "Animation 3.Frame 90.Group 26.Frame 89.Group 30.Group 29.Line 1 - Stroke.**.Color",
        "Animation 3.Frame 90.Group 26.Frame 89.Group 30.Group 29.Line 2 - Stroke.**.Color",
        "Animation 3.Frame 90.Group 26.Frame 89.Group 30.Group 29.Line 3 - Stroke.**.Color",
        "Animation 3.Frame 90.Group 26.Frame 89.Group 30.Group 29.Line 5 - Stroke.**.Color",
        "Animation 3.Frame 90.Group 26.Frame 89.Group 30.Group 29.Line 6 - Stroke.**.Color",
        "Animation 3.Frame 90.Group 26.Frame 89.Group 30.Group 29.Line 7 - Stroke.**.Color",
        "Animation 3.Frame 90.Group 26.Frame 89.Group 30.Group 29.Rectangle 48 - Stroke.**.Color",
        "Animation 3.Frame 90.fingerprint_2313181 2.**.Color",
        "Animation 3.Frame 90.Group 26.fingerprint_2313181 1.**.Color",
        "Animation 3.Frame 90.Group 26.Line 3 - Stroke.**.Color",
        "Animation 3.Frame 90.Group 26.Rectangle 41 - Stroke.**.Color",
        "Animation 3.Frame 90.Group 26.ABCDEG0000000000DEFG000000 ABCD<<ABC<<ABC<<<<<000000.**.Color",
        "Animation 3.Frame 90.Group 26.Group 24.**.Color"};
    switch (model) {
        case TVXAnimationModel::loading: return loading;
        case TVXAnimationModel::ocr: return ocr;
        case TVXAnimationModel::liveness: return liveness;
        case TVXAnimationModel::switchSide: return switchSide;
    }
    // Reached only for a value outside the listed cases, which falls back to the loading list.
    return loading;
}

std::vector<std::uint8_t> TVXAnimationService::readFile(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload turns a missing path, a directory or a failed status check into
    // false instead of throwing, so each becomes TVXFileReadError naming only the file name.
    if (!std::filesystem::is_regular_file(path, ec))
        throw TVXFileReadError("The file \"" + path.filename().string() + "\" couldn't be opened.");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TVXFileReadError("The file \"" + path.filename().string() + "\" couldn't be opened.");
    // Reads the whole file as raw bytes: binary mode and istreambuf_iterator skip no whitespace
    // and translate no line ends, and an empty file gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TVXAnimationService::pin(const std::shared_ptr<UIView>& container) {
    // No-op unless both exist. Autoresizing translation is turned off so the four edge constraints
    // alone size the player to fill the container.
    if (!container || !animationView) return;
    animationView->translatesAutoresizingMaskIntoConstraints = false;
    container->addSubview(animationView);
    NSLayoutConstraint::activate({animationView->leadingAnchor().constraint(container->leadingAnchor()),
                                  animationView->trailingAnchor().constraint(container->trailingAnchor()),
                                  animationView->topAnchor().constraint(container->topAnchor()),
                                  animationView->bottomAnchor().constraint(container->bottomAnchor())});
}

void TVXAnimationService::tint(const UIColor& color, std::optional<TVXAnimationModel> model) {
    // One colour provider built from the RGBA components is shared by every path; animationView is
    // used unchecked, so the caller sets it first.
    auto provider = std::make_shared<ColorValueProvider>(
        ColorValueProvider{{color.red(), color.green(), color.blue(), color.alpha()}});
    static const std::vector<std::string> none;
    const std::vector<std::string>* paths = &none;
    // Without a model no path is tinted and only the "Other" line is printed.
    if (model) paths = &animationKeyPaths(*model);
    else std::printf("Other\n");
    for (const auto& path : *paths) {
        // Splits on each dot, keeping spaces and brackets: "**.Fill 1.Color" has dots at 2 and 9,
        // giving "**", "Fill 1" and "Color"; a path without dots stays one part.
        AnimationKeyPath parts;
        std::size_t start = 0;
        for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', start)) {
            parts.push_back(path.substr(start, dot - start));
            start = dot + 1;
        }
        parts.push_back(path.substr(start));
        animationView->setValueProvider(provider, parts);
    }
}

void TVXAnimationService::playAnimation(const TVXJsonConfiguration& config, bool loop,
                                        const std::shared_ptr<UIView>& container) {
    auto model = config.model;
    // Stopping first removes the old view and clears the engine's cache before the new view is
    // made.
    stopAnimation();
    std::filesystem::path root = config.bundle ? config.bundle->bundlePath() : std::filesystem::path{};
    // A missing or unreadable file yields an empty view rather than an error, which only
    // isAnimationLoaded reveals.
    animationView = AnimationEngine::current()->makeView(config.jsonName, root, config.subdirectory);
    animationView->configuration = {LottieRenderingEngine::coreAnimation, LottieDecodingStrategy::dictionaryBased,
                                    LottieColorSpace::deviceRGB, true};
    animationView->loopMode = loop ? LottieLoopMode::loop : LottieLoopMode::playOnce;
    animationView->setContentMode(UIViewContentMode::scaleAspectFit);
    animationView->shouldRasterizeWhenIdle = true;
    // Drawn at scale 1 and rasterized when idle; the tint is applied before pinning and playing,
    // so the first shown frame already has its colours.
    animationView->layer()->contentsScale = 1.0;
    if (config.tintColor) tint(*config.tintColor, model);
    pin(container);
    animationView->play();
}

void TVXAnimationService::playAnimation(const std::filesystem::path& pathURL, bool loop,
                                        const std::shared_ptr<UIView>& container,
                                        std::optional<TVXAnimationModel> model) {
    // A read failure throws here, before any stop, so the current animation keeps playing; a
    // decode failure in the bytes form throws after stopAnimation, leaving no animation.
    auto bytes = readFile(pathURL);
    playAnimation(bytes, loop, container, model);
}

void TVXAnimationService::playAnimation(const std::vector<std::uint8_t>& bytes, bool loop,
                                        const std::shared_ptr<UIView>& container,
                                        std::optional<TVXAnimationModel>) {
    stopAnimation();
    auto engine = AnimationEngine::current();
    auto animation = engine->decode(bytes);
    // The model parameter is unused here, so neither the file nor the bytes form tints.
    animationView = engine->makeView(animation);
    // The file form honours its loop flag; everything else keeps the player's defaults.
    animationView->loopMode = loop ? LottieLoopMode::loop : LottieLoopMode::playOnce;
    pin(container);
    animationView->play();
}

void TVXAnimationService::playAnimation() {
    // Same as resumeAnimation: restarts playback of the current view, or does nothing without one.
    if (animationView) animationView->play();
}

void TVXAnimationService::resumeAnimation() {
    if (animationView) animationView->play();
}

void TVXAnimationService::pauseAnimation() {
    if (animationView) animationView->pause();
}

void TVXAnimationService::stopAnimation() {
    if (animationView) {
        animationView->stop();
        // Detaching the animation and removing the view from its parent before dropping the
        // pointer means a view still held elsewhere neither shows nor keeps the animation.
        animationView->setAnimation(nullptr);
        animationView->removeFromSuperview();
    }
    animationView.reset();
    // The engine's cache is cleared on every stop, even with no view, and so at the start of every
    // play.
    AnimationEngine::current()->clearCache();
}

void TVXAnimationService::setContentMode(UIViewContentMode mode) {
    if (animationView) animationView->setContentMode(mode);
}

}  // namespace tvx
