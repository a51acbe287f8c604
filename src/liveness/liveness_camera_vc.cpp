/*
 * Runs the liveness camera screen. Once camera access is granted, it configures the front camera
 * on a capture queue, adds the preview layer and the progress overlay, and feeds video frames to
 * the frame analyzer. Frames arrive on the frame-processing queue and are throttled. At most one
 * is analysed at a time on the main queue, while only the newest later frame waits. Restart and
 * leave paths reset the injection's attempt state, the result manager and the intake fields.
 * Options can run both queues inline, in which case every task runs at once on the caller.
 */
#include "liveness/liveness_camera_vc.h"

#include <iostream>

#include "capture/document_model_processor.h"
#include "core/constants.h"
#include "core/errors.h"
#include "core/resource_provider.h"
#include "core/session_context.h"
#include "platform/foundation/files.h"
#include "platform/ui/layout.h"
#include "services/alert_service.h"

namespace tvx {

using platform::MainQueue;
using platform::UIColor;

namespace {

struct SessionCameraSettings final : CameraDeviceSettings {
    bool isProDevice() const override { return TVXConstants::isProDevice(); }
    bool enableTripleCameraZoom() const override { return TVXConstants::Settings::enableTripleCameraZoom; }
};

}  // namespace

// --- queues --------------------------------------------------------------------------------------

TVXLivenessCameraViewController::WorkQueue::WorkQueue(const std::string& label, bool runInline) {
    // Inline mode keeps no queue at all, so async and sync both run the task directly on the
    // calling thread.
    if (!runInline) queue_ = std::make_shared<platform::SerialQueue>(label);
}

void TVXLivenessCameraViewController::WorkQueue::async(platform::Task task) const {
    if (queue_)
        queue_->async(std::move(task));
    else
        task();
}

void TVXLivenessCameraViewController::WorkQueue::sync(const platform::Task& task) const {
    // A sync made from one of the queue's own tasks runs the task directly instead of waiting on
    // the queue.
    if (queue_ && !queue_->isCurrent())
        queue_->sync(task);
    else
        task();
}

// --- creation ------------------------------------------------------------------------------------

std::shared_ptr<TVXLivenessCameraViewController> TVXLivenessCameraViewController::create(
    const std::shared_ptr<TVXLivenessInjection>& injection, Options options) {
    return std::make_shared<TVXLivenessCameraViewController>(injection, std::move(options));
}

TVXLivenessInjection::CameraFactory TVXLivenessCameraViewController::factory(Options options) {
    // Each call builds a new controller with its own copy of the same options.
    return [options](std::shared_ptr<TVXLivenessInjection> injection) -> std::shared_ptr<TVXLivenessCameraChild> {
        return create(injection, options);
    };
}

// The injection is held weakly; most methods lock it and do nothing when it is gone.
TVXLivenessCameraViewController::TVXLivenessCameraViewController(std::weak_ptr<TVXLivenessInjection> injection,
                                                                 Options options)
    : injection_(std::move(injection)),
      options_(std::move(options)),
      configService_(std::make_shared<TVXCameraConfigurationService>(std::make_shared<SessionCameraSettings>())),
      resultManager_(LivenessResultManager::create()),
      captureSession_(std::make_shared<platform::AVCaptureSession>()),
      captureSessionQueue_("liveness.capture_session_queue", options_.runQueuesInline),
      dataOutput_(std::make_shared<platform::AVCaptureVideoDataOutput>()),
      frameProcessingQueue_("camera_frame_processing_queue", options_.runQueuesInline) {
    // The output drops frames that arrive while the delegate is still busy instead of queueing
    // them.
    dataOutput_->alwaysDiscardsLateVideoFrames = true;
}

TVXLivenessCameraViewController::~TVXLivenessCameraViewController() {
    // Destruction stops the session and any recording directly, not through the capture queue.
    if (captureSession_) captureSession_->stopRunning();
    if (movieFileOutput_ && movieFileOutput_->isRecording()) movieFileOutput_->stopRecording();
}

std::shared_ptr<TVXLivenessCameraViewController> TVXLivenessCameraViewController::self() {
    // shared_from_this returns a base-class pointer, so it is cast down. It requires ownership by
    // a shared_ptr, which create provides.
    return std::static_pointer_cast<TVXLivenessCameraViewController>(shared_from_this());
}

std::shared_ptr<platform::UIViewController> TVXLivenessCameraViewController::viewController() {
    return shared_from_this();
}

double TVXLivenessCameraViewController::now() { return platform::toSeconds(platform::Clock::current()->now()); }

std::shared_ptr<LivenessProgressAnimationView> TVXLivenessCameraViewController::progressAnimationView() {
    // Built lazily and only while the injection is alive. Otherwise null is returned and callers
    // skip the overlay.
    if (!progressAnimationView_) {
        if (auto injection = injection_.lock())
            progressAnimationView_ = LivenessProgressAnimationView::create(platform::CGRect::zero(), injection);
    }
    return progressAnimationView_;
}

// --- screen life cycle ---------------------------------------------------------------------------

void TVXLivenessCameraViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    std::optional<UIColor> background;
    if (auto colors = TVXResources::colors()) background = colors->backgroundColor();
    view()->setBackgroundColor(background ? *background : UIColor::black());
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    // The permission check waits for a later main-queue turn, after viewDidLoad returns.
    MainQueue::shared().async([weak] {
        if (auto self = weak.lock()) self->checkCameraPermission();
    });
}

