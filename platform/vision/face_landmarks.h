#pragma once
// Face-landmark detection as the liveness step calls it: a request performed by an image
// handler on one frame, answering face observations. Each observation carries its bounding box
// normalised to the frame with the origin at the lower left, a confidence from 0 to 1, an
// optional yaw in radians and four landmark regions whose points are normalised to the box
// (origin at the box's lower left).
//
// The work is done by the process's current backend: the dlib backend (HOG frontal detector and
// the 68-point shape predictor) by default, a scripted backend in tests.

#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/image/pixel_buffer.h"
#include "platform/ui/geometry.h"

namespace tvx::platform {

// One landmark region: points normalised to the face's bounding box.
struct VNFaceLandmarkRegion2D {
    std::vector<CGPoint> normalizedPoints;
    std::size_t pointCount() const { return normalizedPoints.size(); }
};

struct VNFaceLandmarks2D {
    std::optional<VNFaceLandmarkRegion2D> leftEye;
    std::optional<VNFaceLandmarkRegion2D> rightEye;
    std::optional<VNFaceLandmarkRegion2D> nose;
    std::optional<VNFaceLandmarkRegion2D> outerLips;
};

struct VNFaceObservation {
    CGRect boundingBox;  // normalised to the frame, origin at the lower left
    float confidence = 0;
    std::optional<double> yaw;  // radians
    std::optional<VNFaceLandmarks2D> landmarks;
};

// A detection that could not be performed.
class VisionError : public Error {
public:
    using Error::Error;
};

// Where face observations come from. The process has one current backend.
class FaceLandmarksBackend {
public:
    virtual ~FaceLandmarksBackend() = default;
    // The faces in a 32-bit BGRA frame; throws VisionError when detection cannot run.
    virtual std::vector<VNFaceObservation> detectFaceLandmarks(const PixelBuffer& frame) = 0;

    // The current backend: the dlib backend unless another one was installed.
    static std::shared_ptr<FaceLandmarksBackend> current();
    // Installs a backend; none restores the dlib backend.
    static void setCurrent(std::shared_ptr<FaceLandmarksBackend> backend);
};

enum class CGImagePropertyOrientation { up = 1 };

constexpr int VNDetectFaceLandmarksRequestRevision3 = 3;

class VNDetectFaceLandmarksRequest {
public:
    int revision = VNDetectFaceLandmarksRequestRevision3;
    // The faces of the last perform; none before one succeeded.
    const std::optional<std::vector<VNFaceObservation>>& results() const { return results_; }

private:
    friend class VNImageRequestHandler;
    std::optional<std::vector<VNFaceObservation>> results_;
};

class VNImageRequestHandler {
public:
    VNImageRequestHandler(const PixelBuffer& pixelBuffer, CGImagePropertyOrientation orientation)
        : buffer_(pixelBuffer), orientation_(orientation) {}
    // Runs the request with the current backend; throws VisionError on failure.
    void perform(VNDetectFaceLandmarksRequest& request) const;

private:
    const PixelBuffer& buffer_;
    CGImagePropertyOrientation orientation_;
};

}  // namespace tvx::platform
