#pragma once
// Layers: geometry, corners, border, shadow, sublayers, shape and gradient layers, and the layer
// animations that run on the process clock (timed through the main queue): scalar, path,
// rectangle and point animations, groups of them, values kept with an animation, and the start
// and end reports to the animation's delegate.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace tvx::platform {

class CALayer;
class UIImage;

// How a layer's contents image is fitted into its bounds.
inline const std::string kCAGravityResize = "resize";
inline const std::string kCAGravityResizeAspect = "resizeAspect";
inline const std::string kCAGravityResizeAspectFill = "resizeAspectFill";
class CAAnimation;

// Corners of a layer that its corner radius rounds.
struct CACornerMask {
    static constexpr unsigned minXMinY = 1, maxXMinY = 2, minXMaxY = 4, maxXMaxY = 8, all = 15;
};

// A path as the list of the figures it was built from: sub-paths of straight lines and cubic
// curves, arcs and (rounded) rectangles, in the order they were added.
class UIBezierPath {
public:
    struct Arc {
        CGPoint center;
        CGFloat radius = 0, startAngle = 0, endAngle = 0;
        bool clockwise = true;
    };
    struct Rect {
        CGRect rect;
        CGFloat cornerRadius = 0;
    };
    // One step of the path. An arc continues the current sub-path (with a line to its start); a
    // rectangle or oval is a closed sub-path of its own.
    struct Element {
        enum class Kind { move, line, curve, close, arc, rect, oval };
        Kind kind = Kind::move;
        CGPoint point;                   // move, line, curve: the end point
        CGPoint control1, control2;      // curve
        Arc arc;                         // arc
        Rect rect;                       // rect; oval: rect.rect
        bool operator==(const Element& o) const;
    };

    UIBezierPath() = default;
    static UIBezierPath arc(CGPoint center, CGFloat radius, CGFloat start, CGFloat end, bool clockwise);
    static UIBezierPath rect(CGRect r, CGFloat cornerRadius = 0);
    static UIBezierPath oval(CGRect r);

    void move(CGPoint to);
    void addLine(CGPoint to);
    void addCurve(CGPoint to, CGPoint controlPoint1, CGPoint controlPoint2);
    void addArc(CGPoint center, CGFloat radius, CGFloat start, CGFloat end, bool clockwise);
    void close();
    // Adds the other path's figures after this one's.
    void append(const UIBezierPath& other);
    // Filled with the even-odd rule: regions inside an even number of sub-paths stay empty.
    bool usesEvenOddFillRule = false;

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Arc>& arcs() const { return arcs_; }
    const std::vector<Rect>& rects() const { return rects_; }
    bool operator==(const UIBezierPath& o) const;

private:
    std::vector<Element> elements_;
    std::vector<Arc> arcs_;
    std::vector<Rect> rects_;
};

// Timing curves (cubic Bézier from (0,0) to (1,1)).
struct CAMediaTimingFunction {
    CGFloat x1 = 0, y1 = 0, x2 = 1, y2 = 1;
    static CAMediaTimingFunction linear() { return {0, 0, 1, 1}; }
    static CAMediaTimingFunction easeIn() { return {0.42, 0, 1, 1}; }
    static CAMediaTimingFunction easeOut() { return {0, 0, 0.58, 1}; }
    static CAMediaTimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
    static CAMediaTimingFunction defaultTiming() { return {0.25, 0.1, 0.25, 1}; }
    // Progress of the value at time fraction t in [0, 1].
    CGFloat evaluate(CGFloat t) const;
    bool operator==(const CAMediaTimingFunction&) const = default;
};

class CAAnimationDelegate {
public:
    virtual ~CAAnimationDelegate() = default;
    virtual void animationDidStart(const CAAnimation&) {}
    virtual void animationDidStop(const CAAnimation&, bool /*finished*/) {}
};

enum class CAFillMode { removed, forwards, backwards, both };

