/*
 * Drives the document step, OCRSectionInjection, over fakes of its camera, capture button,
 * overlay, photo library and use case, under virtual time that starts at 1000 s. The tests check
 * its per-side scan states, its combined view state, camera frame processing, and the requests it
 * hands to the use case. Main-queue work only runs on drain or advance, so tests drain after each
 * action before reading state. Requests are built off the main thread, so awaitRequests comes
 * before any count of use-case calls. start builds and loads the step; runningCamera and
 * autoCapture set up the manual and automatic ways a photo is taken.
 */
#include <gtest/gtest.h>

#include "document_step_fakes.h"
#include "platform/ui/view_controller.h"
#include "testkit/virtual_time.h"

using namespace tvx;
using namespace tvx::platform;
using namespace tvx::testing_fakes;
using Code = EKYCDocumentModelMessageOutput;
using VS = OCRViewState::Case;
using SS = DocumentScanState::Case;

namespace {

struct DocumentStep : testkit::VirtualTimeTest {
    DocumentStep() : VirtualTimeTest(seconds(1000)) {}
    void SetUp() override {
        VirtualTimeTest::SetUp();
        env = std::make_shared<FakeEnvironment>();
    }
    void TearDown() override {
        // Lets any request still being built reach the fake use case before cleanup stops the
        // step, so nothing arrives after the step is gone.
        awaitRequests(step);
        if (step) step->cleanup();
        step.reset();
        env->usecase->calls.clear();  // pending requests hold their presenter
        VirtualTimeTest::TearDown();
    }
    // Tests set env fields such as mode, type and switchAnimation before calling this, so the step
    // is built with them in place. The plain view controller offers no camera container.
    void start() {
        step = OCRSectionInjection::create(env);
        screen = UIViewController::create();
        step->viewDidLoad(screen);
        drain();
    }
    void drain() { MainQueue::shared().drain(); }
    void advance(double s) { MainQueue::shared().advance(seconds(s)); }
    // Reads the current value of the front side's published state; a drain is needed first for
    // queued transitions to show.
    SS front() { return step->frontSideState().value().kind(); }
    SS back() { return step->backSideState().value().kind(); }
    VS view() { return step->currentViewState().value().kind(); }
    // A camera whose session runs with its photo output, so that a tap takes a photo.
    void runningCamera() {
        env->camera->session = std::make_shared<AVCaptureSession>();
        env->camera->output = std::make_shared<AVCapturePhotoOutput>();
        env->camera->session->addOutput(env->camera->output);
        env->camera->session->startRunning();
    }
    // A qualified automatic attempt on the current side, up to the capture of the stored frame.
    void autoCapture() {
        // A qualified code starts the fake button's ring. The stored frame set next is what the
        // ring's completion captures, and complete() stands in for the ring running out.
        step->updateGuidance(Code::qualified);
        drain();
        ASSERT_TRUE(step->isAutoCaptureInProgress());
        step->setFirstQualifiedPixelBuffer(std::make_shared<const PixelBuffer>(8, 8));
        env->button->complete();
        drain();
    }

    std::shared_ptr<FakeEnvironment> env;
    std::shared_ptr<OCRSectionInjection> step;
    std::shared_ptr<UIViewController> screen;
};

}  // namespace

TEST_F(DocumentStep, StartsOnTheFrontWithTheButtonInstalledAndFramesOn) {
    start();
    EXPECT_EQ(front(), SS::capturing);
    EXPECT_EQ(back(), SS::idle);
    EXPECT_EQ(view(), VS::capturingFront);
    EXPECT_FALSE(step->currentGuidance().value());
    // Asking twice returns the same button, so the step builds its capture button once rather than
    // on each call.
    EXPECT_EQ(step->getCaptureButton(), step->getCaptureButton());
    EXPECT_TRUE(env->button->installed);
    EXPECT_TRUE(env->camera->frameProcessing());
    EXPECT_FALSE(env->camera->embedded);  // a plain screen offers no camera container
    EXPECT_EQ(step->uiState(), OCRUIState());  // the first combined value is dropped
    // With no side captured, requestAPI has nothing to send and the use case sees no call.
    step->requestAPI();
    awaitRequests(step);
    EXPECT_TRUE(env->usecase->calls.empty());
}

