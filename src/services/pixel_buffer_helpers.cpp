#include "services/pixel_buffer_helpers.h"

namespace tvx {

using namespace platform;

float averageBrightness(const PixelBuffer& buffer, int step) {
    if (buffer.height() < 1 || buffer.width() < 1 || !buffer.data()) return 0;
    if (step < 1) step = 1;
    std::size_t bpp = bytesPerPixel(buffer.format());
    if (buffer.bytesPerRow() < static_cast<std::size_t>(buffer.width()) * bpp ||
        buffer.dataSize() < buffer.bytesPerRow() * static_cast<std::size_t>(buffer.height()))
        return 0;
    float sum = 0;
    std::size_t count = 0;
    for (int y = 0; y < buffer.height(); y += step) {
        for (int x = 0; x < buffer.width(); x += step) {
            const std::uint8_t* p = buffer.pixel(x, y);
            float r, g, b;
            switch (buffer.format()) {
                case PixelFormat::bgra32: b = p[0]; g = p[1]; r = p[2]; break;
                case PixelFormat::rgba32: r = p[0]; g = p[1]; b = p[2]; break;
                case PixelFormat::argb32: r = p[1]; g = p[2]; b = p[3]; break;
                case PixelFormat::gray8: default: r = g = b = p[0]; break;
            }
            sum += (0.0722f * b + (0.7152f * g + 0.2126f * r)) / 255.0f;
            ++count;
        }
    }
    return count ? sum / static_cast<float>(count) : 0;
}

}  // namespace tvx
