#include <gtest/gtest.h>

#include "services/pixel_buffer_helpers.h"

using namespace tvx;
using namespace tvx::platform;

namespace {
PixelBuffer filled(PixelFormat f, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    PixelBuffer buf(8, 4, f, 40);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            auto* p = buf.pixel(x, y);
            p[0] = a;
            if (bytesPerPixel(f) == 4) {
                p[1] = b;
                p[2] = c;
                p[3] = d;
            }
        }
    return buf;
}
}  // namespace

TEST(PixelBufferHelpers, AverageBrightnessHonoursTheFormat) {
    EXPECT_NEAR(averageBrightness(filled(PixelFormat::bgra32, 255, 255, 255, 255), 1), 1.0f, 1e-5);
    EXPECT_NEAR(averageBrightness(filled(PixelFormat::bgra32, 0, 0, 255, 255), 1), 0.2126f, 1e-5);  // red
    EXPECT_NEAR(averageBrightness(filled(PixelFormat::rgba32, 255, 0, 0, 255), 3), 0.2126f, 1e-5);  // red
    EXPECT_NEAR(averageBrightness(filled(PixelFormat::argb32, 255, 0, 255, 0), 2), 0.7152f, 1e-5);  // green
    EXPECT_NEAR(averageBrightness(filled(PixelFormat::gray8, 255, 0, 0, 0), -5), 1.0f, 1e-5);
    EXPECT_EQ(averageBrightness(PixelBuffer(), 10), 0.0f);
    EXPECT_NEAR(averageBrightness(filled(PixelFormat::bgra32, 255, 0, 0, 255), 24), 0.0722f, 1e-5);  // blue
}
