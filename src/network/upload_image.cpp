/*
 * Fits a photo to a byte budget of maxMegabytes × 1 048 576 with at most one reduction: a
 * full-quality JPEG first, then, when that is too large, one JPEG at quality limit ÷ size, decoded
 * again. Any encoding or decoding failure falls back to the unreduced image or JPEG.
 */
#include "network/upload_image.h"

#include "core/image_codec.h"
#include "network/providers.h"

namespace tvx {

TVXImage compressedForUpload(const TVXImage& image, double maxMegabytes) {
    auto full = jpegData(image, 1.0);
    if (!full) return image;
    const double limit = maxMegabytes * 1024 * 1024;
    const double size = static_cast<double>(full->size());
    if (size <= limit) return image;
    // Example: a 3 MB JPEG with a 1 MB budget is encoded again at quality about 0.333; the result
    // is not checked against the budget again.
    auto reduced = jpegData(image, limit / size);
    if (!reduced) return image;
    auto decoded = imageFromData(*reduced);
    return decoded ? decoded : image;
}

std::optional<Bytes> uploadJPEG(const TVXImage& image, double maxMegabytes) {
    // The same as compressedForUpload(...).jpegData(1.0), without encoding a fitting image twice.
    auto full = jpegData(image, 1.0);
    if (!full) return std::nullopt;
    const double limit = maxMegabytes * 1024 * 1024;
    const double size = static_cast<double>(full->size());
    if (size <= limit) return full;
    auto reduced = jpegData(image, limit / size);
    if (!reduced) return full;
    auto decoded = imageFromData(*reduced);
    if (!decoded) return full;
    // The returned bytes are the reduced image encoded again at quality 1.0, not `reduced`, and
    // their size is never compared with the limit.
    return jpegData(decoded, 1.0);
}

// Bytes that do not decode to an image give no result.
std::optional<Bytes> photoForUpload(ByteView fileBytes, double maxMegabytes) {
    auto image = imageFromData(fileBytes);
    if (!image) return std::nullopt;
    return uploadJPEG(image, maxMegabytes);
}

}  // namespace tvx
