/*
 * Turns each camera frame into one guidance code and decides when it reaches the shared state
 * object. A frame first passes a brightness gate, then the face detector on its own queue, then,
 * throttled, the face models; each answer hops back to the main queue, where `decide` merges the
 * candidates and `proposeGuidance` debounces them. `commitGuidance` publishes a code and may
 * cancel an unfinished capture. `completion` runs exactly once per frame on every path, so the
 * caller can keep one frame in flight.
 */
#include "liveness/liveness_frame_analysis.h"

#include <cmath>

#include "core/session_context.h"
#include "platform/dispatch/queues.h"
#include "services/pixel_buffer_helpers.h"

namespace tvx {

using G = TVXLivenessGuidance;

namespace {
// Indexed by the guidance's raw enum value; a lower number is more urgent. `mostUrgentGuidance`
// and `proposeGuidance` compare these values.
constexpr int kPriorities[16] = {12, 10, 11, 13, 14, 15, 17, 18, 100, 3, 4, 5, 1, 0, 2, 16};
}

// The constructor is private and the analyzer must be shared-owned, because `analyzeFrame` and
// `afterDetection` capture `weak_from_this()`.
std::shared_ptr<LivenessFrameAnalyzer> LivenessFrameAnalyzer::create(
    std::weak_ptr<TVXLivenessInjection> injection, std::shared_ptr<FaceDetector> faceDetector,
    std::shared_ptr<TVXLivenessMLProcessor> mlProcessor, std::shared_ptr<LivenessResultManager> resultManager,
    Hooks hooks) {
    return std::shared_ptr<LivenessFrameAnalyzer>(new LivenessFrameAnalyzer(
        std::move(injection), std::move(faceDetector), std::move(mlProcessor), std::move(resultManager), std::move(hooks)));
}

// A null detector is replaced by a fresh `FaceDetector::create()`. The commit time starts at
// construction, so the first non-urgent change still waits out the hold time.
LivenessFrameAnalyzer::LivenessFrameAnalyzer(std::weak_ptr<TVXLivenessInjection> injection,
                                             std::shared_ptr<FaceDetector> faceDetector,
                                             std::shared_ptr<TVXLivenessMLProcessor> mlProcessor,
                                             std::shared_ptr<LivenessResultManager> resultManager, Hooks hooks)
    : injection_(std::move(injection)),
      faceDetector_(faceDetector ? std::move(faceDetector) : FaceDetector::create()),
      mlProcessor_(std::move(mlProcessor)),
      resultManager_(std::move(resultManager)),
      hooks_(std::move(hooks)),
      lastCommittedGuidanceAt_(now()) {}

double LivenessFrameAnalyzer::now() { return platform::toSeconds(platform::Clock::current()->now()); }

int LivenessFrameAnalyzer::guidancePriority(G guidance) { return kPriorities[static_cast<int>(guidance)]; }

bool LivenessFrameAnalyzer::isImmediate(G g) {
    // These codes bypass the debounce in `proposeGuidance` and are committed on the first frame
    // they appear.
    return g == G::faceMask || g == G::multipleFaces || g == G::tooDark || g == G::faceBlurred || g == G::tooBright ||
           g == G::otherWarning;
}

// Keeps the first of equally urgent codes, because only a strictly lower priority replaces `best`.
std::optional<G> LivenessFrameAnalyzer::mostUrgentGuidance(const std::vector<G>& list) {
    if (list.empty()) return std::nullopt;
    G best = list.front();
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (guidancePriority(list[i]) < guidancePriority(best)) best = list[i];
    }
    return best;
}

float LivenessFrameAnalyzer::lowBrightnessThreshold() {
    auto session = TVXSession::current();
    auto network = session ? session->network() : nullptr;
    auto answer = network ? network->sessionAnswer() : std::nullopt;
    if (!answer || !answer->deviceModelConfig) return kDefaultLowBrightness;
    float value = answer->deviceModelConfig->brightness;
    if (std::isnan(value) || value < 0) return kDefaultLowBrightness;
    // A setting above 1 is read in tenths: 3 becomes 0.3, while 9 becomes 0.9 and then falls back
    // to 0.2 below.
    if (value > 1) value /= 10;
    // A threshold at or above the bright limit would leave every frame too dark or too bright.
    if (!(value < kHighBrightness)) return kDefaultLowBrightness;
    return value;
}

