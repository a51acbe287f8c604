#pragma once
// Points, sizes and rectangles of camera frames and preview layers (origin top-left, y down):
// the UI layer's geometry.

#include "platform/ui/geometry.h"

namespace tvx::platform {

using CapturePoint = CGPoint;
using CaptureSize = CGSize;
using CaptureRect = CGRect;

}  // namespace tvx::platform