// Each case is a type, language and mode combination that the test expects to complete after one
// picture. A second picture is ignored, so the front keeps the first image: width 4 from
// makeImage(), not 9 from makeImage(9).
TEST_F(DocumentStep, OneSidedDocumentsCompleteWithOnePictureInEitherMode) {
    struct Case {
        TVXOCRType type;
        EKYCLanguage lang;
        ScanRequestType mode;
    } cases[] = {
        {TVXOCRType::passport, EKYCLanguage::vietnamese, ScanRequestType::bothSides},
        {TVXOCRType::tin, EKYCLanguage::filipino, ScanRequestType::perSide},
        {TVXOCRType::idCard, EKYCLanguage::indonesian, ScanRequestType::bothSides},
        {TVXOCRType::driverLicense, EKYCLanguage::english, ScanRequestType::perSide},
    };
    for (const auto& c : cases) {
        // Gives each case a fresh env and step; the TearDown at the end of each case releases the
        // previous step first.
        SetUp();
        env->type = c.type;
        env->lang = c.lang;
        env->mode = c.mode;
        start();
        step->handleCapturedImage(makeImage());
        drain();
        EXPECT_EQ(view(), VS::bothSidesCaptured);
        EXPECT_TRUE(step->allRequiredSidesCaptured());
        EXPECT_FALSE(env->camera->frameProcessing());
        EXPECT_EQ(step->uiState().sideText, "text_front");
        EXPECT_FALSE(step->uiState().shouldEnableCamera);
        step->handleCapturedImage(makeImage(9));  // ignored
        EXPECT_EQ(step->makeCapturedEntity()->images.size(), 1u);
        EXPECT_EQ(widthOf(step->makeCapturedEntity()->images.at(TVXDocumentSide::front)), 4);
        TearDown();
    }
}

TEST_F(DocumentStep, ManualFrontWithoutSwitchAnimationMovesToTheBackAtOnce) {
    // Without a switch animation, a manual front moves to the back in the same drain. Compare the
    // automatic case below, which waits 0.2 s.
    env->switchAnimation = 0;
    start();
    runningCamera();
    env->button->tap();
    EXPECT_TRUE(step->isManualCaptureInProgress());
    step->handleCapturedImage(makeImage());
    drain();
    EXPECT_EQ(front(), SS::success);
    EXPECT_EQ(back(), SS::capturing);
    EXPECT_EQ(view(), VS::capturingBack);
    EXPECT_FALSE(step->isManualCaptureInProgress());
    EXPECT_TRUE(env->overlay->shown.empty());
    EXPECT_TRUE(env->camera->frameProcessing());
    EXPECT_EQ(step->uiState().sideText, "text_back");
    step->handleCapturedImage(makeImage(6));
    drain();
    EXPECT_EQ(view(), VS::bothSidesCaptured);
    EXPECT_FALSE(env->camera->frameProcessing());
    EXPECT_EQ(step->makeCapturedEntity()->images.size(), 2u);
}

TEST_F(DocumentStep, AutomaticFrontWithoutSwitchAnimationWaitsPointTwoSeconds) {
    env->switchAnimation = 0;
    start();
    autoCapture();
    EXPECT_EQ(front(), SS::success);
    EXPECT_EQ(back(), SS::idle);
    // 0.19 s keeps the back idle; a further 0.02 s takes the total to 0.21 s, past the 0.2 s
    // delay.
    advance(0.19);
    EXPECT_EQ(back(), SS::idle);
    advance(0.02);
    EXPECT_EQ(back(), SS::capturing);
    EXPECT_EQ(view(), VS::capturingBack);
}

TEST_F(DocumentStep, WithoutSessionAnswerTheFlipOverlayLeadsToTheBack) {
    // With the default switch animation, the flip overlay runs for 2 s. Frames and button
    // interaction stay off until finish(), even though the back is already capturing after
    // present().
    start();
    autoCapture();
    ASSERT_EQ(env->overlay->shown.size(), 1u);
    EXPECT_EQ(env->overlay->shown[0].title, "text_backside");
    EXPECT_EQ(env->overlay->shown[0].description, "text_guide_backside");
    EXPECT_EQ(env->overlay->shown[0].duration, 2.0);
    EXPECT_TRUE(step->isFlipAnimationInProgress());
    EXPECT_FALSE(env->camera->frameProcessing());
    EXPECT_FALSE(env->button->interaction);
    env->overlay->present();
    drain();
    EXPECT_EQ(step->currentGuidance().value(), Code::offCenter);
    EXPECT_EQ(back(), SS::capturing);
    EXPECT_EQ(view(), VS::capturingBack);
    EXPECT_FALSE(env->camera->frameProcessing());  // still flipping
    env->overlay->finish();
    drain();
    EXPECT_FALSE(step->isFlipAnimationInProgress());
    EXPECT_TRUE(env->camera->frameProcessing());
    EXPECT_TRUE(env->button->interaction);
}

