#pragma once
// The layer that shows a capture session's video: a real layer in the view tree whose contents
// are the session's latest frame (set on the main queue as frames arrive), and its coordinate
// conversions between layer points, frame pixels and normalised frame coordinates (0 … 1,
// origin top-left).

#include <memory>
#include <string>

#include "platform/camera/capture_geometry.h"
#include "platform/image/pixel_buffer.h"
#include "platform/ui/layer.h"

namespace tvx::platform {

class AVCaptureSession;

inline const std::string AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline const std::string AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
inline const std::string AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

class AVCaptureVideoPreviewLayer : public CALayer {
public:
    // A layer bound to no session (its size and video size set by hand).
    AVCaptureVideoPreviewLayer() = default;
    // A layer that shows `session`'s frames from now on.
    static std::shared_ptr<AVCaptureVideoPreviewLayer> make(const std::shared_ptr<AVCaptureSession>& session);

    std::shared_ptr<AVCaptureSession> session() const { return session_.lock(); }

    CaptureRect bounds() const { return CALayer::bounds(); }
    // Sets the layer's size (the origin of a layer's bounds is always zero here).
    void setBounds(CaptureRect bounds) { frame = {frame.minX(), frame.minY(), bounds.width(), bounds.height()}; }
    const std::string& videoGravity() const { return videoGravity_; }
    void setVideoGravity(std::string gravity);
    // Size in pixels of the frames the layer shows (set by the session when frames arrive).
    CaptureSize videoDimensions() const { return videoDimensions_; }
    void setVideoDimensions(CaptureSize size) { videoDimensions_ = size; }

    // Shows a frame: it becomes the layer's contents and sets the video size.
    void displayFrame(const PixelBuffer& frame);

    // Frame rectangle in pixels → layer points, for the current gravity.
    CaptureRect layerRectForFrameRect(CaptureRect frameRect) const;
    // Layer rectangle → normalised frame rectangle (0 … 1). Zero rectangle without video size.
    CaptureRect metadataOutputRectConverted(CaptureRect layerRect) const;
    // Layer point → normalised point of interest on the frame (0 … 1).
    CapturePoint captureDevicePointConverted(CapturePoint layerPoint) const;

private:
    // Scale and offset of frame pixels into the layer: layer = scale * frame + offset.
    void transform(double& sx, double& sy, double& ox, double& oy) const;

    std::weak_ptr<AVCaptureSession> session_;
    std::string videoGravity_ = AVLayerVideoGravityResizeAspect;
    CaptureSize videoDimensions_;
};

}  // namespace tvx::platform