void TVXLivenessCameraViewController::checkCameraPermission() {
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    TVXAlertService::shared()->checkAvailability(TVXAlertService::PermissionType::camera, [weak](bool granted) {
        auto self = weak.lock();
        if (!self) return;
        if (!granted) {
            // The alert service has shown its own prompt; the screen stays without a camera.
            std::cout << "⚠️ Liveness camera: camera access refused; no preview and no frames\n";
            return;
        }
        // Camera set-up is posted to a later main-queue turn, while the progress view is bound at
        // once.
        MainQueue::shared().async([weak] {
            if (auto self = weak.lock()) self->setupCamera();
        });
        self->bindProgressView();
    });
}

void TVXLivenessCameraViewController::bindProgressView() {
    auto overlay = progressAnimationView();
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    if (overlay) {
        // The overlay asks for a capture through this callback; the weak capture keeps the overlay
        // from owning the controller.
        overlay->onCaptureNeeded = [weak](bool isEarly) {
            if (auto self = weak.lock()) self->handleCaptureNeeded(isEarly);
        };
    }
    auto injection = injection_.lock();
    if (!injection) return;
    injection->livenessObjectSubject.eraseToAnyPublisher()
        .sink([weak](const std::optional<LivenessObject>& object) {
            auto self = weak.lock();
            // Absent objects, as sent by restartCapture, are ignored here.
            if (!self || !object) return;
            auto injection = self->injection_.lock();
            if (!injection) return;
            const auto kind = injection->livenessType();
            // The static-photo and flash kinds keep their animation. isAnimationStarting is
            // cleared for every kind.
            if (kind != LivenessType::staticPhotoCapture && kind != LivenessType::flashPhotoLiveness) {
                if (auto overlay = self->progressAnimationView_) overlay->stopProgressAnimation();
            }
            injection->isAnimationStarting.set(false);
        })
        .store(cancellables_);
}

void TVXLivenessCameraViewController::setupCamera() {
    // Any failure ends the set-up silently for the user: no preview and no frames.
    auto fail = [](const std::string& why) { std::cout << "❌ Liveness camera: set-up failed - " << why << '\n'; };
    // Only the front camera is configured.
    auto result = configService_->configureCamera(platform::AVCaptureDevicePosition::front, nullptr);
    if (!result.ok()) {
        fail(result.error().description());
        return;
    }
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    configureCaptureSessionIfNeeded(result.value().device, [weak, fail](ErrorPtr error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
            fail(error->description());
            return;
        }
        // The session starts on the capture queue, while the preview layer is added on the main
        // queue in the same callback.
        self->captureSessionQueue_.async([weak] {
            if (auto self = weak.lock()) self->startCaptureSession();
        });
        self->setupPreviewLayer();
    });
}

