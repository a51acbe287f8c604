/*
 * Draws windows and view controllers into pixel buffers and PNG files, and gives tests probes over
 * those pixels. Both snapshot overloads go through snapshotPixels and then a shared writer that
 * creates folders and reports false for an empty buffer. pixelAt reads BGRA pixels as RGBA, and
 * inkCount and inkBounds compare each pixel with a background colour within a per-channel
 * tolerance.
 */
#include "testkit/snapshot/snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace tvx::testkit {

using namespace platform;

PixelBuffer snapshotPixels(const std::shared_ptr<UIWindow>& window, double scale) {
    // A null window gives an empty buffer, which the PNG writer turns into false.
    if (!window) return {};
    window->layoutIfNeeded();
    return renderWindow(*window, scale);
}

PixelBuffer snapshotPixels(const std::shared_ptr<UIViewController>& vc, double scale) {
    if (!vc) return {};
    auto& view = vc->view();
    // A view already inside a window is drawn through the window, so popups and sheets over it
    // appear too.
    if (auto window = view->window()) return snapshotPixels(window, scale);
    if (view->frame().isEmpty()) view->setFrame(UIScreen::main().bounds());
    view->layoutIfNeeded();
    RenderOptions options;
    options.scale = scale;
    options.background = UIColor::black();
    return renderView(*view, options);
}

namespace {
// Folder creation errors are swallowed through ec; writePNGFile's result alone decides success.
bool write(const PixelBuffer& pixels, const std::string& path) {
    if (pixels.empty()) return false;
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    return writePNGFile(pixels, path);
}
}  // namespace

bool snapshot(const std::shared_ptr<UIWindow>& window, const std::string& path, double scale) {
    return write(snapshotPixels(window, scale), path);
}

bool snapshot(const std::shared_ptr<UIViewController>& vc, const std::string& path, double scale) {
    return write(snapshotPixels(vc, scale), path);
}

std::string snapshotPath(const std::string& name) {
#ifdef TVX_BINARY_DIR
    std::string root = TVX_BINARY_DIR;
#else
    std::string root = std::filesystem::temp_directory_path().string();
#endif
    return root + "/snapshots/" + name + ".png";
}

bool RGBA::near(const RGBA& o, int tolerance) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance &&
           std::abs(a - o.a) <= tolerance;
}

RGBA pixelAt(const PixelBuffer& pixels, int x, int y) {
    // Any pixel outside the buffer, or any buffer not in BGRA, reads as all zeros, which tests can
    // match by accident against a black, transparent background.
    if (x < 0 || y < 0 || x >= pixels.width() || y >= pixels.height() || pixels.format() != PixelFormat::bgra32) return {};
    const std::uint8_t* p = pixels.pixel(x, y);
    // Memory order is blue, green, red, alpha, reordered here to RGBA.
    return {p[2], p[1], p[0], p[3]};
}

RGBA rgbaOf(const UIColor& color) {
    // Components are clamped to 0–1 before scaling and rounded; 0.5 gives lround(127.5) = 128.
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return {byte(color.red()), byte(color.green()), byte(color.blue()), byte(color.alpha())};
}

std::size_t inkCount(const PixelBuffer& pixels, PixelRect rect, RGBA background, int tolerance) {
    int x0 = std::max(0, rect.x), y0 = std::max(0, rect.y);
    // Clamping to the buffer makes a rectangle partly outside count only its inside part, and one
    // wholly outside count 0.
    int x1 = std::min(pixels.width(), rect.x + rect.width), y1 = std::min(pixels.height(), rect.y + rect.height);
    std::size_t n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!pixelAt(pixels, x, y).near(background, tolerance)) ++n;
    return n;
}

PixelRect inkBounds(const PixelBuffer& pixels, RGBA background, int tolerance) {
    // The minimums start past the last pixel and the maximums at -1, so any pixel found replaces
    // both.
    int minX = pixels.width(), minY = pixels.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            if (!pixelAt(pixels, x, y).near(background, tolerance)) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
    // maxX still at -1 means no pixel differed, so the empty rectangle is returned.
    if (maxX < 0) return {};
    return {minX, minY, maxX - minX + 1, maxY - minY + 1};
}

}  // namespace tvx::testkit
