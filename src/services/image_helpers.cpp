/*
 * Shrinks photos to a maximum side and crops them to a centred square, for both layer images and
 * session pictures. Each public function first works out a target with fitSize or centredSquare,
 * then gets the pixels and transforms them, and hands the input back unchanged whenever a step
 * fails. For pictures, pixelsOf wraps the picture's BGRA bitmap as a buffer, and bitmapOf copies
 * the result back into a packed bitmap, which is rebuilt with the source's orientation.
 */
#include "services/image_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/image/resize.h"
#include "platform/ui/ui_image.h"

namespace tvx {

using namespace platform;

namespace {

// The new pixel size of an image `width` × `height` points, or none when it fits.
struct FitSize {
    int width, height;
};
// The test is "not (either side over the limit)", so a side exactly at the limit still fits.
// Example: 3000 × 2000 gives scale 1536 / 3000 = 0.512, so the result is 1536 × 1024. A 10000 × 1
// strip gives 0.15 on its short side, which whole lifts to 1 rather than 0.
std::optional<FitSize> fitSize(double width, double height) {
    if (!(width > kResizedToFitMaxDimension || height > kResizedToFitMaxDimension)) return std::nullopt;
    const double scale = kResizedToFitMaxDimension / std::max(width, height);
    auto whole = [](double v) { return std::max(1, static_cast<int>(std::lround(v))); };
    return FitSize{whole(width * scale), whole(height * scale)};
}

// `pixels` resampled to `size` and laid over opaque white.
std::optional<PixelBuffer> drawOverWhite(const PixelBuffer& pixels, FitSize size) {
    // Resampling comes before compositing, so the blend below runs over the target size only.
    auto out = resizeLanczos(pixels, size.width, size.height);
    if (!out) return std::nullopt;
    for (int y = 0; y < out->height(); ++y) {
        std::uint8_t* p = out->row(y);
        for (int x = 0; x < out->width(); ++x, p += 4) {
            const unsigned alpha = p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>((p[c] * alpha + 255 * (255 - alpha) + 127) / 255);
            // Every pixel ends fully opaque, so the result carries no transparency.
            p[3] = 255;
        }
    }
    return out;
}

// The top-left corner and side of the largest centred square, in pixels; none when empty.
std::optional<PixelRect> centredSquare(int width, int height) {
    // Example: 4000 × 3000 gives side 3000 at (500, 0). 5 × 2 gives side 2 at (1, 0), because the
    // halving rounds down.
    const int side = std::min(width, height);
    if (side <= 0) return std::nullopt;
    return PixelRect{(width - side) / 2, (height - side) / 2, side, side};
}

// A picture's bitmap as a BGRA buffer; none when it has none (or an inconsistent one).
std::optional<PixelBuffer> pixelsOf(const UIImage& image) {
    const Bitmap* bitmap = image.bitmap();
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(bitmap->width) * static_cast<std::size_t>(bitmap->height) * 4;
    // A byte vector shorter than width × height × 4 is rejected, while one longer than that is
    // accepted and the extra bytes are ignored.
    if (bitmap->bgra.size() < size) return std::nullopt;
    return PixelBuffer(bitmap->width, bitmap->height, PixelFormat::bgra32, 0, ByteView(bitmap->bgra.data(), size));
}

Bitmap bitmapOf(const PixelBuffer& pixels) {
    const PixelBuffer bgra = pixels.format() == PixelFormat::bgra32 ? pixels : pixels.converted(PixelFormat::bgra32);
    Bitmap bitmap;
    bitmap.width = bgra.width();
    bitmap.height = bgra.height();
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width) * 4;
    bitmap.bgra.resize(rowBytes * static_cast<std::size_t>(bitmap.height));
    // The copy goes row by row through row(), so any padding in the buffer is dropped and the
    // bitmap rows are packed at width × 4.
    for (int y = 0; y < bitmap.height; ++y) std::memcpy(bitmap.bgra.data() + rowBytes * y, bgra.row(y), rowBytes);
    return bitmap;
}

}  // namespace

Image resizedToFit(const Image& image) {
    if (!image.hasBitmap()) return image;
    // The limit is checked against the size in points. Scale 1 below makes the output's pixel size
    // equal its point size.
    auto size = fitSize(image.width(), image.height());
    if (!size) return image;
    auto drawn = drawOverWhite(image.pixels(), *size);
    if (!drawn) return image;
    return Image(std::move(*drawn), 1.0);
}

TVXImage resizedToFit(const TVXImage& image) {
    if (!image) return image;
    // A null picture has already returned, so size() is read from a live object.
    auto size = fitSize(image->size().width, image->size().height);
    if (!size) return image;
    auto pixels = pixelsOf(*image);
    if (!pixels) return image;
    auto drawn = drawOverWhite(*pixels, *size);
    if (!drawn) return image;
    return UIImage::fromBitmap(bitmapOf(*drawn), 1.0, image->imageOrientation());
}

Image cropped(const Image& image) {
    if (!image.hasBitmap()) return image;
    auto square = centredSquare(image.pixelWidth(), image.pixelHeight());
    if (!square) return image;
    auto cut = image.pixels().cropped(*square);
    if (!cut) return image;
    // The crop is measured in pixels, and the source's scale is kept.
    return Image(std::move(*cut), image.scale());
}

TVXImage cropped(const TVXImage& image) {
    if (!image) return image;
    auto pixels = pixelsOf(*image);
    if (!pixels) return image;
    auto square = centredSquare(pixels->width(), pixels->height());
    if (!square) return image;
    auto cut = pixels->cropped(*square);
    if (!cut) return image;
    return UIImage::fromBitmap(bitmapOf(*cut), image->scale(), image->imageOrientation());
}

}  // namespace tvx
