#pragma once
// JPEG (libjpeg-turbo) and PNG (libpng) encoding and decoding of BGRA pixel buffers.
//
// Decoders refuse (answer none) anything malformed or truncated, and any image larger than
// decodedSizeAllowed permits, judged from the header before anything is allocated, so a hostile
// file cannot make them allocate without bound. Photos from the library have a reading of their
// own (decodeReducedPhoto): a larger limit, and the picture reduced while it is read.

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

// The largest photo the library's reading takes: what phones and cameras make, up to 200
// megapixels (16384 x 12288, or the same area in another shape, neither side beyond 65535).
constexpr std::uint64_t kMaxPhotoPixels = 16384ull * 12288;
constexpr std::uint64_t kMaxPhotoSide = 65535;
bool photoSizeAllowed(std::uint64_t width, std::uint64_t height);

// Decodes a JPEG or PNG photo straight to a smaller picture when its longer side exceeds `side`:
// reduced while it is read by the largest whole factor that still leaves the longer side above
// `side` (a JPEG by 1/2, 1/4 or 1/8 in the decoder itself; a PNG by an area average, row by row),
// so the full-size picture is never held and the final scaling to `side` starts from more pixels
// than it keeps. A photo that fits comes out as it is. BGRA; a PNG keeps its alpha, a JPEG is
// opaque (grey, RGB, CMYK and YCCK files alike; CMYK as Adobe applications invert it when the
// file carries their marker). None for anything malformed or truncated, or larger than
// photoSizeAllowed permits, judged from the header before anything is allocated. A `side` below
// 16 counts as 16.
std::optional<PixelBuffer> decodeReducedPhoto(ByteView data, int side);

enum class ImageFileType { jpeg, png, jpeg2000, unknown };
// The type announced by the file's first bytes.
ImageFileType sniffImageType(ByteView data);
// Decodes a JPEG or PNG file by its signature.
std::optional<PixelBuffer> decodeImageFile(ByteView data);

}  // namespace tvx::platform
