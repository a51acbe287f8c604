#pragma once
// The face-landmark backend on dlib: the HOG frontal-face detector finds faces on a copy of the
// frame scaled to about 640 pixels on its longer side, and the 68-point shape predictor places
// the landmarks. Regions: left eye points 36-41 and right eye 42-47 (left and right as the image
// shows them), nose 27-35, outer lips 48-59. The detector's score is mapped onto 0…1 so that its
// own acceptance threshold (score 0) lands on 0.8; dlib gives no yaw.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/vision/face_landmarks.h"

namespace tvx::platform {

// A gray copy of a BGRA frame, box-filtered down to `scale` of its size.
struct GrayFrame {
    int width = 0;
    int height = 0;
    double scale = 1;  // size of this image / size of the frame
    std::vector<std::uint8_t> pixels;  // rows top to bottom, tightly packed
};

class DlibFaceLandmarksBackend final : public FaceLandmarksBackend {
public:
    // Longer side of the image the detector sees.
    static constexpr int kDetectionSide = 640;

    // The model file: `modelPath`, else $TVX_DLIB_SHAPE_PREDICTOR, else Debian's
    // /usr/share/dlib/shape_predictor_68_face_landmarks.dat. Loaded on first use.
    explicit DlibFaceLandmarksBackend(std::optional<std::filesystem::path> modelPath = std::nullopt);
    ~DlibFaceLandmarksBackend() override;

    std::vector<VNFaceObservation> detectFaceLandmarks(const PixelBuffer& frame) override;

    // The model file this backend reads.
    const std::filesystem::path& modelPath() const { return modelPath_; }
    // Loads the detector and the predictor now; throws VisionError when the model cannot be read.
    void load();

    // Detector score → confidence: the logistic of (score + ln 4); score 0 gives 0.8.
    static float confidenceForScore(double score);
    // The gray, scaled copy the detector runs on (longer side at most kDetectionSide).
    static GrayFrame prepareDetectionImage(const PixelBuffer& frame);

private:
    struct Models;
    std::filesystem::path modelPath_;
    std::mutex mutex_;
    std::unique_ptr<Models> models_;
};

}  // namespace tvx::platform
