/*
 * Declares a two-dimensional spring animator and the drag targets that describe zones of a drag. A
 * SpringAnimator keeps its from and to points and derives its displacement and velocity fields
 * from them through the setters. step takes a CADisplayLink, the animations callbacks take points,
 * and completion takes a bool. Each TranslationTarget decides whether an offset lies in its zone,
 * how that offset translates, and how a velocity is adjusted there.
 */
#pragma once
// A two-dimensional damped spring integrated once per display refresh, and the drag zones that
// map a finger's position to a sheet's position.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/application.h"

namespace tvx {

using platform::CGFloat;
using platform::CGPoint;

// Built through make so the animator is owned by a shared_ptr, which enable_shared_from_this needs
// before shared_from_this can be called.
class SpringAnimator : public std::enable_shared_from_this<SpringAnimator> {
public:
    enum class State { inactive, active, stopped };

    SpringAnimator(CGFloat dampingRatio, CGFloat frequencyResponse);
    static std::shared_ptr<SpringAnimator> make(CGFloat dampingRatio, CGFloat frequencyResponse) {
        return std::make_shared<SpringAnimator>(dampingRatio, frequencyResponse);
    }
    virtual ~SpringAnimator();

    CGPoint fromPosition() const { return from_; }
    CGPoint toPosition() const { return to_; }
    CGPoint initialVelocity() const { return initialVelocity_; }
    // Both setters recompute position as to_ − from_, so either end can be set first; from (0,
    // 300) to (0, 0) gives position (0, −300).
    void setFromPosition(CGPoint p) { from_ = p; position = to_ - from_; }
    void setToPosition(CGPoint p) { to_ = p; position = to_ - from_; }
    // velocity holds the opposite sign of the value given here, while initialVelocity() still
    // returns the value as given.
    void setInitialVelocity(CGPoint v) { initialVelocity_ = v; velocity = -v; }

    State state = State::stopped;
    bool isRunning = false;
    // Fixed at construction; damping and stiffness are computed by the constructor from the ratio
    // and the response.
    const CGFloat dampingRatio, frequencyResponse;
    const CGFloat damping, stiffness;
    CGPoint velocity, position;
    std::vector<std::function<void(CGPoint)>> animations;
    std::function<void(bool)> completion;
    const CGFloat scale;

    virtual void start();
    virtual void stop();
    // Pauses a running spring (the owner does this when a drag begins); the completion is not called.
    void pause();
    void step(platform::CADisplayLink& link);
    const std::shared_ptr<platform::CADisplayLink>& displayLink();

private:
    CGPoint from_, to_, initialVelocity_;
    std::shared_ptr<platform::CADisplayLink> link_;
};

// Field order matters: the factories brace-initialise kind first, then radius, and only rubberBand
// sets a radius.
struct TranslationBehavior {
    enum class Kind { rubberBand, linear, stop };
    Kind kind = Kind::linear;
    CGFloat radius = 0;
    static TranslationBehavior rubberBand(CGFloat r) { return {Kind::rubberBand, r}; }
    static TranslationBehavior linear() { return {Kind::linear, 0}; }
    static TranslationBehavior stop() { return {Kind::stop, 0}; }
};

class TranslationTarget {
public:
    virtual ~TranslationTarget() = default;
    virtual CGFloat targetOffset() const = 0;
    virtual bool isBottomTarget() const = 0;
    virtual bool contains(CGFloat offset) const = 0;
    virtual CGFloat translate(CGFloat offset) const = 0;
    virtual CGPoint velocity(CGPoint velocity, CGFloat offset) const = 0;
};

struct RangeTarget final : TranslationTarget {
    RangeTarget(CGFloat target, CGFloat lower, CGFloat upper, bool bottom)
        : target_(target), lower(lower), upper(upper), bottom_(bottom) {}
    CGFloat targetOffset() const override { return target_; }
    bool isBottomTarget() const override { return bottom_; }
    // Half-open range: upper belongs to the next zone, so ranges [0, 200) and [200, 400) never
    // both claim 200.
    bool contains(CGFloat y) const override { return lower <= y && y < upper; }
    CGFloat translate(CGFloat y) const override { return y; }
    CGPoint velocity(CGPoint v, CGFloat) const override { return v; }
    CGFloat target_, lower, upper;
    bool bottom_;
};

struct LimitTarget final : TranslationTarget {
    LimitTarget(CGFloat target, CGFloat bound, TranslationBehavior behavior, bool bottom,
                std::function<bool(CGFloat, CGFloat)> compare)
        : target_(target), bound(bound), behavior(behavior), bottom_(bottom), compare(std::move(compare)) {}
    CGFloat targetOffset() const override { return target_; }
    bool isBottomTarget() const override { return bottom_; }
    // With no compare function no offset is contained; with std::less, for example, offsets below
    // bound are.
    bool contains(CGFloat y) const override { return compare && compare(y, bound); }
    CGFloat translate(CGFloat y) const override;
    CGPoint velocity(CGPoint v, CGFloat y) const override;
    CGFloat target_, bound;
    TranslationBehavior behavior;
    bool bottom_;
    std::function<bool(CGFloat, CGFloat)> compare;
};

}  // namespace tvx
