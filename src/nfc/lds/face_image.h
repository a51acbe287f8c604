#pragma once
// The decoded face image of the chip result, and its JPEG re-encoding for the export.

#include <optional>

#include "platform/foundation/bytes.h"

namespace tvx {

// Pixels of a decoded chip image: rows top to bottom, 1 (grey) or 3 (RGB) interleaved 8-bit
// channels.
struct ChipImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    Bytes pixels;
};

// Decodes JPEG (any header) or JPEG 2000 (codestream or JP2 file); none when the bytes are
// neither or cannot be decoded.
std::optional<ChipImage> decodeChipImage(ByteView encoded);

// JPEG encoding at the given quality (1 to 100); none when encoding fails.
std::optional<Bytes> encodeChipImageJPEG(const ChipImage& image, int quality);

}  // namespace tvx
