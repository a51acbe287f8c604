#pragma once
// Frame preparation for the models: square crops of a frame, aspect-fill and exact Lanczos
// resizes into new BGRA buffers and the normalised Float32 arrays. The shared rendering context
// (CIContextManager) comes with this header.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "capture/ml_geometry.h"
#include "platform/camera/preview_layer.h"
#include "platform/image/image.h"
#include "platform/image/pixel_buffer.h"
#include "platform/ml/multi_array.h"
#include "services/ci_context_manager.h"

namespace tvx {

using platform::PixelBuffer;

// New width × height buffer: scaled by one factor to cover it, centre kept. None for empty input.
std::optional<PixelBuffer> resizePixelBufferAspectFill(const PixelBuffer& buffer, int width, int height);
// New width × height buffer, stretched when the aspect differs. None for empty input.
std::optional<PixelBuffer> scalePixelBuffer(const PixelBuffer& buffer, int width, int height);
// The image rendered into a new width × height BGRA buffer.
std::optional<PixelBuffer> renderToPixelBuffer(const platform::Image& image, int width, int height);

enum class NormalizedArrayKind { k224 = 224, k320 = 320 };
// RGB bytes / 255, interleaved, rows top to bottom: [1, 224, 224, 3] or [1, 1, 320, 320, 3].
// None unless the buffer is BGRA of exactly the kind's side.
std::optional<platform::MLMultiArray> makeNormalizedMultiArray(const PixelBuffer& buffer, NormalizedArrayKind kind);

struct SquareCrop {
    PixelBuffer buffer;
    platform::PixelRect rect;  // in frame pixels
};

// The square crop around a normalised rectangle (0 … 1, origin top-left), kept inside the frame.
std::optional<SquareCrop> cropSquareRegion(const PixelBuffer& frame, const MLRect& normalizedRect);
// The square of side scale × the guide's larger side, centred on the guide (layer points),
// converted by the layer into normalised frame coordinates; none for an empty guide.
std::optional<MLRect> guideFrameCropRect(const platform::AVCaptureVideoPreviewLayer& layer, const MLRect& guide,
                                         double scale);
// The same square, cropped from the frame.
std::optional<SquareCrop> cropAroundGuideFrame(const PixelBuffer& frame, const platform::AVCaptureVideoPreviewLayer& layer,
                                               const MLRect& guide, double scale);
// A square of side max(scale, 1) × the box's larger side (at least minimumSide, at most the
// bounds' smaller side) centred on the box and moved inside the bounds.
std::optional<MLRect> squareCropRect(const MLRect& box, const MLRect& bounds, double scale, double minimumSide);
// The 224 × 224 buffer the quality array is made from: the patch under the box (top-left
// coordinates of the model input), else the source scaled or aspect-filled, else the source.
PixelBuffer prepareQualityInput224(const PixelBuffer& modelInput, const PixelBuffer& source, bool sourceIsCrop,
                                   const std::optional<MLRect>& box);

}  // namespace tvx
