// The liveness camera screen: set-up on the front camera (and the silent screen when the camera is
// refused or cannot be set up), the frame intake (the 0.1 s gate, one analysis at a time with one
// replaceable pending frame, the newest frame kept for photos), restart and clean-up.

#include <gtest/gtest.h>

#include "liveness_camera_rig.h"
#include "core/constants.h"
#include "core/errors.h"
#include "services/alert_service.h"

namespace tvx::testing {
namespace {

using platform::PixelBuffer;

// Records each analysis call's id and the frame number read from the frame's stamp, using 0 when
// no stamp can be read. It then either completes the analysis at once or stores the completion so
// the test can end the analysis later.
struct HeldAnalysis {
    std::vector<std::uint64_t> ids;
    std::vector<std::uint32_t> frameNumbers;
    std::vector<std::function<void()>> pending;
    // The returned analysis captures this, so the HeldAnalysis must outlive any camera that uses
    // the hook. With hold set, the camera treats the analysis as still running until the stored
    // done is called.
    TVXLivenessCameraViewController::FrameAnalysis hook(bool hold) {
        return [this, hold](std::shared_ptr<const PixelBuffer> frame, std::uint64_t id, std::function<void()> done) {
            ids.push_back(id);
            auto stamp = testkit::readFaceFrameStamp(*frame);
            // Frame numbers handed out by deliver start at 1, so 0 here can only mean the stamp
            // could not be read.
            frameNumbers.push_back(stamp ? stamp->frameNumber : 0);
            if (hold)
                pending.push_back(std::move(done));
            else
                done();
        };
    }
};

// Feeds frames to the camera by hand; number counts the frames delivered, so the first frame
// delivered is numbered 1.
struct Intake : CameraRig {
    HeldAnalysis analysis;
    std::uint32_t number = 0;
    // Hands the camera a frame directly, as its output would.
    void deliver() {
        camera->captureOutputDidOutput(
            std::make_shared<PixelBuffer>(testkit::makeFaceFrame({kFarFace, ++number, false})));
        // Draining the main queue runs whatever the camera posted for the frame, such as starting
        // an analysis, before the test checks the result.
        MainQueue::shared().drain();
    }
};

TEST_F(CameraRig, SetsUpTheFrontCameraWithPreviewAndOverlay) {
    make(LivenessType::passiveVideoLiveness);
    EXPECT_TRUE(camera->isCaptureSessionConfigured());
    EXPECT_TRUE(camera->captureSession()->isRunning());
    ASSERT_EQ(camera->captureSession()->inputs().size(), 1u);
    EXPECT_EQ(camera->captureSession()->inputs()[0]->device()->position(), platform::AVCaptureDevicePosition::front);
    ASSERT_TRUE(camera->movieFileOutput());
    ASSERT_TRUE(camera->previewLayer());
    EXPECT_EQ(camera->view()->layer()->sublayers().front(), camera->previewLayer());
    // The injection receives the preview layer's bounds, which must match the full screen, and a
    // vertical offset equal to the top inset.
    EXPECT_EQ(injection->previewLayerBounds, screen);
    EXPECT_EQ(injection->yOffset, TVXConstants::topInset());
    auto overlay = camera->progressAnimationView();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->superview(), camera->view());
    EXPECT_TRUE(overlay->hasSetupOverlay());
    EXPECT_TRUE(overlay->onCaptureNeeded);
    // Analysis is switched on once set-up finishes.
    EXPECT_TRUE(injection->enableBufferProcessing.get());
    // Frames arrive and the newest is kept.
    frame();
    frame();
    auto latest = camera->frameIntakeState().latestPixelBuffer;
    ASSERT_TRUE(latest);
    // The kept frame's number equals the source's frame count, so the newest kept frame is the
    // last one the source produced.
    EXPECT_EQ(testkit::readFaceFrameStamp(*latest)->frameNumber, source->frameCount());
    // Only the passive-video kind records.
    make(LivenessType::staticPhotoCapture);
    EXPECT_FALSE(camera->movieFileOutput());
}

// The camera is built by hand instead of through make, so its own capture queues deliver the
// frames. The analysis hook checks that each call runs on the main queue.
TEST_F(CameraRig, TheCamerasOwnQueuesCarryTheFrames) {
    int analysed = 0;
    TVXLivenessCameraViewController::Options options;
    options.modelProvider = provider;
    options.frameAnalysis = [&](std::shared_ptr<const PixelBuffer>, std::uint64_t, std::function<void()> done) {
        EXPECT_TRUE(MainQueue::shared().isCurrent());
        ++analysed;
        done();
    };
    injection = TVXLivenessInjection::create(LivenessType::staticPhotoCapture, false);
    camera = TVXLivenessCameraViewController::create(injection, options);
    injection->cameraViewController = camera;
    camera->view()->setFrame(screen);
    // The preview layer is created asynchronously, so the test must pump until it exists before
    // appearing.
    ASSERT_TRUE(pumpUntil([&] { return camera->previewLayer() != nullptr; }));
    camera->viewWillAppear(false);
    ASSERT_TRUE(pumpUntil([&] { return camera->captureSession()->isRunning(); }));
    EXPECT_TRUE(camera->isCaptureSessionConfigured());
    // Each round advances virtual time by 0.2 s, past the 0.1 s gate, so each round can select a
    // new frame. The loop stops after 4 rounds or after two analyses.
    for (int i = 0; i < 4 && analysed < 2; ++i) {
        MainQueue::shared().advance(platform::seconds(0.2));
        pumpUntil([&] { return analysed >= i + 1; });
    }
    EXPECT_GE(analysed, 2);
    EXPECT_TRUE(camera->frameIntakeState().latestPixelBuffer);
    // Clean-up releases the kept frame.
    camera->cleanupCapture();
    EXPECT_FALSE(camera->frameIntakeState().latestPixelBuffer);
}

struct RefusingPermissions : PermissionService {
    TVXAuthorizationStatus cameraStatus() override { return TVXAuthorizationStatus::denied; }
};

TEST_F(CameraRig, ARefusedCameraOrAFailedSetUpLeavesASilentScreen) {
    auto alerts = TVXAlertService::shared();
    // The refusing service is installed on the shared alert service only for this make, then
    // removed so later tests see the default.
    alerts->setPermissionService(std::make_shared<RefusingPermissions>());
    ::testing::internal::CaptureStdout();
    make(LivenessType::staticPhotoCapture);
    alerts->setPermissionService(nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("camera access refused"), std::string::npos);
    EXPECT_FALSE(camera->isCaptureSessionConfigured());
    EXPECT_FALSE(camera->previewLayer());
    EXPECT_FALSE(camera->captureSession()->isRunning());
    // The session never started, so half a second of run time produces no frames.
    run(0.5);
    EXPECT_EQ(source->frameCount(), 0u);

    // In the second case the device registry refuses inputs, so the camera's set-up fails instead
    // of permission being refused.
    platform::CaptureDeviceRegistry::shared().setRefusesInputs(true);
    ::testing::internal::CaptureStdout();
    make(LivenessType::staticPhotoCapture);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("set-up failed"), std::string::npos);
    EXPECT_FALSE(camera->isCaptureSessionConfigured());
    EXPECT_FALSE(camera->previewLayer());
    run(0.5);
    EXPECT_EQ(source->frameCount(), 0u);
    // The guidance stays at positionFace.
    EXPECT_EQ(injection->currentGuidance.get(), TVXLivenessGuidance::positionFace);
}

