#pragma once
// JPEG 2000 decoding (OpenJPEG underneath) of a codestream or a JP2 file.

#include <cstdint>
#include <optional>

#include "platform/foundation/bytes.h"

namespace tvx::platform {

// Decoded pixels, rows top to bottom, channels interleaved (1 grey, 3 RGB, 4 RGBA), 8 bits.
struct Jpeg2000Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    Bytes pixels;
};

enum class Jpeg2000Format { codestream, jp2 };

// The format by its signature: FF 4F FF 51 (codestream) or the 12-byte JP2 signature box.
std::optional<Jpeg2000Format> detectJpeg2000(ByteView data);

// Decodes the image; none for data that is not JPEG 2000, is damaged, or is larger than
// decodedSizeAllowed (codecs.h) permits for its size and component count, judged from the header
// before any pixel is allocated. `maxPixels` can only lower that limit further.
std::optional<Jpeg2000Image> decodeJpeg2000(ByteView data, std::uint64_t maxPixels = UINT64_MAX);

}  // namespace tvx::platform
