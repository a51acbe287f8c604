#pragma once
// The renderer's drawing state and the helpers its parts share (not for screens).

#include <cairo.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/layer.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/view.h"

namespace tvx::platform::render {

struct Painter {
    cairo_t* cr = nullptr;
    CGFloat scale = 1;
    // The view whose layer each layer is.
    std::unordered_map<const CALayer*, UIView*> views;
    // Layers being drawn (a layer reached again through its own sublayers is skipped).
    std::vector<const CALayer*> stack;

    UIView* viewOf(const CALayer& layer) const {
        auto it = views.find(&layer);
        return it == views.end() ? nullptr : it->second;
    }
    // Registers the views of a subtree.
    void addViews(UIView& root);
};

// Sets a colour (a pattern colour paints its pattern) as the source.
void setSource(cairo_t* cr, const UIColor& color, UIUserInterfaceStyle style);
// Adds a rectangle with the given corners rounded to the path.
void addRoundedRect(cairo_t* cr, CGRect rect, CGFloat radius, unsigned corners = CACornerMask::all);
// Adds a path's figures to the current cairo path.
void addPath(cairo_t* cr, const UIBezierPath& path);

// Draws a layer (and its sublayers) in its superlayer's coordinates; the root is drawn at its
// bounds, without its frame origin and transform.
void drawLayer(Painter& p, const CALayer& layer, UIUserInterfaceStyle style, bool root = false);

// The content a view draws above its layer's background and below its sublayers.
void drawViewContent(Painter& p, UIView& view, UIUserInterfaceStyle style);

// Draws an image into `rect` (already placed for the content mode); a template image or one with a
// tint colour is painted in `tint`.
void drawImage(Painter& p, const UIImage& image, CGRect rect, const std::optional<UIColor>& tint,
               UIUserInterfaceStyle style);
// Where an image of `size` goes in `bounds` for a content mode.
CGRect placeImage(CGSize size, CGRect bounds, UIViewContentMode mode);

// Draws a system symbol in `rect` in the source colour already set; false for a name it does not
// know (the caller draws the placeholder).
bool drawSymbol(cairo_t* cr, const std::string& name, CGRect rect);
// The crossed box shown for images that cannot be drawn.
void drawPlaceholder(cairo_t* cr, CGRect rect);

}  // namespace tvx::platform::render
