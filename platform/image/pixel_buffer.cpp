/*
 * Implements the PixelBuffer declared in the header: a zero-filled byte vector of height rows,
 * each bytesPerRow long, with the constructors checking sizes and stride. fill, converted, cropped
 * and samePixels all walk the buffer row by row through row() and pixel(), so they skip the
 * padding at the end of each row. Four-byte formats are handled through Layout, which gives the
 * byte offsets of B, G, R and A in one pixel, while gray8 takes its own branch built on luminance.
 * The buffers that converted and cropped return are tightly packed.
 */
#include "platform/image/pixel_buffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tvx::platform {
namespace {
// Byte offsets of B, G, R, A inside a pixel of a four-byte format.
struct Layout {
    int b, g, r, a;
};
Layout layoutOf(PixelFormat f) {
    switch (f) {
        case PixelFormat::bgra32: return {0, 1, 2, 3};
        case PixelFormat::rgba32: return {2, 1, 0, 3};
        case PixelFormat::argb32: return {3, 2, 1, 0};
        case PixelFormat::gray8: break;
    }
    // gray8 has no four-byte layout. The zeros only give every format a return value; fill and
    // converted branch on gray8 before they index with a Layout.
    return {0, 0, 0, 0};
}

std::uint8_t luminance(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    // The integer weights sum to 1000 and the +500 rounds to nearest. Pure red 255 gives (76245 +
    // 500) / 1000 = 76, and white gives at most 255, so the result always fits a byte.
    return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}
}  // namespace

PixelBuffer::PixelBuffer(int width, int height, PixelFormat format, std::size_t bytesPerRow)
    : width_(width), height_(height), format_(format) {
    if (width < 0 || height < 0) throw std::invalid_argument("PixelBuffer: negative size");
    // Example: width 3 in bgra32 gives tight 12. A stride of 16 pads each row with 4 zero bytes,
    // and the buffer holds 16 × height bytes.
    std::size_t tight = static_cast<std::size_t>(width) * bytesPerPixel(format);
    if (bytesPerRow == 0) bytesPerRow = tight;
    if (bytesPerRow < tight) throw std::invalid_argument("PixelBuffer: row stride below the row's size");
    bytesPerRow_ = bytesPerRow;
    data_.assign(bytesPerRow_ * static_cast<std::size_t>(height), 0);
}

PixelBuffer::PixelBuffer(int width, int height, PixelFormat format, std::size_t bytesPerRow, ByteView data)
    : PixelBuffer(width, height, format, bytesPerRow) {
    // The source must cover the full stride × height, including the last row's padding, because
    // the copy takes the whole vector byte for byte.
    if (data.size() < data_.size()) throw std::invalid_argument("PixelBuffer: too few bytes for the size");
    if (!data_.empty()) std::memcpy(data_.data(), data.data(), data_.size());
}

void PixelBuffer::fill(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
    if (format_ == PixelFormat::gray8) {
        // Only width bytes are set in each row, so the padding keeps its old value.
        for (int y = 0; y < height_; ++y) std::memset(row(y), luminance(b, g, r), static_cast<std::size_t>(width_));
        return;
    }
    Layout l = layoutOf(format_);
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* p = row(y);
        for (int x = 0; x < width_; ++x, p += 4) {
            p[l.b] = b, p[l.g] = g, p[l.r] = r, p[l.a] = a;
        }
    }
}

PixelBuffer PixelBuffer::converted(PixelFormat to) const {
    // out uses the tightest stride, so the same-format copy takes rowBytes from each source row
    // and leaves its padding behind.
    PixelBuffer out(width_, height_, to);
    const std::size_t rowBytes = out.bytesPerRow();
    if (to == format_) {
        for (int y = 0; y < height_; ++y) {
            if (rowBytes) std::memcpy(out.row(y), row(y), rowBytes);
        }
        return out;
    }
    Layout from = layoutOf(format_), dest = layoutOf(to);
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* s = row(y);
        std::uint8_t* d = out.row(y);
        for (int x = 0; x < width_; ++x) {
            std::uint8_t b, g, r, a;
            // Every pixel passes through B, G, R and A: a gray source gives equal channels with
            // alpha 255, and a gray destination drops alpha.
            if (format_ == PixelFormat::gray8) {
                b = g = r = s[x];
                a = 255;
            } else {
                const std::uint8_t* p = s + 4 * x;
                b = p[from.b], g = p[from.g], r = p[from.r], a = p[from.a];
            }
            if (to == PixelFormat::gray8) {
                d[x] = luminance(b, g, r);
            } else {
                std::uint8_t* q = d + 4 * x;
                q[dest.b] = b, q[dest.g] = g, q[dest.r] = r, q[dest.a] = a;
            }
        }
    }
    return out;
}

std::optional<PixelBuffer> PixelBuffer::cropped(const PixelRect& rect) const {
    // The math runs in long long so that x + width cannot overflow int. Example: a 100 × 50 buffer
    // with rect {-10, 40, 30, 20} yields x 0..20 and y 40..50, a 20 × 10 crop. A rect with zero or
    // negative width gives x1 <= x0 and so none.
    long long x0 = std::max<long long>(rect.x, 0), y0 = std::max<long long>(rect.y, 0);
    long long x1 = std::min<long long>(static_cast<long long>(rect.x) + rect.width, width_);
    long long y1 = std::min<long long>(static_cast<long long>(rect.y) + rect.height, height_);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    PixelBuffer out(static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), format_);
    for (int y = 0; y < out.height(); ++y) {
        // out.bytesPerRow() is the crop width × bytes per pixel, copied from the crop's left edge
        // in each source row.
        std::memcpy(out.row(y), pixel(static_cast<int>(x0), static_cast<int>(y0) + y), out.bytesPerRow());
    }
    return out;
}

bool PixelBuffer::samePixels(const PixelBuffer& other) const {
    if (width_ != other.width_ || height_ != other.height_ || format_ != other.format_) return false;
    // Only the visible bytes of each row are compared. n is 0 for zero width, and then memcmp is
    // never called.
    std::size_t n = static_cast<std::size_t>(width_) * bytesPerPixel(format_);
    for (int y = 0; y < height_; ++y) {
        if (n && std::memcmp(row(y), other.row(y), n) != 0) return false;
    }
    return true;
}

}  // namespace tvx::platform
