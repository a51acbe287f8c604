#pragma once
// The liveness camera's per-frame decision: the brightness gate, the face detector and the face
// models give one guidance per frame; a debounce publishes it to the state object only when it
// is stable enough (urgent codes at once); a loss of success cancels an unfinished capture; and
// a held success freshly confirmed by the face models asks for a capture.
//
// Runs on the main queue, one frame at a time: the detector and the models work on their own
// queues and their answers hop back to the main queue. The step's facts travel to the detector
// as a snapshot taken on the main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/liveness_guidance.h"
#include "liveness/face_detector.h"
#include "liveness/liveness_injection.h"
#include "liveness/liveness_ml_processor.h"
#include "liveness/liveness_result_manager.h"
#include "platform/image/pixel_buffer.h"

namespace tvx {

class LivenessFrameAnalyzer : public std::enable_shared_from_this<LivenessFrameAnalyzer> {
public:
    // What the analysis needs of the camera screen around it.
    struct Hooks {
        std::function<bool()> isOverlayAnimating;
        std::function<void()> stopProgressAnimation;
        std::function<void()> stopRecordingIfNeeded;
        // The capture trigger; calls `done` when it has finished.
        std::function<void(TVXLivenessGuidance, std::function<void()> done)> triggerCaptureIfReady;
    };

    static constexpr double kMLThrottleInterval = 0.1;
    static constexpr double kMLGuidanceMaxAge = 0.5;
    static constexpr double kMLSuccessMaxAgeForCapture = 0.3;
    static constexpr double kGuidanceMinHoldTime = 0.35;
    static constexpr int kGuidanceChangeStabilityFrames = 3;
    static constexpr float kDefaultLowBrightness = 0.2f;
    static constexpr float kHighBrightness = 0.8f;

    static std::shared_ptr<LivenessFrameAnalyzer> create(std::weak_ptr<TVXLivenessInjection> injection,
                                                         std::shared_ptr<FaceDetector> faceDetector,
                                                         std::shared_ptr<TVXLivenessMLProcessor> mlProcessor,
                                                         std::shared_ptr<LivenessResultManager> resultManager,
                                                         Hooks hooks = {});

    // Analyses one frame (main queue); `completion` runs on the main queue when the frame is done.
    void analyzeFrame(std::shared_ptr<const platform::PixelBuffer> frame, std::uint64_t frameId,
                      std::function<void()> completion = nullptr);
    // The debounce; true when the guidance was committed.
    bool proposeGuidance(TVXLivenessGuidance guidance);
    void commitGuidance(TVXLivenessGuidance guidance, double now);
    void resetCaptureAttempt();
    // The analysis part of a capture restart: face-model results and counts cleared, the commit
    // time set to now, and the detector's memory reset.
    void restart();

    static int guidancePriority(TVXLivenessGuidance guidance);
    static bool isImmediate(TVXLivenessGuidance guidance);
    static std::optional<TVXLivenessGuidance> mostUrgentGuidance(const std::vector<TVXLivenessGuidance>& list);
    // The too-dark threshold of the running session: its brightness setting (tenths above 1),
    // 0.2 without one, for a value that is not a number or negative, or one that would leave no
    // brightness between the two thresholds.
    static float lowBrightnessThreshold();

    // State (main queue).
    std::optional<TVXLivenessGuidance> pendingGuidance() const { return pendingGuidance_; }
    int pendingGuidanceCount() const { return pendingGuidanceCount_; }
    int stableGuidanceCount() const { return stableGuidanceCount_; }
    double lastCommittedGuidanceAt() const { return lastCommittedGuidanceAt_; }
    std::optional<double> lastMLRunTime() const { return lastMLRunTime_; }
    std::optional<TVXLivenessGuidance> lastMLGuidance() const { return lastMLGuidance_; }
    double lastMLGuidanceTime() const { return lastMLGuidanceTime_; }
    std::uint64_t lastMLGuidanceFrameId() const { return lastMLGuidanceFrameId_; }
    const std::shared_ptr<FaceDetector>& faceDetector() const { return faceDetector_; }

private:
    LivenessFrameAnalyzer(std::weak_ptr<TVXLivenessInjection> injection, std::shared_ptr<FaceDetector> faceDetector,
                          std::shared_ptr<TVXLivenessMLProcessor> mlProcessor,
                          std::shared_ptr<LivenessResultManager> resultManager, Hooks hooks);
    void afterDetection(std::shared_ptr<const platform::PixelBuffer> frame, std::uint64_t frameId,
                        std::optional<TVXLivenessGuidance> face, std::function<void()> completion);
    void decide(std::vector<TVXLivenessGuidance> candidates, double t, bool modelsTookPart,
                std::function<void()> completion);
    static double now();

    std::weak_ptr<TVXLivenessInjection> injection_;
    std::shared_ptr<FaceDetector> faceDetector_;
    std::shared_ptr<TVXLivenessMLProcessor> mlProcessor_;
    std::shared_ptr<LivenessResultManager> resultManager_;
    Hooks hooks_;

    double lastCommittedGuidanceAt_;
    std::optional<TVXLivenessGuidance> pendingGuidance_;
    int pendingGuidanceCount_ = 0;
    int stableGuidanceCount_ = 0;
    std::optional<double> lastMLRunTime_;
    std::optional<TVXLivenessGuidance> lastMLGuidance_;
    double lastMLGuidanceTime_ = 0;
    std::uint64_t lastMLGuidanceFrameId_ = 0;
};

}  // namespace tvx
