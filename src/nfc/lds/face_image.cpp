#include "nfc/lds/face_image.h"

#include "core/image_codec.h"
#include "platform/image/jpeg2000.h"
#include "platform/ui/ui_image.h"

namespace tvx {

TVXImage chipImageFromData(ByteView encoded) {
    if (!platform::detectJpeg2000(encoded)) return imageFromData(encoded);
    const auto decoded = platform::decodeJpeg2000(encoded);
    if (!decoded) return nullptr;
    platform::Bitmap bitmap;
    bitmap.width = decoded->width;
    bitmap.height = decoded->height;
    const std::size_t count = static_cast<std::size_t>(decoded->width) * static_cast<std::size_t>(decoded->height);
    bitmap.bgra.resize(count * 4);
    const std::size_t channels = static_cast<std::size_t>(decoded->channels);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &decoded->pixels[i * channels];
        std::uint8_t* out = &bitmap.bgra[i * 4];
        if (channels >= 3) {
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        } else {
            out[0] = out[1] = out[2] = p[0];
        }
        out[3] = 0xFF;
    }
    return platform::UIImage::fromBitmap(std::move(bitmap));
}

}  // namespace tvx