// An animation of one key path (basic: from → to; keyframe: values at key times), or a group of
// animations timed together (the group's duration and timing function rule its members).
class CAAnimation {
public:
    enum class Kind { basic, keyframe, viewProperty, group };
    explicit CAAnimation(Kind kind, std::string keyPath) : kind_(kind), keyPath_(std::move(keyPath)) {}
    static std::shared_ptr<CAAnimation> basic(std::string keyPath) {
        return std::make_shared<CAAnimation>(Kind::basic, std::move(keyPath));
    }
    static std::shared_ptr<CAAnimation> keyframe(std::string keyPath) {
        return std::make_shared<CAAnimation>(Kind::keyframe, std::move(keyPath));
    }
    static std::shared_ptr<CAAnimation> group(std::vector<std::shared_ptr<CAAnimation>> members) {
        auto g = std::make_shared<CAAnimation>(Kind::group, "");
        g->animations = std::move(members);
        return g;
    }

    Kind kind() const { return kind_; }
    const std::string& keyPath() const { return keyPath_; }
    double duration = 0.25;
    std::optional<double> fromValue, toValue;
    // The values of path ("path"), rectangle ("bounds") and point ("position") animations.
    std::optional<UIBezierPath> fromPath, toPath;
    std::optional<CGRect> fromRect, toRect;
    std::optional<CGPoint> fromPoint, toPoint;
    // The members of a group.
    std::vector<std::shared_ptr<CAAnimation>> animations;
    std::vector<double> values, keyTimes;
    std::vector<CAMediaTimingFunction> timingFunctions;  // keyframe: one per segment
    CAMediaTimingFunction timingFunction = CAMediaTimingFunction::linear();
    std::string calculationMode = "linear";
    CAFillMode fillMode = CAFillMode::removed;
    bool isRemovedOnCompletion = true;
    std::weak_ptr<CAAnimationDelegate> delegate;
    // Also held strongly, for delegates that nothing else owns.
    std::shared_ptr<CAAnimationDelegate> strongDelegate;

    // Value at a time fraction in [0, 1].
    double valueAt(double fraction) const;
    // Path, rectangle and point at a time fraction (the end value where the kinds of the two
    // paths' figures differ); none when the animation has no such values.
    std::optional<UIBezierPath> pathAt(double fraction) const;
    std::optional<CGRect> rectAt(double fraction) const;
    std::optional<CGPoint> pointAt(double fraction) const;

    // Values kept with the animation under keys of the caller's choosing (copied with it).
    void setValue(const std::string& key, std::string value) { values_[key] = std::move(value); }
    std::optional<std::string> value(const std::string& key) const {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }

private:
    friend class CALayer;
    Kind kind_;
    std::string keyPath_;
    double beginSeconds_ = 0;  // clock time at which it was added
    bool started_ = false;
    bool ended_ = false;
    std::shared_ptr<void> transactionGroup_;
    std::map<std::string, std::string> values_;
};

// Groups the animations added between begin and commit, to run a completion once all have ended.
class CATransaction {
public:
    static void begin();
    static void commit();
    static void setCompletionBlock(std::function<void()> block);
    static void setDisableActions(bool disable);
    static bool disableActions();
};

class CALayer : public std::enable_shared_from_this<CALayer> {
public:
    CALayer() = default;
    virtual ~CALayer() = default;
    static std::shared_ptr<CALayer> make() { return std::make_shared<CALayer>(); }

