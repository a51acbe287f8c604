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

    // Whether an item is named through its safe-area layout guide (its bounds less its safe-area
    // insets) rather than its own edges.
    bool firstItemIsSafeArea() const { return firstSafeArea_; }
    bool secondItemIsSafeArea() const { return secondSafeArea_; }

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
    bool firstSafeArea_ = false, secondSafeArea_ = false;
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
    NSLayoutAnchor(std::weak_ptr<UIView> view, NSLayoutAttribute attribute, bool safeArea = false)
        : view_(std::move(view)), attr_(attribute), safeArea_(safeArea) {}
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
        k->firstSafeArea_ = safeArea_;
        k->secondSafeArea_ = other.safeArea_;
        return k;
    }
    ConstraintPtr makeConstant(NSLayoutRelation r, CGFloat c) const {
        auto k = std::make_shared<NSLayoutConstraint>(view_.lock(), attr_, r, nullptr, NSLayoutAttribute::notAnAttribute,
                                                      1, c);
        k->firstSafeArea_ = safeArea_;
        return k;
    }
    std::weak_ptr<UIView> view_;
    NSLayoutAttribute attr_;
    bool safeArea_ = false;
};

// The part of a view inside its safe-area insets, as anchors for constraints.
class UILayoutGuide {
public:
    explicit UILayoutGuide(std::weak_ptr<UIView> view) : view_(std::move(view)) {}
    NSLayoutAnchor leadingAnchor() const { return {view_, NSLayoutAttribute::leading, true}; }
    NSLayoutAnchor trailingAnchor() const { return {view_, NSLayoutAttribute::trailing, true}; }
    NSLayoutAnchor leftAnchor() const { return {view_, NSLayoutAttribute::left, true}; }
    NSLayoutAnchor rightAnchor() const { return {view_, NSLayoutAttribute::right, true}; }
    NSLayoutAnchor topAnchor() const { return {view_, NSLayoutAttribute::top, true}; }
    NSLayoutAnchor bottomAnchor() const { return {view_, NSLayoutAttribute::bottom, true}; }
    NSLayoutAnchor widthAnchor() const { return {view_, NSLayoutAttribute::width, true}; }
    NSLayoutAnchor heightAnchor() const { return {view_, NSLayoutAttribute::height, true}; }
    NSLayoutAnchor centerXAnchor() const { return {view_, NSLayoutAttribute::centerX, true}; }
    NSLayoutAnchor centerYAnchor() const { return {view_, NSLayoutAttribute::centerY, true}; }
    std::shared_ptr<UIView> owningView() const { return view_.lock(); }

private:
    std::weak_ptr<UIView> view_;
};

}  // namespace tvx::platform
