#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>

#include "services/ci_context_manager.h"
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

namespace {

// A frame whose pixels tell where they are: B = x, G = y, R = x ^ y (gray: 7x + 13y), and every
// padding byte 0xEE.
PixelBuffer located(int width, int height, PixelFormat format, std::size_t stride = 0) {
    PixelBuffer buf(width, height, format, stride);
    std::memset(buf.data(), 0xEE, buf.dataSize());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = buf.pixel(x, y);
            if (format == PixelFormat::gray8) {
                p[0] = static_cast<std::uint8_t>(7 * x + 13 * y);
            } else {
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = static_cast<std::uint8_t>(x ^ y);
                p[3] = 255;
            }
        }
    return buf;
}

// Every pixel of `part` equals the frame's pixel at the same place shifted by (left, top).
::testing::AssertionResult holdsFrameAt(const PixelBuffer& part, const PixelBuffer& frame, int left, int top) {
    const std::size_t bpp = bytesPerPixel(frame.format());
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (std::memcmp(part.pixel(x, y), frame.pixel(left + x, top + y), bpp) != 0)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is not the frame's ("
                                                     << left + x << ", " << top + y << ")";
    return ::testing::AssertionSuccess();
}

// Drops the shared context without changing whether memory warnings are heard.
void dropSharedContext() {
    auto& manager = CIContextManager::shared();
    if (manager.isListeningForMemoryWarnings())
        manager.handleMemoryWarning();
    else
        manager.releaseContext();
}

}  // namespace

TEST(PixelBufferHelpers, CopyKeepsSizeFormatAndRowBytesWhateverTheSourcePadding) {
    struct Case {
        int width, height;
        PixelFormat format;
        std::size_t stride;  // 0: tight
    };
    const Case cases[] = {
        {5, 3, PixelFormat::bgra32, 0},  {5, 3, PixelFormat::bgra32, 32}, {7, 4, PixelFormat::gray8, 16},
        {1, 1, PixelFormat::rgba32, 64}, {3, 2, PixelFormat::argb32, 13}, {64, 9, PixelFormat::gray8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " stride " << c.stride);
        PixelBuffer source = located(c.width, c.height, c.format, c.stride);
        auto copy = copied(source);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->width(), c.width);
        EXPECT_EQ(copy->height(), c.height);
        EXPECT_EQ(copy->format(), c.format);
        const std::size_t rowBytes = c.width * bytesPerPixel(c.format);
        // Rows are packed: the source's padding is neither carried over nor written past the copy.
        EXPECT_EQ(copy->bytesPerRow(), rowBytes);
        EXPECT_EQ(copy->dataSize(), rowBytes * c.height);
        for (int y = 0; y < c.height; ++y)
            EXPECT_EQ(std::memcmp(copy->row(y), source.row(y), rowBytes), 0) << "row " << y;
        // A deep copy: later writes to the source do not reach it.
        source.pixel(0, 0)[0] ^= 0xFF;
        EXPECT_NE(copy->pixel(0, 0)[0], source.pixel(0, 0)[0]);
    }
    EXPECT_FALSE(copied(PixelBuffer()));
    EXPECT_FALSE(copied(PixelBuffer(0, 4)));
}

TEST(PixelBufferHelpers, CropClampsTheRectangleAndTakesThePixelsFromThere) {
    struct Case {
        CGRect rect;
        std::optional<PixelRect> expected;  // in frame pixels; none: no buffer
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {{90, 40, 30, 30}, PixelRect{90, 40, 10, 10}},        // cut at the right and bottom edges
        {{-10, -10, 20, 20}, PixelRect{0, 0, 20, 20}},        // origin pulled to the corner, size kept
        {{100, 0, 10, 10}, std::nullopt},                     // starts at the right edge
        {{0, 50, 10, 10}, std::nullopt},                      // starts at the bottom edge
        {{130, -20, 10, 10}, std::nullopt},                   // beyond the right edge
        {{10, 5, 30, 20}, PixelRect{10, 5, 30, 20}},          // inside
        {{-500, 30, 20, 40}, PixelRect{0, 30, 20, 20}},       // far left: pulled in, bottom cut
        {{0, 0, 1e9, 1e9}, PixelRect{0, 0, 100, 50}},         // larger than the frame
        {{10.7, 5.2, 20.9, 10.5}, PixelRect{10, 5, 20, 10}},  // fractions taken down to whole pixels
        {{99.5, 0, 10, 10}, std::nullopt},                    // half a pixel left: nothing whole
        {{20, 10, 0, 5}, std::nullopt},
        {{20, 10, -3, 5}, std::nullopt},
        {{nan, 0, 10, 10}, std::nullopt},
        {{0, 0, inf, 10}, std::nullopt},
    };
    for (PixelFormat format : {PixelFormat::bgra32, PixelFormat::gray8}) {
        const PixelBuffer frame = located(100, 50, format, format == PixelFormat::gray8 ? 128 : 448);
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "(" << c.rect.origin.x << ", " << c.rect.origin.y << ", "
                                              << c.rect.size.width << ", " << c.rect.size.height << ")");
            auto part = cropped(frame, c.rect);
            ASSERT_EQ(part.has_value(), c.expected.has_value());
            if (!part) continue;
            EXPECT_EQ(part->format(), format);
            EXPECT_EQ(part->width(), c.expected->width);
            EXPECT_EQ(part->height(), c.expected->height);
            EXPECT_TRUE(holdsFrameAt(*part, frame, c.expected->x, c.expected->y));
        }
    }
}

TEST(PixelBufferHelpers, CropMakesTheSharedContextOnFirstUseAndTheImageConversionDoesNot) {
    auto& manager = CIContextManager::shared();
    const PixelBuffer frame = located(16, 8, PixelFormat::bgra32);
    dropSharedContext();
    ASSERT_EQ(manager.cachedContext(), nullptr);
    ASSERT_TRUE(makeImage(frame));
    EXPECT_EQ(manager.cachedContext(), nullptr);  // one context of its own per conversion
    ASSERT_TRUE(cropped(frame, CGRect(2, 2, 4, 4)));
    const auto made = manager.cachedContext();
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(cropped(frame, CGRect(0, 0, 8, 8)));
    EXPECT_EQ(manager.cachedContext(), made);  // reused, not made per frame
}

TEST(PixelBufferHelpers, MakeImageGivesABgraImageOfScaleOne) {
    struct Case {
        PixelFormat format;
        std::size_t stride;
    };
    for (const Case& c : {Case{PixelFormat::bgra32, 40}, Case{PixelFormat::rgba32, 0}, Case{PixelFormat::gray8, 9}}) {
        const PixelBuffer frame = located(6, 3, c.format, c.stride);
        auto image = makeImage(frame);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), 1.0);
        EXPECT_EQ(image->pixelWidth(), 6);
        EXPECT_EQ(image->pixelHeight(), 3);
        EXPECT_TRUE(image->pixels().samePixels(frame.converted(PixelFormat::bgra32)));
    }
    EXPECT_FALSE(makeImage(PixelBuffer()));
}