TEST_F(Intake, FramesAreSelectedAtMostEveryTenthOfASecond) {
    TVXLivenessCameraViewController::Options options;
    options.frameAnalysis = analysis.hook(false);
    make(LivenessType::staticPhotoCapture, options);
    // Stopping the session means only deliver's frames reach the camera. restartCapture then
    // resets the intake state, so ids begin again at 1.
    camera->captureSession()->stopRunning();
    camera->restartCapture();
    MainQueue::shared().drain();
    // Frames 0.06 s apart: the first, third, fifth … are selected (0.12 s apart).
    for (int i = 0; i < 7; ++i) {
        deliver();
        // The newest frame is kept on every delivery, whether or not it is selected.
        EXPECT_EQ(testkit::readFaceFrameStamp(*camera->frameIntakeState().latestPixelBuffer)->frameNumber, number);
        MainQueue::shared().advance(platform::seconds(0.06));
    }
    EXPECT_EQ(analysis.frameNumbers, (std::vector<std::uint32_t>{1, 3, 5, 7}));
    EXPECT_EQ(analysis.ids, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    // With analysis switched off nothing is selected, but the newest frame is still kept.
    injection->enableBufferProcessing.set(false);
    deliver();
    EXPECT_EQ(analysis.ids.size(), 4u);
    EXPECT_EQ(testkit::readFaceFrameStamp(*camera->frameIntakeState().latestPixelBuffer)->frameNumber, number);
}

TEST_F(Intake, OneFrameInAnalysisAndOneReplaceablePendingFrame) {
    TVXLivenessCameraViewController::Options options;
    // The first analysis stays open until the test calls its stored done.
    options.frameAnalysis = analysis.hook(true);
    make(LivenessType::staticPhotoCapture, options);
    camera->captureSession()->stopRunning();
    camera->restartCapture();
    MainQueue::shared().drain();
    for (int i = 0; i < 4; ++i) {
        deliver();
        // Deliveries are 0.11 s apart, so each one passes the gate and is selected.
        MainQueue::shared().advance(platform::seconds(0.11));
    }
    // The first is analysed; the second, third and fourth were selected while it ran: only the
    // fourth waits, with its own number.
    EXPECT_EQ(analysis.ids, (std::vector<std::uint64_t>{1}));
    auto state = camera->frameIntakeState();
    EXPECT_TRUE(state.isProcessing);
    // Ids are given at selection, so frames 2 and 3 took ids 2 and 3 before frame 4 replaced them
    // as the pending frame.
    EXPECT_EQ(state.pendingFrameId, 4u);
    // Completing the first analysis starts the pending frame. Its done is appended, so it becomes
    // pending.back().
    analysis.pending.front()();
    MainQueue::shared().drain();
    EXPECT_EQ(analysis.ids, (std::vector<std::uint64_t>{1, 4}));
    EXPECT_EQ(analysis.frameNumbers, (std::vector<std::uint32_t>{1, 4}));
    EXPECT_FALSE(camera->frameIntakeState().pendingFrameId);
    // Completing the second analysis, with nothing pending, ends processing.
    analysis.pending.back()();
    MainQueue::shared().drain();
    EXPECT_FALSE(camera->frameIntakeState().isProcessing);
}

TEST_F(Intake, RestartStartsANewAttemptWithFreshFrameNumbers) {
    TVXLivenessCameraViewController::Options options;
    options.frameAnalysis = analysis.hook(true);
    make(LivenessType::staticPhotoCapture, options);
    camera->captureSession()->stopRunning();
    // Without a restart the held first analysis stays open, so later selected frames only replace
    // the pending one.
    for (int i = 0; i < 3; ++i) {
        deliver();
        MainQueue::shared().advance(platform::seconds(0.11));
    }
    // A result and the animation flag are set so the test can check that restart clears them.
    injection->livenessObjectSubject.send(LivenessObject::staticPhotoCapture({}));
    injection->isAnimationStarting.set(true);
    const auto session = injection->currentSessionID.get();
    // The restart begins a new session and clears the result and the animation flag. It switches
    // analysis back on and empties the intake with nextFrameId at 0, so the next selected frame
    // gets id 1.
    camera->restartCapture();
    MainQueue::shared().drain();
    EXPECT_NE(injection->currentSessionID.get(), session);
    EXPECT_FALSE(injection->livenessObjectSubject.value());
    EXPECT_FALSE(injection->isAnimationStarting.get());
    EXPECT_TRUE(injection->enableBufferProcessing.get());
    auto state = camera->frameIntakeState();
    EXPECT_FALSE(state.isProcessing);
    EXPECT_FALSE(state.pendingFrameId);
    EXPECT_FALSE(state.latestPixelBuffer);
    EXPECT_EQ(state.nextFrameId, 0u);
    analysis.ids.clear();
    deliver();
    EXPECT_EQ(analysis.ids, (std::vector<std::uint64_t>{1}));
    // A restart during a reset leaves the analysis off.
    injection->isResetting.set(true);
    injection->enableBufferProcessing.set(false);
    camera->restartCapture();
    EXPECT_FALSE(injection->enableBufferProcessing.get());
}

TEST_F(CameraRig, CleanUpDropsMediaWaitersAndTheCaptureCallback) {
    make(LivenessType::staticPhotoCapture);
    frame();
    // A captured photo is added so the test can check that clean-up drops it, along with the
    // overlay's capture callback, the kept frame and any recording waiter.
    camera->resultManager()->addCapturedPhoto(Bytes{1, 2, 3}, HeadMovementDirection::invalid);
    camera->cleanupCapture();
    EXPECT_EQ(camera->resultManager()->capturedPhotoCount(), 0u);
    EXPECT_FALSE(camera->progressAnimationView()->onCaptureNeeded);
    EXPECT_FALSE(camera->frameIntakeState().latestPixelBuffer);
    EXPECT_FALSE(camera->hasRecordingWaiter());
}

TEST_F(CameraRig, AppearingAfterAResultKeepsTheAnalysisOff) {
    make(LivenessType::staticPhotoCapture);
    // With analysis off and a result already sent, appearing restarts the stopped session but must
    // not switch analysis back on.
    injection->enableBufferProcessing.set(false);
    injection->livenessObjectSubject.send(LivenessObject::staticPhotoCapture({}));
    camera->captureSession()->stopRunning();
    camera->viewWillAppear(false);
    EXPECT_TRUE(camera->captureSession()->isRunning());
    EXPECT_FALSE(injection->enableBufferProcessing.get());
}

TEST_F(CameraRig, PersistingWithoutAStepStateFails) {
    make(LivenessType::staticPhotoCapture);
    // The camera is kept alive while the injection is dropped, so persisting has no step state to
    // read.
    auto kept = camera;
    injection->cameraViewController.reset();
    injection.reset();
    ErrorPtr error;
    bool done = false;
    kept->persistCapturedMedia([&](ErrorPtr e) {
        error = e;
        done = true;
    });
    // The completion arrives asynchronously, so the test pumps until it has run.
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    auto liveness = std::dynamic_pointer_cast<const LivenessError>(error);
    ASSERT_TRUE(liveness);
    EXPECT_NE(liveness->description().find("invalid state"), std::string::npos);
}

}  // namespace
}  // namespace tvx::testing
