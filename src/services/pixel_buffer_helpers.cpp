/*
 * Reads and copies camera frames, checking before each read that the row stride and byte count
 * cover the pixels touched. averageBrightness samples a grid of pixels. copied and cropped
 * allocate a fresh buffer through makeBuffer and copy whole rows, with storedRows bounding how
 * many rows really exist. makeImage wraps such a copy as an image.
 */
#include "services/pixel_buffer_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "services/ci_context_manager.h"

namespace tvx {

using namespace platform;

float averageBrightness(const PixelBuffer& buffer, int step) {
    if (buffer.height() < 1 || buffer.width() < 1 || !buffer.data()) return 0;
    if (step < 1) step = 1;
    std::size_t bpp = bytesPerPixel(buffer.format());
    // If the rows are narrower than width × bytes-per-pixel, or the data does not cover every row,
    // the result is 0 and nothing is read.
    if (buffer.bytesPerRow() < static_cast<std::size_t>(buffer.width()) * bpp ||
        buffer.dataSize() < buffer.bytesPerRow() * static_cast<std::size_t>(buffer.height()))
        return 0;
    float sum = 0;
    std::size_t count = 0;
    // Example: a 4 × 4 frame with step 2 samples (0,0), (2,0), (0,2) and (2,2), so count is 4.
    for (int y = 0; y < buffer.height(); y += step) {
        for (int x = 0; x < buffer.width(); x += step) {
            const std::uint8_t* p = buffer.pixel(x, y);
            float r, g, b;
            switch (buffer.format()) {
                case PixelFormat::bgra32: b = p[0]; g = p[1]; r = p[2]; break;
                case PixelFormat::rgba32: r = p[0]; g = p[1]; b = p[2]; break;
                // For argb32 the alpha byte at index 0 is skipped. gray8 and any unlisted format
                // read one byte as all three channels.
                case PixelFormat::argb32: r = p[1]; g = p[2]; b = p[3]; break;
                case PixelFormat::gray8: default: r = g = b = p[0]; break;
            }
            // The weights sum to 1, so pure white (255, 255, 255) scores 1.0.
            sum += (0.0722f * b + (0.7152f * g + 0.2126f * r)) / 255.0f;
            ++count;
        }
    }
    return count ? sum / static_cast<float>(count) : 0;
}

namespace {

// A zero-filled buffer, or none when it cannot be made.
std::optional<PixelBuffer> makeBuffer(int width, int height, PixelFormat format) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // Construction failures become "none" instead of escaping to the caller.
    try {
        return PixelBuffer(width, height, format);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

// The rows a buffer really holds bytes for.
int storedRows(const PixelBuffer& buffer) {
    if (buffer.bytesPerRow() == 0) return 0;
    // Example: height 100 with data holding only 60 full rows gives 60. A zero stride gives 0 and
    // avoids dividing by zero.
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(buffer.height()),
                                                  buffer.dataSize() / buffer.bytesPerRow()));
}

}  // namespace

std::optional<PixelBuffer> copied(const PixelBuffer& buffer) {
    auto copy = makeBuffer(buffer.width(), buffer.height(), buffer.format());
    if (!copy) return std::nullopt;
    if (!buffer.data() || !copy->data()) return copy;
    // Row by row: the two buffers may pad their rows differently, and neither is read or written
    // past its own row or its own end.
    const std::size_t rowBytes = std::min(buffer.bytesPerRow(), copy->bytesPerRow());
    const int rows = std::min(storedRows(buffer), storedRows(*copy));
    for (int y = 0; y < rows; ++y) std::memcpy(copy->row(y), buffer.row(y), rowBytes);
    return copy;
}

std::optional<PixelBuffer> cropped(const PixelBuffer& buffer, const CGRect& rect) {
    const double rx = rect.origin.x, ry = rect.origin.y, rw = rect.size.width, rh = rect.size.height;
    if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rw) || !std::isfinite(rh)) return std::nullopt;
    const double frameWidth = buffer.width(), frameHeight = buffer.height();
    // Example: frame 100 × 80 with rect (−10, 70, 50, 30) gives x 0 and y 70, then w = min(100,
    // 50) = 50 and h = min(10, 30) = 10. The width is not reduced by the negative origin.
    const double x = std::max(std::min(rx, frameWidth), 0.0);
    const double y = std::max(std::min(ry, frameHeight), 0.0);
    const double w = std::min(frameWidth - x, rw);
    const double h = std::min(frameHeight - y, rh);
    if (w <= 0 || h <= 0) return std::nullopt;

    // Whole pixels: x + w never passes the frame's width, so neither does floor(x) + trunc(w).
    const int left = static_cast<int>(std::floor(x)), top = static_cast<int>(std::floor(y));
    // Example: w = 3.7 gives width 3. A size below one pixel truncates to 0, so makeBuffer gives
    // none.
    const int width = static_cast<int>(w), height = static_cast<int>(h);
    auto out = makeBuffer(width, height, buffer.format());
    if (!out) return std::nullopt;
    // The frame's data must hold every row up to top + height before any row is copied.
    if (storedRows(buffer) < top + height) return std::nullopt;

    (void)CIContextManager::shared().context();
    const std::size_t bpp = bytesPerPixel(buffer.format());
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
    // Each output row copies width × bytes-per-pixel starting at (left, top + row) in the frame.
    for (int row = 0; row < height; ++row) std::memcpy(out->row(row), buffer.pixel(left, top + row), rowBytes);
    return out;
}

std::optional<Image> makeImage(const PixelBuffer& buffer) {
    // The image takes the fresh copy, so it does not share the frame's bytes.
    auto pixels = copied(buffer);
    if (!pixels) return std::nullopt;
    return Image(std::move(*pixels), 1.0);
}

}  // namespace tvx