void TVXLivenessCameraViewController::configureCaptureSessionIfNeeded(std::shared_ptr<platform::AVCaptureDevice> device,
                                                                      std::function<void(ErrorPtr)> done) {
    // Stored on the calling thread before the capture queue runs; the task works from its own
    // copy.
    captureDevice_ = std::move(device);
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    // The waiter resumes on the main queue.
    auto resume = [done](ErrorPtr error) { MainQueue::shared().async([done, error] { done(error); }); };
    auto device_ = captureDevice_;
    captureSessionQueue_.async([weak, resume, device_] {
        auto self = weak.lock();
        // Later calls after configuration only report success.
        if (!self || self->isCaptureSessionConfigured_) {
            resume(nullptr);
            return;
        }
        if (!device_) {
            resume(std::make_shared<CameraConfigurationError>(CameraConfigurationError::Kind::deviceNotFound));
            return;
        }
        ErrorPtr inputError;
        auto input = platform::AVCaptureDeviceInput::deviceInput(device_, &inputError);
        if (!input) {
            resume(inputError ? inputError : std::make_shared<TVXCameraError>(TVXCameraError::cannotAddInput()));
            return;
        }
        auto& session = *self->captureSession_;
        // While this flag is set, startCaptureSession only records that a start is wanted.
        self->isConfiguringCaptureSession_ = true;
        session.beginConfiguration();
        // An input or output the session refuses is skipped without error.
        if (session.canAddInput(input)) session.addInput(input);
        if (session.canAddOutput(self->dataOutput_)) {
            session.addOutput(self->dataOutput_);
            // The controller is the frame delegate, held weakly, and frames are delivered on the
            // frame-processing queue.
            self->dataOutput_->setSampleBufferDelegate(
                std::weak_ptr<platform::AVCaptureVideoDataOutputSampleBufferDelegate>(self),
                self->frameProcessingQueue_.queue());
        }
        auto injection = self->injection_.lock();
        // The movie file output is added only for passive video liveness.
        if (injection && injection->livenessType() == LivenessType::passiveVideoLiveness) {
            if (!self->movieFileOutput_) self->movieFileOutput_ = platform::AVCaptureMovieFileOutput::make();
            if (session.canAddOutput(self->movieFileOutput_)) session.addOutput(self->movieFileOutput_);
        }
        // Frames arrive upright (portrait) from the frame sources.
        self->isCaptureSessionConfigured_ = true;
        // A start wanted during configuration is posted again to the capture queue. With a real
        // queue it runs after this task ends.
        if (self->shouldStartCaptureSessionAfterConfiguration_) {
            self->shouldStartCaptureSessionAfterConfiguration_ = false;
            self->captureSessionQueue_.async([weak] {
                if (auto self = weak.lock()) self->startCaptureSession();
            });
        }
        resume(nullptr);
        session.commitConfiguration();
        self->isConfiguringCaptureSession_ = false;
    });
}

// Not configured yet leaves the session stopped, and a running session is left as it is.
void TVXLivenessCameraViewController::startCaptureSession() {
    if (isConfiguringCaptureSession_) {
        shouldStartCaptureSessionAfterConfiguration_ = true;
        return;
    }
    if (isCaptureSessionConfigured_ && !captureSession_->isRunning()) captureSession_->startRunning();
}

void TVXLivenessCameraViewController::stopCaptureSession() {
    if (captureSession_->isRunning()) captureSession_->stopRunning();
}

bool TVXLivenessCameraViewController::isCaptureSessionConfigured() const {
    bool configured = false;
    // Read through the capture queue, or directly when already on it or inline.
    captureSessionQueue_.sync([&] { configured = isCaptureSessionConfigured_; });
    return configured;
}

