#pragma once
// The live camera screen of one liveness attempt: the front camera's session and preview, the
// frame intake (at most one frame every 0.1 s goes to the analysis, one at a time, with one
// replaceable pending frame), the progress overlay above the preview, and the capture sequences
// of the five liveness kinds (photos are the newest frame as JPEG; the passive-video kind records
// a movie), whose media go to the result manager and whose finished result is published on the
// step state's result subject.
//
// Threads: the screen, the analysis and every capture step run on the main queue. The session's
// configuration, start and stop run on a capture-session queue; the frames arrive on a frame
// queue that alone owns the intake fields and encodes the photos. The end report of a recording
// arrives on a worker thread and meets its waiter under one lock. Every step takes the attempt's
// identifier when it starts and drops its work when the attempt has changed after a wait.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "capture/camera_configuration.h"
#include "liveness/face_detector.h"
#include "liveness/liveness_frame_analysis.h"
#include "liveness/liveness_injection.h"
#include "liveness/liveness_ml_processor.h"
#include "liveness/liveness_progress_animation_view.h"
#include "liveness/liveness_result_manager.h"
#include "mlcore/ai_model_provider.h"
#include "platform/camera/capture_session.h"
#include "platform/camera/movie_output.h"
#include "platform/camera/preview_layer.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/error.h"
#include "platform/ui/view_controller.h"

