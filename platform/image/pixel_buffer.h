#pragma once
// Pixel buffers: one plane of 8-bit samples with a row stride, as camera frames and model
// inputs use them. Frames are 32-bit BGRA (blue, green, red, alpha bytes per pixel).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/bytes.h"

namespace tvx::platform {

// Single-plane pixel formats.
enum class PixelFormat {
    bgra32,  // B, G, R, A
    rgba32,  // R, G, B, A
    argb32,  // A, R, G, B
    gray8,   // one luminance byte
};

constexpr std::size_t bytesPerPixel(PixelFormat format) { return format == PixelFormat::gray8 ? 1 : 4; }

// A rectangle of whole pixels, origin at the top-left.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

class PixelBuffer {
public:
    // An empty buffer (0 × 0).
    PixelBuffer() = default;
    // A zero-filled buffer. `bytesPerRow` 0 means the tightest stride; a larger value pads rows.
    // Throws std::invalid_argument for negative sizes or a stride below width × bytes per pixel.
    PixelBuffer(int width, int height, PixelFormat format = PixelFormat::bgra32, std::size_t bytesPerRow = 0);
    // A buffer holding a copy of `data`, laid out with the given stride.
    PixelBuffer(int width, int height, PixelFormat format, std::size_t bytesPerRow, ByteView data);

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    PixelFormat format() const noexcept { return format_; }
    std::size_t bytesPerRow() const noexcept { return bytesPerRow_; }
    std::size_t dataSize() const noexcept { return data_.size(); }
    bool empty() const noexcept { return width_ == 0 || height_ == 0; }

    const std::uint8_t* data() const noexcept { return data_.data(); }
    std::uint8_t* data() noexcept { return data_.data(); }
    const std::uint8_t* row(int y) const noexcept { return data_.data() + static_cast<std::size_t>(y) * bytesPerRow_; }
    std::uint8_t* row(int y) noexcept { return data_.data() + static_cast<std::size_t>(y) * bytesPerRow_; }
    const std::uint8_t* pixel(int x, int y) const noexcept {
        return row(y) + static_cast<std::size_t>(x) * bytesPerPixel(format_);
    }
    std::uint8_t* pixel(int x, int y) noexcept { return row(y) + static_cast<std::size_t>(x) * bytesPerPixel(format_); }

    // Fills every pixel with one colour (gray buffers get its luminance).
    void fill(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a = 255);

    // The same pixels in another format (alpha 255 where the source has none; gray is
    // 0.299 R + 0.587 G + 0.114 B, rounded).
    PixelBuffer converted(PixelFormat to) const;

    // The part inside `rect` (clamped to the buffer), tightly packed; none when nothing of it lies
    // inside.
    std::optional<PixelBuffer> cropped(const PixelRect& rect) const;

    // Same size, format and pixels (row padding is not compared).
    bool samePixels(const PixelBuffer& other) const;

private:
    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::bgra32;
    std::size_t bytesPerRow_ = 0;
    std::vector<std::uint8_t> data_;
};

}  // namespace tvx::platform
