#pragma once
// Points, sizes and rectangles of camera frames and preview layers (origin top-left, y down).
// Shaped like the UI layer's geometry so that the two can be one type.

namespace tvx::platform {

struct CapturePoint {
    double x = 0, y = 0;
    bool operator==(const CapturePoint&) const = default;
};

struct CaptureSize {
    double width = 0, height = 0;
    bool operator==(const CaptureSize&) const = default;
};

struct CaptureRect {
    CapturePoint origin;
    CaptureSize size;
    CaptureRect() = default;
    CaptureRect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    CaptureRect(CapturePoint o, CaptureSize s) : origin(o), size(s) {}
    bool operator==(const CaptureRect&) const = default;
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }
};

}  // namespace tvx::platform
