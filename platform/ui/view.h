#pragma once
// Views: the retained tree of rectangles with colour, alpha, transform, layer, constraints and
// gesture recognisers; the layout pass; view animations on the process clock.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/layer.h"
#include "platform/ui/layout.h"

namespace tvx::platform {

class UIGestureRecognizer;
class UIViewController;
class UIWindow;

constexpr CGFloat UIViewNoIntrinsicMetric = -1;

struct UIViewAnimationOptions {
    static constexpr unsigned none = 0, curveEaseInOut = 0, curveEaseIn = 1 << 16, curveEaseOut = 2 << 16,
                              curveLinear = 3 << 16, allowUserInteraction = 1 << 1, beginFromCurrentState = 1 << 2;
};

class UIView : public std::enable_shared_from_this<UIView> {
public:
    UIView();
    explicit UIView(CGRect frame);
    virtual ~UIView();
    // Views live in shared pointers: create them with this (or std::make_shared).
    template <class T = UIView, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // Geometry (frame in the superview's coordinates; transforms are kept, not applied to frames).
    CGRect frame() const { return frame_; }
    virtual void setFrame(CGRect frame);
    CGRect bounds() const { return {0, 0, frame_.width(), frame_.height()}; }
    CGPoint center() const { return {frame_.midX(), frame_.midY()}; }
    CGAffineTransform transform() const { return transform_; }
    void setTransform(CGAffineTransform t);
    // The frame in the window's (root's) coordinates.
    CGRect frameInWindow() const;
    // A point or rectangle given in this view's coordinates, in `view`'s coordinates (the window's
    // when `view` is null).
    CGPoint convert(CGPoint point, const std::shared_ptr<UIView>& view) const;
    CGRect convert(CGRect rect, const std::shared_ptr<UIView>& view) const;