TEST_F(DocumentStep, AutomaticFrontIsDiscardedWhenTheGuidanceDropsBeforeTheTransition) {
    start();
    step->updateGuidance(Code::qualified);
    drain();
    step->setFirstQualifiedPixelBuffer(std::make_shared<const PixelBuffer>(8, 8));
    env->button->complete();
    // The capture happens in the completion turn; the guidance changes before the transition runs.
    MainQueue::shared().async([this] { step->updateGuidance(Code::blurry); });
    drain();
    EXPECT_EQ(front(), SS::capturing);
    EXPECT_EQ(back(), SS::idle);
    EXPECT_EQ(view(), VS::capturingFront);
    EXPECT_TRUE(env->overlay->shown.empty());
    EXPECT_TRUE(env->camera->frameProcessing());
}

TEST_F(DocumentStep, GuidanceIntakeThrottles) {
    // Trace: blurry at 0 s is published. Blurry at 0.05 s is a repeat within 0.12 s and is
    // dropped. OffCenter at 0.05 s is a change and is published. OffCenter at 0.18 s comes 0.13 s
    // after the last publish and goes out. Qualified is held for 2 s instead: qualified at t, t+1
    // and t+2 gives 2 publishes.
    start();
    auto published = std::make_shared<std::vector<std::optional<Code>>>();
    auto sub = step->currentGuidance().sink([published](const std::optional<Code>& c) { published->push_back(c); });
    published->clear();
    step->updateGuidance(Code::blurry);  // first code: at once
    advance(0.05);
    step->updateGuidance(Code::blurry);  // repeat within 0.12 s: dropped
    step->updateGuidance(Code::offCenter);  // a change: at once
    advance(0.13);
    step->updateGuidance(Code::offCenter);  // repeat after 0.12 s
    EXPECT_EQ(*published, (std::vector<std::optional<Code>>{Code::blurry, Code::offCenter, Code::offCenter}));
    published->clear();
    env->button->hasSize = false;  // keep the ring from running
    step->updateGuidance(Code::qualified);
    advance(1.0);
    step->updateGuidance(Code::qualified);  // dropped: within 2 s
    advance(1.0);
    step->updateGuidance(Code::qualified);  // 2 s after the first
    EXPECT_EQ(published->size(), 2u);
}

// Completion captures exactly the stored frame through the camera and clears it, so it cannot be
// captured twice.
TEST_F(DocumentStep, RingCompletionCapturesTheFirstQualifiedFrame) {
    start();
    step->updateGuidance(Code::qualified);
    drain();
    EXPECT_EQ(env->button->starts, 1);
    EXPECT_TRUE(env->button->interaction);  // tappable while the ring runs
    auto frame = std::make_shared<const PixelBuffer>(8, 8);
    step->setFirstQualifiedPixelBuffer(frame);
    env->button->complete();
    drain();
    ASSERT_EQ(env->camera->capturedFrames.size(), 1u);
    EXPECT_EQ(env->camera->capturedFrames[0], frame);
    EXPECT_FALSE(step->firstQualifiedPixelBuffer());
    EXPECT_EQ(front(), SS::success);
}

TEST_F(DocumentStep, AnotherCodeCancelsTheRingAndACompletionWithoutFrameAborts) {
    start();
    step->updateGuidance(Code::qualified);
    drain();
    step->setFirstQualifiedPixelBuffer(std::make_shared<const PixelBuffer>(8, 8));
    step->updateGuidance(Code::offCenter);
    drain();
    EXPECT_FALSE(step->isAutoCaptureInProgress());
    EXPECT_FALSE(step->firstQualifiedPixelBuffer());
    EXPECT_GE(env->button->rewinds, 1);
    // A ring that completes without a stored frame captures nothing.
    advance(2.1);
    step->updateGuidance(Code::qualified);
    drain();
    ASSERT_TRUE(step->isAutoCaptureInProgress());
    env->button->complete();
    drain();
    EXPECT_TRUE(env->camera->capturedFrames.empty());
    EXPECT_FALSE(step->isAutoCaptureInProgress());
    // No ring while flipping.
    EXPECT_EQ(front(), SS::capturing);
}

