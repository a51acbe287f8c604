#pragma once
// JPEG (libjpeg-turbo) and PNG (libpng) encoding and decoding of BGRA pixel buffers.
//
// Decoders refuse (answer none) anything malformed or truncated, and any image larger than
// decodedSizeAllowed permits, judged from the header before anything is allocated, so a hostile
// file cannot make them allocate without bound.

#include <cstdint>
#include <optional>

#include "platform/foundation/bytes.h"
#include "platform/image/pixel_buffer.h"

namespace tvx::platform {

// The largest picture any decoder of ours produces: what a face photo needs, 4096 x 4096 with at
// most four components. Every decoded picture ends up as BGRA, so each pixel counts as at
// least four samples, which also covers that copy.
constexpr std::uint64_t kMaxDecodedSamples = 4096ull * 4096 * 4;
constexpr std::uint64_t kMaxDecodedComponents = 4;
// True when a picture of this size and component count is within those limits.
bool decodedSizeAllowed(std::uint64_t width, std::uint64_t height, std::uint64_t components);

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