void LivenessFrameAnalyzer::analyzeFrame(std::shared_ptr<const platform::PixelBuffer> frame, std::uint64_t frameId,
                                         std::function<void()> completion) {
    // The two early returns publish a brightness code and skip detection entirely, so the face
    // models never see frames that are too dark or too bright.
    float brightness = averageBrightness(*frame, 10);
    if (brightness < lowBrightnessThreshold()) {
        proposeGuidance(G::tooDark);
        if (completion) completion();
        return;
    }
    if (brightness > kHighBrightness) {
        proposeGuidance(G::tooBright);
        if (completion) completion();
        return;
    }
    std::optional<LivenessFrameSnapshot> snapshot;
    // The snapshot is taken here on the main queue, so the detector's queue reads copied values
    // rather than the live state object.
    if (auto injection = injection_.lock()) snapshot = injection->frameSnapshot();
    std::weak_ptr<LivenessFrameAnalyzer> weak = weak_from_this();
    faceDetector_->process(frame, std::move(snapshot),
                           [weak, frame, frameId, completion = std::move(completion)](std::optional<G> face) mutable {
                               platform::MainQueue::shared().async([weak, frame = std::move(frame), frameId, face,
                                                                    completion = std::move(completion)]() mutable {
                                   // If the analyzer was released while detection ran, completion
                                   // still fires so the caller is not left waiting.
                                   if (auto self = weak.lock())
                                       self->afterDetection(std::move(frame), frameId, face, std::move(completion));
                                   else if (completion)
                                       completion();
                               });
                           });
}

void LivenessFrameAnalyzer::afterDetection(std::shared_ptr<const platform::PixelBuffer> frame, std::uint64_t frameId,
                                           std::optional<G> face, std::function<void()> completion) {
    double t = now();
    if (!face) {
        // No face result counts as `positionFace`. That case and `multipleFaces` skip the face
        // models.
        decide({G::positionFace}, t, false, std::move(completion));
        return;
    }
    G g = *face;
    if (g == G::multipleFaces || g == G::positionFace) {
        decide({g}, t, false, std::move(completion));
        return;
    }
    // The models run at most once per 0.1 s. Frames in between reuse the last stored model result
    // through `decide`.
    if (mlProcessor_ && (!lastMLRunTime_ || t - *lastMLRunTime_ >= kMLThrottleInterval)) {
        lastMLRunTime_ = t;
        std::weak_ptr<LivenessFrameAnalyzer> weak = weak_from_this();
        mlProcessor_->evaluateFrame(frame, [weak, g, t, frameId, completion = std::move(completion)](
                                               std::optional<G> result) mutable {
            platform::MainQueue::shared().async([weak, g, t, frameId, result, completion = std::move(completion)]() mutable {
                auto self = weak.lock();
                if (!self) {
                    if (completion) completion();
                    return;
                }
                // Only a non-empty result is stored. Its time is the frame time `t` at which the
                // run started, which equals `lastMLRunTime_` only for the newest run.
                if (result) {
                    self->lastMLGuidance_ = result;
                    self->lastMLGuidanceTime_ = t;
                    self->lastMLGuidanceFrameId_ = frameId;
                }
                self->decide({g}, t, true, std::move(completion));
            });
        });
        return;
    }
    decide({g}, t, true, std::move(completion));
}

void LivenessFrameAnalyzer::decide(std::vector<G> candidates, double t, bool modelsTookPart,
                                   std::function<void()> completion) {
    // A stored non-success model code older than 0.5 s is dropped. A stored success is never
    // added, so it cannot outrank the detector's code.
    if (modelsTookPart && lastMLGuidance_ && *lastMLGuidance_ != G::success && t - lastMLGuidanceTime_ <= kMLGuidanceMaxAge)
        candidates.push_back(*lastMLGuidance_);
    // `candidates` is never empty here, so the fallback is not reached in practice.
    G frameGuidance = mostUrgentGuidance(candidates).value_or(candidates.front());
    proposeGuidance(frameGuidance);
    // Capture needs a success that the newest model run itself confirmed, no more than 0.3 s after
    // that run started. A success left over from an earlier run fails the `lastMLRunTime_`
    // equality.
    bool capture = frameGuidance == G::success && lastMLGuidance_ == G::success && lastMLRunTime_ &&
                   lastMLGuidanceTime_ == *lastMLRunTime_ && t - lastMLGuidanceTime_ <= kMLSuccessMaxAgeForCapture;
    if (capture && hooks_.triggerCaptureIfReady) {
        // Completion is handed to the capture trigger, so the frame counts as done only once the
        // trigger finishes.
        hooks_.triggerCaptureIfReady(G::success, [completion] {
            if (completion) completion();
        });
        return;
    }
    if (completion) completion();
}

