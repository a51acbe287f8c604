#pragma once
// The face picture of the chip result as the session's image type.

#include "core/image_ref.h"
#include "platform/foundation/bytes.h"

namespace tvx {

// Decodes JPEG (any header), PNG, or JPEG 2000 (codestream or JP2 file); none when the bytes
// are none of these or cannot be decoded.
TVXImage chipImageFromData(ByteView encoded);

}  // namespace tvx
