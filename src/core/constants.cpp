/*
 * Holds the process-wide defaults for settings and layout constants, and the screen helpers built
 * on a replaceable screen description. Shared screen state lives in one function-local static
 * guarded by a mutex: the screen source, the navigation-bar source, and the cached bar heights.
 * screen() calls the installed source, or returns a default 375 × 812 phone description when none
 * is installed. The size, class, card and inset helpers all derive their values from that
 * description. Each bar height is measured on its first read and kept until set or reset.
 */
#include "core/constants.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace tvx {

// Defaults for the tunable settings; code elsewhere may assign them, and the header asks for
// writes on the main thread.
bool TVXConstants::Settings::enableBrightnessLiveness = false;
TVXSize TVXConstants::Settings::baseFigmaSize{375, 812};
bool TVXConstants::Settings::enableTripleCameraZoom = false;
double TVXConstants::Settings::livenessProgressAnimationLayerLineWidth = 8;
double TVXConstants::Constraints::defaultPadding = 16;
std::string TVXConstants::Names::mainStoryboardName = "Main";

namespace {

struct ScreenState {
    std::mutex mutex;
    std::function<TVXScreenDescription()> source;
    std::function<double()> navigationBarSource;
    std::optional<double> navigationBarHeight;
    std::optional<double> statusBarHeight;
};

ScreenState& screenState() {
    // A function-local static is built on first use, so it never depends on the initialisation
    // order of other translation units.
    static ScreenState state;
    return state;
}

double longerSide(TVXSize s) { return std::max(s.width, s.height); }
double shorterSide(TVXSize s) { return std::min(s.width, s.height); }

// A bar that was never laid out measures 0; the standard 44 points stand in then.
double measureNavigationBar(const std::function<double()>& source) {
    double height = source ? source() : 0;
    return height > 0 ? height : 44;
}

// From version 16 the first foreground-active scene's status bar, before it the first scene's;
// the fallback table when that scene (or any) is missing or has no status bar manager.
double measureStatusBar(const TVXScreenDescription& screen) {
    // The status bar is read from the first foreground-active scene on version 16 and later, and
    // from the first scene otherwise. A missing scene, or a scene with no height, falls to the
    // table below. For example, a version-17 phone of 430 × 932 gives 54, 375 × 812 gives 44, 375
    // × 667 gives 20, and any iPad gives 24.
    const TVXSceneDescription* scene = nullptr;
    if (screen.systemMajorVersion >= 16) {
        for (const auto& s : screen.scenes) {
            if (s.isForegroundActive) {
                scene = &s;
                break;
            }
        }
    } else if (!screen.scenes.empty()) {
        scene = &screen.scenes.front();
    }
    if (scene && scene->statusBarHeight) return *scene->statusBarHeight;
    if (screen.isPad) return 24;
    double longer = longerSide(screen.bounds);
    if (screen.systemMajorVersion >= 16 && longer >= 932) return 54;
    if (longer >= 812) return 44;
    return 20;
}

}  // namespace

const TVXConstants::Configuration::Flash::Color& TVXConstants::Configuration::Flash::color() {
    // RGB given as 0–255 values divided by 255, with full alpha.
    static const Color red{1.0, 59.0 / 255.0, 48.0 / 255.0, 1.0};
    return red;
}

void TVXConstants::setScreenSource(std::function<TVXScreenDescription()> source) {
    auto& state = screenState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.source = std::move(source);
}

TVXScreenDescription TVXConstants::screen() {
    // The source is copied under the lock and called after releasing it, so the lock is never held
    // while the source runs.
    std::function<TVXScreenDescription()> source;
    {
        auto& state = screenState();
        std::lock_guard<std::mutex> lock(state.mutex);
        source = state.source;
    }
    return source ? source() : TVXScreenDescription{};
}

double TVXConstants::screenWidth() { return screen().bounds.width; }
double TVXConstants::screenHeight() { return screen().bounds.height; }
bool TVXConstants::isIpad() { return screen().isPad; }

void TVXConstants::setNavigationBarSource(std::function<double()> source) {
    auto& state = screenState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.navigationBarSource = std::move(source);
}

void TVXConstants::resetBarHeights() {
    auto& state = screenState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.navigationBarHeight.reset();
    state.statusBarHeight.reset();
}