    // Appearance.
    std::optional<UIColor> backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<UIColor> c);
    CGFloat alpha() const { return alpha_; }
    void setAlpha(CGFloat a);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool h);
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool e) { userInteraction_ = e; }
    bool clipsToBounds() const { return layer_->masksToBounds; }
    void setClipsToBounds(bool c) { layer_->masksToBounds = c; }
    UIViewContentMode contentMode() const { return contentMode_; }
    virtual void setContentMode(UIViewContentMode m) { contentMode_ = m; }
    std::optional<UIColor> tintColor() const;
    virtual void setTintColor(std::optional<UIColor> c) { tintColor_ = std::move(c); }
    unsigned autoresizingMask = UIViewAutoresizing::none;
    int tag = 0;
    std::string accessibilityIdentifier;
    std::string accessibilityLabel;
    bool isAccessibilityElement = false;
    bool accessibilityViewIsModal = false;
    bool accessibilityTraitButton = false;

    // The view's layer (created with the view; a subclass may supply its own kind).
    const std::shared_ptr<CALayer>& layer() const { return layer_; }

    // Tree.
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    std::shared_ptr<UIView> superview() const { return superview_.lock(); }
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubview(const std::shared_ptr<UIView>& view, std::size_t index);
    void bringSubviewToFront(const std::shared_ptr<UIView>& view);
    virtual void removeFromSuperview();
    bool isDescendant(const UIView& ancestor) const;
    // The window this view is in, if any.
    std::shared_ptr<UIWindow> window() const;
    virtual void didMoveToWindow() {}
    virtual void didMoveToSuperview() {}

    // Traits.
    UIUserInterfaceStyle overrideUserInterfaceStyle = UIUserInterfaceStyle::unspecified;
    UIUserInterfaceStyle effectiveUserInterfaceStyle() const;
    // The view's appearance changed from `previous` (called on the views that follow the system's
    // appearance when it changes; `unspecified` when the change came without its previous style).
    virtual void traitCollectionDidChange(UIUserInterfaceStyle previous) { (void)previous; }
    // Set by hand, or the part of the window's insets the view overlaps.
    UIEdgeInsets safeAreaInsets() const;
    void setSafeAreaInsets(UIEdgeInsets insets) { safeAreaInsets_ = insets; }
    UIEdgeInsets layoutMargins;

    // Responders.
    std::shared_ptr<UIViewController> owningViewController() const { return viewController_.lock(); }
    virtual bool isFirstResponder() const { return false; }
    virtual bool resignFirstResponder() { return true; }
    // Resigns the first responder inside this view's subtree.
    bool endEditing(bool force);

    // Constraints and layout.
    bool translatesAutoresizingMaskIntoConstraints = true;
    NSLayoutAnchor leadingAnchor() { return anchor(NSLayoutAttribute::leading); }
    NSLayoutAnchor trailingAnchor() { return anchor(NSLayoutAttribute::trailing); }
    NSLayoutAnchor leftAnchor() { return anchor(NSLayoutAttribute::left); }
    NSLayoutAnchor rightAnchor() { return anchor(NSLayoutAttribute::right); }
    NSLayoutAnchor topAnchor() { return anchor(NSLayoutAttribute::top); }
    NSLayoutAnchor bottomAnchor() { return anchor(NSLayoutAttribute::bottom); }
    NSLayoutAnchor widthAnchor() { return anchor(NSLayoutAttribute::width); }
    NSLayoutAnchor heightAnchor() { return anchor(NSLayoutAttribute::height); }
    NSLayoutAnchor centerXAnchor() { return anchor(NSLayoutAttribute::centerX); }
    NSLayoutAnchor centerYAnchor() { return anchor(NSLayoutAttribute::centerY); }
    // The view's bounds less its safe-area insets.
    UILayoutGuide safeAreaLayoutGuide() { return UILayoutGuide(weak_from_this()); }
    // The active constraints this view holds (those whose nearest common ancestor it is).
    const std::vector<ConstraintPtr>& constraints() const { return constraints_; }
    void removeConstraints(const std::vector<ConstraintPtr>& list);
    // Every active constraint that names this view.
    std::vector<ConstraintPtr> constraintsAffecting() const;

    virtual CGSize intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }
    // The smallest size that satisfies the view's constraints and content (fitting priority).
    virtual CGSize systemLayoutSizeFitting(CGSize target) const;
    void setNeedsLayout();
    // Lays out this view's subtree now.
    void layoutIfNeeded();
    // Places the subviews; the base solves the subviews' constraints. Overrides call the base first.
    virtual void layoutSubviews();
    // Whether this view places the subview itself (stack views place their arranged subviews).
    virtual bool placesSubview(const UIView& child) const { (void)child; return false; }

    // Gestures.
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return gestures_; }

    // View animations: the block's changes take effect at once; each changed view's layer carries a
    // record of the animation until its duration has passed on the clock (or the record is removed),
    // then the completion runs with whether it finished.
    static void animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                        std::function<void(bool)> completion = nullptr);
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = nullptr) {
        animate(duration, 0, UIViewAnimationOptions::none, animations, std::move(completion));
    }
    static void animateSpring(double duration, double delay, double dampingRatio, double velocity, unsigned options,
                              const std::function<void()>& animations, std::function<void(bool)> completion = nullptr);
    static void performWithoutAnimation(const std::function<void()>& block);
    // Parameters of the last view animation started (for inspection by tests).
    struct AnimationRecord {
        double duration = 0, delay = 0;
        unsigned options = 0;
        std::optional<double> springDamping, springVelocity;
    };
    static AnimationRecord lastAnimation();

    // Debug description of the subtree.
    std::string debugName;

protected:
    // Replaces the backing layer (for views backed by a special layer kind).
    void setLayer(std::shared_ptr<CALayer> layer);
    NSLayoutAnchor anchor(NSLayoutAttribute a) { return NSLayoutAnchor(weak_from_this(), a); }
    virtual void willRemoveSubview(const std::shared_ptr<UIView>&) {}

private:
    friend class NSLayoutConstraint;
    friend class UIViewController;
    friend class UIWindow;
    void noteAnimatedChange();
    void deactivateConstraintsLeaving();
    void applyAutoresizing(CGSize oldSize);
    void layoutPass();

    CGRect frame_;
    CGAffineTransform transform_;
    std::optional<UIColor> backgroundColor_;
    CGFloat alpha_ = 1;
    bool hidden_ = false;
    bool userInteraction_ = true;
    UIViewContentMode contentMode_ = UIViewContentMode::scaleToFill;
    std::optional<UIColor> tintColor_;
    UIEdgeInsets safeAreaInsets_;
    std::shared_ptr<CALayer> layer_;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::weak_ptr<UIView> superview_;
    std::weak_ptr<UIViewController> viewController_;
    std::vector<ConstraintPtr> constraints_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestures_;
    bool layoutScheduled_ = false;
    bool inLayout_ = false;
};

using ViewPtr = std::shared_ptr<UIView>;

}  // namespace tvx::platform
