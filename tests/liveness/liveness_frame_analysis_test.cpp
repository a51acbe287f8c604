// The per-frame decision: the brightness gate and its threshold from the session, the debounce
// (3 frames and 0.35 s, urgent codes at once), cancelling on a loss of success per kind, and the
// face models' part with the capture gate. Frames go through the real detector (on the scripted
// face backend) and the real model processor (on scripted runners); time is virtual.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "liveness/liveness_frame_analysis.h"
#include "liveness_support.h"
#include "testkit/modelpacks/scripted_runners.h"
#include "testkit/virtual_time.h"
#include "testkit/vision/scripted_faces.h"

namespace tvx::testing {
namespace {

using G = TVXLivenessGuidance;
using platform::seconds;
using testkit::ScriptedAnswer;

constexpr std::uint32_t kGoodFace = 1;
constexpr std::uint32_t kTwoFaces = 2;
constexpr std::uint32_t kNoFace = 3;

MLMultiArray blurOutput(float score) { return MLMultiArray::float32({2}, {1 - score, score}); }

struct Analysis : testkit::VirtualTimeTest {
    std::shared_ptr<testkit::ScriptedFaceLandmarksBackend> faces = std::make_shared<testkit::ScriptedFaceLandmarksBackend>();
    std::shared_ptr<testkit::ScriptedAIModelProvider> provider = std::make_shared<testkit::ScriptedAIModelProvider>();
    std::shared_ptr<testkit::ScriptedFaceBlurRunner> blur = std::make_shared<testkit::ScriptedFaceBlurRunner>();
    std::shared_ptr<TVXLivenessInjection> injection;
    std::shared_ptr<LivenessResultManager> results = LivenessResultManager::create();
    std::shared_ptr<LivenessFrameAnalyzer> analyzer;
    std::shared_ptr<TVXLivenessMLProcessor> models;
    int stops = 0, recordingStops = 0, triggers = 0;
    bool animating = false;
    std::uint64_t nextFrame = 0;

    void SetUp() override {
        VirtualTimeTest::SetUp();
        platform::FaceLandmarksBackend::setCurrent(faces);
        faces->setScene(kGoodFace, {face(CGRect(0.3, 0.3, 0.4, 0.4), 0.95f, landmarksFor({}))});
        faces->setScene(kTwoFaces, {face(CGRect(0.1, 0.1, 0.3, 0.3)), face(CGRect(0.5, 0.5, 0.3, 0.3))});
        faces->setScene(kNoFace, {});
        provider->faceBlur.runner = blur;
    }
    void TearDown() override {
        analyzer.reset();
        platform::FaceLandmarksBackend::setCurrent(nullptr);
        TVXSession::install(nullptr);
        VirtualTimeTest::TearDown();
    }

    void make(LivenessType kind = LivenessType::staticPhotoCapture) {
        results = LivenessResultManager::create();
        injection = TVXLivenessInjection::create(kind, false);
        models = TVXLivenessMLProcessor::create(std::make_shared<MLProcessingPipeline>(), provider);
        LivenessFrameAnalyzer::Hooks hooks;
        hooks.isOverlayAnimating = [this] { return animating; };
        hooks.stopProgressAnimation = [this] { ++stops; };
        hooks.stopRecordingIfNeeded = [this] { ++recordingStops; };
        hooks.triggerCaptureIfReady = [this](G g, std::function<void()> done) {
            EXPECT_EQ(g, G::success);
            ++triggers;
            done();
        };
        analyzer = LivenessFrameAnalyzer::create(injection, FaceDetector::create(), models, results, hooks);
    }