TEST_F(DocumentStep, ManualCaptureTakesAPhotoOrFailsCleanly) {
    start();
    // No running session: the capture fails, the button and frames come back.
    env->button->tap();
    drain();
    EXPECT_FALSE(step->isManualCaptureInProgress());
    EXPECT_TRUE(env->button->interaction);
    EXPECT_TRUE(env->camera->frameProcessing());
    // Running session with its photo output, no device: a photo at once with these settings.
    env->camera->session = std::make_shared<AVCaptureSession>();
    env->camera->output = std::make_shared<AVCapturePhotoOutput>();
    // When HEVC is among the available codecs the photo settings use it; flash is automatic,
    // red-eye reduction off, shutter sound suppressed.
    env->camera->output->setAvailablePhotoCodecTypes({AVVideoCodecTypeJPEG, AVVideoCodecTypeHEVC});
    env->camera->session->addOutput(env->camera->output);
    env->camera->session->startRunning();
    env->button->tap();
    drain();
    ASSERT_EQ(env->camera->photos.size(), 1u);
    const auto& s = env->camera->photos[0];
    EXPECT_EQ(s.codec, AVVideoCodecTypeHEVC);
    EXPECT_EQ(s.flashMode, AVCaptureFlashMode::automatic);
    EXPECT_FALSE(s.isAutoRedEyeReductionEnabled);
    EXPECT_TRUE(s.isShutterSoundSuppressionEnabled);
    EXPECT_TRUE(step->isManualCaptureInProgress());
    EXPECT_FALSE(env->button->interaction);
    EXPECT_FALSE(env->camera->frameProcessing());
    // Turns the fake's interaction back on so the tap reaches the step, which still ignores it
    // while a manual capture is pending.
    env->button->interaction = true;
    env->button->tap();  // a second tap while capturing is ignored
    EXPECT_EQ(env->camera->photos.size(), 1u);
    // With a device: focus first.
    step->handleCaptureFailure();
    env->camera->device = CaptureDeviceRegistry::shared().devices().front();
    env->button->tap();
    EXPECT_EQ(env->camera->focusCaptures, 1);
}

// A tap while the ring runs cancels the automatic attempt, drops the stored frame and takes a
// manual photo.
TEST_F(DocumentStep, TapDuringTheRingCancelsItAndTakesAPhoto) {
    start();
    runningCamera();
    step->updateGuidance(Code::qualified);
    drain();
    step->setFirstQualifiedPixelBuffer(std::make_shared<const PixelBuffer>(8, 8));
    env->button->tap();
    drain();
    EXPECT_FALSE(step->isAutoCaptureInProgress());
    EXPECT_FALSE(step->firstQualifiedPixelBuffer());
    EXPECT_EQ(env->camera->photos.size(), 1u);
}

TEST_F(DocumentStep, PerSideSendsEachSideAndResumesFramesAfterSuccess) {
    // In per-side mode each side is sent on its own. lastRequestedSide records which one, and
    // frames stay off until an outcome arrives.
    env->mode = ScanRequestType::perSide;
    start();
    auto& presenter = *step->ocrPresenter();
    std::vector<TVXDocumentSide> succeeded;
    presenter.onOCRSuccess = [&](TVXOCRResponse, OCREntity e) { succeeded.push_back(e.availableSides().at(0)); };
    step->handleCapturedImage(makeImage());
    EXPECT_EQ(view(), VS::capturedFront);
    drain();
    EXPECT_EQ(view(), VS::capturingBack);
    EXPECT_EQ(back(), SS::capturing);
    step->requestAPI();
    awaitRequests(step);
    ASSERT_EQ(env->usecase->calls.size(), 1u);
    EXPECT_EQ(step->lastRequestedSide(), TVXDocumentSide::front);
    EXPECT_TRUE(env->usecase->calls[0].entity.hasFrontImage());
    EXPECT_FALSE(env->camera->frameProcessing());
    // The tracking callback is passed through to env->tracked unchanged.
    env->usecase->calls[0].tracking("success|ocr|{}");
    EXPECT_EQ(env->tracked, (std::vector<std::string>{"success|ocr|{}"}));
    env->usecase->calls[0].success(TVXOCRResponse());
    // Only the first outcome of a call counts; the later failure changes neither the view nor the
    // success list.
    env->usecase->calls[0].failure(TVXNetworkError::decodingFailed());  // a second outcome is ignored
    drain();
    EXPECT_EQ(view(), VS::capturedFront);
    EXPECT_EQ(succeeded, (std::vector<TVXDocumentSide>{TVXDocumentSide::front}));
    EXPECT_FALSE(env->camera->frameProcessing());
    // Frames are still off right after the success and on by 0.16 s, so they resume after a short
    // delay, not at once.
    advance(0.16);
    EXPECT_TRUE(env->camera->frameProcessing());
}

