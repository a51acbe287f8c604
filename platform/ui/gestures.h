#pragma once
// Tap and pan recognisers that a test (or a host's input layer) drives by hand.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace tvx::platform {

enum class UIGestureRecognizerState { possible, began, changed, ended, cancelled, failed };

class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    using Action = std::function<void(UIGestureRecognizer&)>;
    explicit UIGestureRecognizer(Action action = nullptr) {
        if (action) actions_.push_back(std::move(action));
    }
    virtual ~UIGestureRecognizer() = default;
    void addTarget(Action action) { actions_.push_back(std::move(action)); }

    UIGestureRecognizerState state() const { return state_; }
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    bool isEnabled = true;
    bool cancelsTouchesInView = true;

    // The location of the touch in a view's coordinates (the recogniser's view when none).
    CGPoint location(const UIView* in = nullptr) const;

    // Whether a touch starting at `point` (in the recogniser's view) may begin this gesture.
    virtual bool shouldReceiveTouch(CGPoint point) const { (void)point; return true; }

protected:
    // Sends the actions for a new state; false when the recogniser is disabled or not in a view.
    bool fire(UIGestureRecognizerState state);
    CGPoint location_;  // in the recogniser's view

private:
    friend class UIView;
    std::weak_ptr<UIView> view_;
    UIGestureRecognizerState state_ = UIGestureRecognizerState::possible;
    std::vector<Action> actions_;
};

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    // A tap at a point of the recogniser's view; true when it was recognised.
    bool simulateTap(CGPoint point = {0, 0});
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    // Translation and velocity in a view's coordinates (the same offsets in every view here).
    CGPoint translation(const UIView* in = nullptr) const { (void)in; return translation_; }
    void setTranslation(CGPoint t, const UIView* in = nullptr) { (void)in; translation_ = t; }
    CGPoint velocity(const UIView* in = nullptr) const { (void)in; return velocity_; }

    // Drives the gesture: a touch down at `start` (recogniser's view coordinates) moving by
    // `translation` with `velocity`. `simulateBegan` returns false when the touch is withheld.
    bool simulateBegan(CGPoint start, CGPoint translation = {0, 0});
    void simulateChanged(CGPoint translation, CGPoint velocity = {0, 0});
    void simulateEnded(CGPoint translation, CGPoint velocity);
    void simulateCancelled();
    bool isTracking() const { return tracking_; }

private:
    CGPoint translation_, velocity_;
    bool tracking_ = false;
};

}  // namespace tvx::platform
