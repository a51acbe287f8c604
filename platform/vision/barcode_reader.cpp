#include "platform/vision/barcode_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <ZXing/ReadBarcode.h>

namespace tvx::platform {

namespace {

ZXing::ImageFormat zxingFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::bgra32: return ZXing::ImageFormat::BGRX;
        case PixelFormat::rgba32: return ZXing::ImageFormat::RGBX;
        case PixelFormat::argb32: return ZXing::ImageFormat::XRGB;
        case PixelFormat::gray8: return ZXing::ImageFormat::Lum;
    }
    return ZXing::ImageFormat::None;
}

ZXing::DecodeHints qrHints() {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true).setTryRotate(true);
    return hints;
}

// The decoder's valid results as codes; corner (x, y) of the decoded image is
// (left + x / scale, top + y / scale) in the frame.
std::vector<DecodedQRCode> decode(const ZXing::ImageView& view, double left, double top, double scale) {
    std::vector<DecodedQRCode> found;
    for (const auto& result : ZXing::ReadBarcodes(view, qrHints())) {
        if (!result.isValid()) continue;
        DecodedQRCode code;
        const auto& bytes = result.bytes();
        code.payload.assign(bytes.begin(), bytes.end());
        const auto& p = result.position();
        for (int i = 0; i < 4; ++i) code.corners.push_back({left + p[i].x / scale, top + p[i].y / scale});
        found.push_back(std::move(code));
    }
    return found;
}

// Luminance of one pixel, in any of the formats (green weighs double, as the eye sees it).
class Luma {
public:
    explicit Luma(const PixelBuffer& frame) : frame_(frame) {
        switch (frame.format()) {
            case PixelFormat::bgra32: r_ = 2, g_ = 1, b_ = 0; break;
            case PixelFormat::rgba32: r_ = 0, g_ = 1, b_ = 2; break;
            case PixelFormat::argb32: r_ = 1, g_ = 2, b_ = 3; break;
            case PixelFormat::gray8: break;
        }
    }
    int operator()(int x, int y) const {
        const std::uint8_t* row = frame_.row(y);
        if (frame_.format() == PixelFormat::gray8) return row[x];
        const std::uint8_t* px = row + static_cast<std::size_t>(x) * 4;
        return (px[r_] + 2 * px[g_] + px[b_]) >> 2;
    }

private:
    const PixelBuffer& frame_;
    int r_ = 0, g_ = 0, b_ = 0;
};

// The second look: a code whose modules are only 2–3 pixels wide is often not found, because its
// finder patterns are too coarse for the detector. Such a code is the densest patch of edges in
// the picture: cells of 16 × 16 pixels where most sampled pixels sit on a strong edge. The largest
// group of dense cells, if it is about square and of a code's size, is where to look again, in an
// enlarged copy.
constexpr int kCell = 16;
constexpr int kEdgeStep = 24;         // grey-level step across two pixels that counts as an edge
constexpr int kDenseShare = 28;       // % of sampled pixels on an edge in a dense cell
constexpr int kMinSide = 48;          // smallest and largest patch worth a second look, in pixels
constexpr int kMaxSide = 560;
// The patch is enlarged twice, or less for a large patch, so that the copy stays under about
// 840 × 840 pixels (less than a 1280 × 720 frame): the second look costs at most what the first
// one did.
constexpr double kMaxEnlargement = 2.0, kMinEnlargement = 1.4;
constexpr int kMaxEnlargedSide = 840;

