// The capture sequences of the liveness camera: the trigger that starts the ring (or, for the
// close photo and the head-movement kind, takes a photo directly), the ring's capture calls, the
// photo and video steps, the recording and its end report, and the publication of the result.

#include <exception>

#include "core/errors.h"
#include "liveness/liveness_camera_vc.h"
#include "platform/foundation/files.h"
#include "platform/image/codecs.h"
#include "services/bottom_sheet_service.h"
#include "services/pixel_buffer_helpers.h"
#include "services/save_file_service.h"

namespace tvx {

using platform::MainQueue;

namespace {

bool bottomSheetShowing() {
    auto sheets = TVXBottomSheetService::shared();
    return sheets && sheets->isShowingBottomSheet.value();
}

bool isCancelled(const ErrorPtr& error) {
    auto camera = std::dynamic_pointer_cast<const TVXCameraError>(error);
    return camera && camera->kind() == TVXCameraError::Case::cancelled;
}

ErrorPtr cameraError(TVXCameraError e) { return std::make_shared<TVXCameraError>(std::move(e)); }

}  // namespace

// --- the trigger ---------------------------------------------------------------------------------

void TVXLivenessCameraViewController::triggerCaptureIfReady(TVXLivenessGuidance guidance, std::function<void()> done) {
    // Returns early, through `done`, when the step state is gone or a result is already published.
    // It also needs both the guidance passed in and the step's current guidance to be success, so
    // a stale frame verdict cannot start anything.
    auto injection = injection_.lock();
    if (!injection || injection->livenessObjectSubject.value()) return done();
    if (guidance != TVXLivenessGuidance::success || injection->currentGuidance.get() != TVXLivenessGuidance::success)
        return done();
    auto overlay = progressAnimationView_;
    // Any of these states means a capture is already under way or the screen is covered: a bottom
    // sheet, a running ring, a ring being started, or a capture step in progress.
    if (bottomSheetShowing() || (overlay && overlay->isAnimating.get()) || injection->isAnimationStarting.get() ||
        isCaptureInProgress_)
        return done();
    const platform::UUID sessionID = injection->currentSessionID.get();
    if (!isSessionActive(sessionID)) return done();
    // Without an analyzer the stable count is 0, which blocks every kind below; each kind below
    // needs at least 3 stable verdicts in a row (`stable <= 2` returns).
    const int stable = frameAnalyzer_ ? frameAnalyzer_->stableGuidanceCount() : 0;
    const auto kind = injection->livenessType();

    // Photo index 2 of the active-distance kind is the close photo, taken directly without the
    // ring. The oval must have been resized at least 0.5 s ago: a resize at t = 10.0 with now =
    // 10.3 waits, and at 10.6 it goes on.
    if (kind == LivenessType::activeDistanceLiveness && injection->activeDistancePhotoIndex.get() >= 2) {
        const auto resized = injection->lastOvalResizeTimestamp;
        if (!resized || now() - *resized < kCloseCaptureDelayAfterResize || stable <= 2) return done();
        return captureNextPhotoIfStillReady(sessionID, std::move(done));
    }
    // Head movement also takes photos directly, one per direction, until the index reaches the
    // sequence's length.
    if (kind == LivenessType::headMovementLiveness) {
        const int index = injection->currentHeadMovementIndex.get();
        if (index >= static_cast<int>(injection->headMovementSequence().size()) || stable <= 2) return done();
        return captureNextPhotoIfStillReady(sessionID, std::move(done));
    }
    // Media left complete by an earlier cycle are dropped before a new ring.
    if (hasCompleteMedia(kind)) resultManager_->reset();
    // The reset above runs before this stability check, so complete leftovers are dropped even
    // when the ring then does not start.
    if (stable <= 2) return done();
    // The flag is raised before the second check so a concurrent trigger sees a ring starting. It
    // is lowered on both paths so it never stays set.
    injection->isAnimationStarting.set(true);
    if (injection->livenessObjectSubject.value() || !isSessionActive(sessionID)) {
        injection->isAnimationStarting.set(false);
        return done();
    }
    // `progressAnimationView()` makes the overlay on first use; if none can be made, the flag is
    // still cleared and `done` still runs.
    if (auto ring = progressAnimationView()) ring->startProgressAnimation();
    injection->isAnimationStarting.set(false);
    done();
}

// Re-checks the attempt, the published result and the guidance just before capturing, since the
// trigger's checks may be stale by the time it gets here.
void TVXLivenessCameraViewController::captureNextPhotoIfStillReady(const platform::UUID& sessionID,
                                                                   std::function<void()> done) {
    auto injection = injection_.lock();
    if (!injection || !isSessionActive(sessionID) || injection->livenessObjectSubject.value() ||
        injection->currentGuidance.get() != TVXLivenessGuidance::success)
        return done();
    // Blocks further triggers until the step ends. The step's error is ignored, and `done` runs
    // even if the controller is gone.
    isCaptureInProgress_ = true;
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    capturePhotoStep(sessionID, [weak, done](ErrorPtr) {
        if (auto self = weak.lock()) self->isCaptureInProgress_ = false;
        done();
    });
}

void TVXLivenessCameraViewController::handleCaptureNeeded(bool isEarly) {
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    // The session ID is read when this task runs, not when the overlay called, so the step binds
    // to the attempt current at that moment.
    MainQueue::shared().async([weak, isEarly] {
        auto self = weak.lock();
        if (!self) return;
        auto injection = self->injection_.lock();
        if (!injection) return;
        const platform::UUID sessionID = injection->currentSessionID.get();
        if (injection->livenessObjectSubject.value() || !self->isSessionActive(sessionID) ||
            injection->currentGuidance.get() != TVXLivenessGuidance::success || bottomSheetShowing())
            return;
        self->isCaptureInProgress_ = true;
        // The early call ends the analysis; its photo still comes from the newest frame.
        if (isEarly) injection->enableBufferProcessing.set(false);
        // Clears the in-progress flag whatever the outcome; errors from either step are not passed
        // on.
        auto finished = [weak](ErrorPtr) {
            if (auto self = weak.lock()) self->isCaptureInProgress_ = false;
        };
        if (injection->livenessType() == LivenessType::passiveVideoLiveness)
            self->captureVideoStep(sessionID, finished);
        else
            self->capturePhotoStep(sessionID, finished);
    });
}

// --- photos --------------------------------------------------------------------------------------

void TVXLivenessCameraViewController::capturePhotoStep(const platform::UUID& sessionID, StepDone done) {
    auto injection = injection_.lock();
    // An inactive attempt ends the step with no error, so callers only clear their in-progress
    // flag.
    if (!injection || !isSessionActive(sessionID)) return done(nullptr);
    if (injection->livenessType() != LivenessType::flashPhotoLiveness) return takePhoto(sessionID, std::move(done));
    // Flash: the splash shows 0.3 s before the photo and goes 0.2 s after the step, whatever its
    // outcome, so the photo is taken under it.
    injection->isSplashMode.set(true);
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    std::weak_ptr<TVXLivenessInjection> weakInjection = injection;
    // Schedules the splash's removal 0.2 s later and reports the step's outcome at once, so the
    // splash outlives the step on success, failure and cancellation alike.
    auto lowerSplash = [weakInjection, done](ErrorPtr error) {
        MainQueue::shared().asyncAfter(kSplashTailTime, [weakInjection] {
            if (auto injection = weakInjection.lock()) injection->isSplashMode.set(false);
        });
        done(error);
    };
    MainQueue::shared().asyncAfter(kSplashLeadTime, [weak, sessionID, lowerSplash] {
        auto self = weak.lock();
        // A controller gone during the 0.3 s lead still lowers the splash, reporting cancelled.
        if (!self) return lowerSplash(cameraError(TVXCameraError::cancelled()));
        self->takePhoto(sessionID, lowerSplash);
    });
}

void TVXLivenessCameraViewController::takePhoto(const platform::UUID& sessionID, StepDone done) {
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    // The answer arrives on the main queue. A missing photo with no error becomes
    // image-processing-failed, so `done` always gets an error whenever nothing was stored.
    capturePixelBufferPhoto([weak, sessionID, done](std::optional<Bytes> photo, ErrorPtr error) {
        auto self = weak.lock();
        if (!self) return done(cameraError(TVXCameraError::cancelled()));
        if (error || !photo) return done(error ? error : cameraError(TVXCameraError::imageProcessingFailed()));
        self->storePhoto(sessionID, std::move(*photo));
        done(nullptr);
    });
}

void TVXLivenessCameraViewController::storePhoto(const platform::UUID& sessionID, Bytes photo) {
    auto injection = injection_.lock();
    if (!injection || !isSessionActive(sessionID)) return;
    const HeadMovementDirection direction = injection->currentHeadMovementDirection();
    if (!shouldAcceptCapture(sessionID)) return;
    resultManager_->addCapturedPhoto(std::move(photo), direction);
    // Checked again after the add; if the attempt changed meanwhile, the kind's counters are not
    // advanced and nothing is published.
    if (!isSessionActive(sessionID)) return;
    // Sampled before the counters move. A stopped ring means no later ring-driven capture will
    // come, so completion is tried now.
    const bool ringRunning = progressAnimationView_ && progressAnimationView_->isAnimating.get();
    switch (injection->livenessType()) {
        case LivenessType::staticPhotoCapture:
        case LivenessType::flashPhotoLiveness:
            completeCaptureIfReady(sessionID);
            break;
        case LivenessType::activeDistanceLiveness: {
            // The index before the advance. A value of 2 means the close photo was just stored,
            // which finishes the kind's photos.
            const int index = injection->activeDistancePhotoIndex.get();
            injection->advanceActiveDistancePhoto();
            // The ring's end brings the second far photo.
            if (index == 2 || !ringRunning) completeCaptureIfReady(sessionID);
            break;
        }
        case LivenessType::headMovementLiveness: {
            const int index = injection->currentHeadMovementIndex.get();
            const int count = static_cast<int>(injection->headMovementSequence().size());
            injection->currentHeadMovementIndex.set(index + 1);
            // With a sequence of 3 and index 2, count 3 equals index + 1, so the last direction
            // was just stored. `completeCaptureIfReady` still publishes only once 3 photos exist.
            if (count == index + 1 || !ringRunning) completeCaptureIfReady(sessionID);
            break;
        }
        default:
            break;
    }
}

void TVXLivenessCameraViewController::capturePixelBufferPhoto(PhotoResult result) {
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    // Encoded on the frame queue; the answer comes back on the main queue.
    frameProcessingQueue_.async([weak, result] {
        auto answer = [result](std::optional<Bytes> photo, ErrorPtr error) {
            MainQueue::shared().async([result, photo = std::move(photo), error]() mutable { result(std::move(photo), error); });
        };
        auto self = weak.lock();
        if (!self) return answer(std::nullopt, cameraError(TVXCameraError::cancelled()));
        auto latest = self->latestPixelBuffer_;
        if (!latest) return answer(std::nullopt, cameraError(TVXCameraError::imageProcessingFailed()));
        // Encodes from a copy of the frame when one can be made, otherwise from the frame itself.
        // It uses JPEG quality 1.0, and no frame yet or a failed encode gives
        // image-processing-failed.
        auto copy = copied(*latest);
        auto image = makeImage(copy ? *copy : *latest);
        std::optional<Bytes> jpeg;
        if (image && image->hasBitmap()) jpeg = platform::encodeJPEG(image->pixels(), 1.0);
        if (!jpeg) return answer(std::nullopt, cameraError(TVXCameraError::imageProcessingFailed()));
        answer(std::move(jpeg), nullptr);
    });
}

// The gate applied before media are stored: same attempt, success guidance, and no result
// published yet.
bool TVXLivenessCameraViewController::shouldAcceptCapture(const platform::UUID& sessionID) const {
    auto injection = injection_.lock();
    return injection && isSessionActive(sessionID) &&
           injection->currentGuidance.get() == TVXLivenessGuidance::success &&
           !injection->livenessObjectSubject.value();
}

// Minimum media per kind: 2 photos for static and flash, 3 photos for active distance and head
// movement, one video for passive video. An out-of-range kind counts as incomplete.
bool TVXLivenessCameraViewController::hasCompleteMedia(LivenessType kind) const {
    switch (kind) {
        case LivenessType::staticPhotoCapture:
        case LivenessType::flashPhotoLiveness:
            return resultManager_->capturedPhotoCount() >= 2;
        case LivenessType::passiveVideoLiveness:
            return resultManager_->hasCapturedVideo();
        case LivenessType::activeDistanceLiveness:
        case LivenessType::headMovementLiveness:
            return resultManager_->capturedPhotoCount() >= 3;
    }
    return false;
}

void TVXLivenessCameraViewController::completeCaptureIfReady(const platform::UUID& sessionID) {
    auto injection = injection_.lock();
    if (!injection || !isSessionActive(sessionID) || injection->livenessObjectSubject.value() ||
        injection->currentGuidance.get() != TVXLivenessGuidance::success)
        return;
    const auto kind = injection->livenessType();
    if (!hasCompleteMedia(kind)) return;
    // A null object from the result manager publishes nothing, and the ring keeps running.
    auto object = resultManager_->makeLivenessObject(kind);
    if (!object) return;
    // The ring is stopped for the ring-driven kinds before the result goes out; the static and
    // flash kinds are left as they are.
    if (kind != LivenessType::staticPhotoCapture && kind != LivenessType::flashPhotoLiveness) stopProgressAnimation();
    injection->livenessObjectSubject.send(std::move(object));
}

// --- video ---------------------------------------------------------------------------------------

void TVXLivenessCameraViewController::captureVideoStep(const platform::UUID& sessionID, StepDone done) {
    auto injection = injection_.lock();
    if (!injection || !isSessionActive(sessionID)) return done(nullptr);
    // Alternates: the first call starts a recording and ends the step at once, and the next call
    // stops it and waits for the file.
    if (!injection->isRecording.get()) {
        startRecording();
        return done(nullptr);
    }
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    waitForRecordingToStop([weak, sessionID, done](std::optional<TVXFileURL> url, ErrorPtr error) {
        // Cancelled (a stop from elsewhere, a second waiter's race, or no recording left) ends the
        // step quietly; other errors go to `done`.
        if (error) return done(isCancelled(error) ? nullptr : error);
        auto self = weak.lock();
        // The movie belongs to an attempt that no longer applies, so it is deleted without being
        // read.
        if (!self || !self->isSessionActive(sessionID)) {
            deleteTemporaryFile(url);
            return done(nullptr);
        }
        auto shouldStore = [weak, sessionID] {
            auto self = weak.lock();
            return self && self->shouldAcceptCapture(sessionID);
        };
        // The result manager calls `shouldStore` to decide whether to keep the bytes; the
        // completion hops to the main queue. A read error is swallowed, and `done` gets no error.
        self->resultManager_->addVideo(*url, shouldStore, [weak, sessionID, url, done](ErrorPtr readError) {
            MainQueue::shared().async([weak, sessionID, url, done, readError] {
                auto self = weak.lock();
                if (self && !readError && self->resultManager_->hasCapturedVideo()) self->completeCaptureIfReady(sessionID);
                // The result manager keeps the bytes; the movie file is never kept.
                deleteTemporaryFile(url);
                done(nullptr);
            });
        });
    });
}

void TVXLivenessCameraViewController::startRecording() {
    auto injection = injection_.lock();
    // Only for the passive-video kind and only when not already recording, so a repeated start is
    // ignored.
    if (!injection || injection->isRecording.get() || injection->livenessType() != LivenessType::passiveVideoLiveness)
        return;
    if (!movieFileOutput_) movieFileOutput_ = platform::AVCaptureMovieFileOutput::make();
    // Each recording gets a fresh temporary URL, which the end report later compares against to
    // recognise its own recording.
    const TVXFileURL url =
        TVXSaveFileService::shared().createTempFileURL(LivenessType::passiveVideoLiveness, platform::UUID().uuidString());
    {
        std::lock_guard<std::mutex> lock(recordingMutex_);
        // Recorded under the lock before the start, so an early end report already finds the URL.
        activeRecordingURL_ = url;
    }
    injection->isRecording.set(true);
    movieFileOutput_->startRecording(url, std::static_pointer_cast<platform::AVCaptureFileOutputRecordingDelegate>(self()));
}

void TVXLivenessCameraViewController::waitForRecordingToStop(RecordingWaiter waiter) {
    {
        std::unique_lock<std::mutex> lock(recordingMutex_);
        if (recordingContinuation_) {
            // The lock is released before calling the waiter; `std::mutex` is not recursive, so a
            // waiter that touched the recording fields again would otherwise deadlock.
            lock.unlock();
            return waiter(std::nullopt, cameraError(TVXCameraError::operationInProgress()));
        }
        if (!activeRecordingURL_) {
            // The recording has already ended with nobody waiting: nothing will report.
            lock.unlock();
            return waiter(std::nullopt, cameraError(TVXCameraError::cancelled()));
        }
        // Stored before the stop, so the end report always finds it.
        recordingContinuation_ = std::move(waiter);
    }
    // Stopping is what makes the output deliver the end report that releases the stored waiter.
    if (movieFileOutput_) movieFileOutput_->stopRecording();
}

void TVXLivenessCameraViewController::captureOutputDidFinishRecordingTo(platform::AVCaptureMovieFileOutput&,
                                                                        const std::filesystem::path& outputFileURL,
                                                                        ErrorPtr error) {
    RecordingWaiter waiter;
    bool current = false;
    {
        std::lock_guard<std::mutex> lock(recordingMutex_);
        // Only the report for the URL still marked active claims it and its waiter. A report for
        // an older, given-up recording leaves the newer one's state alone.
        current = activeRecordingURL_ && *activeRecordingURL_ == outputFileURL;
        if (current) {
            activeRecordingURL_.reset();
            waiter = std::move(recordingContinuation_);
            recordingContinuation_ = nullptr;
        }
    }
    std::weak_ptr<TVXLivenessCameraViewController> weak = self();
    if (!waiter) {
        // Nobody waits (or the recording was stopped and given up): the file goes.
        deleteTemporaryFile(outputFileURL);
        // A stale report neither clears `isRecording` nor touches the main queue, since a newer
        // recording may be running.
        if (!current) return;
        MainQueue::shared().async([weak] {
            auto self = weak.lock();
            auto injection = self ? self->injection_.lock() : nullptr;
            if (injection) injection->isRecording.set(false);
        });
        return;
    }
    // On the current recording with a waiter, `isRecording` is cleared first and then the waiter
    // gets the file URL, or the error without a URL.
    MainQueue::shared().async([weak, waiter, outputFileURL, error] {
        auto self = weak.lock();
        auto injection = self ? self->injection_.lock() : nullptr;
        if (injection) injection->isRecording.set(false);
        if (error)
            waiter(std::nullopt, error);
        else
            waiter(outputFileURL, nullptr);
    });
}

void TVXLivenessCameraViewController::stopRecordingIfNeeded() {
    auto injection = injection_.lock();
    if (!injection || !injection->isRecording.get()) return;
    RecordingWaiter waiter;
    {
        // Given up before the stop: the end report finds no recording of ours and deletes the file.
        std::lock_guard<std::mutex> lock(recordingMutex_);
        // Clearing the URL makes the coming end report treat the file as not current, so it
        // deletes the file instead of handing it on.
        activeRecordingURL_.reset();
        waiter = std::move(recordingContinuation_);
        recordingContinuation_ = nullptr;
    }
    injection->isRecording.set(false);
    if (movieFileOutput_) movieFileOutput_->stopRecording();
    // The waiter is called outside the lock; `captureVideoStep` turns this cancelled into a quiet
    // end.
    if (waiter) waiter(std::nullopt, cameraError(TVXCameraError::cancelled()));
}

// Ends only the waiter: the recording and its URL stay. Its end report then finds the current
// recording with nobody waiting, deletes the file and clears `isRecording`.
void TVXLivenessCameraViewController::cancelRecordingWaiter() {
    RecordingWaiter waiter;
    {
        std::lock_guard<std::mutex> lock(recordingMutex_);
        waiter = std::move(recordingContinuation_);
        recordingContinuation_ = nullptr;
    }
    if (waiter) waiter(std::nullopt, cameraError(TVXCameraError::cancelled()));
}

bool TVXLivenessCameraViewController::hasRecordingWaiter() const {
    std::lock_guard<std::mutex> lock(recordingMutex_);
    return static_cast<bool>(recordingContinuation_);
}

void TVXLivenessCameraViewController::deleteTemporaryFile(const std::optional<TVXFileURL>& url) {
    // No URL is a no-op. Removal failures derived from `std::exception` are swallowed, so callers
    // can delete unconditionally.
    if (!url) return;
    try {
        platform::FileManager::shared()->removeItem(*url);
    } catch (const std::exception&) {
        // Already gone.
    }
}

}  // namespace tvx
