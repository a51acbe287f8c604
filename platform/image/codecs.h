#pragma once
// JPEG (libjpeg-turbo) and PNG (libpng) encoding and decoding of BGRA pixel buffers.
//
// Decoders refuse (answer none) anything malformed or truncated, and images above
// kMaxDecodedPixels pixels, so a hostile file cannot make them allocate without bound.

#include <optional>

#include "platform/foundation/bytes.h"
#include "platform/image/pixel_buffer.h"

namespace tvx::platform {

constexpr long long kMaxDecodedPixels = 100'000'000;

// Encodes at a quality from 0 (smallest) to 1 (best); values outside are clamped. Pixels that are
// not opaque are composed over black, as JPEG has no alpha. None for an empty buffer.
std::optional<Bytes> encodeJPEG(const PixelBuffer& pixels, double quality);
// Decodes to an opaque BGRA buffer (grayscale files are expanded).
std::optional<PixelBuffer> decodeJPEG(ByteView data);

// Encodes BGRA with its alpha (other formats are converted first). None for an empty buffer.
std::optional<Bytes> encodePNG(const PixelBuffer& pixels);
// Decodes to a BGRA buffer (any PNG colour type; 16-bit samples are reduced to 8).
std::optional<PixelBuffer> decodePNG(ByteView data);

enum class ImageFileType { jpeg, png, jpeg2000, unknown };
// The type announced by the file's first bytes.
ImageFileType sniffImageType(ByteView data);
// Decodes a JPEG or PNG file by its signature.
std::optional<PixelBuffer> decodeImageFile(ByteView data);

}  // namespace tvx::platform