std::optional<PixelRect> densestPatch(const PixelBuffer& frame, const PixelRect& area) {
    const Luma luma(frame);
    const int cols = area.width / kCell, rows = area.height / kCell;
    if (cols < 3 || rows < 3) return std::nullopt;
    std::vector<char> dense(static_cast<std::size_t>(cols * rows), 0);
    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < cols; ++cx) {
            int edges = 0, samples = 0;
            for (int y = cy * kCell + 1; y < (cy + 1) * kCell - 1; y += 2)
                for (int x = cx * kCell + 1; x < (cx + 1) * kCell - 1; x += 2) {
                    const int fx = area.x + x, fy = area.y + y;
                    const int dx = std::abs(luma(fx + 1, fy) - luma(fx - 1, fy));
                    const int dy = std::abs(luma(fx, fy + 1) - luma(fx, fy - 1));
                    edges += (dx >= kEdgeStep || dy >= kEdgeStep) ? 1 : 0;
                    ++samples;
                }
            dense[static_cast<std::size_t>(cy * cols + cx)] = edges * 100 >= samples * kDenseShare ? 1 : 0;
        }
    // The largest 8-connected group of dense cells.
    std::vector<int> stack;
    std::vector<char> seen(dense.size(), 0);
    int bestCount = 0;
    PixelRect best;
    for (int start = 0; start < cols * rows; ++start) {
        if (!dense[static_cast<std::size_t>(start)] || seen[static_cast<std::size_t>(start)]) continue;
        int count = 0, x0 = cols, y0 = rows, x1 = -1, y1 = -1;
        stack.assign(1, start);
        seen[static_cast<std::size_t>(start)] = 1;
        while (!stack.empty()) {
            const int cell = stack.back();
            stack.pop_back();
            const int cx = cell % cols, cy = cell / cols;
            ++count;
            x0 = std::min(x0, cx), x1 = std::max(x1, cx), y0 = std::min(y0, cy), y1 = std::max(y1, cy);
            for (int ny = std::max(cy - 1, 0); ny <= std::min(cy + 1, rows - 1); ++ny)
                for (int nx = std::max(cx - 1, 0); nx <= std::min(cx + 1, cols - 1); ++nx) {
                    const auto n = static_cast<std::size_t>(ny * cols + nx);
                    if (dense[n] && !seen[n]) seen[n] = 1, stack.push_back(static_cast<int>(n));
                }
        }
        if (count > bestCount) {
            bestCount = count;
            best = {x0 * kCell, y0 * kCell, (x1 - x0 + 1) * kCell, (y1 - y0 + 1) * kCell};
        }
    }
    if (bestCount == 0) return std::nullopt;
    const int longer = std::max(best.width, best.height), shorter = std::min(best.width, best.height);
    if (longer > kMaxSide || shorter < kMinSide || longer * 2 > shorter * 3) return std::nullopt;
    // Filled enough to be one code rather than scattered texture.
    if (bestCount * kCell * kCell * 2 < best.width * best.height) return std::nullopt;
    // Room for the quiet zone and the cells the edge test missed at the code's border.
    const int margin = kCell + longer / 8;
    const int left = std::max(area.x + best.x - margin, area.x);
    const int top = std::max(area.y + best.y - margin, area.y);
    const int right = std::min(area.x + best.x + best.width + margin, area.x + area.width);
    const int bottom = std::min(area.y + best.y + best.height + margin, area.y + area.height);
    return PixelRect{left, top, right - left, bottom - top};
}

// The patch as a grey picture enlarged by `scale` (bilinear).
std::vector<std::uint8_t> enlarged(const PixelBuffer& frame, const PixelRect& patch, double scale, int width,
                                   int height) {
    const Luma luma(frame);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const double fy = std::clamp((y + 0.5) / scale - 0.5, 0.0, patch.height - 1.0);
        const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, patch.height - 1);
        const double ty = fy - y0;
        for (int x = 0; x < width; ++x) {
            const double fx = std::clamp((x + 0.5) / scale - 0.5, 0.0, patch.width - 1.0);
            const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, patch.width - 1);
            const double tx = fx - x0;
            const int L = patch.x, T = patch.y;
            const double v = (1 - ty) * ((1 - tx) * luma(L + x0, T + y0) + tx * luma(L + x1, T + y0)) +
                             ty * ((1 - tx) * luma(L + x0, T + y1) + tx * luma(L + x1, T + y1));
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(std::lround(v));
        }
    }
    return out;
}

}  // namespace

std::vector<DecodedQRCode> readQRCodes(const PixelBuffer& frame, const std::optional<CaptureRect>& region) {
    if (frame.empty()) return {};
    PixelRect area{0, 0, frame.width(), frame.height()};
    if (region) {
        const double W = frame.width(), H = frame.height();
        const int x0 = std::clamp(static_cast<int>(std::floor(region->minX() * W)), 0, frame.width());
        const int y0 = std::clamp(static_cast<int>(std::floor(region->minY() * H)), 0, frame.height());
        const int x1 = std::clamp(static_cast<int>(std::ceil(region->maxX() * W)), 0, frame.width());
        const int y1 = std::clamp(static_cast<int>(std::ceil(region->maxY() * H)), 0, frame.height());
        if (x1 <= x0 || y1 <= y0) return {};
        area = {x0, y0, x1 - x0, y1 - y0};
    }
    const ZXing::ImageView whole(frame.data(), frame.width(), frame.height(), zxingFormat(frame.format()),
                                 static_cast<int>(frame.bytesPerRow()));
    const auto view = region ? whole.cropped(area.x, area.y, area.width, area.height) : whole;
    auto found = decode(view, area.x, area.y, 1);
    if (!found.empty()) return found;
    const auto patch = densestPatch(frame, area);
    if (!patch) return found;
    const double scale = std::clamp(static_cast<double>(kMaxEnlargedSide) / std::max(patch->width, patch->height),
                                    kMinEnlargement, kMaxEnlargement);
    const int width = static_cast<int>(patch->width * scale), height = static_cast<int>(patch->height * scale);
    const auto grey = enlarged(frame, *patch, scale, width, height);
    return decode(ZXing::ImageView(grey.data(), width, height, ZXing::ImageFormat::Lum), patch->x, patch->y, scale);
}

}  // namespace tvx::platform
