#pragma once
// Helpers on camera frames: brightness, deep copy, clamped crop and conversion into an image.

#include <optional>

#include "platform/image/image.h"
#include "platform/image/pixel_buffer.h"
#include "platform/ui/geometry.h"

namespace tvx {

// Mean Rec. 709 luma from 0 to 1 over every `step`-th pixel of every `step`-th row (a step below 1
// counts as 1). The pixel format is honoured and nothing past the buffer is read; an empty frame
// gives 0.
float averageBrightness(const platform::PixelBuffer& buffer, int step);

// A new buffer with the same width, height, pixel format and pixel bytes, rows tightly packed
// (the source's row padding is not carried over). None for an empty frame or when the new buffer
// cannot be made.
std::optional<platform::PixelBuffer> copied(const platform::PixelBuffer& buffer);

// The part of the frame inside `rect` (in pixels, origin at the top-left), in the frame's pixel
// format. The origin is first pulled into the frame (a negative coordinate becomes 0, one past the
// edge becomes the edge) and the size kept, then cut at the frame's right and bottom edges; a
// fractional origin is taken down to the whole pixel and a fractional size down to whole pixels.
// None when nothing is left or the rectangle is not finite. Renders with the shared context.
std::optional<platform::PixelBuffer> cropped(const platform::PixelBuffer& buffer, const platform::CGRect& rect);

// The frame as an image of scale 1 (BGRA); none for an empty frame.
std::optional<platform::Image> makeImage(const platform::PixelBuffer& buffer);

}  // namespace tvx
