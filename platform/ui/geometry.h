/*
 * Plain value types for geometry and colour: points with vector arithmetic, sizes, rectangles with
 * edge and centre accessors, two kinds of edge insets, 2D affine transforms, and RGBA colours. A
 * colour may carry a dark variant, chosen by `resolved`, or an image pattern whose first sample
 * gives its components. The other types hold no shared state; the enums and autoresizing flags
 * only name options for the layers and views that use them.
 */
#pragma once
// Points, sizes, rectangles, insets, affine transforms and colours of the headless UI layer.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tvx::platform {

using CGFloat = double;

// A point, also used as a 2D vector: the operators work component by component.
struct CGPoint {
    CGFloat x = 0, y = 0;
    bool operator==(const CGPoint&) const = default;
    CGPoint operator+(const CGPoint& o) const { return {x + o.x, y + o.y}; }
    CGPoint operator-(const CGPoint& o) const { return {x - o.x, y - o.y}; }
    CGPoint operator*(CGFloat k) const { return {x * k, y * k}; }
    CGPoint operator-() const { return {-x, -y}; }
    // Euclidean length from the origin, e.g. {3, 4} gives 5.
    CGFloat length() const { return std::sqrt(x * x + y * y); }
};

struct CGSize {
    CGFloat width = 0, height = 0;
    bool operator==(const CGSize&) const = default;
};

// A rectangle stored as origin plus size. The max and mid accessors add the size to the origin, so
// a negative size gives a max below the min.
struct CGRect {
    CGPoint origin;
    CGSize size;
    CGRect() = default;
    CGRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) : origin{x, y}, size{w, h} {}
    CGRect(CGPoint o, CGSize s) : origin(o), size(s) {}
    bool operator==(const CGRect&) const = default;
    CGFloat minX() const { return origin.x; }
    CGFloat minY() const { return origin.y; }
    CGFloat maxX() const { return origin.x + size.width; }
    CGFloat maxY() const { return origin.y + size.height; }
    CGFloat midX() const { return origin.x + size.width / 2; }
    CGFloat midY() const { return origin.y + size.height / 2; }
    CGFloat width() const { return size.width; }
    CGFloat height() const { return size.height; }
    // A zero or negative width or height counts as empty, e.g. (0, 0, 10, 0).
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // Half-open test: the min edges are inside and the max edges are not. In (0, 0, 10, 10), (0,
    // 0) is contained and (10, 5) is not.
    bool contains(CGPoint p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    static CGRect zero() { return {}; }
};

// Insets measured in from each side; the directional form names the sides leading and trailing
// instead of left and right.
struct UIEdgeInsets {
    CGFloat top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const UIEdgeInsets&) const = default;
};

struct NSDirectionalEdgeInsets {
    CGFloat top = 0, leading = 0, bottom = 0, trailing = 0;
    bool operator==(const NSDirectionalEdgeInsets&) const = default;
};

// Affine transform [a b 0; c d 0; tx ty 1].
struct CGAffineTransform {
    // The defaults are the identity, so a value-initialised transform equals identity().
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const CGAffineTransform&) const = default;
    static CGAffineTransform identity() { return {}; }
    static CGAffineTransform scale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
    static CGAffineTransform translation(CGFloat x, CGFloat y) { return {1, 0, 0, 1, x, y}; }
    // A rotation by `angle` radians (positive turns from the x axis towards the y axis).
    static CGAffineTransform rotation(CGFloat angle) {
        // Maps a row vector [x y 1] to x' = a·x + c·y + tx and y' = b·x + d·y + ty. For angle π/2,
        // a = 0, b = 1, c = −1 and d = 0, so (1, 0) goes to (0, 1).
        return {std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
    }
    // An exact field comparison, so rounding counts. rotation(2π) is not the identity, because its
    // sine is not exactly zero in doubles.
    bool isIdentity() const { return *this == CGAffineTransform{}; }
};

enum class UIUserInterfaceStyle { unspecified, light, dark };

