/*
 * Plays a decoded animation on the main queue's clock. play records the start time and progress,
 * currentProgress derives the position from elapsed time, and tick schedules one callback for when
 * the remaining time runs out. Each play, pause, stop or finish bumps a generation counter, so an
 * earlier callback finds a stale number and does nothing. A process-wide engine slot guarded by a
 * mutex creates an rlottie engine on first use.
 */
#include "platform/animation/animation_player.h"

#include <algorithm>
#include <mutex>

#include "platform/animation/rlottie_engine.h"
#include "platform/dispatch/queues.h"

namespace tvx::platform {
namespace {
double nowSeconds() { return toSeconds(MainQueue::shared().clock()->now()); }

// Function-local statics make the lock and the slot exist on first use, whatever the order of
// static initialisation.
std::mutex& engineMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<AnimationEngine>& engineSlot() {
    static std::shared_ptr<AnimationEngine> engine;
    return engine;
}
}  // namespace

AnimationPlayerView::AnimationPlayerView() = default;
AnimationPlayerView::~AnimationPlayerView() = default;

void AnimationPlayerView::setAnimation(std::shared_ptr<LottieAnimation> animation) {
    stop();
    animation_ = std::move(animation);
}

double AnimationPlayerView::currentProgress() const {
    if (!animation_) return 0;
    if (!playing_) return pausedProgress_;
    double d = animation_->duration();
    // Example: with a 2 s duration, a start progress of 0.25 and 1 s elapsed, the progress is
    // 0.75. A zero duration jumps straight to the end.
    double p = progressAtStart_ + (d > 0 ? (nowSeconds() - startedAt_) / d : 1);
    // Loop mode drops the whole part, so 1.3 becomes 0.3. Play-once caps the progress at 1.
    if (loopMode == LottieLoopMode::loop) return p - static_cast<double>(static_cast<long long>(p));
    return std::min(p, 1.0);
}

double AnimationPlayerView::currentFrame() const {
    if (!animation_) return 0;
    return animation_->startFrame() + currentProgress() * (animation_->endFrame() - animation_->startFrame());
}

void AnimationPlayerView::play(std::function<void(bool)> completion) {
    if (!animation_) {
        if (completion) completion(false);
        return;
    }
    if (playing_) finish(false);
    completion_ = std::move(completion);
    playing_ = true;
    ++plays_;
    // Playing again after reaching the end restarts from 0 instead of finishing at once.
    progressAtStart_ = pausedProgress_ >= 1 ? 0 : pausedProgress_;
    startedAt_ = nowSeconds();
    ++generation_;
    tick();
}

void AnimationPlayerView::tick() {
    if (!playing_ || !animation_) return;
    double d = animation_->duration();
    double remaining = std::max(0.0, (1 - progressAtStart_) * d - (nowSeconds() - startedAt_));
    std::weak_ptr<UIView> weakSelf = weak_from_this();
    auto gen = generation_;
    // The callback holds only a weak reference, so it never keeps the view alive, and it checks
    // the captured generation against the view's current one.
    MainQueue::shared().asyncAfter(seconds(remaining), [weakSelf, gen] {
        auto v = std::static_pointer_cast<AnimationPlayerView>(weakSelf.lock());
        if (!v || v->generation_ != gen || !v->playing_) return;
        if (v->loopMode == LottieLoopMode::loop) {
            v->progressAtStart_ = 0;
            v->startedAt_ = nowSeconds();
            ++v->plays_;
            v->tick();
            return;
        }
        v->pausedProgress_ = 1;
        v->finish(true);
    });
}

void AnimationPlayerView::finish(bool finished) {
    playing_ = false;
    ++generation_;
    // The completion is taken out before it is called, so a completion that calls play installs
    // its own without it being cleared afterwards.
    auto c = std::move(completion_);
    completion_ = nullptr;
    if (c) c(finished);
}

void AnimationPlayerView::pause() {
    if (!playing_) return;
    pausedProgress_ = currentProgress();
    finish(false);
}

void AnimationPlayerView::stop() {
    pausedProgress_ = 0;
    if (playing_) finish(false);
}

void AnimationPlayerView::setValueProvider(const std::shared_ptr<ColorValueProvider>& provider,
                                           const AnimationKeyPath& keyPath) {
    providers_.emplace_back(keyPath, provider);
}

std::shared_ptr<AnimationEngine> AnimationEngine::current() {
    std::lock_guard<std::mutex> lock(engineMutex());
    if (!engineSlot()) engineSlot() = std::make_shared<RlottieEngine>();
    return engineSlot();
}

void AnimationEngine::setCurrent(std::shared_ptr<AnimationEngine> engine) {
    std::lock_guard<std::mutex> lock(engineMutex());
    engineSlot() = std::move(engine);
}

}  // namespace tvx::platform