TEST_F(DocumentStep, RetakeAfterAFailedBackAndRetakeAll) {
    env->mode = ScanRequestType::perSide;
    start();
    std::vector<TVXDocumentSide> failedSides;
    step->ocrPresenter()->onOCRFailureForSide = [&](TVXNetworkError, TVXDocumentSide s) { failedSides.push_back(s); };
    step->handleCapturedImage(makeImage());
    drain();
    step->handleCapturedImage(makeImage());
    drain();
    EXPECT_EQ(view(), VS::capturedBack);
    step->requestAPI();
    awaitRequests(step);
    ASSERT_FALSE(env->usecase->calls.empty());
    // A per-side failure is reported with its side, and the step keeps that side as lastFailedSide
    // for retakeSide.
    env->usecase->calls.back().failure(TVXNetworkError::decodingFailed());
    drain();
    EXPECT_EQ(failedSides, (std::vector<TVXDocumentSide>{TVXDocumentSide::back}));
    EXPECT_EQ(step->lastFailedSide(), TVXDocumentSide::back);
    EXPECT_FALSE(env->camera->frameProcessing());
    // retakeSide resets only the failed back and clears lastFailedSide; retakeAll then resets both
    // sides and the guidance.
    step->retakeSide();
    EXPECT_EQ(back(), SS::capturing);
    EXPECT_EQ(front(), SS::success);
    EXPECT_EQ(view(), VS::capturingBack);
    EXPECT_FALSE(step->lastFailedSide());
    step->retakeAll();
    EXPECT_EQ(front(), SS::capturing);
    EXPECT_EQ(back(), SS::idle);
    EXPECT_FALSE(step->currentGuidance().value());
    // Clears the fake's record so the check below sees only the resumption that follows retakeAll,
    // which comes within 0.11 s.
    env->camera->processing.clear();
    drain();
    advance(0.11);
    EXPECT_TRUE(env->camera->frameProcessing());
    // The back cannot be retaken while the front is being captured.
    step->setLastFailedSide(TVXDocumentSide::back);
    step->retakeSide();
    EXPECT_EQ(back(), SS::idle);
}

TEST_F(DocumentStep, LeavingResetsUnlessCompleteAndCleanupStopsEverything) {
    start();
    autoCapture();
    ASSERT_TRUE(step->isFlipAnimationInProgress());
    // Leaving during the flip hides the overlay and puts the step back on the front; isResetting
    // is false again once that is done.
    step->viewWillDisappear();  // during the flip overlay
    drain();
    EXPECT_EQ(env->overlay->hides, 1);
    EXPECT_EQ(front(), SS::capturing);
    EXPECT_EQ(view(), VS::capturingFront);
    EXPECT_FALSE(step->isResetting());
    // A complete passport survives leaving.
    env->type = TVXOCRType::passport;
    step->handleCapturedImage(makeImage());
    drain();
    step->viewWillDisappear();
    step->viewDidDisappear(true);
    EXPECT_EQ(view(), VS::bothSidesCaptured);
    EXPECT_EQ(env->camera->stops, 1);
    // cleanup returns the states to idle, drops the presenter and uninstalls the button. A state
    // sent afterwards no longer changes uiState.
    step->cleanup();
    EXPECT_EQ(view(), VS::idle);
    EXPECT_EQ(front(), SS::idle);
    EXPECT_FALSE(step->ocrPresenter());
    EXPECT_FALSE(env->button->installed);
    const auto ui = step->uiState();
    step->frontSideState().send(DocumentScanState::capturing());
    drain();
    EXPECT_EQ(step->uiState(), ui);
    step.reset();
}

