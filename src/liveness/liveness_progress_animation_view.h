#pragma once
// The overlay over the liveness camera preview: a veil with an oval cut-out where the face goes
// (coloured while the flash kind's splash shows), the progress ring on the oval's outline that
// fills in 3.0 s while the pose is held and winds back when it is lost, and the looping head-turn
// animation of the head-movement kind. It sizes the oval (larger for the close photo of the
// active-distance kind, with an animated change), writes the oval into the step state, keeps the
// step state's animation state in line with the ring and tells the camera when to capture.
//
// Each ring run has an identity, kept with its animation; the start and end reports and the
// early capture of a run that is no longer current change nothing.
//
// Threads: the main queue, except `stopProgressAnimation()`, which any thread may call (its
// bookkeeping is locked; the drawing part moves to the main queue).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "liveness/liveness_injection.h"
#include "platform/foundation/uuid.h"
#include "platform/observable/cancellable.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"
#include "ui/animation_view.h"

namespace tvx {

class LivenessProgressAnimationView final : public platform::UIView, public platform::CAAnimationDelegate {
public:
    // Ring run: 3.0 s, key "progress"; the run's identity under "sessionID".
    static constexpr double kProgressDuration = 3.0;
    static constexpr double kEarlyCaptureDelay = 2.0;
    static constexpr double kRewindDuration = 0.4;
    static constexpr double kOvalResizeDuration = 0.4;
    static constexpr double kHeadMovementSide = 200;
    static constexpr double kHeadMovementFadeDuration = 0.2;
    static inline const std::string kProgressKey = "progress";
    static inline const std::string kRewindKey = "rewind";
    static inline const std::string kRunIDKey = "sessionID";
    static inline const std::string kOvalResizePathKey = "ovalResizePath";
    static inline const std::string kOvalResizeKey = "ovalResize";

    // Made with a zero frame by the camera screen, bound to the step state from the start.
    static std::shared_ptr<LivenessProgressAnimationView> create(const platform::CGRect& frame,
                                                                 const std::shared_ptr<TVXLivenessInjection>& injection);
    LivenessProgressAnimationView(const platform::CGRect& frame, std::weak_ptr<TVXLivenessInjection> injection);
    ~LivenessProgressAnimationView() override;

    // True while the ring of the current run is animating.
    LivenessObservable<bool> isAnimating{false};
    // Called with false when a ring starts, true for the early capture (static photo and flash),
    // false when the ring completes (the other kinds). Main queue.
    std::function<void(bool)> onCaptureNeeded;

    // Lays out the veil and the oval in `rect` (the view's bounds when zero) for the kind.
    void setupOverlay(LivenessType kind, const platform::CGRect& rect, double yOffset);
    // Starts a ring run unless the step state already holds a result or there is no oval.
    void startProgressAnimation();
    // Ends the current run and winds the ring back; any thread.
    void stopProgressAnimation();
    // Stops, and for the active-distance kind at photo index 0 brings the oval back to the far size.
    void resetOverlay();

    void layoutSubviews() override;
    void animationDidStart(const platform::CAAnimation& animation) override;
    void animationDidStop(const platform::CAAnimation& animation, bool finished) override;

    // The oval frame for a container, size index and offset (the container's origin is not added).
    static platform::CGRect ovalFrame(const platform::CGRect& container, int sizeIndex, double yOffset);
    // The veil's path: the container and the oval, filled even-odd.
    static platform::UIBezierPath maskPath(const platform::CGRect& container, const platform::CGRect& oval);
    // The ring's path: the oval inscribed in (0, 0, oval height, oval width).
    static platform::UIBezierPath ringPath(const platform::CGRect& oval);
    static double ringLineWidth();
    static platform::UIColor ringColor();
    static platform::UIColor maskColor(bool splash);

    // State, for the camera screen and tests.
    const std::shared_ptr<platform::CAShapeLayer>& progressAnimationLayer() const { return progressAnimationLayer_; }
    const std::shared_ptr<platform::CAShapeLayer>& backgroundMaskLayer() const { return backgroundMaskLayer_; }
    const std::shared_ptr<TVXAnimationView>& headMovementAnimationView() const { return headMovementAnimationView_; }
    std::optional<platform::UUID> currentAnimationID() const;
    bool hasSetupOverlay() const { return hasSetupOverlay_; }
    bool hasPendingEarlyCapture() const;

private:
    struct EarlyCapture {
        std::atomic<bool> cancelled{false};
    };
    std::shared_ptr<LivenessProgressAnimationView> self();
    void bindToInjection();
    void handleGuidance(TVXLivenessGuidance guidance);
    void handleHeadMovementGuidance(TVXLivenessGuidance guidance);
    void handleActiveDistancePhotoIndex(int index);
    void prepareProgressRing();
    void beginRingAnimation(const platform::UUID& animationID);
    void scheduleEarlyCapture(const platform::UUID& animationID);
    bool isCurrentAnimation(const platform::CAAnimation& animation) const;
    void cancelEarlyCapture();
    void rewindProgress();
    void layoutOverlay(const platform::CGRect& rect, const platform::CGRect& oval);
    void animateOvalResize(const platform::CGRect& rect, const platform::CGRect& from, const platform::CGRect& to);
    void applyRingGeometry(const platform::CGRect& oval);
    // Recomputes the oval for the photo index in the preview bounds and lays it out or animates it.
    void resizeOvalForPhotoIndex(int index);
    void showHeadMovementAnimation(HeadMovementDirection direction);
    void hideHeadMovementAnimation();
    void removeHeadMovementAnimation();
    int sizeIndex(const TVXLivenessInjection& injection) const;
    static void setAnimationState(TVXLivenessInjection& injection, TVXLivenessAnimationState state);

    std::weak_ptr<TVXLivenessInjection> injection_;
    std::shared_ptr<TVXAnimationView> headMovementAnimationView_;
    std::shared_ptr<platform::CAShapeLayer> progressAnimationLayer_;
    std::shared_ptr<platform::CAShapeLayer> backgroundMaskLayer_;
    mutable std::mutex runMutex_;  // guards the run identity and the early capture
    std::optional<platform::UUID> currentAnimationID_;
    std::shared_ptr<EarlyCapture> earlyCaptureWorkItem_;
    bool hasSetupOverlay_ = false;
    platform::CGRect lastLayoutBounds_;
    platform::CancellableSet cancellables_;
};

}  // namespace tvx
