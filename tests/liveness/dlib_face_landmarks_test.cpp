// The dlib face-landmark backend on real pictures from Debian's scikit-image sample data (fetched
// by scripts/fetch-face-fixtures.sh at build time): the portrait gives one confident face with
// the four regions in place, its mirror image keeps the eyes' order, a picture without a face
// gives none.

#include <gtest/gtest.h>

#include <filesystem>

#include "liveness/face_detector.h"
#include "liveness_support.h"
#include "platform/image/codecs.h"
#include "platform/vision/dlib_face_landmarks.h"
#include "testkit/files.h"

namespace tvx::testing {
namespace {

using platform::PixelBuffer;

PixelBuffer fixture(const std::string& name) {
    auto path = std::filesystem::path(TVX_BINARY_DIR) / "fixtures/faces" / name;
    auto bytes = testkit::readFile(path);
    EXPECT_FALSE(bytes.empty()) << path;
    auto image = platform::decodePNG(bytes);
    EXPECT_TRUE(image) << path;
    return image ? image->converted(platform::PixelFormat::bgra32) : PixelBuffer();
}

PixelBuffer mirrored(const PixelBuffer& in) {
    PixelBuffer out(in.width(), in.height());
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x) std::copy_n(in.pixel(in.width() - 1 - x, y), 4, out.pixel(x, y));
    return out;
}

PixelBuffer doubled(const PixelBuffer& in) {
    PixelBuffer out(in.width() * 2, in.height() * 2);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) std::copy_n(in.pixel(x / 2, y / 2), 4, out.pixel(x, y));
    return out;
}

// The picture with everything left of column `cx` squeezed towards it by `factor`: the face
// looks turned, its nose off the eyes' middle.
PixelBuffer squeezedLeft(const PixelBuffer& in, double cx, double factor) {
    PixelBuffer out(in.width(), in.height());
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x) {
            double sx = x < cx ? cx - (cx - x) / factor : x;
            int clamped = std::clamp(static_cast<int>(sx), 0, in.width() - 1);
            std::copy_n(in.pixel(clamped, y), 4, out.pixel(x, y));
        }
    return out;
}

CGPoint meanOf(const platform::VNFaceLandmarkRegion2D& r) {
    double x = 0, y = 0;
    for (auto p : r.normalizedPoints) x += p.x, y += p.y;
    return {x / r.pointCount(), y / r.pointCount()};
}

// The nose's offset from the eyes' middle, in eye distances, as the landmark direction estimate
// sees it (mirrored view).
double turnRatio(const VNFaceObservation& f) {
    CGPoint l = meanOf(*f.landmarks->leftEye), r = meanOf(*f.landmarks->rightEye), n = meanOf(*f.landmarks->nose);
    return ((l.x + r.x) / 2 - n.x) / std::abs(r.x - l.x);
}

class DlibBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite() { backend_ = new platform::DlibFaceLandmarksBackend(); }
    static void TearDownTestSuite() {
        delete backend_;
        backend_ = nullptr;
    }
    static platform::DlibFaceLandmarksBackend* backend_;
};
platform::DlibFaceLandmarksBackend* DlibBackend::backend_ = nullptr;

TEST_F(DlibBackend, PortraitGivesOneFaceWithItsRegions) {
    PixelBuffer portrait = fixture("astronaut.png");
    auto faces = backend_->detectFaceLandmarks(portrait);
    ASSERT_EQ(faces.size(), 1u);
    const auto& f = faces.front();
    EXPECT_GE(f.confidence, 0.8f);
    EXPECT_LE(f.confidence, 1.0f);
    EXPECT_FALSE(f.yaw);
    // The face sits in the upper half of the picture (origin at the lower left).
    EXPECT_GT(f.boundingBox.minY(), 0.4);
    EXPECT_GT(f.boundingBox.width(), 0.1);
    EXPECT_LT(f.boundingBox.maxX(), 1.0);
    ASSERT_TRUE(f.landmarks);
    const auto& m = *f.landmarks;
    ASSERT_TRUE(m.leftEye && m.rightEye && m.nose && m.outerLips);
    EXPECT_EQ(m.leftEye->pointCount(), 6u);
    EXPECT_EQ(m.rightEye->pointCount(), 6u);
    EXPECT_EQ(m.nose->pointCount(), 9u);
    EXPECT_EQ(m.outerLips->pointCount(), 12u);
    CGPoint l = meanOf(*m.leftEye), r = meanOf(*m.rightEye), n = meanOf(*m.nose), lips = meanOf(*m.outerLips);
    EXPECT_GT(std::min(l.y, r.y), n.y);
    EXPECT_GT(n.y, lips.y);
    EXPECT_LT(l.x, r.x);
    for (auto p : m.nose->normalizedPoints) {
        EXPECT_GT(p.x, 0.0);
        EXPECT_LT(p.x, 1.0);
    }
    // The pose estimate works on these regions: an upright head.
    auto pose = FaceDetector::estimatePoseAngles(f);
    ASSERT_FALSE(pose.unavailable);
    EXPECT_LT(std::abs(pose.roll), 8);
}

