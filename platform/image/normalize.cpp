/*
 * Reads each BGRA pixel once, row by row, picking three bytes in the requested order and writing
 * scaled, normalized floats at the index the layout gives.
 */
#include "platform/image/normalize.h"

namespace tvx::platform {

std::optional<std::vector<float>> normalizedFloats(const PixelBuffer& pixels, const NormalizationOptions& options) {
    if (pixels.empty() || pixels.format() != PixelFormat::bgra32) return std::nullopt;
    // A zero std is rejected up front, since it would be a divisor.
    for (float s : options.std) {
        if (s == 0) return std::nullopt;
    }
    const std::size_t w = static_cast<std::size_t>(pixels.width()), h = static_cast<std::size_t>(pixels.height());
    const std::size_t plane = w * h;
    std::vector<float> out(plane * 3);
    // Byte offsets of the output channels inside a BGRA pixel.
    const int source[3] = {options.order == ChannelOrder::rgb ? 2 : 0, 1, options.order == ChannelOrder::rgb ? 0 : 2};
    // With the default mean and std, the subtraction and division would change nothing, so they
    // are skipped.
    const bool plain = options.mean == std::array<float, 3>{0, 0, 0} && options.std == std::array<float, 3>{1, 1, 1};
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* p = pixels.row(static_cast<int>(y));
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            for (std::size_t c = 0; c < 3; ++c) {
                float v = static_cast<float>(p[source[c]]) * options.scale;
                if (!plain) v = (v - options.mean[c]) / options.std[c];
                // For w = 4, pixel x = 1, y = 2, channel 0: hwc gives (2·4 + 1)·3 = 27, chw gives
                // 0·plane + 9 = 9.
                std::size_t index = options.layout == TensorLayout::hwc ? (y * w + x) * 3 + c : c * plane + y * w + x;
                out[index] = v;
            }
        }
    }
    return out;
}

}  // namespace tvx::platform
