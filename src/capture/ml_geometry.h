#pragma once
// Rectangles and sizes in 64-bit coordinates (origin top-left, y down), as the model pipeline,
// the camera frames and the preview layer use them.

#include <algorithm>
#include <string>

namespace tvx {

struct MLPoint {
    double x = 0, y = 0;
    friend bool operator==(const MLPoint&, const MLPoint&) = default;
};

struct MLSize {
    double width = 0, height = 0;
    friend bool operator==(const MLSize&, const MLSize&) = default;
};

struct MLRect {
    double x = 0, y = 0, width = 0, height = 0;

    friend bool operator==(const MLRect&, const MLRect&) = default;

    // Same rectangle with non-negative width and height.
    MLRect standardized() const {
        MLRect r = *this;
        if (r.width < 0) { r.x += r.width; r.width = -r.width; }
        if (r.height < 0) { r.y += r.height; r.height = -r.height; }
        return r;
    }
    double minX() const { return standardized().x; }
    double minY() const { return standardized().y; }
    double maxX() const { auto s = standardized(); return s.x + s.width; }
    double maxY() const { auto s = standardized(); return s.y + s.height; }
    double midX() const { auto s = standardized(); return s.x + s.width / 2; }
    double midY() const { auto s = standardized(); return s.y + s.height / 2; }
    bool isEmpty() const { return width == 0 || height == 0; }
    MLSize size() const { return {width, height}; }

    // True when `other` lies wholly inside this rectangle (edges may touch).
    bool contains(const MLRect& other) const {
        if (isEmpty() || other.isEmpty()) return false;
        return other.minX() >= minX() && other.minY() >= minY() && other.maxX() <= maxX() &&
               other.maxY() <= maxY();
    }
    // True when the interiors overlap.
    bool intersects(const MLRect& other) const {
        if (isEmpty() || other.isEmpty()) return false;
        return std::max(minX(), other.minX()) < std::min(maxX(), other.maxX()) &&
               std::max(minY(), other.minY()) < std::min(maxY(), other.maxY());
    }
    // The common part, or an empty rectangle at the origin when there is none.
    MLRect intersection(const MLRect& other) const {
        if (!intersects(other)) return {};
        double x0 = std::max(minX(), other.minX()), y0 = std::max(minY(), other.minY());
        double x1 = std::min(maxX(), other.maxX()), y1 = std::min(maxY(), other.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    std::string description() const;
};

}  // namespace tvx
