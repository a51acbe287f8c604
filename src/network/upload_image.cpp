#include "network/upload_image.h"

#include "network/providers.h"

namespace tvx {

platform::Image compressedForUpload(const platform::Image& image, double maxMegabytes) {
    auto full = image.jpegData(1.0);
    if (!full) return image;
    const double limit = maxMegabytes * 1024 * 1024;
    const double size = static_cast<double>(full->size());
    if (size <= limit) return image;
    auto reduced = image.jpegData(limit / size);
    if (!reduced) return image;
    auto decoded = platform::Image::fromData(*reduced, image.scale());
    return decoded ? *decoded : image;
}

std::optional<Bytes> uploadJPEG(const platform::Image& image, double maxMegabytes) {
    // The same as compressedForUpload(...).jpegData(1.0), without encoding a fitting image twice.
    auto full = image.jpegData(1.0);
    if (!full) return std::nullopt;
    const double limit = maxMegabytes * 1024 * 1024;
    const double size = static_cast<double>(full->size());
    if (size <= limit) return full;
    auto reduced = image.jpegData(limit / size);
    if (!reduced) return full;
    auto decoded = platform::Image::fromData(*reduced, image.scale());
    if (!decoded) return full;
    return decoded->jpegData(1.0);
}

std::optional<Bytes> photoForUpload(ByteView fileBytes, double maxMegabytes) {
    auto image = platform::Image::fromData(fileBytes);
    if (!image) return std::nullopt;
    return uploadJPEG(*image, maxMegabytes);
}

}  // namespace tvx
