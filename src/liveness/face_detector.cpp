/*
 * Turns the Vision face observations of one frame into a single guidance code. `process` claims
 * the busy flag. It then runs the landmarks request on the detector's serial queue and passes the
 * result to `analyzeFaces`, which takes either the head-movement path or the still-face path. The
 * still-face path runs confidence, oval fit, pose limits and steadiness in that order and stops at
 * the first failure. The previous box, the smoothed motion and the vertical error count carry over
 * between frames on that queue, and only `resetMemory` clears them.
 */
#include "liveness/face_detector.h"

#include <algorithm>
#include <cmath>

namespace tvx {

using G = TVXLivenessGuidance;
using platform::VNFaceLandmarkRegion2D;

namespace {

// Below this detection confidence a face gets positionFace on every path that checks it.
constexpr float kMinimumConfidence = 0.8f;
// Scales both half-axes of the centring ellipse in evaluateOvalFit. For an oval 200 wide the
// horizontal semi-axis becomes 100 × 0.632 ≈ 63.2.
constexpr double kSqrt04 = 0.6324555320336759;

double area(const CGRect& r) { return r.width() * r.height(); }

// The overlap of two rectangles; none when they do not meet.
std::optional<CGRect> intersection(const CGRect& a, const CGRect& b) {
    double x0 = std::max(a.minX(), b.minX());
    double y0 = std::max(a.minY(), b.minY());
    double x1 = std::min(a.maxX(), b.maxX());
    double y1 = std::min(a.maxY(), b.maxY());
    // Rectangles that only touch (x1 == x0) still give an overlap, one with zero width, rather
    // than none.
    if (x1 < x0 || y1 < y0) return std::nullopt;
    return CGRect(x0, y0, x1 - x0, y1 - y0);
}

// Callers make sure there is at least one point through hasPoints. With no points n is zero and
// both coordinates come out NaN.
CGPoint mean(const VNFaceLandmarkRegion2D& r) {
    double x = 0, y = 0;
    for (const auto& p : r.normalizedPoints) {
        x += p.x;
        y += p.y;
    }
    double n = static_cast<double>(r.normalizedPoints.size());
    return CGPoint{x / n, y / n};
}

double distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// False both for an absent region and for one with fewer than `minimum` points.
bool hasPoints(const std::optional<VNFaceLandmarkRegion2D>& r, std::size_t minimum) {
    return r && r->pointCount() >= minimum;
}

// Pitch is in degrees from estimatePoseAngles. -30 and 5 count as vertical errors; -10 does not.
bool pitchOutside(double pitch) { return pitch < -26 || pitch > 0; }

}  // namespace

// The constructor is private, so make_shared cannot reach it. The owning shared_ptr is still what
// weak_from_this in process and resetMemory relies on.
std::shared_ptr<FaceDetector> FaceDetector::create() { return std::shared_ptr<FaceDetector>(new FaceDetector()); }

FaceDetector::FaceDetector() : queue_(std::make_unique<platform::SerialQueue>("com.tvx.liveness.facedetector")) {}

FaceDetector::~FaceDetector() {
    // Stops and joins the worker first, while the fields its last task may read are still there.
    queue_.reset();
}

void FaceDetector::process(std::shared_ptr<const platform::PixelBuffer> frame,
                           std::optional<LivenessFrameSnapshot> snapshot,
                           std::function<void(std::optional<TVXLivenessGuidance>)> completion) {
    // exchange returns the old value. When a frame is already in work, the new one is answered
    // absent at once on the calling thread and dropped, not queued.
    if (isBusy_.exchange(true)) {
        if (completion) completion(std::nullopt);
        return;
    }
    // The task never holds the detector: were it the last owner, the detector would go on its own
    // worker, which then could not be joined. The destructor joins the worker, so `this` outlives
    // every task; once the owners are gone a waiting frame is answered without detection.
    std::weak_ptr<FaceDetector> weak = weak_from_this();
    queue_->async([this, weak, frame = std::move(frame), snapshot = std::move(snapshot),
                   completion = std::move(completion)] {
        std::optional<TVXLivenessGuidance> code;
        // Only a live detector runs detection and clears the busy flag. Otherwise the frame is
        // answered with an absent code.
        if (!weak.expired()) {
            // A failed Vision request leaves the code absent, which the completion cannot tell
            // apart from a busy drop.
            if (auto faces = detectFaces(*frame)) code = analyzeFaces(*faces, snapshot);
            isBusy_.store(false);
        }
        if (completion) completion(code);
    });
}

void FaceDetector::resetMemory() {
    std::weak_ptr<FaceDetector> weak = weak_from_this();
    // Running on the analysis queue means the reset never interleaves with a frame in work. Frames
    // queued ahead of it still see the old memory.
    queue_->async([this, weak] {
        if (weak.expired()) return;
        previousFaceBox_.reset();
        smoothedMotion_ = 0;
        consecutiveVerticalErrorCount_ = 0;
    });
}

std::optional<std::vector<VNFaceObservation>> FaceDetector::detectFaces(const platform::PixelBuffer& frame) const {
    platform::VNDetectFaceLandmarksRequest request;
    // The revision and the up orientation are fixed, so frames are read as already upright.
    request.revision = platform::VNDetectFaceLandmarksRequestRevision3;
    platform::VNImageRequestHandler handler(frame, platform::CGImagePropertyOrientation::up);
    try {
        handler.perform(request);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return request.results();
}

TVXLivenessGuidance FaceDetector::analyzeFaces(const std::vector<VNFaceObservation>& faces,
                                               const std::optional<LivenessFrameSnapshot>& snapshot) {
    if (faces.empty()) return G::positionFace;
    // Two or more faces give multipleFaces before any other check.
    if (faces.size() > 1) return G::multipleFaces;
    const VNFaceObservation& face = faces.front();
    // Head-movement attempts take their own path and never reach the still-face pose limits or yaw
    // check below.
    if (snapshot && snapshot->livenessType == LivenessType::headMovementLiveness)
        return analyzeHeadMovement(face, snapshot);
    FacePoseEstimate pose = estimatePoseAngles(face);
    if (face.confidence < kMinimumConfidence) return G::positionFace;
    if (auto oval = checkOvalAlignment(face, snapshot); !oval.passed) return oval.code;
    if (auto limits = checkPoseLimits(pose); !limits.passed) return limits.code;
    // The first frame after a reset only records its box and passes, since there is nothing to
    // compare it with.
    if (!previousFaceBox_) {
        previousFaceBox_ = face.boundingBox;
        return G::success;
    }
    bool steady = checkStability(face.boundingBox, *previousFaceBox_, face.confidence);
    // The box is replaced whether or not the face was steady.
    previousFaceBox_ = face.boundingBox;
    return steady ? G::success : G::positionFace;
}

TVXLivenessGuidance FaceDetector::analyzeHeadMovement(const VNFaceObservation& face,
                                                      const std::optional<LivenessFrameSnapshot>& snapshot) {
    if (!snapshot) return G::success;
    HeadMovementDirection expected = snapshot->currentHeadMovementDirection;
    if (expected == HeadMovementDirection::invalid) return G::success;
    FacePoseEstimate pose = estimatePoseAngles(face);
    // The front step repeats the still-face checks except the yaw limit; yaw is judged below as
    // the turn itself.
    if (expected == HeadMovementDirection::front) {
        if (face.confidence < kMinimumConfidence) return G::positionFace;
        if (auto oval = checkOvalAlignment(face, snapshot); !oval.passed) return oval.code;
        if (!pose.unavailable) {
            if (pitchOutside(pose.pitch)) {
                // Only the third vertical error in a row gives tiltUpDown. One pitch inside the
                // range resets the count to 0.
                if (++consecutiveVerticalErrorCount_ >= 3) return G::tiltUpDown;
            } else {
                consecutiveVerticalErrorCount_ = 0;
            }
            if (pose.roll < -8 || pose.roll > 8) return G::tiltSideways;
        }
        if (!previousFaceBox_) {
            previousFaceBox_ = face.boundingBox;
        } else {
            bool steady = checkStability(face.boundingBox, *previousFaceBox_, face.confidence);
            previousFaceBox_ = face.boundingBox;
            if (!steady) return G::positionFace;
        }
    } else {
        // During a turn, pitch must lie between -30 and -10 and roll within ±8. No oval or
        // stability check is made.
        if (face.confidence < kMinimumConfidence) return G::positionFace;
        if (!pose.unavailable) {
            if (pose.pitch < -30 || pose.pitch > -10) return G::tiltUpDown;
            if (pose.roll < -8 || pose.roll > 8) return G::tiltSideways;
        }
    }
    HeadMovementDirection seen;
    // Vision's own yaw is in radians and is used when present. 0.5 rad ≈ 28.6° reads as left,
    // while 0.2 rad ≈ 11.5° falls between 8 and 25 degrees and reads as invalid.
    if (face.yaw) {
        double degrees = *face.yaw * 180.0 / M_PI;
        if (std::abs(degrees) <= 8)
            seen = HeadMovementDirection::front;
        else if (degrees > 25)
            seen = HeadMovementDirection::left;
        else if (degrees < -25)
            seen = HeadMovementDirection::right;
        else
            seen = HeadMovementDirection::invalid;
    } else {
        // Without a reported yaw the landmark estimate is used, in preview-width units.
        seen = estimateHeadDirection(face, snapshot->previewLayerBounds.width());
    }
    if (seen == expected) return G::success;
    // A mismatch names the step still to do. Any expected value other than front or left asks to
    // turn right.
    switch (expected) {
        case HeadMovementDirection::front: return G::lookStraight;
        case HeadMovementDirection::left: return G::turnLeft;
        default: return G::turnRight;
    }
}

FaceCheck FaceDetector::checkOvalAlignment(const VNFaceObservation& face,
                                           const std::optional<LivenessFrameSnapshot>& snapshot) {
    // With no snapshot, or a zero oval frame, the oval check passes without looking at the face.
    if (!snapshot || snapshot->ovalFrame == CGRect::zero()) return FaceCheck::pass();
    const CGRect& bounds = snapshot->previewLayerBounds;
    CGRect r = convertToViewRect(face.boundingBox, bounds, snapshot->yOffset);
    // The box grows by 20% on each side, then is clipped to the preview. For example, 100×100 at
    // (50,50) becomes 140×140 at (30,30).
    CGRect grown(r.minX() - 0.2 * r.width(), r.minY() - 0.2 * r.height(), r.width() * 1.4, r.height() * 1.4);
    CGRect faceRect = intersection(grown, bounds).value_or(CGRect::zero());
    // From the third photo of active distance liveness on, the face must cover at least 80% of the
    // oval's area before the general fit is judged.
    if (snapshot->livenessType == LivenessType::activeDistanceLiveness && snapshot->activeDistancePhotoIndex >= 2) {
        if (area(faceRect) / area(snapshot->ovalFrame) < 0.8) return FaceCheck::fail(G::moveCloser);
    }
    return evaluateOvalFit(faceRect, snapshot->ovalFrame);
}

CGRect FaceDetector::convertToViewRect(const CGRect& box, const CGRect& previewBounds, double yOffset) {
    const double W = previewBounds.width();
    const double H = previewBounds.height();
    // Both axes are flipped from the normalised box. A box with minX 0.2 and width 0.3 in a
    // 400-wide preview starts at x = (1 − 0.2 − 0.3) × 400 = 200.
    double x = std::clamp((1 - box.minX() - box.width()) * W, 0.0, std::max(W, 0.0));
    double y = std::clamp((1 - box.minY() - box.height()) * H, 0.0, std::max(H, 0.0));
    // Width and height are cut so the rectangle ends inside the preview and never goes negative.
    double w = std::max(std::min(box.width() * W, W - x), 0.0);
    double h = std::max(std::min(box.height() * H, H - y), 0.0);
    // Half the y offset is taken off the top edge, which is floored at 0.
    return CGRect(x, std::max(y - 0.5 * yOffset, 0.0), w, h);
}

FaceCheck FaceDetector::evaluateOvalFit(const CGRect& face, const CGRect& oval) {
    // A zero rectangle comes from a widened box that misses the preview.
    if (face == CGRect::zero()) return FaceCheck::fail(G::positionFace);
    double overlap = intersectionOverUnion(face, oval);
    double ratio = area(face) / area(oval);
    // Size bands come first: below half the oval's area asks closer, and above 1.5 times asks
    // farther.
    if (ratio < 0.5) return FaceCheck::fail(G::moveCloser);
    if (ratio > 1.5) return FaceCheck::fail(G::moveFarther);
    double dx = face.midX() - oval.midX();
    double dy = face.midY() - oval.midY();
    double a = 0.5 * oval.width() * kSqrt04;
    double b = 0.5 * oval.height() * kSqrt04;
    // The face centre must lie inside an ellipse around the oval centre. For a 200×300 oval the
    // semi-axes are about 63.2 and 94.9, so a 70-point horizontal offset alone fails.
    if (dx * dx / (a * a) + dy * dy / (b * b) > 1) return FaceCheck::fail(G::centerFace);
    if (overlap < 0.4) {
        // Low overlap is blamed on size whenever the ratio differs from 1.0. Only an exact 1.0
        // gives centerFace.
        if (ratio < 1.0) return FaceCheck::fail(G::moveCloser);
        if (ratio > 1.0) return FaceCheck::fail(G::moveFarther);
        return FaceCheck::fail(G::centerFace);
    }
    if (overlap < 0.55) {
        if (ratio < 0.8) return FaceCheck::fail(G::moveCloser);
        if (ratio > 1.2) return FaceCheck::fail(G::moveFarther);
        return FaceCheck::fail(G::centerFace);
    }
    return FaceCheck::pass();
}

double FaceDetector::intersectionOverUnion(const CGRect& a, const CGRect& b) {
    auto i = intersection(a, b);
    if (!i) return 0;
    double shared = area(*i);
    double unionArea = area(a) + area(b) - shared;
    // Two zero-area rectangles give a zero union, and 0 is returned instead of dividing by it.
    return unionArea > 0 ? shared / unionArea : 0;
}

FaceCheck FaceDetector::checkPoseLimits(const FacePoseEstimate& pose) {
    // Without angles every limit passes, and the vertical error count is left unchanged.
    if (pose.unavailable) return FaceCheck::pass();
    if (pitchOutside(pose.pitch)) {
        if (++consecutiveVerticalErrorCount_ >= 3) return FaceCheck::fail(G::tiltUpDown);
    } else {
        consecutiveVerticalErrorCount_ = 0;
    }
    // Yaw is checked after pitch. While the pitch error count is still below 3, a turned face gets
    // lookStraight.
    if (std::abs(pose.yaw) > 8) return FaceCheck::fail(G::lookStraight);
    if (std::abs(pose.roll) > 8) return FaceCheck::fail(G::tiltSideways);
    return FaceCheck::pass();
}

FacePoseEstimate FaceDetector::estimatePoseAngles(const VNFaceObservation& face) {
    FacePoseEstimate none;
    // All four regions need at least one point; otherwise the estimate stays unavailable with zero
    // angles.
    if (!face.landmarks) return none;
    const auto& m = *face.landmarks;
    if (!hasPoints(m.leftEye, 1) || !hasPoints(m.rightEye, 1) || !hasPoints(m.nose, 1) || !hasPoints(m.outerLips, 1))
        return none;
    CGPoint L = mean(*m.leftEye);
    CGPoint R = mean(*m.rightEye);
    CGPoint N = mean(*m.nose);
    double lipsY = mean(*m.outerLips).y;
    double eyeDistance = distance(R, L);
    // The negated test also rejects a NaN eye distance, which yaw divides by.
    if (!(eyeDistance > 0)) return none;
    double drop = N.y - (L.y + R.y) * 0.5;
    // Drop is the nose's vertical offset from the eye midline. Pitch divides by it.
    if (drop == 0 || std::isnan(drop)) return none;
    FacePoseEstimate pose;
    pose.unavailable = false;
    // Nose 0.1 from R and 0.12 from L, with eyes 0.2 apart, gives (0.1 − 0.12) / 0.2 × 90 = −9
    // degrees, just past the ±8 limit.
    pose.yaw = (distance(N, R) - distance(N, L)) / eyeDistance * 90;
    // Pitch is 0 when the lips-to-nose gap is 1.2 times the drop. A ratio of 1.0 gives −12
    // degrees, inside the −26 to 0 range.
    pose.pitch = (std::abs((lipsY - N.y) / drop) - 1.2) * 60;
    pose.roll = std::atan2(R.y - L.y, R.x - L.x) * 180 / M_PI;
    return pose;
}

HeadMovementDirection FaceDetector::estimateHeadDirection(const VNFaceObservation& face, double W) {
    if (!face.landmarks) return HeadMovementDirection::invalid;
    const auto& m = *face.landmarks;
    // Needs more points than estimatePoseAngles: six per eye and nine for the nose.
    if (!hasPoints(m.leftEye, 6) || !hasPoints(m.rightEye, 6) || !hasPoints(m.nose, 9))
        return HeadMovementDirection::invalid;
    auto meanX = [W](const VNFaceLandmarkRegion2D& r) {
        double sum = 0;
        // Each x is flipped (1 − x) and scaled to the preview width, the same horizontal flip
        // convertToViewRect applies.
        for (const auto& p : r.normalizedPoints) sum += (1 - p.x) * W;
        return sum / static_cast<double>(r.normalizedPoints.size());
    };
    double Lx = meanX(*m.leftEye);
    double Rx = meanX(*m.rightEye);
    double Nx = meanX(*m.nose);
    double h = Lx - Rx;
    if (h == 0 || std::isnan(h)) return HeadMovementDirection::invalid;
    // With Lx 150, Rx 250 and Nx 230, r = (230 − 200) / 100 = 0.3, which reads as left.
    double r = (Nx - (Lx + Rx) * 0.5) / std::abs(h);
    // Offsets between 0.05 and 0.25 in size are invalid, so a half-done turn matches no step.
    if (std::abs(r) <= 0.05) return HeadMovementDirection::front;
    if (r > 0.25) return HeadMovementDirection::left;
    if (r < -0.25) return HeadMovementDirection::right;
    return HeadMovementDirection::invalid;
}

double FaceDetector::motionScore(const CGRect& current, const CGRect& previous) {
    double centres = std::hypot(current.midX() - previous.midX(), current.midY() - previous.midY());
    double size = std::max(std::abs(current.width() - previous.width()), std::abs(current.height() - previous.height()));
    // Centre movement weighs four times as much as the larger change in width or height.
    return 0.8 * centres + 0.2 * size;
}

bool FaceDetector::checkStability(const CGRect& faceBox, const CGRect& previousBox, float confidence) {
    double motion = motionScore(faceBox, previousBox);
    // Exponential smoothing: from 0, a single jump of 0.1 gives 0.03, so one jolt need not fail
    // the frame.
    smoothedMotion_ = 0.3 * motion + 0.7 * smoothedMotion_;
    float confidenceFactor = confidence * 0.3f + 0.7f;
    // The threshold shrinks for wider faces and lower confidence. A face 0.4 wide at confidence
    // 1.0 gives (1 − 0.8 × 0.3) × 0.05 × 1.0 = 0.038.
    double threshold = (1 - std::min(2 * faceBox.width(), 1.0) * 0.3) * 0.05 * static_cast<double>(confidenceFactor);
    // Motion equal to the threshold still counts as steady.
    return !(threshold < smoothedMotion_);
}

}  // namespace tvx
