#pragma once
// Text laid out with Pango over the fontconfig fonts. Labels, buttons and text fields are measured
// with the same layouts the renderer draws them with, so their sizes are those of the drawn text.

#include <string>

#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

namespace tvx::platform {

// What decides how a text is laid out.
struct TextLayoutSpec {
    std::string text;
    UIFont font = UIFont::systemFont(17);
    // Width the lines wrap (or are truncated) at; none when not positive.
    CGFloat width = 0;
    // Most lines shown (0: as many as the text needs).
    int numberOfLines = 1;
    NSLineBreakMode lineBreakMode = NSLineBreakMode::byTruncatingTail;
    NSTextAlignment alignment = NSTextAlignment::natural;
};

// The size the laid-out text takes, in points (rounded up to whole points).
CGSize measureText(const TextLayoutSpec& spec);

// Tells the layouts that the set of fonts changed (a font file was registered).
void textFontsChanged();

// At exit: drops the fonts the layouts hold; false when another thread may still hold some (then
// fontconfig must not be shut down).
bool releaseTextFonts();

}  // namespace tvx::platform
