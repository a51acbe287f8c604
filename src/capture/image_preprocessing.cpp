/*
 * Prepares camera frames for the models with BGRA resizes (Lanczos, aspect-fill or stretch),
 * square crops around the guide frame or a detected box, and conversion of a square BGRA buffer
 * into a float RGB tensor. Each helper checks its input and returns none rather than a partial
 * result. prepareQualityInput224 chains the others: the box patch first, then the crop, then an
 * aspect-fill of the source.
 */
#include "capture/image_preprocessing.h"

#include <algorithm>
#include <cmath>

#include "platform/image/resize.h"

namespace tvx {

using platform::MLMultiArray;
using platform::PixelFormat;
using platform::PixelRect;

// --- resizes ---------------------------------------------------------------------------------

namespace {
// Accepts only non-empty BGRA buffers and positive target sizes; any other pixel format is
// rejected.
bool usable(const PixelBuffer& b, int width, int height) {
    return b.width() > 0 && b.height() > 0 && width > 0 && height > 0 && b.format() == PixelFormat::bgra32;
}
}  // namespace

std::optional<PixelBuffer> resizePixelBufferAspectFill(const PixelBuffer& buffer, int width, int height) {
    if (!usable(buffer, width, height)) return std::nullopt;
    (void)CIContextManager::shared().context();
    return platform::resizeLanczos(buffer, width, height, platform::ResizeMode::aspectFill);
}

std::optional<PixelBuffer> scalePixelBuffer(const PixelBuffer& buffer, int width, int height) {
    if (!usable(buffer, width, height)) return std::nullopt;
    (void)CIContextManager::shared().context();
    // At the same size a full-frame crop is returned instead of a resampling pass that would
    // change nothing.
    if (buffer.width() == width && buffer.height() == height) return buffer.cropped({0, 0, width, height});
    return platform::resizeLanczos(buffer, width, height, platform::ResizeMode::stretch);
}

std::optional<PixelBuffer> renderToPixelBuffer(const platform::Image& image, int width, int height) {
    if (!image.hasBitmap()) return std::nullopt;
    return scalePixelBuffer(image.pixels(), width, height);
}

std::optional<MLMultiArray> makeNormalizedMultiArray(const PixelBuffer& buffer, NormalizedArrayKind kind) {
    // The kind's numeric value is the side the buffer must have; the bytes-per-row check makes
    // sure each row holds that many 4-byte pixels.
    const int side = static_cast<int>(kind);
    if (buffer.format() != PixelFormat::bgra32 || buffer.width() != side || buffer.height() != side ||
        buffer.bytesPerRow() < static_cast<std::size_t>(4 * side) || buffer.data() == nullptr)
        return std::nullopt;
    // Both shapes end in height, width, 3 channels, matching the row-by-row, pixel-by-pixel order
    // of the loop below.
    std::vector<std::int64_t> shape = kind == NormalizedArrayKind::k224
                                          ? std::vector<std::int64_t>{1, 224, 224, 3}
                                          : std::vector<std::int64_t>{1, 1, 320, 320, 3};
    MLMultiArray array(std::move(shape), platform::MLMultiArrayDataType::float32);
    float* out = array.float32Data();
    constexpr float k = 1.0f / 255.0f;
    // Rows are read through row(y), so any row padding is skipped; memory order B,G,R,A becomes
    // R,G,B with alpha dropped, and each byte is scaled to 0..1 (255 → 1.0, 128 → about 0.502).
    for (int y = 0; y < side; ++y) {
        const std::uint8_t* p = buffer.row(y);
        for (int x = 0; x < side; ++x, p += 4) {
            *out++ = p[2] * k;
            *out++ = p[1] * k;
            *out++ = p[0] * k;
        }
    }
    return array;
}

// --- crops -----------------------------------------------------------------------------------

std::optional<SquareCrop> cropSquareRegion(const PixelBuffer& frame, const MLRect& normalizedRect) {
    // Example: a 1920×1080 frame with rect (0.25, 0.1, 0.5, 0.5) gives F=960, G=540, side 960,
    // centre (960, 378); top clamps from -102 to 0, so the crop is (480, 0, 960, 960).
    const double W = frame.width(), H = frame.height();
    if (W < 1 || H < 1) return std::nullopt;
    const MLRect r = standardizedRect(normalizedRect);
    const double F = r.width() * W, G = r.height() * H;
    const double m = std::max(F, G);
    // The negated test rejects zero, negative and NaN sizes alike.
    if (!(m > 0)) return std::nullopt;
    // The side is capped at the frame's smaller dimension; the clamps then shift the square inward
    // instead of shrinking it.
    const double side = std::min({m, W, H});
    const double cx = r.minX() * W + F / 2, cy = r.minY() * H + G / 2;
    const double left = std::clamp(cx - side / 2, 0.0, W - side);
    const double top = std::clamp(cy - side / 2, 0.0, H - side);
    const double S = std::floor(side);
    if (S < 1) return std::nullopt;
    const int s = static_cast<int>(S);
    // The integer clamps repeat the bounds after flooring, so x0 + s and y0 + s stay within the
    // frame.
    const int x0 = std::clamp(static_cast<int>(std::floor(left)), 0, frame.width() - s);
    const int y0 = std::clamp(static_cast<int>(std::floor(top)), 0, frame.height() - s);
    (void)CIContextManager::shared().context();
    auto buffer = frame.cropped({x0, y0, s, s});
    if (!buffer) return std::nullopt;
    return SquareCrop{std::move(*buffer), PixelRect{x0, y0, s, s}};
}

std::optional<MLRect> guideFrameCropRect(const platform::AVCaptureVideoPreviewLayer& layer, const MLRect& guide,
                                         double scale) {
    if (rectIsEmpty(guide)) return std::nullopt;
    // With scale 1.3 and a 300×200-point guide the square is 390 points, centred on the guide, and
    // the layer converts it into normalised frame coordinates.
    const double side = scale * std::max(guide.width(), guide.height());
    const MLRect square{guide.midX() - side / 2, guide.midY() - side / 2, side, side};
    return layer.metadataOutputRectConverted(square);
}

std::optional<SquareCrop> cropAroundGuideFrame(const PixelBuffer& frame, const platform::AVCaptureVideoPreviewLayer& layer,
                                               const MLRect& guide, double scale) {
    const auto rect = guideFrameCropRect(layer, guide, scale);
    if (!rect) return std::nullopt;
    return cropSquareRegion(frame, *rect);
}

// The side is max(scale, 1) × the box's larger side, at least minimumSide and at most the bounds'
// smaller side. Example: a 100×60 box at (50, 50) in 320×320 bounds, scale 1.15 and minimum 32,
// gives side 115 at (42.5, 22.5).
std::optional<MLRect> squareCropRect(const MLRect& box, const MLRect& bounds, double scale, double minimumSide) {
    if (!(box.width() > 0) || !(box.height() > 0) || !(bounds.width() > 0) || !(bounds.height() > 0))
        return std::nullopt;
    double side = std::max(scale, 1.0) * std::max(box.width(), box.height());
    side = std::max(side, minimumSide);
    side = std::min({side, bounds.width(), bounds.height()});
    if (!(side > 0)) return std::nullopt;
    double x = box.midX() - side / 2, y = box.midY() - side / 2;
    if (x < bounds.minX()) x = bounds.minX();
    if (y < bounds.minY()) y = bounds.minY();
    if (x + side > bounds.maxX()) x = bounds.maxX() - side;
    if (y + side > bounds.maxY()) y = bounds.maxY() - side;
    // The intersection trims whatever shifting could not bring inside, and an empty result gives
    // none.
    const MLRect i = rectIntersection({x, y, side, side}, bounds);
    if (rectIsEmpty(i) || !(i.width() > 0) || !(i.height() > 0)) return std::nullopt;
    return i;
}

PixelBuffer prepareQualityInput224(const PixelBuffer& modelInput, const PixelBuffer& source, bool sourceIsCrop,
                                   const std::optional<MLRect>& box) {
    // Fallback order: a square patch around the box from the model input (1.15 scale, at least 32
    // px) stretched to 224; else the whole source stretched when it is a crop; else the source
    // aspect-filled; last, the source unchanged at any size.
    if (box) {
        const MLRect bounds{0, 0, static_cast<double>(modelInput.width()), static_cast<double>(modelInput.height())};
        if (auto rect = squareCropRect(*box, bounds, 1.15, 32)) {
            // The rectangle is in the model input's top-left pixel coordinates, as the buffer is.
            const int x0 = static_cast<int>(std::lround(rect->minX()));
            const int y0 = static_cast<int>(std::lround(rect->minY()));
            const int x1 = static_cast<int>(std::lround(rect->maxX()));
            const int y1 = static_cast<int>(std::lround(rect->maxY()));
            if (auto patch = modelInput.cropped({x0, y0, x1 - x0, y1 - y0}))
                if (auto scaled = scalePixelBuffer(*patch, 224, 224)) return std::move(*scaled);
        }
    }
    if (sourceIsCrop)
        if (auto scaled = scalePixelBuffer(source, 224, 224)) return std::move(*scaled);
    if (auto filled = resizePixelBufferAspectFill(source, 224, 224)) return std::move(*filled);
    return source;
}

}  // namespace tvx
