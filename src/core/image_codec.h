#pragma once
// JPEG encoding and file decoding of the session's pictures.

#include <optional>

#include "core/image_ref.h"
#include "core/liveness_types.h"
#include "platform/foundation/bytes.h"

namespace tvx {

// JPEG at a quality from 0 to 1; none when the image has no bitmap.
std::optional<Bytes> jpegData(const TVXImage& image, double quality);
// The picture of a JPEG or PNG file; none when the file cannot be read or decoded.
TVXImage loadImageFile(const TVXFileURL& path);
// A picture of the given bytes (JPEG or PNG); none when they are not one.
TVXImage imageFromData(ByteView data);

}  // namespace tvx
