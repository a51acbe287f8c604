#pragma once
// Resampling with the Lanczos kernel (a = 3), separable, with weights computed once per output
// row and column. When shrinking, the kernel is widened by the shrink factor so that every source
// pixel contributes (no aliasing). Edges are handled by dropping the taps that fall outside and
// renormalising the rest. Each channel (alpha included) is filtered on its own.

#include <optional>

#include "platform/image/pixel_buffer.h"

namespace tvx::platform {

enum class ResizeMode {
    // Exactly width × height, each axis scaled on its own (the picture is stretched when the
    // aspect ratios differ).
    stretch,
    // Scaled by one factor so that it covers width × height, then the centre cut out.
    aspectFill,
};

// The buffer resampled to width × height (tightly packed, same format). None when the source is
// empty or a requested side is not positive.
std::optional<PixelBuffer> resizeLanczos(const PixelBuffer& source, int width, int height,
                                         ResizeMode mode = ResizeMode::stretch);

// The Lanczos-3 kernel: sinc(x) · sinc(x / 3) for |x| < 3, else 0.
double lanczos3(double x);

}  // namespace tvx::platform
