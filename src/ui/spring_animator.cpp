/*
 * Runs a damped spring on each display frame and maps drag positions near a limit. The constructor
 * turns a damping ratio and a response period into coefficients: stiffness (2π/response)² and
 * damping 2·ratio·√stiffness. For example, response 0.5 gives stiffness ≈ 158, and ratio 1 then
 * gives damping ≈ 25. scale is one pixel in points, e.g. 1/3 on a 3x screen.
 */
#include "ui/spring_animator.h"

#include <cmath>
#include <numbers>

namespace tvx {

using namespace platform;

SpringAnimator::SpringAnimator(CGFloat ratio, CGFloat response)
    : dampingRatio(ratio), frequencyResponse(response),
      damping(2 * ratio * std::sqrt(std::pow(2 * std::numbers::pi / response, 2))),
      stiffness(std::pow(2 * std::numbers::pi / response, 2)), scale(1 / UIScreen::main().scale) {}

SpringAnimator::~SpringAnimator() = default;

const std::shared_ptr<CADisplayLink>& SpringAnimator::displayLink() {
    if (!link_) {
        std::weak_ptr<SpringAnimator> weakSelf = weak_from_this();
        link_ = CADisplayLink::make([weakSelf](CADisplayLink& link) {
            if (auto self = weakSelf.lock()) self->step(link);
        });
    }
    return link_;
}

void SpringAnimator::start() {
    // From inactive the link is only unpaused; from stopped it must be added back to the run loop.
    if (isRunning) return;
    if (state == State::inactive) displayLink()->setPaused(false);
    else if (state == State::stopped) displayLink()->addToRunLoop();
    isRunning = true;
    state = State::active;
}

void SpringAnimator::stop() {
    if (!isRunning) return;
    displayLink()->removeFromRunLoop();
    isRunning = false;
    state = State::stopped;
    if (completion) {
        auto c = completion;  // stays installed for later animations
        c(true);
    }
}

void SpringAnimator::pause() {
    displayLink()->setPaused(true);
    isRunning = false;
    state = State::inactive;
}

void SpringAnimator::step(CADisplayLink& link) {
    double dt = link.duration();
    // Semi-implicit Euler: position moves with the old velocity, then velocity takes the spring
    // force computed at the new position.
    position = position + velocity * dt;
    CGPoint a = velocity * -damping - position * stiffness;
    velocity = velocity + a * dt;
    // Keeps this animator alive through stop and the closures, which may release its other owners.
    auto keep = shared_from_this();
    // Stops once both offset and speed fall under one pixel, then zeroes the offset so the last
    // frame lands exactly on to_.
    if (position.length() < scale && velocity.length() < scale) {
        stop();
        position = {0, 0};
    }
    CGPoint point = to_ - position;
    // A copy, so a closure can change animations while they are being called.
    auto closures = animations;
    for (auto& f : closures)
        if (f) f(point);
}

// linear passes y through and stop pins it to bound. rubberBand shrinks the distance past bound to
// r(1 − e^(−|y − bound| / r)), which never exceeds r. For example, r = 100, bound 0 and y = 100
// give about 63; r = 0 gives bound.
CGFloat LimitTarget::translate(CGFloat y) const {
    switch (behavior.kind) {
        case TranslationBehavior::Kind::linear: return y;
        case TranslationBehavior::Kind::stop: return bound;
        case TranslationBehavior::Kind::rubberBand: {
            CGFloat r = behavior.radius;
            CGFloat d = r > 0 ? r * (1 - std::exp(-std::fabs(y - bound) / r)) : 0;
            return y < bound ? bound - d : bound + d;
        }
    }
    return y;
}

// The same curve's slope: with rubberBand the velocity is multiplied by e^(−|y − bound| / r), e.g.
// about 0.37 for the example above. With stop it becomes zero.
CGPoint LimitTarget::velocity(CGPoint v, CGFloat y) const {
    switch (behavior.kind) {
        case TranslationBehavior::Kind::linear: return v;
        case TranslationBehavior::Kind::stop: return {0, 0};
        case TranslationBehavior::Kind::rubberBand: {
            CGFloat r = behavior.radius;
            CGFloat k = r > 0 ? std::exp(-std::fabs(y - bound) / r) : 0;
            return v * k;
        }
    }
    return v;
}

}  // namespace tvx
