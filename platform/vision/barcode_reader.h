#pragma once
// Reading QR codes in camera frames (zxing-cpp underneath). The frame's bytes are read where
// they lie: no copy, no conversion. Only when that finds nothing, a code-like patch of the frame
// (if there is one) is read once more from an enlarged grey copy: codes whose modules are 2–3
// pixels wide are found that way. Whatever is returned passed the code's own error correction.

#include <optional>
#include <string>
#include <vector>

#include "platform/camera/capture_geometry.h"
#include "platform/foundation/bytes.h"
#include "platform/image/pixel_buffer.h"

namespace tvx::platform {

struct DecodedQRCode {
    // The payload exactly as encoded (no character-set guessing): bytes of the data segments.
    Bytes payload;
    // The four corners in frame pixels: top-left, top-right, bottom-right, bottom-left of the code.
    std::vector<CapturePoint> corners;
};

// Every QR code found in the frame (any of the buffer formats); `region` limits the search to a
// normalised rectangle of the frame (0 … 1, origin top-left).
std::vector<DecodedQRCode> readQRCodes(const PixelBuffer& frame,
                                       const std::optional<CaptureRect>& region = std::nullopt);

}  // namespace tvx::platform
