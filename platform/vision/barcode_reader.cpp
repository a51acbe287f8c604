#include "platform/vision/barcode_reader.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

std::vector<DecodedQRCode> readQRCodes(const PixelBuffer& frame, const std::optional<CaptureRect>& region) {
    std::vector<DecodedQRCode> found;
    if (frame.empty()) return found;
    int left = 0, top = 0, width = frame.width(), height = frame.height();
    if (region) {
        const double W = frame.width(), H = frame.height();
        const int x0 = std::clamp(static_cast<int>(std::floor(region->minX() * W)), 0, frame.width());
        const int y0 = std::clamp(static_cast<int>(std::floor(region->minY() * H)), 0, frame.height());
        const int x1 = std::clamp(static_cast<int>(std::ceil(region->maxX() * W)), 0, frame.width());
        const int y1 = std::clamp(static_cast<int>(std::ceil(region->maxY() * H)), 0, frame.height());
        if (x1 <= x0 || y1 <= y0) return found;
        left = x0;
        top = y0;
        width = x1 - x0;
        height = y1 - y0;
    }
    const ZXing::ImageView whole(frame.data(), frame.width(), frame.height(), zxingFormat(frame.format()),
                                 static_cast<int>(frame.bytesPerRow()));
    const auto view = region ? whole.cropped(left, top, width, height) : whole;
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true).setTryRotate(true);
    for (const auto& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid()) continue;
        DecodedQRCode code;
        const auto& bytes = result.bytes();
        code.payload.assign(bytes.begin(), bytes.end());
        const auto& p = result.position();
        for (int i = 0; i < 4; ++i)
            code.corners.push_back({static_cast<double>(p[i].x + left), static_cast<double>(p[i].y + top)});
        found.push_back(std::move(code));
    }
    return found;
}

}  // namespace tvx::platform