    // Runs one frame of the scene to its end.
    void frame(std::uint32_t scene, std::uint8_t gray = 128) {
        bool done = false;
        analyzer->analyzeFrame(std::make_shared<platform::PixelBuffer>(testkit::sceneFrame(scene, 320, 240, gray)),
                               ++nextFrame, [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }
    G current() const { return injection->currentGuidance.get(); }
};

TEST_F(Analysis, LowBrightnessThresholdFromTheSession) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::optional<float> brightness;  // none: no model settings
        float threshold;
    } cases[] = {
        {std::nullopt, 0.2f}, {3.0f, 0.3f}, {0.15f, 0.15f}, {0.0f, 0.0f}, {nan, 0.2f},
        {-1.0f, 0.2f},        {0.9f, 0.2f}, {8.0f, 0.2f},   {7.9f, 0.79f},
    };
    for (const auto& c : cases) {
        std::optional<DeviceModelConfig> config;
        if (c.brightness) {
            config.emplace();
            config->brightness = *c.brightness;
        }
        installSession(config);
        EXPECT_FLOAT_EQ(LivenessFrameAnalyzer::lowBrightnessThreshold(), c.threshold) << (c.brightness ? *c.brightness : -99);
    }
    TVXSession::install(nullptr);
    EXPECT_EQ(LivenessFrameAnalyzer::lowBrightnessThreshold(), 0.2f);
}

TEST_F(Analysis, BrightnessGateEndsTheFrame) {
    DeviceModelConfig config;
    config.brightness = 3;
    installSession(config);
    make();
    frame(kGoodFace, 64);  // mean 0.25 < 0.3
    EXPECT_EQ(current(), G::tooDark);
    frame(kGoodFace, 217);  // 0.85
    EXPECT_EQ(current(), G::tooBright);
    EXPECT_EQ(faces->calls(), 0);
    EXPECT_FALSE(analyzer->lastMLRunTime());
    config.brightness = 0;
    installSession(config);
    frame(kGoodFace, 3);  // nothing is too dark
    EXPECT_EQ(faces->calls(), 1);
}

TEST_F(Analysis, DebounceHoldsAndCountsFrames) {
    make();
    // Current 15: three 8s within the hold time commit nothing, the fourth after 0.35 s does.
    for (int i = 0; i < 3; ++i) {
        clock->advance(seconds(0.1));
        EXPECT_FALSE(analyzer->proposeGuidance(G::success));
    }
    EXPECT_EQ(analyzer->pendingGuidanceCount(), 3);
    clock->advance(seconds(0.1));
    EXPECT_TRUE(analyzer->proposeGuidance(G::success));
    EXPECT_EQ(current(), G::success);
    // Leaving success is at once, even 0.1 s later.
    clock->advance(seconds(0.1));
    EXPECT_TRUE(analyzer->proposeGuidance(G::centerFace));
    // 1 after 0 is more urgent: at once; 0 after 1 is not.
    EXPECT_TRUE(analyzer->proposeGuidance(G::moveCloser));
    EXPECT_FALSE(analyzer->proposeGuidance(G::centerFace));
    // Another code in between restarts the count (frames within the hold time count too).
    clock->advance(seconds(1));
    EXPECT_FALSE(analyzer->proposeGuidance(G::lookStraight));
    EXPECT_FALSE(analyzer->proposeGuidance(G::centerFace));
    EXPECT_FALSE(analyzer->proposeGuidance(G::centerFace));
    EXPECT_TRUE(analyzer->proposeGuidance(G::centerFace));
    // The committed guidance itself only counts its stability.
    EXPECT_FALSE(analyzer->proposeGuidance(G::centerFace));
    EXPECT_EQ(analyzer->stableGuidanceCount(), 1);
    // The urgent codes commit at once whatever the current one.
    for (G urgent : {G::faceMask, G::multipleFaces, G::tooDark, G::faceBlurred, G::tooBright, G::otherWarning}) {
        analyzer->commitGuidance(G::success, 0);
        EXPECT_TRUE(analyzer->proposeGuidance(urgent)) << static_cast<int>(urgent);
    }
    EXPECT_EQ(LivenessFrameAnalyzer::mostUrgentGuidance({G::success, G::faceBlurred}), G::faceBlurred);
    EXPECT_EQ(LivenessFrameAnalyzer::mostUrgentGuidance({G::centerFace, G::centerFace}), G::centerFace);
    EXPECT_FALSE(LivenessFrameAnalyzer::mostUrgentGuidance({}));
}

TEST_F(Analysis, FifteenThenEightZeroEightEight) {
    make();
    clock->advance(seconds(1));
    EXPECT_FALSE(analyzer->proposeGuidance(G::success));
    EXPECT_TRUE(analyzer->proposeGuidance(G::centerFace));  // 12 is more urgent than 16
    EXPECT_FALSE(analyzer->proposeGuidance(G::success));
    EXPECT_FALSE(analyzer->proposeGuidance(G::success));
    EXPECT_EQ(analyzer->pendingGuidanceCount(), 2);
    EXPECT_EQ(current(), G::centerFace);
}

TEST_F(Analysis, LossOfSuccessCancelsPerKind) {
    struct Case {
        LivenessType kind;
        int photoIndex;
        G committed;
        bool cancels;
    } cases[] = {
        {LivenessType::staticPhotoCapture, 0, G::centerFace, true},
        {LivenessType::flashPhotoLiveness, 0, G::faceMask, true},
        {LivenessType::passiveVideoLiveness, 0, G::positionFace, true},
        {LivenessType::headMovementLiveness, 0, G::turnLeft, false},
        {LivenessType::activeDistanceLiveness, 1, G::moveFarther, true},
        {LivenessType::activeDistanceLiveness, 2, G::moveFarther, false},
        {LivenessType::activeDistanceLiveness, 2, G::faceMask, false},
        {LivenessType::activeDistanceLiveness, 2, G::positionFace, true},
        {LivenessType::activeDistanceLiveness, 2, G::turnLeft, true},
        {LivenessType::staticPhotoCapture, 0, G::success, false},
    };
    for (const auto& c : cases) {
        stops = recordingStops = 0;
        animating = true;
        make(c.kind);
        results->addCapturedPhoto(Bytes{1}, HeadMovementDirection::invalid);
        for (int i = 0; i < c.photoIndex; ++i) injection->advanceActiveDistancePhoto();
        injection->isAnimationStarting.set(true);
        auto attempt = injection->currentSessionID.get();
        analyzer->commitGuidance(c.committed, 5);
        std::string what = std::to_string(static_cast<int>(c.kind)) + "/" + std::to_string(static_cast<int>(c.committed));
        EXPECT_EQ(current(), c.committed) << what;
        EXPECT_EQ(injection->currentSessionID.get() != attempt, c.cancels) << what;
        EXPECT_EQ(results->capturedPhotoCount(), c.cancels ? 0u : 1u) << what;
        EXPECT_EQ(stops, c.cancels ? 1 : 0) << what;
        EXPECT_EQ(recordingStops, c.cancels ? 1 : 0) << what;
        EXPECT_EQ(injection->isAnimationStarting.get(), !c.cancels) << what;
        if (c.kind == LivenessType::activeDistanceLiveness && c.cancels) {
            EXPECT_EQ(injection->activeDistancePhotoIndex.get(), 0);
            EXPECT_FALSE(injection->lastOvalResizeTimestamp);
        }
    }
    // With a published result nothing is cancelled.
    make();
    results->addCapturedPhoto(Bytes{1}, HeadMovementDirection::invalid);
    injection->livenessObjectSubject.send(LivenessObject::staticPhotoCapture({"a", "b"}));
    auto attempt = injection->currentSessionID.get();
    analyzer->commitGuidance(G::centerFace, 5);
    EXPECT_EQ(injection->currentSessionID.get(), attempt);
    EXPECT_EQ(results->capturedPhotoCount(), 1u);
}

TEST_F(Analysis, FreshModelVerdictJoinsTheFaceGuidance) {
    make();
    blur->script.push(ScriptedAnswer::value(blurOutput(1.0f)));
    frame(kGoodFace);
    EXPECT_EQ(analyzer->lastMLGuidance(), G::faceBlurred);
    EXPECT_EQ(current(), G::faceBlurred);  // committed at once
    EXPECT_EQ(triggers, 0);
    // Later runs give nothing: the stored 9 counts while it is at most 0.5 s old.
    blur->script.push(ScriptedAnswer::failure(std::runtime_error("no input")));
    clock->advance(seconds(0.2));
    frame(kGoodFace);
    EXPECT_EQ(current(), G::faceBlurred);
    EXPECT_EQ(analyzer->stableGuidanceCount(), 1);
    clock->advance(seconds(0.4));
    frame(kGoodFace);
    EXPECT_EQ(analyzer->pendingGuidance(), G::success);  // the frame's guidance was 8
    EXPECT_EQ(analyzer->lastMLGuidance(), G::faceBlurred);
    EXPECT_EQ(triggers, 0);
}

TEST_F(Analysis, NoModelRunWithoutASingleUsableFace) {
    make();
    blur->script.push(ScriptedAnswer::value(blurOutput(0)));
    frame(kTwoFaces);
    EXPECT_EQ(current(), G::multipleFaces);
    frame(kNoFace);
    EXPECT_FALSE(analyzer->lastMLRunTime());
    EXPECT_EQ(blur->script.calls(), 0);
    faces->setFailingScene(kNoFace);
    clock->advance(seconds(1));
    frame(kNoFace);  // a failed request counts as no usable face
    EXPECT_FALSE(analyzer->lastMLRunTime());
    EXPECT_EQ(analyzer->pendingGuidance(), G::positionFace);
}

TEST_F(Analysis, CaptureOnlyOnAFreshModelSuccessOfTheLatestRun) {
    make();
    blur->script.push(ScriptedAnswer::value(blurOutput(0)));
    frame(kGoodFace);
    EXPECT_EQ(triggers, 1);
    EXPECT_EQ(analyzer->lastMLGuidance(), G::success);
    EXPECT_EQ(analyzer->lastMLGuidanceFrameId(), 1u);
    // Within the throttle: the models do not run, the stored success is fresh enough.
    clock->advance(seconds(0.05));
    frame(kGoodFace);
    EXPECT_EQ(triggers, 2);
    EXPECT_EQ(blur->script.calls(), 1);
    // This frame's run gives nothing: the earlier success no longer counts.
    blur->script.push(ScriptedAnswer::failure(std::runtime_error("no input")));
    clock->advance(seconds(0.1));
    frame(kGoodFace);
    EXPECT_EQ(triggers, 2);
    EXPECT_EQ(blur->script.calls(), 2);
    // A restart forgets the model results.
    analyzer->restart();
    EXPECT_FALSE(analyzer->lastMLGuidance());
    EXPECT_FALSE(analyzer->lastMLRunTime());
}

TEST_F(Analysis, SteadyFramesWhileTheLayoutChangesOnTheMainQueue) {
    // The detector reads the step through per-frame snapshots; the main queue keeps changing the
    // layout and the attempt meanwhile (run under ThreadSanitizer to check for races).
    make(LivenessType::headMovementLiveness);
    blur->script.push(ScriptedAnswer::value(blurOutput(0)));
    for (int i = 0; i < 40; ++i) {
        bool done = false;
        analyzer->analyzeFrame(std::make_shared<platform::PixelBuffer>(testkit::sceneFrame(kGoodFace, 320, 240)),
                               ++nextFrame, [&] { done = true; });
        injection->updateLayoutConfiguration(CGRect(0, 0, 390 + i, 844));
        injection->ovalFrame = CGRect(40, 100, 300 + i, 450);
        injection->currentHeadMovementIndex.set(i % 4);
        if (i % 10 == 9) injection->resetSession(true);
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        clock->advance(seconds(0.05));
    }
    EXPECT_EQ(faces->calls(), 40);
}

}  // namespace
}  // namespace tvx::testing