TEST_F(DlibBackend, MirrorImageKeepsTheEyesOrderAndTurnsTheOtherWay) {
    PixelBuffer original = fixture("astronaut.png");
    auto found = backend_->detectFaceLandmarks(original);
    ASSERT_EQ(found.size(), 1u);
    const auto& box = found.front().boundingBox;
    double noseX = (box.minX() + meanOf(*found.front().landmarks->nose).x * box.width()) * original.width();
    PixelBuffer portrait = squeezedLeft(original, noseX, 0.6);
    auto straight = backend_->detectFaceLandmarks(portrait);
    auto mirror = backend_->detectFaceLandmarks(mirrored(portrait));
    ASSERT_EQ(straight.size(), 1u);
    ASSERT_EQ(mirror.size(), 1u);
    const auto& a = straight.front();
    const auto& b = mirror.front();
    EXPECT_NEAR(b.boundingBox.minX(), 1 - a.boundingBox.maxX(), 0.03);
    EXPECT_NEAR(b.boundingBox.minY(), a.boundingBox.minY(), 0.03);
    // Left stays the eye on the image's left, so roll stays small both ways.
    auto pa = FaceDetector::estimatePoseAngles(a), pb = FaceDetector::estimatePoseAngles(b);
    EXPECT_LT(std::abs(pa.roll), 8);
    EXPECT_LT(std::abs(pb.roll), 8);
    EXPECT_NEAR(pa.yaw, -pb.yaw, 4);
    // The turn seen from the landmarks changes sign with the mirror image.
    double ra = turnRatio(a), rb = turnRatio(b);
    EXPECT_GT(std::abs(ra), 0.05);
    EXPECT_LT(ra * rb, 0);
    EXPECT_NEAR(ra, -rb, 0.1);
}

TEST_F(DlibBackend, LargeFramesAreScaledForDetection) {
    PixelBuffer portrait = fixture("astronaut.png");
    PixelBuffer large = doubled(portrait);  // 1024 × 1024: detected at 640
    auto gray = platform::DlibFaceLandmarksBackend::prepareDetectionImage(large);
    EXPECT_EQ(gray.width, 640);
    EXPECT_EQ(gray.height, 640);
    auto small = backend_->detectFaceLandmarks(portrait);
    auto big = backend_->detectFaceLandmarks(large);
    ASSERT_EQ(small.size(), 1u);
    ASSERT_EQ(big.size(), 1u);
    EXPECT_NEAR(big.front().boundingBox.midX(), small.front().boundingBox.midX(), 0.03);
    EXPECT_NEAR(big.front().boundingBox.midY(), small.front().boundingBox.midY(), 0.03);
}

TEST_F(DlibBackend, PictureWithoutFaceGivesNoFace) {
    auto faces = backend_->detectFaceLandmarks(fixture("brick.png"));
    EXPECT_TRUE(faces.empty());
    platform::FaceLandmarksBackend::setCurrent(
        std::shared_ptr<platform::FaceLandmarksBackend>(backend_, [](platform::FaceLandmarksBackend*) {}));
    auto detector = FaceDetector::create();
    auto found = detector->detectFaces(fixture("brick.png"));
    ASSERT_TRUE(found);
    EXPECT_EQ(detector->analyzeFaces(*found, std::nullopt), TVXLivenessGuidance::positionFace);
    platform::FaceLandmarksBackend::setCurrent(nullptr);
}

TEST(DlibScore, ThresholdLandsOnTheGate) {
    EXPECT_EQ(platform::DlibFaceLandmarksBackend::confidenceForScore(0), 0.8f);
    EXPECT_GT(platform::DlibFaceLandmarksBackend::confidenceForScore(1), 0.9f);
    EXPECT_LT(platform::DlibFaceLandmarksBackend::confidenceForScore(-0.1), 0.8f);
    EXPECT_GT(platform::DlibFaceLandmarksBackend::confidenceForScore(50), 0.99f);
}

TEST(DlibModel, MissingModelFileFailsDetection) {
    platform::DlibFaceLandmarksBackend backend(std::filesystem::path("/nonexistent/model.dat"));
    EXPECT_THROW(backend.detectFaceLandmarks(PixelBuffer(64, 64)), platform::VisionError);
}

}  // namespace
}  // namespace tvx::testing