TEST_F(DocumentStep, FrameColoursFollowTheQualifiedLook) {
    OCRFrameColors colors;
    colors.surfaceColor = UIColor(0, 1, 0);
    colors.secondaryColor = UIColor(1, 0, 0);
    colors.infoColor = UIColor(0, 0, 1);
    env->colors = colors;
    // Keeps the ring from starting, so a qualified code only recolours the frame.
    env->button->hasSize = false;
    start();
    step->updateGuidance(Code::qualified);
    drain();
    // Qualified: surface colour for both the tint and the instruction background. Any other code:
    // secondary tint and info background. With no colours set there is no tint at all.
    EXPECT_EQ(env->camera->tint, colors.surfaceColor);
    EXPECT_EQ(env->camera->instructionBackground, colors.surfaceColor);
    EXPECT_EQ(env->camera->instruction, std::optional<std::string>("liveness_guide_7"));
    step->updateGuidance(Code::blurry);
    drain();
    EXPECT_EQ(env->camera->tint, colors.secondaryColor);
    EXPECT_EQ(env->camera->instructionBackground, colors.infoColor);
    EXPECT_EQ(env->camera->instruction, std::optional<std::string>("key_blur"));
    env->colors.reset();
    step->updateGuidance(Code::qualified);
    drain();
    EXPECT_FALSE(env->camera->tint);
}

TEST_F(DocumentStep, PhotoImportCountsAsAManualCapture) {
    env->switchAnimation = 0;
    start();
    env->library->pick = makeImage(7);
    step->importPhotoFromLibrary();
    drain();
    EXPECT_EQ(env->library->pickers, 1);
    EXPECT_EQ(front(), SS::success);
    EXPECT_EQ(step->frontSideState().value().image(), env->library->prepared.at(0));
    // A library import takes the manual path, so the back starts at once without the automatic 0.2
    // s wait or a guidance re-check.
    EXPECT_EQ(back(), SS::capturing);  // no guidance re-check for a manual capture
    EXPECT_FALSE(step->isManualCaptureInProgress());
    // Not while the ring runs, nor without access.
    step->updateGuidance(Code::qualified);
    drain();
    // Refused while the ring runs; the picker count stays 1.
    step->importPhotoFromLibrary();
    drain();
    EXPECT_EQ(env->library->pickers, 1);
    // Ends the capture the ring started, so the next call is refused only because access is
    // denied.
    step->handleCaptureFailure();
    env->library->granted = false;
    step->importPhotoFromLibrary();
    drain();
    EXPECT_EQ(env->library->pickers, 1);
    // A cancelled pick changes nothing.
    env->library->granted = true;
    // A cancelled pick still opens the picker, so the count rises to 2, but the back stays
    // capturing.
    env->library->pick.reset();
    step->importPhotoFromLibrary();
    drain();
    EXPECT_EQ(env->library->pickers, 2);
    EXPECT_EQ(back(), SS::capturing);
}

TEST_F(DocumentStep, FrameContextIsASnapshotOfTheStep) {
    env->type = TVXOCRType::idCard;
    env->switchAnimation = 0;
    start();
    step->setAreaObjectRect(MLRect(10, 20, 300, 190));
    // The context copies the area rect, the back-side flag and the type when it is made. The last
    // check shows that a later setAreaObjectRect leaves the copy as it was.
    auto c = step->makeFrameContext();
    EXPECT_EQ(c.areaObjectRect, MLRect(10, 20, 300, 190));
    EXPECT_FALSE(c.isScanningBackSide);
    runningCamera();
    env->button->tap();
    step->handleCapturedImage(makeImage());
    drain();
    c = step->makeFrameContext();
    EXPECT_TRUE(c.isScanningBackSide);
    EXPECT_EQ(c.ocrType, TVXOCRType::idCard);
    step->setAreaObjectRect(MLRect());
    EXPECT_EQ(c.areaObjectRect, MLRect(10, 20, 300, 190));  // the copy does not follow
}
