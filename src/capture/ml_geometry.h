#pragma once
// Rectangle helpers of the model pipeline (64-bit coordinates, origin top-left, y down).

#include <algorithm>
#include <string>

#include "platform/camera/capture_geometry.h"

namespace tvx {

using MLPoint = platform::CapturePoint;
using MLSize = platform::CaptureSize;
using MLRect = platform::CaptureRect;

// Same rectangle with non-negative width and height.
MLRect standardizedRect(const MLRect& r);
// True when the rectangle has no area (a zero width or height).
bool rectIsEmpty(const MLRect& r);
// True when `inner` lies wholly inside `outer` (edges may touch); false for empty rectangles.
bool rectContainsRect(const MLRect& outer, const MLRect& inner);
// True when the interiors overlap.
bool rectIntersects(const MLRect& a, const MLRect& b);
// The common part, or the zero rectangle when there is none.
MLRect rectIntersection(const MLRect& a, const MLRect& b);
// "(x, y, width, height)".
std::string rectDescription(const MLRect& r);

}  // namespace tvx
