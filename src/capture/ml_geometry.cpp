/*
 * Implements the rectangle helpers on top of standardizedRect. Each test first rejects rectangles
 * with a zero width or height, then flips negative sizes so that the min and max edges are in
 * order. rectIntersection goes through rectIntersects, so rectangles that only share an edge give
 * the zero rectangle rather than a line.
 */
#include "capture/ml_geometry.h"

#include <cstdio>

namespace tvx {

MLRect standardizedRect(const MLRect& r) {
    MLRect s = r;
    // A negative width moves the origin to the other edge: x 10 with width -4 becomes x 6 with
    // width 4, and the covered span stays 6 to 10.
    if (s.size.width < 0) {
        s.origin.x += s.size.width;
        s.size.width = -s.size.width;
    }
    if (s.size.height < 0) {
        s.origin.y += s.size.height;
        s.size.height = -s.size.height;
    }
    return s;
}

bool rectIsEmpty(const MLRect& r) { return r.size.width == 0 || r.size.height == 0; }

bool rectContainsRect(const MLRect& outer, const MLRect& inner) {
    if (rectIsEmpty(outer) || rectIsEmpty(inner)) return false;
    const MLRect o = standardizedRect(outer), i = standardizedRect(inner);
    return i.minX() >= o.minX() && i.minY() >= o.minY() && i.maxX() <= o.maxX() && i.maxY() <= o.maxY();
}

bool rectIntersects(const MLRect& a, const MLRect& b) {
    if (rectIsEmpty(a) || rectIsEmpty(b)) return false;
    const MLRect s = standardizedRect(a), t = standardizedRect(b);
    // The comparison is strict, so rectangles that only touch along an edge or at a corner do not
    // count as intersecting.
    return std::max(s.minX(), t.minX()) < std::min(s.maxX(), t.maxX()) &&
           std::max(s.minY(), t.minY()) < std::min(s.maxY(), t.maxY());
}

MLRect rectIntersection(const MLRect& a, const MLRect& b) {
    if (!rectIntersects(a, b)) return {};
    const MLRect s = standardizedRect(a), t = standardizedRect(b);
    const double x0 = std::max(s.minX(), t.minX()), y0 = std::max(s.minY(), t.minY());
    return {x0, y0, std::min(s.maxX(), t.maxX()) - x0, std::min(s.maxY(), t.maxY()) - y0};
}

std::string rectDescription(const MLRect& r) {
    char buf[160];
    // Four %g fields at default precision stay far below the 160-character buffer.
    std::snprintf(buf, sizeof buf, "(%g, %g, %g, %g)", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return buf;
}

}  // namespace tvx
