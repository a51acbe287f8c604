// The face checks on scripted observations: count, confidence, the oval fit, the pose from
// landmarks, steadiness and the head-movement turns; detection through the scripted backend
// keyed to the frame's scene id; and the worker ending with its detector.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "liveness/face_detector.h"
#include "liveness_support.h"
#include "testkit/vision/scripted_faces.h"

namespace tvx::testing {
namespace {

using G = TVXLivenessGuidance;
using HD = HeadMovementDirection;

const CGRect kBounds(0, 0, 400, 800);
const CGRect kOval(100, 200, 200, 300);

LivenessFrameSnapshot snapshot(LivenessType type = LivenessType::staticPhotoCapture, HD direction = HD::invalid,
                               int photoIndex = 0) {
    LivenessFrameSnapshot s;
    s.livenessType = type;
    s.ovalFrame = kOval;
    s.previewLayerBounds = kBounds;
    s.yOffset = 0;
    s.activeDistancePhotoIndex = photoIndex;
    s.currentHeadMovementDirection = direction;
    return s;
}

// The normalised face box whose grown view rectangle (before clipping) is `grown`.
CGRect boxForGrownRect(const CGRect& grown) {
    double w = grown.width() / 1.4, h = grown.height() / 1.4;
    double x = grown.minX() + 0.2 * w, y = grown.minY() + 0.2 * h;
    double nw = w / kBounds.width(), nh = h / kBounds.height();
    return CGRect(1 - nw - x / kBounds.width(), 1 - nh - y / kBounds.height(), nw, nh);
}

// A face that fills the oval exactly, with the pose given.
VNFaceObservation fitting(PoseSpec pose = {}, float confidence = 0.95f) {
    return face(boxForGrownRect(kOval), confidence, landmarksFor(pose));
}

TEST(FaceDetectorRules, CountAndConfidence) {
    auto d = FaceDetector::create();
    auto s = snapshot();
    EXPECT_EQ(d->analyzeFaces({}, s), G::positionFace);
    EXPECT_EQ(d->analyzeFaces({fitting(), fitting()}, s), G::multipleFaces);
    EXPECT_FALSE(d->previousFaceBox());
    EXPECT_EQ(d->analyzeFaces({fitting({}, 0.79f)}, s), G::positionFace);
    EXPECT_FALSE(d->previousFaceBox());
    EXPECT_EQ(d->analyzeFaces({fitting({}, 0.8f)}, s), G::success);
    EXPECT_TRUE(d->previousFaceBox());
}

TEST(FaceDetectorRules, OvalFitByRatioAndOverlap) {
    const CGRect oval(0, 0, 100, 100);
    struct Case {
        CGRect face;
        bool passed;
        G code;
    } cases[] = {
        {CGRect(15, 15, 70, 70), false, G::moveCloser},          // ratio 0.49
        {CGRect(-25.5, 0, 151, 100), false, G::moveFarther},     // ratio 1.51
        {CGRect(-50, 25, 200, 50), false, G::centerFace},        // ratio 1.0, overlap 1/3
        {CGRect(-25, 20, 150, 60), false, G::centerFace},        // ratio 0.9, overlap 0.46
        {CGRect(-20, 25, 140, 50), false, G::moveCloser},        // ratio 0.7, overlap 0.42
        {CGRect(-30, 9.375, 160, 81.25), false, G::moveFarther}, // ratio 1.3, overlap 0.55-
        {CGRect(32, 0, 100, 100), false, G::centerFace},         // centre off by 32 % of the width
        {CGRect(5, 0, 100, 100), true, G::success},              // overlap 0.9
        {CGRect(5, 5, 90, 90), true, G::success},
        {CGRect(), false, G::positionFace},
    };
    for (const auto& c : cases) {
        auto r = FaceDetector::evaluateOvalFit(c.face, oval);
        EXPECT_EQ(r.passed, c.passed) << c.face.minX() << "," << c.face.width();
        if (!c.passed) {
            EXPECT_EQ(r.code, c.code) << c.face.minX() << "," << c.face.width();
        }
    }
}

TEST(FaceDetectorRules, ViewRectMirrorsFlipsAndTakesHalfTheOffset) {
    CGRect r = FaceDetector::convertToViewRect(CGRect(0.1, 0.2, 0.3, 0.4), kBounds, 100);
    EXPECT_DOUBLE_EQ(r.minX(), 0.6 * 400);
    EXPECT_DOUBLE_EQ(r.minY(), 0.4 * 800 - 50);
    EXPECT_DOUBLE_EQ(r.width(), 0.3 * 400);
    EXPECT_DOUBLE_EQ(r.height(), 0.4 * 800);
    // Past the edges: limited to the bounds.
    CGRect edge = FaceDetector::convertToViewRect(CGRect(-0.2, 0.9, 0.5, 0.5), kBounds, 0);
    EXPECT_DOUBLE_EQ(edge.minX(), 0.7 * 400);
    EXPECT_DOUBLE_EQ(edge.minY(), 0);
    EXPECT_DOUBLE_EQ(edge.width(), 0.3 * 400);
}

TEST(FaceDetectorRules, OvalCheckThroughTheFrame) {
    auto d = FaceDetector::create();
    // 0.49 of the oval's area, centred.
    double side = std::sqrt(0.49);
    CGRect small(kOval.midX() - kOval.width() * side / 2, kOval.midY() - kOval.height() * side / 2,
                 kOval.width() * side, kOval.height() * side);
    EXPECT_EQ(d->analyzeFaces({face(boxForGrownRect(small), 0.95f, landmarksFor({}))}, snapshot()), G::moveCloser);
    // No oval laid out yet: the check passes wherever the face is.
    auto s = snapshot();
    s.ovalFrame = CGRect();
    EXPECT_EQ(d->analyzeFaces({face(CGRect(0.0, 0.0, 0.1, 0.1), 0.95f, landmarksFor({}))}, s), G::success);
    // The close photo of the active-distance kind needs 80 % of the oval.
    double close = std::sqrt(0.75);
    CGRect threeQuarters(kOval.midX() - kOval.width() * close / 2, kOval.midY() - kOval.height() * close / 2,
                         kOval.width() * close, kOval.height() * close);
    auto far = FaceDetector::create();
    auto withThreeQuarters = face(boxForGrownRect(threeQuarters), 0.95f, landmarksFor({}));
    EXPECT_EQ(far->analyzeFaces({withThreeQuarters}, snapshot(LivenessType::activeDistanceLiveness, HD::invalid, 1)),
              G::success);
    EXPECT_EQ(far->analyzeFaces({withThreeQuarters}, snapshot(LivenessType::activeDistanceLiveness, HD::invalid, 2)),
              G::moveCloser);
}

TEST(FaceDetectorRules, PoseFromLandmarks) {
    auto pose = FaceDetector::estimatePoseAngles(fitting({-13, 0, noseShiftForYaw(6)}));
    ASSERT_FALSE(pose.unavailable);
    EXPECT_NEAR(pose.pitch, -13, 1e-9);
    EXPECT_NEAR(pose.roll, 0, 1e-9);
    EXPECT_NEAR(pose.yaw, 6, 1e-6);
    auto rolled = FaceDetector::estimatePoseAngles(fitting({-13, 4}));
    EXPECT_NEAR(rolled.roll, 4, 1e-9);
    EXPECT_NEAR(rolled.pitch, -13, 1e-9);
    EXPECT_NEAR(rolled.yaw, 0, 1e-9);
    // Missing regions, or eyes at one point: unavailable, and every pose check passes.
    auto noLips = fitting();
    noLips.landmarks->outerLips.reset();
    EXPECT_TRUE(FaceDetector::estimatePoseAngles(noLips).unavailable);
    auto d = FaceDetector::create();
    auto tilted = fitting({-60, 30, 0.2});
    tilted.landmarks->outerLips.reset();
    EXPECT_EQ(d->analyzeFaces({tilted}, snapshot()), G::success);

    struct Case {
        PoseSpec pose;
        G code;
    } cases[] = {
        {{-13, 0, noseShiftForYaw(9)}, G::lookStraight},
        {{-13, 0, noseShiftForYaw(-9)}, G::lookStraight},
        {{-13, -9, 0}, G::tiltSideways},
        {{-13, 7.9, 0}, G::success},
        {{-13, 0, noseShiftForYaw(7.9)}, G::success},
    };
    for (const auto& c : cases) {
        auto fresh = FaceDetector::create();
        EXPECT_EQ(fresh->analyzeFaces({fitting(c.pose)}, snapshot()), c.code) << c.pose.roll << " " << c.pose.noseShift;
    }
}

TEST(FaceDetectorRules, PitchCountsThreeFrames) {
    auto d = FaceDetector::create();
    auto s = snapshot();
    EXPECT_EQ(d->analyzeFaces({fitting({-30})}, s), G::success);
    EXPECT_EQ(d->analyzeFaces({fitting({-30})}, s), G::success);
    EXPECT_EQ(d->analyzeFaces({fitting({-30})}, s), G::tiltUpDown);
    EXPECT_EQ(d->analyzeFaces({fitting({5})}, s), G::tiltUpDown);
    EXPECT_EQ(d->consecutiveVerticalErrorCount(), 4);
    EXPECT_EQ(d->analyzeFaces({fitting({-20})}, s), G::success);
    EXPECT_EQ(d->consecutiveVerticalErrorCount(), 0);
    EXPECT_EQ(d->analyzeFaces({fitting({-30})}, s), G::success);
    // A pitch error not yet reported still meets the yaw check.
    EXPECT_EQ(d->analyzeFaces({fitting({-30, 0, noseShiftForYaw(9)})}, s), G::lookStraight);
}

TEST(FaceDetectorRules, SteadinessAfterTheFirstPassingFrame) {
    auto d = FaceDetector::create();
    auto s = snapshot();
    auto still = fitting();
    EXPECT_EQ(d->analyzeFaces({still}, s), G::success);
    EXPECT_EQ(d->smoothedMotion(), 0);
    EXPECT_EQ(d->analyzeFaces({still}, s), G::success);
    // A jump of 0.2 (normalised) moves the smoothed motion over the threshold.
    auto moved = still;
    moved.boundingBox.origin.x += 0.02;
    moved.boundingBox.origin.y += 0.02;
    EXPECT_EQ(d->analyzeFaces({moved}, s), G::success);  // 0.3 * 0.8 * 0.028 ≈ 0.0068: steady
    auto jumped = moved;
    jumped.boundingBox.origin.x += 0.3;
    auto noOval = s;
    noOval.ovalFrame = CGRect();
    EXPECT_EQ(d->analyzeFaces({jumped}, noOval), G::positionFace);
    EXPECT_GT(d->smoothedMotion(), 0.05);
    // A failed frame does not replace the reference box.
    auto box = d->previousFaceBox();
    EXPECT_EQ(d->analyzeFaces({fitting({}, 0.5f)}, s), G::positionFace);
    EXPECT_EQ(d->previousFaceBox(), box);
    EXPECT_NEAR(FaceDetector::motionScore(CGRect(0, 0, 0.5, 0.5), CGRect(0.1, 0, 0.4, 0.5)), 0.8 * 0.05 + 0.2 * 0.1, 1e-12);
}

TEST(FaceDetectorRules, HeadMovementTurnsByYaw) {
    auto rad = [](double degrees) { return degrees * M_PI / 180; };
    struct Case {
        HD expected;
        std::optional<double> yawDegrees;
        double pitch;
        G code;
    } cases[] = {
        {HD::left, 30, -20, G::success},
        {HD::left, 10, -20, G::turnLeft},
        {HD::left, 30, -5, G::tiltUpDown},
        {HD::left, 30, -35, G::tiltUpDown},
        {HD::right, -30, -20, G::success},
        {HD::right, 30, -20, G::turnRight},
        {HD::front, 20, -13, G::lookStraight},
        {HD::front, 5, -13, G::success},
        {HD::invalid, 60, 20, G::success},
    };
    for (const auto& c : cases) {
        auto d = FaceDetector::create();
        auto f = fitting({c.pitch});
        if (c.yawDegrees) f.yaw = rad(*c.yawDegrees);
        EXPECT_EQ(d->analyzeFaces({f}, snapshot(LivenessType::headMovementLiveness, c.expected)), c.code)
            << static_cast<int>(c.expected) << " " << *c.yawDegrees;
    }
    // Turning steps check neither the oval nor the steadiness, and keep no memory.
    auto d = FaceDetector::create();
    auto outside = face(CGRect(0, 0, 0.05, 0.05), 0.95f, landmarksFor({-20}), rad(30));
    EXPECT_EQ(d->analyzeFaces({outside}, snapshot(LivenessType::headMovementLiveness, HD::left)), G::success);
    EXPECT_FALSE(d->previousFaceBox());
    // The state object gone: success.
    EXPECT_EQ(d->analyzeFaces({outside}, std::nullopt), G::success);
}

TEST(FaceDetectorRules, HeadMovementTurnsByLandmarks) {
    // Eyes at 0.3 and 0.7: the ratio is (0.5 - nose x) / 0.4 in the mirrored view.
    struct Case {
        HD expected;
        double noseShift;
        int nosePoints;
        G code;
    } cases[] = {
        {HD::left, -0.12, 9, G::success},     // r = 0.3
        {HD::left, -0.08, 9, G::turnLeft},    // r = 0.2: no direction
        {HD::right, 0.12, 9, G::success},     // r = -0.3
        {HD::left, 0.12, 9, G::turnLeft},
        {HD::left, -0.12, 8, G::turnLeft},    // a nose of 8 points gives no direction
    };
    for (const auto& c : cases) {
        auto d = FaceDetector::create();
        PoseSpec spec{-20, 0, c.noseShift};
        spec.nosePoints = c.nosePoints;
        EXPECT_EQ(d->analyzeFaces({fitting(spec)}, snapshot(LivenessType::headMovementLiveness, c.expected)), c.code)
            << c.noseShift << " " << c.nosePoints;
    }
    EXPECT_EQ(FaceDetector::estimateHeadDirection(fitting({-13, 0, 0.01}), 400), HD::front);
    EXPECT_EQ(FaceDetector::estimateHeadDirection(fitting({-13, 0, 0.01}), 0), HD::invalid);
}

TEST(FaceDetectorRules, HeadMovementFrontChecksOvalPitchRollAndSteadiness) {
    auto d = FaceDetector::create();
    auto s = snapshot(LivenessType::headMovementLiveness, HD::front);
    EXPECT_EQ(d->analyzeFaces({fitting({-13, 9})}, s), G::tiltSideways);
    EXPECT_EQ(d->analyzeFaces({face(CGRect(0, 0, 0.05, 0.05), 0.95f, landmarksFor({}))}, s), G::moveCloser);
    EXPECT_EQ(d->analyzeFaces({fitting({-40})}, s), G::success);
    EXPECT_EQ(d->analyzeFaces({fitting({-40})}, s), G::success);
    EXPECT_EQ(d->analyzeFaces({fitting({-40})}, s), G::tiltUpDown);
    auto jumped = fitting();
    jumped.boundingBox.origin.x += 0.4;
    jumped.boundingBox.origin.y += 0.1;
    s.ovalFrame = CGRect();
    EXPECT_EQ(d->analyzeFaces({jumped}, s), G::positionFace);
}

TEST(FaceDetectorScripted, ScenesAnswerByTheStampNotByOrder) {
    auto backend = std::make_shared<testkit::ScriptedFaceLandmarksBackend>();
    platform::FaceLandmarksBackend::setCurrent(backend);
    backend->setScene(1, {});
    backend->setScene(2, {fitting(), fitting()});
    backend->setFailingScene(3);
    auto d = FaceDetector::create();
    EXPECT_EQ(d->detectFaces(testkit::sceneFrame(2))->size(), 2u);
    EXPECT_EQ(d->detectFaces(testkit::sceneFrame(1))->size(), 0u);
    EXPECT_FALSE(d->detectFaces(testkit::sceneFrame(3)));
    EXPECT_EQ(d->detectFaces(testkit::sceneFrame(2))->size(), 2u);

    // Through the detector's queue: a frame handed over while one is in work gets no detection.
    struct GatedBackend : platform::FaceLandmarksBackend {
        std::shared_ptr<testkit::ScriptedFaceLandmarksBackend> inner;
        std::shared_future<void> gate;
        std::vector<VNFaceObservation> detectFaceLandmarks(const platform::PixelBuffer& frame) override {
            gate.wait();
            return inner->detectFaceLandmarks(frame);
        }
    };
    std::promise<void> open;
    auto gated = std::make_shared<GatedBackend>();
    gated->inner = backend;
    gated->gate = open.get_future().share();
    platform::FaceLandmarksBackend::setCurrent(gated);
    std::optional<std::optional<G>> first, second;
    d->process(std::make_shared<platform::PixelBuffer>(testkit::sceneFrame(2)), snapshot(),
               [&](std::optional<G> g) { platform::MainQueue::shared().async([&, g] { first = g; }); });
    EXPECT_TRUE(d->isBusy());
    d->process(std::make_shared<platform::PixelBuffer>(testkit::sceneFrame(1)), snapshot(),
               [&](std::optional<G> g) { platform::MainQueue::shared().async([&, g] { second = g; }); });
    open.set_value();
    ASSERT_TRUE(pumpUntil([&] { return first && second; }));
    EXPECT_EQ(*first, G::multipleFaces);
    EXPECT_FALSE(*second);
    EXPECT_EQ(backend->calls(), 5);
    EXPECT_FALSE(d->isBusy());
    platform::FaceLandmarksBackend::setCurrent(nullptr);
}

// The owner letting go while a frame is in work waits for the detector's worker: by the time the
// release returns, the frame's completion has returned and let go of what it held, so nothing of
// the detector's runs once it is gone.
TEST(FaceDetectorScripted, LettingGoJoinsTheWorker) {
    auto backend = std::make_shared<testkit::ScriptedFaceLandmarksBackend>();
    platform::FaceLandmarksBackend::setCurrent(backend);
    backend->setScene(1, {fitting()});
    auto d = FaceDetector::create();
    std::weak_ptr<FaceDetector> watch = d;
    auto held = std::make_shared<int>(0);
    std::atomic<bool> entered{false}, sawOwnerGone{false}, returned{false};
    // Waits on another thread for at most 10 s, so a worker that keeps the detector alive fails
    // the test instead of hanging it.
    auto waitFor = [](const std::function<bool()>& done) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
        return done();
    };
    d->process(std::make_shared<platform::PixelBuffer>(testkit::sceneFrame(1)), snapshot(),
               [&, watch, held](std::optional<G>) {
                   entered = true;
                   sawOwnerGone = waitFor([&] { return watch.expired(); });
                   returned = true;
               });
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    d.reset();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(sawOwnerGone.load());
    EXPECT_EQ(held.use_count(), 1) << "the task still holds its captures";
    platform::FaceLandmarksBackend::setCurrent(nullptr);
}

}  // namespace
}  // namespace tvx::testing
