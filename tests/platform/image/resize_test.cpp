/*
 * Tests pixel buffer cropping and format conversion, then compares the Lanczos resize with a
 * direct double-precision two-dimensional definition in both stretch and aspect-fill modes.
 * Further cases check that flat colour survives, that aspect fill keeps the centre, how grey
 * buffers and bad sizes are handled, and how normalised float tensors are laid out, ordered and
 * scaled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/image/normalize.h"
#include "platform/image/pixel_buffer.h"
#include "platform/image/resize.h"

using namespace tvx::platform;

namespace {
// Writes through pixel(), so padded rows keep their padding untouched.
PixelBuffer noise(int w, int h, unsigned seed, std::size_t stride = 0) {
    std::mt19937 rng(seed);
    PixelBuffer p(w, h, PixelFormat::bgra32, stride);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) p.pixel(x, y)[c] = static_cast<std::uint8_t>(rng() & 0xFF);
        }
    }
    return p;
}

// Straightforward two-dimensional Lanczos in double precision, written from the definition.
PixelBuffer referenceResize(const PixelBuffer& src, int w, int h, double sx, double sy, double shiftX, double shiftY) {
    // Every source pixel with a nonzero weight in both directions is summed in double precision
    // and divided by the total weight, with no intermediate rounding; the kernel is widened by
    // 1/scale when shrinking, as in the resize.
    PixelBuffer out(w, h);
    const double fx = std::max(1.0, 1 / sx), fy = std::max(1.0, 1 / sy);
    for (int oy = 0; oy < h; ++oy) {
        const double cy = (oy + 0.5 + shiftY) / sy;
        for (int ox = 0; ox < w; ++ox) {
            const double cx = (ox + 0.5 + shiftX) / sx;
            double acc[4] = {}, total = 0;
            for (int y = 0; y < src.height(); ++y) {
                double wy = lanczos3((y + 0.5 - cy) / fy);
                if (wy == 0) continue;
                for (int x = 0; x < src.width(); ++x) {
                    double wx = lanczos3((x + 0.5 - cx) / fx);
                    if (wx == 0) continue;
                    for (int c = 0; c < 4; ++c) acc[c] += wx * wy * src.pixel(x, y)[c];
                    total += wx * wy;
                }
            }
            for (int c = 0; c < 4; ++c) {
                // Rounds to nearest and clamps to a byte, since Lanczos lobes can overshoot 0 or
                // 255.
                out.pixel(ox, oy)[c] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[c] / total), 0L, 255L));
            }
        }
    }
    return out;
}

// Largest absolute difference over all four channels, alpha included; both buffers must be at
// least a's size.
int maxDifference(const PixelBuffer& a, const PixelBuffer& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(a.pixel(x, y)[c] - b.pixel(x, y)[c]));
        }
    }
    return worst;
}
}  // namespace

TEST(PixelBuffer, CropIsClampedToTheFrame) {
    PixelBuffer frame(100, 50);
    frame.pixel(0, 0)[0] = 7;
    frame.pixel(95, 45)[0] = 9;
    struct Case {
        PixelRect rect;
        std::optional<std::pair<int, int>> size;
    };
    // A rectangle starting at x = 100 lies wholly right of the frame and a zero width gives
    // nothing; partly outside rectangles shrink to their overlap, so {-5, 10, 1000, 5} becomes 100
    // × 5.
    const Case cases[] = {
        {{90, 40, 30, 30}, std::pair{10, 10}}, {{-10, -10, 20, 20}, std::pair{10, 10}},
        {{100, 0, 10, 10}, std::nullopt},      {{0, 0, 0, 5}, std::nullopt},
        {{0, 0, 100, 50}, std::pair{100, 50}}, {{-5, 10, 1000, 5}, std::pair{100, 5}},
    };
    for (const auto& c : cases) {
        auto out = frame.cropped(c.rect);
        ASSERT_EQ(out.has_value(), c.size.has_value()) << c.rect.x << "," << c.rect.y;
        if (out) {
            EXPECT_EQ(std::pair(out->width(), out->height()), *c.size);
        }
    }
    // The crop from (−10, −10) is clamped to start at the frame's origin, so its first pixel is
    // frame (0, 0); the crop at (90, 40) has frame (95, 45) at (5, 5).
    EXPECT_EQ(frame.cropped({-10, -10, 20, 20})->pixel(0, 0)[0], 7);
    EXPECT_EQ(frame.cropped({90, 40, 30, 30})->pixel(5, 5)[0], 9);
}

TEST(PixelBuffer, ConvertsBetweenFormats) {
    PixelBuffer bgra(1, 1);
    bgra.fill(10, 20, 30, 40);
    // fill takes b, g, r, a; in argb32 the bytes come out alpha first, then red, green, blue.
    PixelBuffer argb = bgra.converted(PixelFormat::argb32);
    EXPECT_EQ((std::vector<int>{argb.data()[0], argb.data()[1], argb.data()[2], argb.data()[3]}),
              (std::vector<int>{40, 30, 20, 10}));
    EXPECT_TRUE(argb.converted(PixelFormat::bgra32).samePixels(bgra));
    PixelBuffer gray = bgra.converted(PixelFormat::gray8);
    EXPECT_EQ(gray.data()[0], 22);  // 0.299·30 + 0.587·20 + 0.114·10
    // A stride of 8 bytes is shorter than the 16 bytes a 4-pixel BGRA row needs.
    EXPECT_THROW(PixelBuffer(4, 4, PixelFormat::bgra32, 8), std::invalid_argument);
}

TEST(Resize, MatchesTheDirectDefinitionWhenShrinkingAndEnlarging) {
    PixelBuffer src = noise(37, 23, 1, 37 * 4 + 8);
    struct Case {
        int w, h;
        ResizeMode mode;
    };
    const Case cases[] = {{12, 9, ResizeMode::stretch}, {80, 50, ResizeMode::stretch}, {20, 20, ResizeMode::aspectFill},
                          {15, 40, ResizeMode::aspectFill}, {37, 23, ResizeMode::stretch}};
    for (const auto& c : cases) {
        auto out = resizeLanczos(src, c.w, c.h, c.mode);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->width(), c.w);
        ASSERT_EQ(out->height(), c.h);
        // The same scale and shift mapping the resize uses, so the reference samples the same
        // points.
        double sx = static_cast<double>(c.w) / src.width(), sy = static_cast<double>(c.h) / src.height();
        double shiftX = 0, shiftY = 0;
        if (c.mode == ResizeMode::aspectFill) {
            sx = sy = std::max(sx, sy);
            shiftX = (src.width() * sx - c.w) / 2;
            shiftY = (src.height() * sy - c.h) / 2;
        }
        // The fast path rounds to 8 bits between its two passes; allow for that.
        EXPECT_LE(maxDifference(*out, referenceResize(src, c.w, c.h, sx, sy, shiftX, shiftY)), 3)
            << c.w << "x" << c.h;
    }
    // Same size: the picture is unchanged.
    EXPECT_TRUE(resizeLanczos(src, 37, 23)->samePixels(src));
}

// Each tap set sums to one, so a single colour comes back exactly on every channel.
TEST(Resize, FlatColourStaysFlat) {
    PixelBuffer flat(50, 30);
    flat.fill(12, 200, 77, 255);
    auto out = resizeLanczos(flat, 17, 61);
    for (int y = 0; y < out->height(); ++y) {
        for (int x = 0; x < out->width(); ++x) {
            const std::uint8_t* p = out->pixel(x, y);
            ASSERT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{12, 200, 77, 255}));
        }
    }
}

TEST(Resize, AspectFillCutsTheCentre) {
    // 200 × 100: left quarter red, middle half green, right quarter blue.
    PixelBuffer src(200, 100);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            std::uint8_t* p = src.pixel(x, y);
            p[0] = x >= 150 ? 255 : 0;
            p[1] = x >= 50 && x < 150 ? 255 : 0;
            p[2] = x < 50 ? 255 : 0;
            p[3] = 255;
        }
    }
    // Scale 0.5 and shiftX 25 map output column 5 to source x = 61 and column 45 to 141; with
    // support 6 their taps span 55–67 and 135–147, inside the green band.
    auto fill = resizeLanczos(src, 50, 50, ResizeMode::aspectFill);
    // The centre square is all green; red and blue are cut away.
    EXPECT_EQ(fill->pixel(5, 25)[1], 255);
    EXPECT_EQ(fill->pixel(45, 25)[1], 255);
    EXPECT_EQ(fill->pixel(5, 25)[2], 0);
    auto stretch = resizeLanczos(src, 50, 50, ResizeMode::stretch);
    // Stretch keeps the whole width: column 2 maps to source x = 10 and reads only red pixels,
    // column 47 maps to 190 and reads only blue ones.
    EXPECT_EQ(stretch->pixel(2, 25)[2], 255);
    EXPECT_EQ(stretch->pixel(47, 25)[0], 255);
}

TEST(Resize, GrayBuffersAndRefusals) {
    PixelBuffer gray(10, 10, PixelFormat::gray8);
    gray.fill(0, 0, 0);
    auto out = resizeLanczos(gray, 3, 4);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->format(), PixelFormat::gray8);
    // An empty source, or a zero or negative target side, gives nothing.
    EXPECT_FALSE(resizeLanczos(PixelBuffer(), 3, 3));
    EXPECT_FALSE(resizeLanczos(gray, 0, 3));
    EXPECT_FALSE(resizeLanczos(gray, 3, -1));
    // Down to a single pixel: the mean of a two-colour picture.
    PixelBuffer halves(2, 1);
    halves.pixel(0, 0)[1] = 0;
    halves.pixel(1, 0)[1] = 200;
    // Halving gives centre 1.0, and the two inputs sit at ±0.25 after widening, so their weights
    // are equal and the result is (0 + 200) / 2 = 100.
    EXPECT_EQ(resizeLanczos(halves, 1, 1)->pixel(0, 0)[1], 100);
}

TEST(Normalize, WritesChannelsInTheRequestedOrderAndLayout) {
    PixelBuffer p(2, 1, PixelFormat::bgra32, 16);  // padded row
    p.pixel(0, 0)[0] = 0, p.pixel(0, 0)[1] = 51, p.pixel(0, 0)[2] = 255;    // B G R
    p.pixel(1, 0)[0] = 102, p.pixel(1, 0)[1] = 153, p.pixel(1, 0)[2] = 204;
    // By default: pixels row after row with channels interleaved in R, G, B order, scaled by
    // 1/255, alpha and row padding skipped.
    auto hwc = normalizedFloats(p);
    ASSERT_TRUE(hwc);
    const float k = 1.0f / 255.0f;
    EXPECT_EQ(*hwc, (std::vector<float>{255 * k, 51 * k, 0 * k, 204 * k, 153 * k, 102 * k}));

    // Planar layout in B, G, R order: both blues (0, 102), then both greens (51, 153), then both
    // reds (255, 204).
    NormalizationOptions chw;
    chw.layout = TensorLayout::chw;
    chw.order = ChannelOrder::bgr;
    EXPECT_EQ(*normalizedFloats(p, chw), (std::vector<float>{0 * k, 102 * k, 51 * k, 153 * k, 255 * k, 204 * k}));

    NormalizationOptions imagenet;
    // Each value becomes (sample / 255 − mean) / std for its channel, so n[1], a green sample,
    // uses std 0.25.
    imagenet.mean = {0.5f, 0.5f, 0.5f};
    imagenet.std = {0.5f, 0.25f, 0.5f};
    auto n = *normalizedFloats(p, imagenet);
    EXPECT_FLOAT_EQ(n[0], 1.0f);                        // (1 − 0.5) / 0.5
    EXPECT_FLOAT_EQ(n[1], (51 * k - 0.5f) / 0.25f);
    // A buffer in rgba32 format gives nothing.
    EXPECT_FALSE(normalizedFloats(PixelBuffer(2, 2, PixelFormat::rgba32)));
    // A zero standard deviation gives nothing instead of a division by zero.
    imagenet.std[1] = 0;
    EXPECT_FALSE(normalizedFloats(p, imagenet));
}