namespace tvx {

// How a liveness camera is made.
struct TVXLivenessCameraOptions {
    using FrameAnalysis = std::function<void(std::shared_ptr<const platform::PixelBuffer> frame, std::uint64_t frameId,
                                             std::function<void()> done)>;
    // The face models' provider; none: the packs of the session's model group.
    std::shared_ptr<AIModelProvider> modelProvider;
    // The work of the capture-session and frame queues runs at once on the calling thread
    // (tests on virtual time, where the frames come from the main queue).
    bool runQueuesInline = false;
    // Replaces the analysis of each selected frame (tests that hold frames in analysis).
    FrameAnalysis frameAnalysis;
};

class TVXLivenessCameraViewController final : public platform::UIViewController,
                                              public TVXLivenessCameraChild,
                                              public platform::AVCaptureVideoDataOutputSampleBufferDelegate,
                                              public platform::AVCaptureFileOutputRecordingDelegate {
public:
    using FrameAnalysis = TVXLivenessCameraOptions::FrameAnalysis;
    using Options = TVXLivenessCameraOptions;

    static constexpr double kFrameThrottleInterval = 0.1;
    static constexpr int kStableGuidanceThreshold = 3;
    static constexpr double kCloseCaptureDelayAfterResize = 0.5;
    static constexpr double kSplashLeadTime = 0.3;
    static constexpr double kSplashTailTime = 0.2;

    static std::shared_ptr<TVXLivenessCameraViewController> create(const std::shared_ptr<TVXLivenessInjection>& injection,
                                                                   Options options = {});
    // What the step state installs as its camera factory.
    static TVXLivenessInjection::CameraFactory factory(Options options = {});
    TVXLivenessCameraViewController(std::weak_ptr<TVXLivenessInjection> injection, Options options);
    ~TVXLivenessCameraViewController() override;

    // --- screen life cycle ---------------------------------------------------------------------
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // --- for the step state and the presenter (main queue) -------------------------------------
    std::shared_ptr<platform::UIViewController> viewController() override;
    void restartCapture() override;
    void updateProgressOverlay(const platform::CGRect& bounds) override;
    void stopProgressAnimation() override;
    void cleanupCapture() override;
    // Writes the captured media of the kind into the session folder; the completion (main queue)
    // gets the result manager's error, or recording-failed "invalid state" without a step state.
    void persistCapturedMedia(std::function<void(ErrorPtr)> completion) override;
    // The overlay, made on first use while the step state exists (none otherwise).
    std::shared_ptr<LivenessProgressAnimationView> progressAnimationView();
    const std::shared_ptr<LivenessResultManager>& resultManager() const override { return resultManager_; }

    // --- camera delegates ----------------------------------------------------------------------
    // One frame, on the frame queue.
    void captureOutputDidOutput(const std::shared_ptr<const platform::PixelBuffer>& frame) override;
    // The end of a recording, on a worker thread.
    void captureOutputDidFinishRecordingTo(platform::AVCaptureMovieFileOutput& output,
                                           const std::filesystem::path& outputFileURL, ErrorPtr error) override;

    // --- capture sequences (main queue) --------------------------------------------------------
    // Starts the next capture when everything allows it; `done` runs when the trigger has finished.
    void triggerCaptureIfReady(TVXLivenessGuidance guidance, std::function<void()> done);
    // The overlay's capture call: runs one capture step in a task of its own.
    void handleCaptureNeeded(bool isEarly);
    // Stops a running recording and ends its waiter with cancelled.
    void stopRecordingIfNeeded();
    // The attempt `sessionID` is still the step's current one and no reset runs.
    bool isSessionActive(const platform::UUID& sessionID) const;

    // --- inspection (tests) --------------------------------------------------------------------
    struct FrameIntakeState {
        bool isProcessing = false;
        std::optional<std::uint64_t> pendingFrameId;
        std::uint64_t nextFrameId = 0;
        double lastFrameProcessTime = 0;
        std::shared_ptr<const platform::PixelBuffer> latestPixelBuffer;
    };
    // Read on the frame queue.
    FrameIntakeState frameIntakeState() const;
    bool isCaptureInProgress() const { return isCaptureInProgress_; }
    bool isCaptureSessionConfigured() const;
    bool hasRecordingWaiter() const;
    const std::shared_ptr<platform::AVCaptureSession>& captureSession() const { return captureSession_; }
    const std::shared_ptr<platform::AVCaptureVideoPreviewLayer>& previewLayer() const { return previewLayer_; }
    const std::shared_ptr<platform::AVCaptureMovieFileOutput>& movieFileOutput() const { return movieFileOutput_; }
    const std::shared_ptr<LivenessFrameAnalyzer>& frameAnalyzer() const { return frameAnalyzer_; }

private:
    using RecordingWaiter = std::function<void(std::optional<TVXFileURL>, ErrorPtr)>;
    using PhotoResult = std::function<void(std::optional<Bytes>, ErrorPtr)>;
    using StepDone = std::function<void(ErrorPtr)>;

    // A serial queue of its own, or the calling thread.
    class WorkQueue {
    public:
        WorkQueue(const std::string& label, bool runInline);
        void async(platform::Task task) const;
        void sync(const platform::Task& task) const;
        const std::shared_ptr<platform::SerialQueue>& queue() const { return queue_; }

    private:
        std::shared_ptr<platform::SerialQueue> queue_;
    };

    std::shared_ptr<TVXLivenessCameraViewController> self();
    // Set-up.
    void checkCameraPermission();
    void setupCamera();
    void configureCaptureSessionIfNeeded(std::shared_ptr<platform::AVCaptureDevice> device, std::function<void(ErrorPtr)> done);
    void startCaptureSession();
    void stopCaptureSession();
    void setupPreviewLayer();
    void bindProgressView();
    bool isLeavingForGood();
    // Frame intake (frame queue).
    void enqueueFrame(std::shared_ptr<const platform::PixelBuffer> frame, std::uint64_t frameId);
    void finishFrame(std::uint64_t frameId);
    void resetFrameProcessing();
    void analyze(std::shared_ptr<const platform::PixelBuffer> frame, std::uint64_t frameId, std::function<void()> done);
    std::shared_ptr<LivenessFrameAnalyzer> analyzer();
    // Capture steps (main queue).
    void captureNextPhotoIfStillReady(const platform::UUID& sessionID, std::function<void()> done);
    void capturePhotoStep(const platform::UUID& sessionID, StepDone done);
    void takePhoto(const platform::UUID& sessionID, StepDone done);
    void storePhoto(const platform::UUID& sessionID, Bytes photo);
    void captureVideoStep(const platform::UUID& sessionID, StepDone done);
    void capturePixelBufferPhoto(PhotoResult result);
    void startRecording();
    void waitForRecordingToStop(RecordingWaiter waiter);
    void cancelRecordingWaiter();
    bool shouldAcceptCapture(const platform::UUID& sessionID) const;
    void completeCaptureIfReady(const platform::UUID& sessionID);
    bool hasCompleteMedia(LivenessType kind) const;
    static void deleteTemporaryFile(const std::optional<TVXFileURL>& url);
    static double now();

    std::weak_ptr<TVXLivenessInjection> injection_;
    Options options_;
    std::shared_ptr<TVXCameraConfigurationService> configService_;
    std::shared_ptr<TVXLivenessMLProcessor> mlProcessor_;
    std::shared_ptr<LivenessResultManager> resultManager_;
    std::shared_ptr<platform::AVCaptureSession> captureSession_;
    WorkQueue captureSessionQueue_;
    std::shared_ptr<platform::AVCaptureVideoDataOutput> dataOutput_;
    WorkQueue frameProcessingQueue_;
    std::shared_ptr<platform::AVCaptureMovieFileOutput> movieFileOutput_;
    std::shared_ptr<platform::AVCaptureDevice> captureDevice_;
    // Capture-session queue.
    bool isConfiguringCaptureSession_ = false;
    bool shouldStartCaptureSessionAfterConfiguration_ = false;
    bool isCaptureSessionConfigured_ = false;
    std::shared_ptr<platform::AVCaptureVideoPreviewLayer> previewLayer_;
    std::shared_ptr<FaceDetector> faceDetector_;
    std::shared_ptr<LivenessFrameAnalyzer> frameAnalyzer_;
    std::shared_ptr<LivenessProgressAnimationView> progressAnimationView_;
    bool isCaptureInProgress_ = false;
    // Frame queue.
    std::uint64_t nextFrameId_ = 0;
    bool isProcessing_ = false;
    std::shared_ptr<const platform::PixelBuffer> pendingPixelBuffer_;
    std::optional<std::uint64_t> pendingFrameId_;
    std::shared_ptr<const platform::PixelBuffer> latestPixelBuffer_;
    double lastFrameProcessTime_ = 0;
    bool hasSelectedFrame_ = false;
    // The recording's file and its stop waiter; the end report meets them under this lock.
    mutable std::mutex recordingMutex_;
    std::optional<TVXFileURL> activeRecordingURL_;
    RecordingWaiter recordingContinuation_;
    platform::CancellableSet cancellables_;
};

}  // namespace tvx
