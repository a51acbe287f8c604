#pragma once
// Snapshots of screens: a window (every screen, popup and sheet it shows) or a view controller
// drawn to pixels and PNG files, and probes that tests use to check the pixels that matter.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/image/pixel_buffer.h"
#include "platform/ui/application.h"
#include "platform/ui/renderer.h"

namespace tvx::testkit {

// Lays the window out and draws it.
platform::PixelBuffer snapshotPixels(const std::shared_ptr<platform::UIWindow>& window, double scale = 1);
// The window the screen's view is in, drawn whole; a screen outside any window is laid out at the
// main screen's size and drawn alone, over black.
platform::PixelBuffer snapshotPixels(const std::shared_ptr<platform::UIViewController>& vc, double scale = 1);

// The same, written as a PNG file (folders are created); false when nothing could be written.
bool snapshot(const std::shared_ptr<platform::UIWindow>& window, const std::string& path, double scale = 2);
bool snapshot(const std::shared_ptr<platform::UIViewController>& vc, const std::string& path, double scale = 2);

// `${build}/snapshots/<name>.png`: where tests leave the pictures they took, for a person to open.
std::string snapshotPath(const std::string& name);

// One pixel, straight alpha.
struct RGBA {
    int r = 0, g = 0, b = 0, a = 0;
    bool near(const RGBA& o, int tolerance = 8) const;
};
RGBA pixelAt(const platform::PixelBuffer& pixels, int x, int y);
RGBA rgbaOf(const platform::UIColor& color);
// How many pixels of the rectangle (clamped to the buffer) differ from `background` by more than
// `tolerance` in some channel.
std::size_t inkCount(const platform::PixelBuffer& pixels, platform::PixelRect rect, RGBA background, int tolerance = 24);
// The smallest rectangle holding every pixel that differs from `background` (empty when none).
platform::PixelRect inkBounds(const platform::PixelBuffer& pixels, RGBA background, int tolerance = 24);

}  // namespace tvx::testkit
