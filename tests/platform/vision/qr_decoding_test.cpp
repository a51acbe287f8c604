/*
 * Checks QR reading end to end: testkit codes are drawn into frames at chosen module sizes,
 * angles, blur and noise, then read with readQRCodes or through the camera's metadata output, and
 * payload bytes, corners and region-of-interest limits are compared with the fixture. The accuracy
 * tests allow a few misses but fail on any wrong payload. The last two tests drive
 * AVCaptureMetadataOutput under virtual time: a session feeds a still frame, reading runs on the
 * output's worker queue, and results reach the delegate only once the main queue is drained. A
 * worker that is still busy drops the frames that arrive meanwhile.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "platform/camera/capture_session.h"
#include "platform/camera/metadata_output.h"
#include "platform/vision/barcode_reader.h"
#include "testkit/fixtures/qr_frames.h"
#include "testkit/virtual_time.h"

using namespace tvx::platform;
using tvx::testkit::QRFramePlacement;
using tvx::testkit::qrMatrixFixture;
using tvx::testkit::qrMatrixFixtures;
using tvx::testkit::renderQRFrame;

namespace {

// Copies the bytes one for one, so a payload can be compared with a string value without any
// decoding.
std::string text(const tvx::Bytes& b) { return std::string(b.begin(), b.end()); }

// A frame big enough for the code at any angle.
QRFramePlacement fitting(const tvx::testkit::QRMatrixFixture& code, double module, double angle, int noise,
                         std::uint32_t seed) {
    QRFramePlacement p;
    p.modulePixels = module;
    p.angleDegrees = angle;
    p.noiseAmplitude = noise;
    p.noiseSeed = seed;
    // Code side plus 8 modules, scaled by 1.45 to cover the diagonal of a square turned 45° (about
    // 1.414 times its side), plus 16 pixels. For example, 21 modules at 5 px gives ceil(29 × 5 ×
    // 1.45) + 16 = 227.
    const int side = static_cast<int>(std::ceil((code.size + 8) * module * 1.45)) + 16;
    // The floors of 320 × 240 mean that 227 becomes a 320 × 240 frame, so small codes still sit in
    // a frame of ordinary size.
    p.frameWidth = std::max(side, 320);
    p.frameHeight = std::max(side, 240);
    return p;
}

}  // namespace

// Codes from an independent encoder, drawn at several sizes, angles and noise levels: nearly all
// are read, and nothing is ever read wrongly.
TEST(QRDecoding, IndependentEncoderCodesAcrossScalesAnglesAndNoise) {
    // Each code gets 3 × 6 × 3 = 54 frames; codes of version 20 or above get only the 18 at 3 px.
    const std::vector<double> modules{3, 5, 8};
    const std::vector<double> angles{0, 17, 45, 90, 180, 275};
    const std::vector<int> noises{0, 30, 60};
    int total = 0, decoded = 0, wrong = 0;
    // Incremented before every frame, so each frame has its own noise pattern, yet every run sees
    // the same frames.
    std::uint32_t seed = 7;
    for (const auto& code : qrMatrixFixtures()) {
        for (double m : modules) {
            if (code.version >= 20 && m > 3) continue;  // keeps the largest frames small
            for (double a : angles)
                for (int n : noises) {
                    const auto frame = renderQRFrame(code, fitting(code, m, a, n, ++seed));
                    const auto found = readQRCodes(frame);
                    ++total;
                    if (found.empty()) continue;
                    ++decoded;
                    // A miss is tolerated, but finding two codes or the wrong bytes counts as a
                    // wrong read.
                    if (found.size() != 1 || found[0].payload != code.payload) {
                        ++wrong;
                        ADD_FAILURE() << code.name << " module " << m << " angle " << a << " noise " << n;
                    }
                }
        }
    }
    EXPECT_EQ(wrong, 0);
    // Integer form of decoded / total ≥ 95 %: with 200 frames, at least 190 must be read.
    EXPECT_GE(decoded * 100, total * 95) << decoded << " of " << total;
}

// Dense codes (versions 20–25) filmed from afar: modules of 2.2–2.8 pixels, sharp or slightly
// blurred, clean or noisy, straight or turned. The bare decoder misses more than a fifth of these
// frames; with the enlarged second look nearly all are read, and never a wrong payload.
TEST(QRDecoding, DenseCodesWithModulesOfTwoToThreePixels) {
    struct Case {
        const char* code;
        double module, angle, blur;
        int noise;
    };
    std::vector<Case> cases;
    // 27 cases in all. Only the 7° ones are blurred (sigma 0.6), and only the turned ones (7° and
    // 30°) get noise 16.
    for (const char* code : {"dense_v20", "dense_v22", "dense_v25"})
        for (double module : {2.2, 2.5, 2.8})
            for (double angle : {0.0, 7.0, 30.0})
                cases.push_back({code, module, angle, angle == 7.0 ? 0.6 : 0.0, angle == 0.0 ? 0 : 16});
    // Read as the camera reads each frame.
    AVCaptureMetadataOutput output;
    // Without object types the output reads no frames at all, as the session test below shows.
    output.setMetadataObjectTypes({AVMetadataObjectTypeQRCode});
    int decoded = 0;
    std::uint32_t seed = 40;
    for (const auto& c : cases) {
        const auto& code = qrMatrixFixture(c.code);
        QRFramePlacement p;
        p.frameWidth = 720;
        p.frameHeight = 560;
        p.modulePixels = c.module;
        p.angleDegrees = c.angle;
        p.blurSigma = c.blur;
        p.noiseAmplitude = c.noise;
        p.noiseSeed = ++seed;
        // Reads one frame directly on the calling thread and returns its metadata objects.
        const auto found = output.readFrame(renderQRFrame(code, p));
        if (found.empty()) continue;
        ++decoded;
        ASSERT_EQ(found.size(), 1u) << c.code << " module " << c.module << " angle " << c.angle;
        const auto object = std::dynamic_pointer_cast<const AVMetadataMachineReadableCodeObject>(found[0]);
        ASSERT_TRUE(object && object->stringValue());
        EXPECT_EQ(*object->stringValue(), text(code.payload)) << c.code << " module " << c.module << " angle " << c.angle;
    }
    // 85 % of 27 cases means at least 23 must be read, since 23 × 100 ≥ 27 × 85 = 2295.
    EXPECT_GE(decoded * 100, static_cast<int>(cases.size()) * 85) << decoded << " of " << cases.size();
}

// A code the bare decoder misses (turned 30°, modules of 2.5 pixels) is read by the second look
// and still placed in the frame's own pixels.
TEST(QRDecoding, ASecondLookReportsCornersInFramePixels) {
    const auto& code = qrMatrixFixture("dense_v20");
    QRFramePlacement p;
    p.frameWidth = 640;
    p.frameHeight = 480;
    p.modulePixels = 2.5;
    p.angleDegrees = 30;
    p.centerX = 0.55;
    p.centerY = 0.45;
    // The code is centred at (352, 216) in a 640 × 480 frame.
    const auto frame = renderQRFrame(code, p);
    const auto found = readQRCodes(frame);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].payload, code.payload);
    ASSERT_EQ(found[0].corners.size(), 4u);
    // The code's corners (-1, -1) and (1, 1) in half-sides, turned by the angle about the centre.
    const double half = code.size * 2.5 / 2, c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    const double cx = 0.55 * 640, cy = 0.45 * 480;
    EXPECT_NEAR(found[0].corners[0].x, cx + half * (s - c), 3);
    EXPECT_NEAR(found[0].corners[0].y, cy - half * (s + c), 3);
    EXPECT_NEAR(found[0].corners[2].x, cx - half * (s - c), 3);
    EXPECT_NEAR(found[0].corners[2].y, cy + half * (s + c), 3);
    // Limited to a strip of the frame without the code, nothing is read.
    EXPECT_TRUE(readQRCodes(frame, CaptureRect{0, 0, 0.2, 1}).empty());
}

TEST(QRDecoding, PayloadBytesComeBackExactlyWhateverTheirEncoding) {
    for (const char* name : {"vn_id_card", "emoji_and_cjk", "latin1_bytes", "binary_bytes", "leading_spaces"}) {
        const auto& code = qrMatrixFixture(name);
        // A straight, noise-free frame at 5 px per module, so only the payload's encoding is under
        // test.
        const auto found = readQRCodes(renderQRFrame(code, fitting(code, 5, 0, 0, 1)));
        ASSERT_EQ(found.size(), 1u) << name;
        EXPECT_EQ(found[0].payload, code.payload) << name;
    }
    // The fixture itself keeps its leading and trailing spaces, so the round trip above proves
    // that the reader trims nothing.
    EXPECT_EQ(text(qrMatrixFixture("leading_spaces").payload), "  001099012345|x|y|z|w  ");
    // 2953 bytes is the byte-mode capacity of a version 40 code at the lowest error-correction
    // level.
    EXPECT_EQ(qrMatrixFixture("max_bytes_v40").payload.size(), 2953u);
}

TEST(QRDecoding, CornersAndRegionOfInterest) {
    const auto& code = qrMatrixFixture("ascii_fields");
    QRFramePlacement p;
    p.modulePixels = 6;
    p.centerX = 0.25;
    const auto frame = renderQRFrame(code, p);
    const auto found = readQRCodes(frame);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].corners.size(), 4u);
    // Half the code's side in pixels at 6 px per module. Corners 0 and 2 lie half a side to either
    // side of (320, 360), within 8 px.
    const double half = code.size * 6 / 2.0;
    EXPECT_NEAR(found[0].corners[0].x, 320 - half, 8);
    EXPECT_NEAR(found[0].corners[0].y, 360 - half, 8);
    EXPECT_NEAR(found[0].corners[2].x, 320 + half, 8);
    // The regions are normalised: the right half excludes a code centred at x = 0.25, and the left
    // half contains it.
    EXPECT_TRUE(readQRCodes(frame, CaptureRect{0.5, 0, 0.5, 1}).empty());
    EXPECT_EQ(readQRCodes(frame, CaptureRect{0, 0, 0.5, 1}).size(), 1u);
    // A blank 64 × 64 buffer yields an empty result rather than an error.
    EXPECT_TRUE(readQRCodes(PixelBuffer(64, 64)).empty());
}

namespace {

// Keeps each delivery's objects in order, so the test can count calls and inspect the first one.
struct MetadataRecorder : AVCaptureMetadataOutputObjectsDelegate {
    std::vector<AVMetadataObjects> calls;
    void metadataOutputDidOutput(const AVMetadataObjects& objects) override { calls.push_back(objects); }
};

// The device registry is shared, so it is reset both before and after each test to keep
// frame-source bindings from carrying over.
struct MetadataOutputTest : tvx::testkit::VirtualTimeTest {
    void SetUp() override {
        VirtualTimeTest::SetUp();
        CaptureDeviceRegistry::shared().reset();
    }
    void TearDown() override {
        CaptureDeviceRegistry::shared().reset();
        VirtualTimeTest::TearDown();
    }
};

// Plays one fixed frame over and over.
struct StillSource : FrameSource {
    explicit StillSource(PixelBuffer f) : frame(std::move(f)) {}
    // Returns a copy of the same frame on every call and never runs out.
    std::optional<PixelBuffer> nextFrame() override { return frame; }
    PixelBuffer frame;
};

}  // namespace

TEST_F(MetadataOutputTest, ARunningSessionsFramesAreReadOnTheWorkerAndDeliveredOnTheMainQueue) {
    const auto& code = qrMatrixFixture("vn_id_card");
    auto back = AVCaptureDevice::defaultDevice(AVMediaTypeVideo);
    // The session's frames now come from this still picture of the code.
    CaptureDeviceRegistry::shared().bindFrameSource(back->uniqueID(),
                                                    std::make_shared<StillSource>(renderQRFrame(code, {})));
    auto session = std::make_shared<AVCaptureSession>();
    session->addInput(AVCaptureDeviceInput::deviceInput(back));
    auto output = std::make_shared<AVCaptureMetadataOutput>();
    ASSERT_TRUE(session->canAddOutput(output));
    session->addOutput(output);
    // An output that has been added cannot be added a second time.
    EXPECT_FALSE(session->canAddOutput(output));
    auto recorder = std::make_shared<MetadataRecorder>();
    output->setMetadataObjectsDelegate(recorder, MainQueue::shared());
    session->startRunning();

    MainQueue::shared().advance(seconds(0.04));  // one frame, but no types asked for yet
    // Waits for the worker to finish, then drain runs whatever it queued on the main queue, so
    // each check sees a settled state.
    output->waitUntilIdle();
    MainQueue::shared().drain();
    EXPECT_EQ(output->framesRead(), 0u);

    // From now on each frame is read, and the next one's result is queued for the delegate.
    output->setMetadataObjectTypes({AVMetadataObjectTypeQRCode});
    MainQueue::shared().advance(seconds(0.04));
    output->waitUntilIdle();
    EXPECT_TRUE(recorder->calls.empty());  // not before the main queue runs
    MainQueue::shared().drain();
    ASSERT_EQ(recorder->calls.size(), 1u);
    ASSERT_EQ(recorder->calls[0].size(), 1u);
    auto object = std::dynamic_pointer_cast<const AVMetadataMachineReadableCodeObject>(recorder->calls[0][0]);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->type(), AVMetadataObjectTypeQRCode);
    EXPECT_EQ(object->stringValue(), text(code.payload));
    EXPECT_EQ(object->corners().size(), 4u);
    EXPECT_GT(object->bounds().width(), 0.1);

    // After removal, 0.1 s of frames produce no further delivery.
    session->removeOutput(output);
    MainQueue::shared().advance(seconds(0.1));
    output->waitUntilIdle();
    MainQueue::shared().drain();
    EXPECT_EQ(recorder->calls.size(), 1u);
}

TEST_F(MetadataOutputTest, FramesArrivingWhileTheWorkerIsBusyAreDropped) {
    auto output = std::make_shared<AVCaptureMetadataOutput>();
    output->setMetadataObjectTypes({AVMetadataObjectTypeQRCode});
    std::promise<void> release;
    auto parked = release.get_future().share();
    // Occupies the worker until the promise is fulfilled, so the calls below see it busy.
    output->workerQueue().async([parked] { parked.wait(); });
    auto frame = std::make_shared<const PixelBuffer>(renderQRFrame(qrMatrixFixture("ascii_fields"), {}));
    output->consumeFrame(frame);  // taken; waits behind the parked task
    output->consumeFrame(frame);  // dropped: busy
    output->consumeFrame(frame);  // dropped
    release.set_value();
    output->waitUntilIdle();
    // Only the first frame queued behind the parked task was read; the other two were counted as
    // dropped.
    EXPECT_EQ(output->framesRead(), 1u);
    EXPECT_EQ(output->framesDropped(), 2u);
    output->consumeFrame(frame);  // idle again: taken
    output->waitUntilIdle();
    EXPECT_EQ(output->framesRead(), 2u);
    // Runs anything the read queued on the main queue before teardown.
    MainQueue::shared().drain();
}
