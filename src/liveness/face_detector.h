#pragma once
// Turns one camera frame into one liveness guidance code: one face only, detection confidence,
// the face's fit in the on-screen oval, the head's pose estimated from landmarks, and the
// steadiness of the face between analysed frames; for the head-movement kind, the turn the
// current step asks for.
//
// The detector is a single-owner object: `process` runs detection and analysis on its own
// serial queue, one frame at a time, and a frame handed over while one is in work is dropped.
// The step's facts come with each frame as a snapshot taken on the main queue (absent when the
// state object is gone).

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/liveness_guidance.h"
#include "liveness/liveness_injection.h"
#include "platform/dispatch/queues.h"
#include "platform/image/pixel_buffer.h"
#include "platform/vision/face_landmarks.h"

namespace tvx {

using platform::VNFaceObservation;

struct FacePoseEstimate {
    double yaw = 0;    // degrees
    double pitch = 0;  // degrees
    double roll = 0;   // degrees
    bool unavailable = true;
};

// A check's verdict: passed, or failed with a code.
struct FaceCheck {
    bool passed = true;
    TVXLivenessGuidance code = TVXLivenessGuidance::success;
    static FaceCheck pass() { return {}; }
    static FaceCheck fail(TVXLivenessGuidance c) { return {false, c}; }
};

class FaceDetector : public std::enable_shared_from_this<FaceDetector> {
public:
    static std::shared_ptr<FaceDetector> create();
    // Joins the detector's worker: no completion runs after the detector is gone.
    ~FaceDetector();

    // Busy check, detection and analysis in one step on the detector's queue. `completion` runs
    // there with the code, or with absent when the detector was busy or detection failed.
    void process(std::shared_ptr<const platform::PixelBuffer> frame, std::optional<LivenessFrameSnapshot> snapshot,
                 std::function<void(std::optional<TVXLivenessGuidance>)> completion);
    // Puts the memory fields back to their initial values, in a step of its own on the queue.
    void resetMemory();
    bool isBusy() const { return isBusy_.load(); }

    // The faces of the frame, absent when detection fails.
    std::optional<std::vector<VNFaceObservation>> detectFaces(const platform::PixelBuffer& frame) const;
    // One code for the faces; updates the memory fields. Call from one thread at a time.
    TVXLivenessGuidance analyzeFaces(const std::vector<VNFaceObservation>& faces,
                                     const std::optional<LivenessFrameSnapshot>& snapshot);

    // Memory, for diagnostics and tests (read while no frame is in work).
    std::optional<CGRect> previousFaceBox() const { return previousFaceBox_; }
    double smoothedMotion() const { return smoothedMotion_; }
    int consecutiveVerticalErrorCount() const { return consecutiveVerticalErrorCount_; }

    // The rules, as pure functions.
    static CGRect convertToViewRect(const CGRect& box, const CGRect& previewBounds, double yOffset);
    static FaceCheck evaluateOvalFit(const CGRect& faceRect, const CGRect& ovalRect);
    static double intersectionOverUnion(const CGRect& a, const CGRect& b);
    static FacePoseEstimate estimatePoseAngles(const VNFaceObservation& face);
    static HeadMovementDirection estimateHeadDirection(const VNFaceObservation& face, double previewWidth);
    static double motionScore(const CGRect& current, const CGRect& previous);
    static FaceCheck checkOvalAlignment(const VNFaceObservation& face, const std::optional<LivenessFrameSnapshot>& snapshot);

private:
    FaceDetector();
    TVXLivenessGuidance analyzeHeadMovement(const VNFaceObservation& face, const std::optional<LivenessFrameSnapshot>& snapshot);
    FaceCheck checkPoseLimits(const FacePoseEstimate& pose);
    // True when steady.
    bool checkStability(const CGRect& faceBox, const CGRect& previousBox, float confidence);

    std::atomic<bool> isBusy_{false};
    std::optional<CGRect> previousFaceBox_;
    double smoothedMotion_ = 0;
    int consecutiveVerticalErrorCount_ = 0;
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace tvx