bool LivenessFrameAnalyzer::proposeGuidance(G n) {
    auto injection = injection_.lock();
    if (!injection) return false;
    G c = injection->currentGuidance.get();
    // Repeating the current code counts towards stability and drops any pending change.
    if (n == c) {
        ++stableGuidanceCount_;
        pendingGuidance_.reset();
        pendingGuidanceCount_ = 0;
        return false;
    }
    double at = now();
    if (isImmediate(n) || guidancePriority(n) < guidancePriority(c)) {
        commitGuidance(n, at);
        return true;
    }
    // The hold starts at the last commit. Within 0.35 s a new code only accumulates. For example,
    // with `pendingGuidanceCount_` at 3 from frames at 0.1, 0.2 and 0.3 s, a frame of the same
    // code at 0.4 s makes it 4 and commits. A different code after the hold restarts the count at
    // 1, so two more matching frames are needed.
    double held = at - lastCommittedGuidanceAt_;
    if (held < kGuidanceMinHoldTime) {
        if (pendingGuidance_ == n) {
            ++pendingGuidanceCount_;
        } else {
            pendingGuidance_ = n;
            pendingGuidanceCount_ = 1;
        }
        return false;
    }
    if (pendingGuidance_ != n) {
        pendingGuidance_ = n;
        pendingGuidanceCount_ = 1;
        return false;
    }
    if (++pendingGuidanceCount_ >= kGuidanceChangeStabilityFrames) {
        commitGuidance(n, at);
        return true;
    }
    return false;
}

void LivenessFrameAnalyzer::commitGuidance(G n, double at) {
    // Committing clears the debounce and restarts the hold timer, whether or not the state object
    // is still alive.
    stableGuidanceCount_ = 0;
    pendingGuidance_.reset();
    pendingGuidanceCount_ = 0;
    lastCommittedGuidanceAt_ = at;
    auto injection = injection_.lock();
    if (!injection) return;
    bool mayCancel = true;
    switch (injection->livenessType()) {
        // Head-movement steps never cancel on a change. Active-distance steps from the third photo
        // onward cancel only for the raw codes listed here.
        case LivenessType::headMovementLiveness:
            mayCancel = false;
            break;
        case LivenessType::activeDistanceLiveness:
            if (injection->activeDistancePhotoIndex.get() >= 2) {
                int raw = static_cast<int>(n);
                mayCancel = (raw >= 6 && raw <= 12) || raw == 14 || raw == 15;
            }
            break;
        default:
            break;
    }
    // Only a loss of success before a liveness result exists cancels the attempt, by stopping the
    // animation and recording, resetting the stored results and starting a new capture ID.
    if (n != G::success && mayCancel && !injection->livenessObjectSubject.value()) {
        if (hooks_.isOverlayAnimating && hooks_.isOverlayAnimating() && hooks_.stopProgressAnimation)
            hooks_.stopProgressAnimation();
        if (hooks_.stopRecordingIfNeeded) hooks_.stopRecordingIfNeeded();
        if (resultManager_) resultManager_->reset();
        resetCaptureAttempt();
    }
    // Published last, so subscribers see the new code after any cancellation has happened.
    injection->currentGuidance.set(n);
}

void LivenessFrameAnalyzer::resetCaptureAttempt() {
    auto injection = injection_.lock();
    if (!injection) return;
    injection->isAnimationStarting.set(false);
    // A new session ID marks the cancelled attempt's uploads as belonging to an old session.
    // Active-distance steps also return to the first photo.
    injection->currentSessionID.set(platform::UUID());
    if (injection->livenessType() == LivenessType::activeDistanceLiveness) {
        injection->activeDistancePhotoIndex.set(0);
        injection->lastOvalResizeTimestamp.reset();
    }
}

void LivenessFrameAnalyzer::restart() {
    lastMLRunTime_.reset();
    lastMLGuidance_.reset();
    lastMLGuidanceTime_ = 0;
    lastMLGuidanceFrameId_ = 0;
    stableGuidanceCount_ = 0;
    pendingGuidance_.reset();
    pendingGuidanceCount_ = 0;
    // Setting the commit time to now makes the first non-urgent code after a restart wait the full
    // hold time.
    lastCommittedGuidanceAt_ = now();
    faceDetector_->resetMemory();
}

}  // namespace tvx
