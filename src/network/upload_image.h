#pragma once
// Photos on their way to the service: one reduction step to a size budget, then JPEG.

#include <optional>

#include "platform/foundation/bytes.h"
#include "core/image_ref.h"

namespace tvx {

// The image itself when its full-quality JPEG fits `maxMegabytes` (or cannot be made); otherwise
// the image re-encoded once at quality limit ÷ size and decoded again.
TVXImage compressedForUpload(const TVXImage& image, double maxMegabytes);

// The JPEG (quality 1.0) of the image reduced to the budget; none when no JPEG results.
std::optional<Bytes> uploadJPEG(const TVXImage& image, double maxMegabytes = 1);

}  // namespace tvx
