/*
 * Holds its pixels in one shared, immutable BGRA buffer, so copies and withScale share the bitmap
 * and differ only in scale. Decoding and encoding go through the codecs.h functions.
 */
#include "platform/image/image.h"

#include "platform/image/codecs.h"

namespace tvx::platform {

Image::Image(PixelBuffer pixels, double scale) : scale_(scale > 0 ? scale : 1.0) {
    if (pixels.format() != PixelFormat::bgra32) pixels = pixels.converted(PixelFormat::bgra32);
    pixels_ = std::make_shared<const PixelBuffer>(std::move(pixels));
}

std::optional<Image> Image::fromData(ByteView data, double scale) {
    auto pixels = decodeImageFile(data);
    if (!pixels) return std::nullopt;
    return Image(std::move(*pixels), scale);
}

const PixelBuffer& Image::pixels() const {
    // A function-local static, so the returned reference stays valid when there is no bitmap.
    static const PixelBuffer empty;
    return pixels_ ? *pixels_ : empty;
}

Image Image::withScale(double scale) const {
    Image copy = *this;
    copy.scale_ = scale > 0 ? scale : 1.0;
    return copy;
}

std::optional<Bytes> Image::jpegData(double quality) const {
    if (!hasBitmap()) return std::nullopt;
    return encodeJPEG(*pixels_, quality);
}

std::optional<Bytes> Image::pngData() const {
    if (!hasBitmap()) return std::nullopt;
    return encodePNG(*pixels_);
}

bool Image::samePixels(const Image& other) const {
    if (scale_ != other.scale_) return false;
    // Equal pointers, including both null, mean identical pixels, which saves comparing them byte
    // by byte.
    if (pixels_ == other.pixels_) return true;
    return pixels().samePixels(other.pixels());
}

}  // namespace tvx::platform