void TVXLivenessCameraViewController::setupPreviewLayer() {
    auto injection = injection_.lock();
    if (!injection) return;
    previewLayer_ = platform::AVCaptureVideoPreviewLayer::make(captureSession_);
    previewLayer_->setVideoGravity(platform::AVLayerVideoGravityResizeAspectFill);
    // The preview fills the view. Its bounds go to the injection so the oval is placed for them.
    previewLayer_->frame = view()->bounds();
    view()->layer()->insertSublayer(previewLayer_, 0);
    injection->previewLayerBounds = previewLayer_->bounds();
    injection->updateOvalCenter();
    // A zero y offset is replaced by the top inset, and the oval is recentred a second time.
    if (injection->yOffset == 0) {
        injection->yOffset = TVXConstants::topInset();
        injection->updateOvalCenter();
    }
    auto overlay = progressAnimationView();
    if (!overlay) return;
    view()->addSubview(overlay);
    overlay->translatesAutoresizingMaskIntoConstraints = false;
    // The overlay is pinned to all four edges of the view.
    platform::NSLayoutConstraint::activate({
        overlay->topAnchor().constraint(view()->topAnchor()),
        overlay->leadingAnchor().constraint(view()->leadingAnchor()),
        overlay->trailingAnchor().constraint(view()->trailingAnchor()),
        overlay->bottomAnchor().constraint(view()->bottomAnchor()),
    });
    overlay->setupOverlay(injection->livenessType(), previewLayer_->bounds(), injection->yOffset);
}

void TVXLivenessCameraViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    auto injection = injection_.lock();
    if (!previewLayer_ || !injection) return;
    // Only a real change of frame updates the layer. The oval is recentred only when the layer
    // bounds differ from the stored ones.
    if (previewLayer_->frame == view()->bounds()) return;
    previewLayer_->frame = view()->bounds();
    if (injection->previewLayerBounds != previewLayer_->bounds()) {
        injection->previewLayerBounds = previewLayer_->bounds();
        injection->updateOvalCenter();
    }
}

void TVXLivenessCameraViewController::updateProgressOverlay(const platform::CGRect& bounds) {
    auto injection = injection_.lock();
    auto overlay = progressAnimationView_;
    // Skipped until the overlay is in the view hierarchy and has non-zero bounds.
    if (!overlay || !overlay->superview() || overlay->bounds() == platform::CGRect::zero() || !injection) return;
    overlay->setupOverlay(injection->livenessType(), bounds, injection->yOffset);
}

void TVXLivenessCameraViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    // Runs on every appearance. startCaptureSession defers during configuration and does nothing
    // while running.
    captureSessionQueue_.async([weak] {
        if (auto self = weak.lock()) self->startCaptureSession();
    });
    auto injection = injection_.lock();
    // Processing is switched on only while no liveness object has been captured.
    if (injection && !injection->livenessObjectSubject.value()) injection->enableBufferProcessing.set(true);
}

bool TVXLivenessCameraViewController::isLeavingForGood() {
    // Dismissal, removal from the parent, or having no parent counts as leaving; a screen merely
    // covered keeps running.
    return isBeingDismissed() || isMovingFromParent() || !parent();
}

void TVXLivenessCameraViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // A temporary disappearance keeps processing and the session as they are.
    if (!isLeavingForGood()) return;
    if (auto injection = injection_.lock()) injection->enableBufferProcessing.set(false);
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    captureSessionQueue_.async([weak] {
        if (auto self = weak.lock()) self->stopCaptureSession();
    });
}

void TVXLivenessCameraViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    if (isLeavingForGood()) cleanupCapture();
}

void TVXLivenessCameraViewController::stopProgressAnimation() {
    if (progressAnimationView_) progressAnimationView_->stopProgressAnimation();
}

// --- restart and clean-up ------------------------------------------------------------------------

void TVXLivenessCameraViewController::cleanupCapture() {
    // The results, the recording waiter and the overlay callback are cleared here. The latest
    // buffer is dropped on the frame queue, where it is written.
    resultManager_->reset();
    cancelRecordingWaiter();
    if (progressAnimationView_) {
        progressAnimationView_->onCaptureNeeded = nullptr;
        progressAnimationView_->resetOverlay();
    }
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    frameProcessingQueue_.async([weak] {
        if (auto self = weak.lock()) self->latestPixelBuffer_.reset();
    });
}

