#pragma once
// Helpers on camera frames.

#include "platform/image/pixel_buffer.h"

namespace tvx {

// Mean Rec. 709 luma from 0 to 1 over every `step`-th pixel of every `step`-th row (a step below 1
// counts as 1). The pixel format is honoured and nothing past the buffer is read; an empty frame
// gives 0.
float averageBrightness(const platform::PixelBuffer& buffer, int step);

}  // namespace tvx
