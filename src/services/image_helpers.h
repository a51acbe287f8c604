#pragma once
// Helpers on captured photos: the downscaling before upload and the centred square crop. Both work
// on the bitmap image of the image layer and on the session's pictures (`TVXImage`).

#include "core/image_ref.h"
#include "platform/image/image.h"

namespace tvx {

// The longest side, in points, a photo keeps before it is sent.
inline constexpr double kResizedToFitMaxDimension = 1536;

// The image itself when neither side (in points) exceeds kResizedToFitMaxDimension; otherwise a copy
// scaled down by one factor so that the longer side is the limit, drawn opaque over white
// (transparent parts come out white) at scale 1, so its pixel size is its new point size rounded
// to whole pixels. An image without a bitmap comes back unchanged.
platform::Image resizedToFit(const platform::Image& image);
// The same for a picture; the very same object when nothing is scaled (or it has no bitmap, or is
// null). The orientation is carried over.
TVXImage resizedToFit(const TVXImage& image);

// The largest centred square of the bitmap, worked out in pixels: side = the smaller pixel side,
// origin halfway into the longer side (rounded down). The result keeps the source's scale (and a
// picture's orientation). The image itself when it has no bitmap.
platform::Image cropped(const platform::Image& image);
TVXImage cropped(const TVXImage& image);

}  // namespace tvx