void TVXLivenessCameraViewController::restartCapture() {
    // Recording is stopped and its waiter cancelled before a new session identifier is set.
    stopRecordingIfNeeded();
    cancelRecordingWaiter();
    auto injection = injection_.lock();
    if (!injection) return;
    // A fresh identifier marks a new attempt, so isSessionActive fails for the old one.
    injection->currentSessionID.set(platform::UUID());
    injection->trackingSessionID.reset();
    injection->isAnimationStarting.set(false);
    isCaptureInProgress_ = false;
    // Publishing an absent object tells subscribers the previous capture is gone.
    injection->livenessObjectSubject.send(std::nullopt);
    if (frameAnalyzer_) frameAnalyzer_->restart();
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    // The intake fields belong to the frame queue, so they are reset there.
    frameProcessingQueue_.async([weak] {
        if (auto self = weak.lock()) self->resetFrameProcessing();
    });
    if (auto overlay = progressAnimationView()) overlay->resetOverlay();
    resultManager_->reset();
    // Processing resumes at once unless the injection is in the middle of a reset.
    if (!injection->isResetting.get()) injection->enableBufferProcessing.set(true);
}

void TVXLivenessCameraViewController::persistCapturedMedia(std::function<void(ErrorPtr)> completion) {
    auto injection = injection_.lock();
    if (!injection) {
        // Without an injection the completion runs synchronously with an error. Otherwise it runs
        // later on the main queue.
        completion(std::make_shared<LivenessError>(LivenessError::recordingFailed("invalid state")));
        return;
    }
    resultManager_->saveCapturedFiles(injection->livenessType(), [completion](ErrorPtr error) {
        MainQueue::shared().async([completion, error] { completion(error); });
    });
}

// --- frame intake --------------------------------------------------------------------------------

void TVXLivenessCameraViewController::captureOutputDidOutput(const std::shared_ptr<const platform::PixelBuffer>& frame) {
    auto injection = injection_.lock();
    // Runs on the frame-processing queue. Null and empty buffers are ignored; any other frame
    // becomes the latest buffer even while processing is off.
    if (!injection || !frame || frame->empty()) return;
    latestPixelBuffer_ = frame;
    if (!injection->enableBufferProcessing.get()) return;
    const double t = now();
    // After the first selected frame, a frame less than kFrameThrottleInterval seconds after the
    // last selected one is skipped.
    if (hasSelectedFrame_ && t - lastFrameProcessTime_ < kFrameThrottleInterval) return;
    hasSelectedFrame_ = true;
    lastFrameProcessTime_ = t;
    // Ids count from 1 after each reset.
    enqueueFrame(frame, ++nextFrameId_);
}

void TVXLivenessCameraViewController::enqueueFrame(std::shared_ptr<const platform::PixelBuffer> frame,
                                                   std::uint64_t frameId) {
    if (isProcessing_) {
        // The newest selected frame waits; an older waiting one is dropped.
        pendingPixelBuffer_ = std::move(frame);
        pendingFrameId_ = frameId;
        return;
    }
    // Analysis runs on the main queue. The flag is cleared only after done hops back to the frame
    // queue.
    isProcessing_ = true;
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    MainQueue::shared().async([weak, frame = std::move(frame), frameId] {
        auto self = weak.lock();
        if (!self) return;
        self->analyze(frame, frameId, [weak, frameId] {
            auto self = weak.lock();
            if (!self) return;
            self->frameProcessingQueue_.async([weak, frameId] {
                if (auto self = weak.lock()) self->finishFrame(frameId);
            });
        });
    });
}

void TVXLivenessCameraViewController::finishFrame(std::uint64_t frameId) {
    isProcessing_ = false;
    if (!pendingPixelBuffer_) return;
    auto frame = std::move(pendingPixelBuffer_);
    // The pending id is set together with the buffer; the fallback is the finished id plus one.
    const std::uint64_t id = pendingFrameId_.value_or(frameId + 1);
    pendingPixelBuffer_.reset();
    pendingFrameId_.reset();
    // The waiting frame goes straight to analysis, with no new throttle check.
    enqueueFrame(std::move(frame), id);
}

