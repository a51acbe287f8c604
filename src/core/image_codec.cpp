/*
 * Converts between the image handle and encoded bytes. jpegData wraps the image's BGRA bitmap as a
 * pixel buffer and encodes it. imageFromData decodes the bytes, converts them to BGRA when needed,
 * and copies them into a new packed bitmap. loadImageFile reads a file and decodes it, turning a
 * thrown std::exception into a null image.
 */
#include "core/image_codec.h"

#include <cstring>

#include "platform/foundation/files.h"
#include "platform/image/codecs.h"
#include "platform/ui/ui_image.h"

namespace tvx {

std::optional<Bytes> jpegData(const TVXImage& image, double quality) {
    // A null image, a missing bitmap or a zero or negative size gives none rather than reaching
    // the encoder.
    if (!image || !image->bitmap()) return std::nullopt;
    const platform::Bitmap& bitmap = *image->bitmap();
    if (bitmap.width <= 0 || bitmap.height <= 0) return std::nullopt;
    platform::PixelBuffer pixels(bitmap.width, bitmap.height, platform::PixelFormat::bgra32, 0,
                                 ByteView(bitmap.bgra.data(), bitmap.bgra.size()));
    return platform::encodeJPEG(pixels, quality);
}

TVXImage imageFromData(ByteView data) {
    auto decoded = platform::decodeImageFile(data);
    // A failed or empty decode gives a null image.
    if (!decoded || decoded->empty()) return nullptr;
    platform::PixelBuffer bgra = decoded->format() == platform::PixelFormat::bgra32
                                     ? std::move(*decoded)
                                     : decoded->converted(platform::PixelFormat::bgra32);
    platform::Bitmap bitmap;
    bitmap.width = bgra.width();
    bitmap.height = bgra.height();
    bitmap.bgra.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
    // Each source row is located through row(y), so the copy follows the buffer's own row layout.
    // The bitmap is packed at width times 4 bytes per row; for example, width 3 gives 12 bytes per
    // row.
    for (int y = 0; y < bitmap.height; ++y) {
        std::memcpy(bitmap.bgra.data() + static_cast<std::size_t>(y) * bitmap.width * 4, bgra.row(y),
                    static_cast<std::size_t>(bitmap.width) * 4);
    }
    return platform::UIImage::fromBitmap(std::move(bitmap));
}

TVXImage loadImageFile(const TVXFileURL& path) {
    // Only exceptions derived from std::exception are caught; a file that reads but does not
    // decode returns null through imageFromData.
    try {
        Bytes data = platform::FileManager::shared()->contents(path);
        return imageFromData(data);
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace tvx
