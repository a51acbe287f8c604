#pragma once
// Model inputs: the colour channels of a BGRA buffer as 32-bit floats, each sample
// (byte × scale − mean) / std, channel by channel.

#include <array>
#include <optional>
#include <vector>

#include "platform/image/pixel_buffer.h"

namespace tvx::platform {

enum class ChannelOrder { rgb, bgr };
enum class TensorLayout {
    hwc,  // row by row, pixel by pixel, the three channels of a pixel together
    chw,  // one whole plane per channel
};

struct NormalizationOptions {
    float scale = 1.0f / 255.0f;
    // Per output channel, in the output order (R, G, B for `rgb`).
    std::array<float, 3> mean{0, 0, 0};
    std::array<float, 3> std{1, 1, 1};
    ChannelOrder order = ChannelOrder::rgb;
    TensorLayout layout = TensorLayout::hwc;
};

// width × height × 3 floats; alpha is dropped. None unless the buffer is BGRA and not empty, or
// when a std is 0.
std::optional<std::vector<float>> normalizedFloats(const PixelBuffer& pixels, const NormalizationOptions& options = {});

}  // namespace tvx::platform
