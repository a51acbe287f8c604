#pragma once
// Deterministic image heuristics behind the stand-in model packs. They find a light card on a
// darker background, read the class from the colour of the marker printed in the card's top-left
// corner, and score blur (variance of the Laplacian) and glare (share of saturated pixels).

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ml/multi_array.h"

namespace tvx::platform {
class PixelBuffer;
}

namespace tvx::modelpacks {

// Marker colours (red, green, blue) of the detection classes, in class order. Never destroyed: a
// runner may still be reading it on a worker while the process exits.
inline const std::vector<std::array<std::uint8_t, 3>>& classMarkerColours() {
    static const auto* colours = new std::vector<std::array<std::uint8_t, 3>>{
        {220, 40, 40}, {40, 170, 60},  {40, 70, 220},  {240, 140, 20}, {140, 50, 180},
        {20, 160, 160}, {130, 80, 30}, {230, 90, 170}, {120, 130, 20},
    };
    return *colours;
}

struct LumaImage {
    int width = 0, height = 0;
    std::vector<float> values;  // 0 … 255, row by row
};

// Luminance of a 32-bit BGRA buffer (throws unsupportedInput for another format).
LumaImage lumaOf(const platform::PixelBuffer& image);
// Luminance of a normalised RGB array [.., side, side, 3] (values 0 … 1).
LumaImage lumaOf(const platform::MLMultiArray& array, int side);

struct CardDetection {
    double centreX = 0, centreY = 0, width = 0, height = 0;
    float objectness = 0;
    int classIndex = 0;
};

// The card in a BGRA image, or none (objectness 0) when no card stands out.
CardDetection detectCard(const platform::PixelBuffer& image, int classCount);

// Higher is blurrier, 0 … 1.
double blurScore(const LumaImage& luma);
// Higher is more glare, 0 … 1.
double glareScore(const LumaImage& luma);

// A detection tensor [1, 1, 5 + classCount] for the card (class scores one-hot).
platform::MLMultiArray detectionTensor(const CardDetection& card, int classCount);
// A quality output [1, 3]: element 1 blur, element 2 glare.
platform::MLMultiArray qualityOutput(const LumaImage& luma);

}  // namespace tvx::modelpacks
