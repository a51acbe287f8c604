#pragma once
// Layout constraints and anchors. Active constraints are held by the nearest common ancestor of
// their items and resolved by the views' layout pass (see view.cpp) into real frames.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace tvx::platform {

class UIView;

enum class NSLayoutAttribute { left, right, top, bottom, leading, trailing, width, height, centerX, centerY, notAnAttribute };
enum class NSLayoutRelation { lessThanOrEqual, equal, greaterThanOrEqual };

// Which rectangle of a view an anchor names: the view's own, its safe-area layout guide (its
// bounds less its safe-area insets), or a scroll view's content layout guide (the content area,
// as large as the content size) or frame layout guide (the scroll view's frame, not scrolled).
enum class NSLayoutItemRect { view, safeArea, scrollContent, scrollFrame };

using UILayoutPriority = float;
constexpr UILayoutPriority UILayoutPriorityRequired = 1000;
constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750;
constexpr UILayoutPriority UILayoutPriorityDefaultLow = 250;
constexpr UILayoutPriority UILayoutPriorityFittingSizeLevel = 50;

class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
public:
    NSLayoutConstraint(std::shared_ptr<UIView> first, NSLayoutAttribute firstAttr, NSLayoutRelation relation,
                       std::shared_ptr<UIView> second, NSLayoutAttribute secondAttr, CGFloat multiplier,
                       CGFloat constant);

    std::shared_ptr<UIView> firstItem() const { return first_.lock(); }
    std::shared_ptr<UIView> secondItem() const { return second_.lock(); }
    NSLayoutAttribute firstAttribute() const { return firstAttr_; }
    NSLayoutAttribute secondAttribute() const { return secondAttr_; }
    NSLayoutRelation relation() const { return relation_; }
    CGFloat multiplier() const { return multiplier_; }

    CGFloat constant() const { return constant_; }
    void setConstant(CGFloat c);
    UILayoutPriority priority = UILayoutPriorityRequired;
    std::string identifier;

    // Which rectangle of each item the constraint names (its own edges, or one of its guides).
    NSLayoutItemRect firstItemRect() const { return firstRect_; }
    NSLayoutItemRect secondItemRect() const { return secondRect_; }
    bool firstItemIsSafeArea() const { return firstRect_ == NSLayoutItemRect::safeArea; }
    bool secondItemIsSafeArea() const { return secondRect_ == NSLayoutItemRect::safeArea; }

    bool isActive() const { return active_; }
    void setActive(bool active);
    static void activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

    // Convenience: sets the priority and returns the constraint.
    std::shared_ptr<NSLayoutConstraint> withPriority(UILayoutPriority p) {
        priority = p;
        return shared_from_this();
    }

private:
    friend class UIView;
    friend class NSLayoutAnchor;
    std::weak_ptr<UIView> first_, second_;
    NSLayoutItemRect firstRect_ = NSLayoutItemRect::view, secondRect_ = NSLayoutItemRect::view;
    NSLayoutAttribute firstAttr_, secondAttr_;
    NSLayoutRelation relation_;
    CGFloat multiplier_, constant_;
    bool active_ = false;
    std::weak_ptr<UIView> holder_;
};

using ConstraintPtr = std::shared_ptr<NSLayoutConstraint>;

// An edge, centre or size of a view, from which constraints are made.
class NSLayoutAnchor {
public:
    NSLayoutAnchor(std::weak_ptr<UIView> view, NSLayoutAttribute attribute, NSLayoutItemRect rect = NSLayoutItemRect::view)
        : view_(std::move(view)), attr_(attribute), rect_(rect) {}
    ConstraintPtr constraint(const NSLayoutAnchor& other, CGFloat constant = 0) const {
        return make(other, NSLayoutRelation::equal, 1, constant);
    }
    ConstraintPtr constraintGreaterThanOrEqual(const NSLayoutAnchor& other, CGFloat constant = 0) const {
        return make(other, NSLayoutRelation::greaterThanOrEqual, 1, constant);
    }
    ConstraintPtr constraintLessThanOrEqual(const NSLayoutAnchor& other, CGFloat constant = 0) const {
        return make(other, NSLayoutRelation::lessThanOrEqual, 1, constant);
    }
    // Dimensions only.
    ConstraintPtr constraint(const NSLayoutAnchor& other, CGFloat multiplier, CGFloat constant) const {
        return make(other, NSLayoutRelation::equal, multiplier, constant);
    }
    ConstraintPtr constraintEqualToConstant(CGFloat c) const { return makeConstant(NSLayoutRelation::equal, c); }
    ConstraintPtr constraintGreaterThanOrEqualToConstant(CGFloat c) const {
        return makeConstant(NSLayoutRelation::greaterThanOrEqual, c);
    }
    ConstraintPtr constraintLessThanOrEqualToConstant(CGFloat c) const {
        return makeConstant(NSLayoutRelation::lessThanOrEqual, c);
    }
    NSLayoutAttribute attribute() const { return attr_; }
    std::shared_ptr<UIView> view() const { return view_.lock(); }

private:
    ConstraintPtr make(const NSLayoutAnchor& other, NSLayoutRelation r, CGFloat m, CGFloat c) const {
        auto k = std::make_shared<NSLayoutConstraint>(view_.lock(), attr_, r, other.view_.lock(), other.attr_, m, c);
        k->firstRect_ = rect_;
        k->secondRect_ = other.rect_;
        return k;
    }
    ConstraintPtr makeConstant(NSLayoutRelation r, CGFloat c) const {
        auto k = std::make_shared<NSLayoutConstraint>(view_.lock(), attr_, r, nullptr, NSLayoutAttribute::notAnAttribute,
                                                      1, c);
        k->firstRect_ = rect_;
        return k;
    }
    std::weak_ptr<UIView> view_;
    NSLayoutAttribute attr_;
    NSLayoutItemRect rect_ = NSLayoutItemRect::view;
};

// A rectangle of a view other than its own edges (the part inside its safe-area insets unless
// said otherwise), as anchors for constraints.
class UILayoutGuide {
public:
    explicit UILayoutGuide(std::weak_ptr<UIView> view, NSLayoutItemRect rect = NSLayoutItemRect::safeArea)
        : view_(std::move(view)), rect_(rect) {}
    NSLayoutAnchor leadingAnchor() const { return {view_, NSLayoutAttribute::leading, rect_}; }
    NSLayoutAnchor trailingAnchor() const { return {view_, NSLayoutAttribute::trailing, rect_}; }
    NSLayoutAnchor leftAnchor() const { return {view_, NSLayoutAttribute::left, rect_}; }
    NSLayoutAnchor rightAnchor() const { return {view_, NSLayoutAttribute::right, rect_}; }
    NSLayoutAnchor topAnchor() const { return {view_, NSLayoutAttribute::top, rect_}; }
    NSLayoutAnchor bottomAnchor() const { return {view_, NSLayoutAttribute::bottom, rect_}; }
    NSLayoutAnchor widthAnchor() const { return {view_, NSLayoutAttribute::width, rect_}; }
    NSLayoutAnchor heightAnchor() const { return {view_, NSLayoutAttribute::height, rect_}; }
    NSLayoutAnchor centerXAnchor() const { return {view_, NSLayoutAttribute::centerX, rect_}; }
    NSLayoutAnchor centerYAnchor() const { return {view_, NSLayoutAttribute::centerY, rect_}; }
    std::shared_ptr<UIView> owningView() const { return view_.lock(); }
    NSLayoutItemRect rect() const { return rect_; }

private:
    std::weak_ptr<UIView> view_;
    NSLayoutItemRect rect_;
};

}  // namespace tvx::platform
