/*
 * Shows a session's frames as a layer's contents and maps between layer points and frame
 * coordinates. make registers the layer with the session and shows the latest frame at once.
 * displayFrame copies each frame into a BGRA bitmap and records its pixel size, which transform
 * combines with the layer bounds and gravity into a scale and offset. The rect and point
 * conversions apply that mapping or its inverse.
 */
#include "platform/camera/preview_layer.h"

#include <algorithm>
#include <cstring>

#include "platform/camera/capture_session.h"
#include "platform/ui/ui_image.h"

namespace tvx::platform {

std::shared_ptr<AVCaptureVideoPreviewLayer> AVCaptureVideoPreviewLayer::make(
    const std::shared_ptr<AVCaptureSession>& session) {
    auto layer = std::make_shared<AVCaptureVideoPreviewLayer>();
    layer->session_ = session;
    // Matches the default videoGravity_ until setVideoGravity is called.
    layer->contentsGravity = kCAGravityResizeAspect;
    if (session) {
        session->addPreviewLayer(layer);
        if (auto latest = session->latestFrame()) layer->displayFrame(*latest);
    }
    return layer;
}

void AVCaptureVideoPreviewLayer::setVideoGravity(std::string gravity) {
    videoGravity_ = std::move(gravity);
    // Gravity strings other than the fill and resize constants show the contents with aspect fit.
    contentsGravity = videoGravity_ == AVLayerVideoGravityResizeAspectFill ? kCAGravityResizeAspectFill
                      : videoGravity_ == AVLayerVideoGravityResize            ? kCAGravityResize
                                                                             : kCAGravityResizeAspect;
}

void AVCaptureVideoPreviewLayer::displayFrame(const PixelBuffer& frame) {
    if (frame.empty()) return;
    const PixelBuffer* source = &frame;
    PixelBuffer converted;
    if (frame.format() != PixelFormat::bgra32) {
        converted = frame.converted(PixelFormat::bgra32);
        source = &converted;
    }
    Bitmap bitmap;
    bitmap.width = source->width();
    bitmap.height = source->height();
    bitmap.bgra.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width) * 4;
    // Copying row by row drops any padding at the end of the source rows, so the bitmap is packed
    // at width * 4 bytes per row.
    for (int y = 0; y < bitmap.height; ++y) std::memcpy(bitmap.pixel(0, y), source->row(y), rowBytes);
    contents = UIImage::fromBitmap(std::move(bitmap));
    videoDimensions_ = {static_cast<double>(frame.width()), static_cast<double>(frame.height())};
}

void AVCaptureVideoPreviewLayer::transform(double& sx, double& sy, double& ox, double& oy) const {
    const double fw = videoDimensions_.width, fh = videoDimensions_.height;
    const double lw = bounds().width(), lh = bounds().height();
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
    // Without a known video size, the scale would divide by zero, so a zero rectangle is returned.
    if (!(videoDimensions_.width > 0) || !(videoDimensions_.height > 0)) return {};
    double sx, sy, ox, oy;
    transform(sx, sy, ox, oy);
    return {sx * r.minX() + ox, sy * r.minY() + oy, sx * r.width(), sy * r.height()};
}

CaptureRect AVCaptureVideoPreviewLayer::metadataOutputRectConverted(CaptureRect r) const {
    const double fw = videoDimensions_.width, fh = videoDimensions_.height;
    if (!(fw > 0) || !(fh > 0) || !(bounds().width() > 0) || !(bounds().height() > 0)) return {};
    double sx, sy, ox, oy;
    transform(sx, sy, ox, oy);
    const double x = (r.minX() - ox) / sx, y = (r.minY() - oy) / sy;
    // Removes the offset and scale to get frame pixels, then divides by the frame size to
    // normalise.
    return {x / fw, y / fh, r.width() / sx / fw, r.height() / sy / fh};
}

CapturePoint AVCaptureVideoPreviewLayer::captureDevicePointConverted(CapturePoint p) const {
    const auto r = metadataOutputRectConverted({p.x, p.y, 0, 0});
    // A point is converted as a zero-size rectangle. Clamping maps points in letterbox bars, or
    // off the layer, onto the frame's edge.
    return {std::clamp(r.minX(), 0.0, 1.0), std::clamp(r.minY(), 0.0, 1.0)};
}

}  // namespace tvx::platform
