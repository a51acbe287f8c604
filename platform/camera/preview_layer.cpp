#include "platform/camera/preview_layer.h"

#include <algorithm>

namespace tvx::platform {

void AVCaptureVideoPreviewLayer::transform(double& sx, double& sy, double& ox, double& oy) const {
    const double fw = videoDimensions_.width, fh = videoDimensions_.height;
    const double lw = bounds_.width(), lh = bounds_.height();
    const double rx = lw / fw, ry = lh / fh;
    if (videoGravity_ == AVLayerVideoGravityResize) {
        sx = rx;
        sy = ry;
        ox = oy = 0;
        return;
    }
    const double t = videoGravity_ == AVLayerVideoGravityResizeAspect ? std::min(rx, ry) : std::max(rx, ry);
    sx = sy = t;
    ox = (lw - t * fw) / 2;
    oy = (lh - t * fh) / 2;
}

CaptureRect AVCaptureVideoPreviewLayer::layerRectForFrameRect(CaptureRect r) const {
    if (!(videoDimensions_.width > 0) || !(videoDimensions_.height > 0)) return {};
    double sx, sy, ox, oy;
    transform(sx, sy, ox, oy);
    return {sx * r.minX() + ox, sy * r.minY() + oy, sx * r.width(), sy * r.height()};
}

CaptureRect AVCaptureVideoPreviewLayer::metadataOutputRectConverted(CaptureRect r) const {
    const double fw = videoDimensions_.width, fh = videoDimensions_.height;
    if (!(fw > 0) || !(fh > 0) || !(bounds_.width() > 0) || !(bounds_.height() > 0)) return {};
    double sx, sy, ox, oy;
    transform(sx, sy, ox, oy);
    const double x = (r.minX() - bounds_.minX() - ox) / sx, y = (r.minY() - bounds_.minY() - oy) / sy;
    return {x / fw, y / fh, r.width() / sx / fw, r.height() / sy / fh};
}

CapturePoint AVCaptureVideoPreviewLayer::captureDevicePointConverted(CapturePoint p) const {
    const auto r = metadataOutputRectConverted({p.x, p.y, 0, 0});
    return {std::clamp(r.minX(), 0.0, 1.0), std::clamp(r.minY(), 0.0, 1.0)};
}

}  // namespace tvx::platform