double TVXConstants::navigationBarHeight() {
    std::function<double()> source;
    {
        auto& state = screenState();
        std::lock_guard<std::mutex> lock(state.mutex);
        // On a cache miss the height is measured outside the lock. If two threads measure at once,
        // the first stored value wins and both return it, so every caller sees one height.
        if (state.navigationBarHeight) return *state.navigationBarHeight;
        source = state.navigationBarSource;
    }
    // Measured outside the lock: the source makes platform objects.
    double measured = measureNavigationBar(source);
    auto& state = screenState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.navigationBarHeight) state.navigationBarHeight = measured;
    return *state.navigationBarHeight;
}

void TVXConstants::setNavigationBarHeight(double height) {
    auto& state = screenState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.navigationBarHeight = height;
}

double TVXConstants::statusBarHeight() {
    {
        auto& state = screenState();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.statusBarHeight) return *state.statusBarHeight;
    }
    double measured = measureStatusBar(screen());
    auto& state = screenState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.statusBarHeight) state.statusBarHeight = measured;
    return *state.statusBarHeight;
}

void TVXConstants::setStatusBarHeight(double height) {
    auto& state = screenState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.statusBarHeight = height;
}

double TVXConstants::scaled(double value, double lower, double upper) {
    // For example, a 414-point screen against the 375-point design width gives a ratio of 1.104;
    // scaled(18, 0.85, 1.2) returns about 19.9.
    double ratio = screenWidth() / Settings::baseFigmaSize.width;
    double factor = std::clamp(ratio, lower, upper);
    return value * factor;
}

int TVXConstants::deviceScreenClass() {
    TVXScreenDescription s = screen();
    if (s.isPad) return 0;
    // Classes read the main screen's bounds, not the scene's. For example, 320 × 568 gives 1, 375
    // × 667 gives 2, exactly 414 × 896 gives 3, 390 × 844 gives 4, and 440 × 956 gives 5.
    double shorter = shorterSide(s.mainScreenBounds);
    double longer = longerSide(s.mainScreenBounds);
    if (shorter <= 320) return 1;
    if (shorter >= 440 || longer >= 956) return 5;
    bool tall = (shorter >= 390 && longer >= 844) || (shorter >= 375 && longer >= 812);
    if (tall && shorter == 414 && longer == 896) return 3;
    if (tall) return 4;
    return 2;
}

bool TVXConstants::isProDevice() {
    switch (deviceScreenClass()) {
        case 4:
        case 5: return true;
        // An iPad counts as pro when the longer side of its bounds is at least 1024 points.
        case 0: return longerSide(screen().bounds) >= 1024;
        default: return false;
    }
}

TVXSize TVXConstants::cardFrameSize() {
    // Both tables have six entries, one for each class from 0 to 5 that deviceScreenClass can
    // return.
    static constexpr double densities[6] = {264, 326, 326, 326, 458, 460};
    static constexpr double factors[6] = {1.0, 0.85, 1.0, 1.05, 1.1, 1.15};
    int k = deviceScreenClass();
    double cardWidth = densities[k] * 3.37007874015748 * factors[k];
    double cardHeight = densities[k] * 2.1251968503937007 * factors[k];
    // The width is capped at 95% of the shorter screen side, and the height keeps the card's ratio
    // of about 0.6306, since the per-class factor cancels. For example, in class 2 at 375 × 812,
    // cardWidth is about 1098.7, so the width is 356.25 and the height about 224.7.
    double width = std::min(0.95 * shorterSide(screen().bounds), cardWidth);
    return TVXSize{width, cardHeight / cardWidth * width};
}

double TVXConstants::topInset() {
    double b = statusBarHeight();
    double n = navigationBarHeight();
    // A status bar of 20 or less adds the full navigation bar (20 + 44 = 64). A taller one adds
    // only part of it. For example, 375 × 812 with 44 + 0.4 × 44 gives 61.6, and 430 × 932 with 54
    // + 0.35 × 44 gives 69.4.
    if (b <= 20) return b + n;
    double longer = longerSide(screen().bounds);
    double c = longer >= 956 ? 0.3 : (longer >= 896 ? 0.35 : 0.4);
    return b + c * n;
}

}  // namespace tvx
