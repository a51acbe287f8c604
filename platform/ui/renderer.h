#pragma once
// Draws view trees into pixels with Cairo, and their text with Pango: layer backgrounds, rounded
// and masked corners, borders, opacity, clipping, shadows, transforms, shape and gradient layers,
// layer masks, and the content of labels, buttons, image views, text fields, activity indicators
// and blur views. Values are the model values (animations have applied theirs already), except
// that a shape layer's stroke ends and path and a layer's opacity follow running animations and
// those that hold their end.

#include <optional>
#include <string>

#include "platform/image/pixel_buffer.h"
#include "platform/ui/view.h"

namespace tvx::platform {

class UIWindow;

struct RenderOptions {
    // Pixels per point.
    CGFloat scale = 1;
    // Painted under everything; transparent when none.
    std::optional<UIColor> background;
};

// The view's subtree in the view's own coordinates (its bounds; its own frame origin and transform
// are left out), as BGRA pixels with straight alpha.
PixelBuffer renderView(const UIView& view, const RenderOptions& options = {});

// A window as the screen shows it: every screen, popup and sheet in its tree, over black.
PixelBuffer renderWindow(const UIWindow& window, CGFloat scale = 1);

// Encodes a rendering as PNG and writes it; false when it cannot be written.
bool writePNGFile(const PixelBuffer& pixels, const std::string& path);

}  // namespace tvx::platform
