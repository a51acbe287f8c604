/*
 * Drives the recognisers by hand. Each simulate call checks that the recogniser's view can take
 * the touch, stores the touch point or the pan translation and velocity, then calls fire. fire
 * runs every action with the new state. A pan's tracking flag makes its changed, ended and
 * cancelled calls do nothing until a began call has been accepted.
 */
#include "platform/ui/gestures.h"

namespace tvx::platform {

CGPoint UIGestureRecognizer::location(const UIView* in) const {
    auto v = view();
    if (!v || !in || in == v.get()) return location_;
    CGRect a = v->frameInWindow(), b = in->frameInWindow();
    // Shifts by the difference of the two views' frameInWindow origins. With the recogniser's view
    // at (100, 50), `in` at (20, 10) and a touch at (5, 5), the result is (85, 45).
    return {location_.x + a.minX() - b.minX(), location_.y + a.minY() - b.minY()};
}

bool UIGestureRecognizer::fire(UIGestureRecognizerState state) {
    auto v = view();
    // A disabled or detached recogniser neither changes state nor calls actions.
    if (!isEnabled || !v) return false;
    state_ = state;
    // Holding a strong reference and iterating over a copy lets an action release the recogniser
    // or add targets during the loop.
    auto keep = shared_from_this();
    auto actions = actions_;
    for (auto& a : actions) a(*this);
    // Actions see the terminal state, and afterwards the recogniser is back at possible, ready for
    // the next gesture.
    if (state == UIGestureRecognizerState::ended || state == UIGestureRecognizerState::cancelled ||
        state == UIGestureRecognizerState::failed)
        state_ = UIGestureRecognizerState::possible;
    return true;
}

bool UITapGestureRecognizer::simulateTap(CGPoint point) {
    auto v = view();
    if (!v || v->isHidden() || !v->isUserInteractionEnabled() || !shouldReceiveTouch(point)) return false;
    location_ = point;
    return fire(UIGestureRecognizerState::ended);
}

bool UIPanGestureRecognizer::simulateBegan(CGPoint start, CGPoint translation) {
    auto v = view();
    if (!v || !v->isUserInteractionEnabled() || !shouldReceiveTouch(start)) return false;
    location_ = start;
    translation_ = translation;
    velocity_ = {};
    tracking_ = fire(UIGestureRecognizerState::began);
    return tracking_;
}

void UIPanGestureRecognizer::simulateChanged(CGPoint translation, CGPoint velocity) {
    if (!tracking_) return;
    translation_ = translation;
    velocity_ = velocity;
    fire(UIGestureRecognizerState::changed);
}

void UIPanGestureRecognizer::simulateEnded(CGPoint translation, CGPoint velocity) {
    if (!tracking_) return;
    translation_ = translation;
    velocity_ = velocity;
    // Cleared before firing, so actions for the ended state already see isTracking() as false.
    tracking_ = false;
    fire(UIGestureRecognizerState::ended);
}

void UIPanGestureRecognizer::simulateCancelled() {
    if (!tracking_) return;
    tracking_ = false;
    fire(UIGestureRecognizerState::cancelled);
}

}  // namespace tvx::platform