// An RGBA colour; a dynamic colour resolves against an interface style.
class UIColor {
public:
    // All components are zero, the same as clear().
    UIColor() = default;
    UIColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a = 1) : r_(r), g_(g), b_(b), a_(a) {}
    static UIColor white(CGFloat w, CGFloat a = 1) { return {w, w, w, a}; }
    static UIColor dynamic(UIColor light, UIColor dark);
    // A colour that paints with an image (a gradient pattern); its components are those of the
    // pattern's first pixel, its pattern is kept for inspection.
    struct Pattern {
        CGSize size;
        std::function<UIColor(CGFloat x, CGFloat y)> sample;
    };
    static UIColor pattern(std::shared_ptr<const Pattern> p);

    static UIColor clear() { return {0, 0, 0, 0}; }
    static UIColor black() { return {0, 0, 0, 1}; }
    static UIColor whiteColor() { return {1, 1, 1, 1}; }
    static UIColor redColor() { return {1, 0, 0, 1}; }
    static UIColor systemRed() { return {1, 59 / 255.0, 48 / 255.0, 1}; }
    static UIColor systemGreen() { return {52 / 255.0, 199 / 255.0, 89 / 255.0, 1}; }
    static UIColor systemBlue() { return {0, 122 / 255.0, 1, 1}; }
    static UIColor systemOrange() { return {1, 149 / 255.0, 0, 1}; }
    static UIColor systemGray4() { return {209 / 255.0, 209 / 255.0, 214 / 255.0, 1}; }
    static UIColor label() { return dynamic(UIColor(0, 0, 0, 1), UIColor(1, 1, 1, 1)); }

    UIColor withAlphaComponent(CGFloat a) const;
    // The colour for an interface style (static colours give themselves).
    UIColor resolved(UIUserInterfaceStyle style) const;
    // The colour as drawn with no trait collection (the light variant).
    UIColor cgColor() const { return resolved(UIUserInterfaceStyle::light); }

    CGFloat red() const { return r_; }
    CGFloat green() const { return g_; }
    CGFloat blue() const { return b_; }
    CGFloat alpha() const { return a_; }
    bool isDynamic() const { return dark_ != nullptr; }
    const std::shared_ptr<const Pattern>& patternImage() const { return pattern_; }

    bool operator==(const UIColor& o) const;
    bool approximatelyEquals(const UIColor& o, CGFloat eps = 1e-6) const;
    std::string description() const;

private:
    // The components of the light, or only, variant; dark_ is null for a static colour and
    // pattern_ is null unless made by pattern().
    CGFloat r_ = 0, g_ = 0, b_ = 0, a_ = 0;
    std::shared_ptr<const UIColor> dark_;
    std::shared_ptr<const Pattern> pattern_;
};

inline UIColor UIColor::dynamic(UIColor light, UIColor dark) {
    UIColor c = light;
    // Resolving `dark` first flattens a dynamic dark argument to its own dark variant. Any dark
    // variant that `light` carried is replaced.
    c.dark_ = std::make_shared<const UIColor>(dark.resolved(UIUserInterfaceStyle::dark));
    return c;
}
inline UIColor UIColor::pattern(std::shared_ptr<const Pattern> p) {
    // Without a pattern or a sampler, the colour falls back to clear. The dark variant of the
    // sample is dropped, so a pattern colour is never dynamic.
    UIColor c = p && p->sample ? p->sample(0, 0) : UIColor::clear();
    c.dark_.reset();
    c.pattern_ = std::move(p);
    return c;
}
inline UIColor UIColor::withAlphaComponent(CGFloat a) const {
    UIColor c = *this;
    c.a_ = a;
    // The dark variant gets the same alpha, so the colour keeps its new alpha in both styles.
    if (dark_) c.dark_ = std::make_shared<const UIColor>(dark_->withAlphaComponent(a));
    return c;
}
inline UIColor UIColor::resolved(UIUserInterfaceStyle style) const {
    // Only the dark style picks the dark variant; light and unspecified return the base
    // components. The result is always static, but it keeps any pattern.
    if (style == UIUserInterfaceStyle::dark && dark_) return *dark_;
    UIColor c = *this;
    c.dark_.reset();
    return c;
}
inline bool UIColor::operator==(const UIColor& o) const {
    // Two colours are equal only if both lack a dark variant or both have equal ones. Patterns
    // compare by pointer, so two separately built patterns differ even when their contents match.
    bool darkEq = (!dark_ && !o.dark_) || (dark_ && o.dark_ && *dark_ == *o.dark_);
    return r_ == o.r_ && g_ == o.g_ && b_ == o.b_ && a_ == o.a_ && darkEq && pattern_ == o.pattern_;
}
inline bool UIColor::approximatelyEquals(const UIColor& o, CGFloat eps) const {
    // Compares only the base components; dark variants and patterns are ignored.
    return std::fabs(r_ - o.r_) < eps && std::fabs(g_ - o.g_) < eps && std::fabs(b_ - o.b_) < eps &&
           std::fabs(a_ - o.a_) < eps;
}
inline std::string UIColor::description() const {
    return "rgba(" + std::to_string(r_) + "," + std::to_string(g_) + "," + std::to_string(b_) + "," +
           std::to_string(a_) + ")";
}

enum class UIViewContentMode {
    scaleToFill, scaleAspectFit, scaleAspectFill, redraw, center, top, bottom, left, right,
    topLeft, topRight, bottomLeft, bottomRight
};
enum class NSTextAlignment { left, center, right, justified, natural };
enum class NSLineBreakMode { byWordWrapping, byCharWrapping, byClipping, byTruncatingHead, byTruncatingTail, byTruncatingMiddle };

// Bit flags meant to be OR-ed together, e.g. flexibleWidth | flexibleHeight is 18.
struct UIViewAutoresizing {
    static constexpr unsigned none = 0, flexibleLeftMargin = 1, flexibleWidth = 2, flexibleRightMargin = 4,
                              flexibleTopMargin = 8, flexibleHeight = 16, flexibleBottomMargin = 32;
};

}  // namespace tvx::platform
