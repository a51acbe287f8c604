#pragma once
// The Pango side of text layout, shared by the measuring code and the renderer (not for screens).

#include <pango/pangocairo.h>

#include "platform/ui/text_layout.h"

namespace tvx::platform {

// A context set up for layout: no hinting of metrics and unrounded glyph positions, so a text takes
// the same size at every drawing scale. With a cairo context, it follows the context's transform.
// The caller unrefs it.
PangoContext* createTextContext(cairo_t* cr = nullptr);

// The layout of `spec` on `context` (the caller unrefs it). A positive `maxHeight` truncates an
// unlimited number of lines to what fits in that height.
PangoLayout* createTextLayout(PangoContext* context, const TextLayoutSpec& spec, CGFloat maxHeight = 0);

// The Pango description of a font.
PangoFontDescription* createFontDescription(const UIFont& font);

}  // namespace tvx::platform