void TVXLivenessCameraViewController::resetFrameProcessing() {
    // After this the next frame is selected without throttling and numbered 1.
    isProcessing_ = false;
    pendingPixelBuffer_.reset();
    pendingFrameId_.reset();
    latestPixelBuffer_.reset();
    nextFrameId_ = 0;
    lastFrameProcessTime_ = 0;
    hasSelectedFrame_ = false;
}

TVXLivenessCameraViewController::FrameIntakeState TVXLivenessCameraViewController::frameIntakeState() const {
    FrameIntakeState s;
    // The copy is taken on the frame queue, so all fields come from one moment.
    frameProcessingQueue_.sync([&] {
        s.isProcessing = isProcessing_;
        s.pendingFrameId = pendingFrameId_;
        s.nextFrameId = nextFrameId_;
        s.lastFrameProcessTime = lastFrameProcessTime_;
        s.latestPixelBuffer = latestPixelBuffer_;
    });
    return s;
}

std::shared_ptr<LivenessFrameAnalyzer> TVXLivenessCameraViewController::analyzer() {
    // Built once and cached; restartCapture restarts it instead of replacing it.
    if (frameAnalyzer_) return frameAnalyzer_;
    if (!mlProcessor_) {
        const MLProcessingPipeline::Configuration c;  // the camera screens run the default thresholds
        auto provider = options_.modelProvider;
        // Without an injected provider, the model group comes from the current session, or is
        // vietnam when there is none.
        if (!provider) {
            auto session = TVXSession::current();
            provider = makeAIModelProvider(session ? session->resolvedAIModelGroup() : TVXAIModelGroup::vietnam);
        }
        mlProcessor_ = TVXLivenessMLProcessor::create(std::make_shared<MLProcessingPipeline>(c), provider);
    }
    if (!faceDetector_) faceDetector_ = FaceDetector::create();
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    LivenessFrameAnalyzer::Hooks hooks;
    // Each hook holds the controller weakly and does nothing, or reports false, once it is gone.
    hooks.isOverlayAnimating = [weak] {
        auto self = weak.lock();
        return self && self->progressAnimationView_ && self->progressAnimationView_->isAnimating.get();
    };
    hooks.stopProgressAnimation = [weak] {
        if (auto self = weak.lock()) self->stopProgressAnimation();
    };
    hooks.stopRecordingIfNeeded = [weak] {
        if (auto self = weak.lock()) self->stopRecordingIfNeeded();
    };
    hooks.triggerCaptureIfReady = [weak](TVXLivenessGuidance guidance, std::function<void()> done) {
        auto self = weak.lock();
        if (!self) {
            // done still runs when the controller is gone, so the analyzer is always answered.
            done();
            return;
        }
        self->triggerCaptureIfReady(guidance, std::move(done));
    };
    frameAnalyzer_ = LivenessFrameAnalyzer::create(injection_, faceDetector_, mlProcessor_, resultManager_, hooks);
    return frameAnalyzer_;
}

void TVXLivenessCameraViewController::analyze(std::shared_ptr<const platform::PixelBuffer> frame, std::uint64_t frameId,
                                              std::function<void()> done) {
    // An injected frameAnalysis replaces the analyzer entirely. It must call done to release the
    // intake.
    if (options_.frameAnalysis) {
        options_.frameAnalysis(std::move(frame), frameId, std::move(done));
        return;
    }
    analyzer()->analyzeFrame(std::move(frame), frameId, std::move(done));
}

bool TVXLivenessCameraViewController::isSessionActive(const platform::UUID& sessionID) const {
    auto injection = injection_.lock();
    // A session is active only while it is the injection's current one and no reset is under way.
    return injection && injection->currentSessionID.get() == sessionID && !injection->isResetting.get();
}

}  // namespace tvx
