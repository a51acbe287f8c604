#pragma once
// The layer that shows a capture session's video, and its coordinate conversions between layer
// points, frame pixels and normalised frame coordinates (0 … 1, origin top-left).

#include <string>

#include "platform/camera/capture_geometry.h"

namespace tvx::platform {

inline const std::string AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline const std::string AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
inline const std::string AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

class AVCaptureVideoPreviewLayer {
public:
    AVCaptureVideoPreviewLayer() = default;

    CaptureRect bounds() const { return bounds_; }
    void setBounds(CaptureRect bounds) { bounds_ = bounds; }
    const std::string& videoGravity() const { return videoGravity_; }
    void setVideoGravity(std::string gravity) { videoGravity_ = std::move(gravity); }
    // Size in pixels of the frames the layer shows (set by the session when frames arrive).
    CaptureSize videoDimensions() const { return videoDimensions_; }
    void setVideoDimensions(CaptureSize size) { videoDimensions_ = size; }

    // Frame rectangle in pixels → layer points, for the current gravity.
    CaptureRect layerRectForFrameRect(CaptureRect frameRect) const;
    // Layer rectangle → normalised frame rectangle (0 … 1). Zero rectangle without video size.
    CaptureRect metadataOutputRectConverted(CaptureRect layerRect) const;
    // Layer point → normalised point of interest on the frame (0 … 1).
    CapturePoint captureDevicePointConverted(CapturePoint layerPoint) const;

private:
    // Scale and offset of frame pixels into the layer: layer = scale * frame + offset.
    void transform(double& sx, double& sy, double& ox, double& oy) const;

    CaptureRect bounds_;
    std::string videoGravity_ = AVLayerVideoGravityResizeAspect;
    CaptureSize videoDimensions_;
};

}  // namespace tvx::platform