    std::string name;
    CGRect frame;
    CGFloat cornerRadius = 0;
    unsigned maskedCorners = CACornerMask::all;
    bool masksToBounds = false;
    CGFloat borderWidth = 0;
    std::optional<UIColor> borderColor;
    std::optional<UIColor> backgroundColor;
    std::optional<UIColor> shadowColor;
    CGSize shadowOffset{0, -3};
    float shadowOpacity = 0;
    CGFloat shadowRadius = 3;
    std::optional<UIBezierPath> shadowPath;
    float opacity = 1;
    bool shouldRasterize = false;
    CGFloat rasterizationScale = 1;
    CGFloat contentsScale = 1;
    CGAffineTransform affineTransform;
    // Hidden layers (and their sublayers) are not drawn.
    bool isHidden = false;
    // A layer whose alpha (in this layer's coordinates) masks this layer and its sublayers.
    std::shared_ptr<CALayer> mask;
    // The origin of the bounds: sublayers are drawn shifted by minus this (a scrolled content offset).
    CGPoint boundsOrigin;
    // An image drawn over the background, fitted by `contentsGravity`.
    std::shared_ptr<const UIImage> contents;
    std::string contentsGravity = kCAGravityResize;

    CGRect bounds() const { return {0, 0, frame.width(), frame.height()}; }

    // Tree.
    const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<CALayer> superlayer() const { return superlayer_.lock(); }
    void addSublayer(const std::shared_ptr<CALayer>& layer);
    void insertSublayer(const std::shared_ptr<CALayer>& layer, std::size_t index);
    void removeFromSuperlayer();

    // Animations (keys in the order added).
    void addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key);
    std::shared_ptr<CAAnimation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimation(const std::string& key);
    void removeAllAnimations();

    // The value of an animatable scalar as shown now (animations applied).
    virtual double modelValue(const std::string& keyPath) const;
    double presentationValue(const std::string& keyPath) const;
    // The rectangle ("bounds") and point ("position", the frame's centre) as shown now.
    CGRect presentationBounds() const;
    CGPoint presentationPosition() const;
    CGPoint position() const { return {frame.midX(), frame.midY()}; }

    // Test support: the number of view-animation records still attached.
    std::size_t runningAnimationCount() const { return animations_.size(); }

protected:
    // The running animation (a group member counts) of the key path that is shown now, and the
    // time fraction it stands at.
    std::pair<std::shared_ptr<const CAAnimation>, double> shownAnimation(const std::string& keyPath) const;

private:
    void finish(const std::string& key, const std::shared_ptr<CAAnimation>& anim, bool finished);
    std::vector<std::shared_ptr<CALayer>> sublayers_;
    std::weak_ptr<CALayer> superlayer_;
    std::vector<std::pair<std::string, std::shared_ptr<CAAnimation>>> animations_;
};

enum class CAShapeLayerLineCap { butt, round, square };
enum class CAShapeLayerLineJoin { miter, round, bevel };
enum class CAShapeLayerFillRule { nonZero, evenOdd };

class CAShapeLayer : public CALayer {
public:
    static std::shared_ptr<CAShapeLayer> make() { return std::make_shared<CAShapeLayer>(); }
    std::optional<UIBezierPath> path;
    std::optional<UIColor> strokeColor;
    std::optional<UIColor> fillColor = UIColor::black();
    CGFloat lineWidth = 1;
    double strokeStart = 0;
    double strokeEnd = 1;
    CAShapeLayerLineCap lineCap = CAShapeLayerLineCap::butt;
    CAShapeLayerLineJoin lineJoin = CAShapeLayerLineJoin::miter;
    CAShapeLayerFillRule fillRule = CAShapeLayerFillRule::nonZero;
    double modelValue(const std::string& keyPath) const override;
    // The path as shown now (a running "path" animation applied).
    std::optional<UIBezierPath> presentationPath() const;
};

class CAGradientLayer : public CALayer {
public:
    static std::shared_ptr<CAGradientLayer> make() { return std::make_shared<CAGradientLayer>(); }
    std::vector<UIColor> colors;
    std::optional<std::vector<double>> locations;
    CGPoint startPoint{0.5, 0};
    CGPoint endPoint{0.5, 1};
    // The colour at a point of the unit square (linear interpolation along start → end).
    UIColor colorAt(CGPoint unitPoint) const;
};

}  // namespace tvx::platform
