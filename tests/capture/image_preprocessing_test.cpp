/*
 * Tests the frame preprocessing done before the document models: BGRA frames turned into
 * normalised float arrays, aspect-fill and stretch resizing, square crops around a box or the
 * on-screen guide, and the 224 quality input. The helpers paint solid BGRA rectangles and test for
 * a red pixel, so most checks place a red mark and see where it lands after a transform.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "capture/image_preprocessing.h"

using namespace tvx;
using namespace tvx::platform;

namespace {

// Fills [x0, x1) × [y0, y1), writing bytes in BGRA order with alpha 255.
void paint(PixelBuffer& p, int x0, int y0, int x1, int y1, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            auto* px = p.pixel(x, y);
            px[0] = b;
            px[1] = g;
            px[2] = r;
            px[3] = 255;
        }
}

// Red-dominant, green-dominant, etc. at a pixel.
bool isRed(const PixelBuffer& p, int x, int y) {
    const auto* px = p.pixel(x, y);
    // Red above 180 with green and blue both under 80.
    return px[2] > 180 && px[1] < 80 && px[0] < 80;
}

}  // namespace

TEST(NormalizedArray, ReadsPaddedRowsExactly) {
    // The stride is 224 × 4 + 64 bytes, leaving 64 bytes of padding after each row's pixels.
    PixelBuffer p(224, 224, PixelFormat::bgra32, 224 * 4 + 64);
    for (int y = 0; y < 224; ++y) {
        std::memset(p.row(y) + 224 * 4, 0xEE, 64);  // padding that must never be read
        // Each channel holds a different function of position (blue x, green y, red x ^ y), so a
        // swapped channel or a misread row shows up.
        for (int x = 0; x < 224; ++x) {
            auto* px = p.pixel(x, y);
            px[0] = static_cast<std::uint8_t>(x);        // blue
            px[1] = static_cast<std::uint8_t>(y);        // green
            px[2] = static_cast<std::uint8_t>(x ^ y);    // red
            px[3] = 7;
        }
    }
    auto a = makeNormalizedMultiArray(p, NormalizedArrayKind::k224);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->shape(), (std::vector<std::int64_t>{1, 224, 224, 3}));
    for (int y : {0, 1, 100, 223})
        for (int x : {0, 5, 223}) {
            // Elements sit at (y × 224 + x) × 3 in RGB order, scaled by 1/255. At (5, 100) the
            // index is 67215 and red is (5 ^ 100) / 255 = 97 / 255.
            const std::int64_t i = (static_cast<std::int64_t>(y) * 224 + x) * 3;
            EXPECT_FLOAT_EQ(a->floatAt(i), static_cast<float>(x ^ y) * (1.0f / 255.0f));
            EXPECT_FLOAT_EQ(a->floatAt(i + 1), static_cast<float>(y) * (1.0f / 255.0f));
            EXPECT_FLOAT_EQ(a->floatAt(i + 2), static_cast<float>(x) * (1.0f / 255.0f));
        }
}

TEST(NormalizedArray, KindsAndRefusals) {
    auto a320 = makeNormalizedMultiArray(PixelBuffer(320, 320), NormalizedArrayKind::k320);
    ASSERT_TRUE(a320);
    // The k320 kind gives a five-dimensional shape.
    EXPECT_EQ(a320->shape(), (std::vector<std::int64_t>{1, 1, 320, 320, 3}));
    // Refused: a width of 225, a 320 buffer for the 224 kind, and RGBA pixels.
    EXPECT_FALSE(makeNormalizedMultiArray(PixelBuffer(225, 224), NormalizedArrayKind::k224));
    EXPECT_FALSE(makeNormalizedMultiArray(PixelBuffer(320, 320), NormalizedArrayKind::k224));
    EXPECT_FALSE(makeNormalizedMultiArray(PixelBuffer(224, 224, PixelFormat::rgba32), NormalizedArrayKind::k224));
}

TEST(Resize, AspectFillKeepsTheCentreAndStretchFillsExactly) {
    PixelBuffer frame(1920, 1080);
    paint(frame, 0, 0, 1920, 1080, 90, 90, 90);
    paint(frame, 0, 0, 400, 1080, 0, 0, 255);       // left band: cut away by the fill
    paint(frame, 910, 490, 1010, 590, 0, 0, 255);   // centre square: kept in the middle
    // Fill scales by 320/1080, making the frame about 569 wide, so about 124 output pixels (420
    // frame pixels) are cut from each side. The 400-pixel band lies wholly in the cut, and the
    // centre square lands near (160, 160).
    auto out = resizePixelBufferAspectFill(frame, 320, 320);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), 320);
    EXPECT_EQ(out->height(), 320);
    EXPECT_TRUE(isRed(*out, 160, 160));
    EXPECT_FALSE(isRed(*out, 2, 160));
    // A stretch scales x by 320/1920 = 1/6, so the band keeps about 67 output pixels at the left.
    auto stretched = scalePixelBuffer(frame, 320, 320);
    ASSERT_TRUE(stretched);
    EXPECT_TRUE(isRed(*stretched, 2, 160));  // the band survives a stretch
    // An empty buffer or a zero target width gives no result.
    EXPECT_FALSE(resizePixelBufferAspectFill(PixelBuffer(), 320, 320));
    EXPECT_FALSE(scalePixelBuffer(frame, 0, 320));
}

TEST(SquareCrop, MovedInsideTheFrameAndTooSmallGivesNone) {
    PixelBuffer frame(400, 200);
    // In pixels the rect is (360, 50, 120, 100). A side of 120 around the centre (420, 100) spans
    // x 360…480, which is shifted left to end at 400, giving x 280 and y 40.
    auto c = cropSquareRegion(frame, MLRect(0.9, 0.25, 0.3, 0.5));  // reaches past the right edge
    ASSERT_TRUE(c);
    EXPECT_EQ(c->rect, (PixelRect{280, 40, 120, 120}));  // ends at the right edge
    EXPECT_EQ(c->buffer.width(), 120);
    // 0.0001 of 50 pixels is 0.005 pixel, too small to crop.
    EXPECT_FALSE(cropSquareRegion(PixelBuffer(50, 50), MLRect(0.5, 0.5, 0.0001, 0.0001)));
    // Larger than the frame: side limited to the smaller frame side.
    auto big = cropSquareRegion(frame, MLRect(-1, -1, 3, 3));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->rect, (PixelRect{100, 0, 200, 200}));
}

TEST(SquareCrop, AroundTheGuideThroughThePreviewLayer) {
    PixelBuffer frame(400, 400);
    AVCaptureVideoPreviewLayer layer;
    // The layer is half the frame size, so one layer point is two frame pixels.
    layer.setBounds({0, 0, 200, 200});
    layer.setVideoDimensions({400, 400});
    // The guide (50, 75, 100, 50) becomes (100, 150, 200, 100) in frame pixels, centred at (200,
    // 200). Its side 200 × 1.3 = 260 gives (70, 70).
    auto c = cropAroundGuideFrame(frame, layer, MLRect(50, 75, 100, 50), 1.3);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->rect, (PixelRect{70, 70, 260, 260}));
    EXPECT_FALSE(cropAroundGuideFrame(frame, layer, MLRect(), 1.3));
}

TEST(SquareCropRect, Table) {
    const MLRect bounds{0, 0, 320, 320};
    struct Case {
        MLRect box;
        std::optional<MLRect> expected;
    } cases[] = {
        {{100, 100, 10, 20}, MLRect(89, 94, 32, 32)},          // the minimum side, not 23
        {{-50, 100, 500, 100}, MLRect(0, 0, 320, 320)},        // wider than the bounds
        {{0, 0, 100, 100}, MLRect(0, 0, 115, 115)},            // moved inside at the top-left
        {{280, 290, 40, 30}, MLRect(274, 274, 46, 46)},        // moved inside at the bottom-right
        {{10, 10, 0, 10}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Scale 1.15 with a minimum side of 32. For 10 × 20, 20 × 1.15 = 23 is raised to 32 around
        // the centre (105, 110). For (0, 0, 100, 100), 115 centred at 50 would start at -7.5 and
        // is moved to 0. For (280, 290, 40, 30), 46 centred at (300, 305) would end past 320 and
        // is moved back to 274.
        auto r = squareCropRect(c.box, bounds, 1.15, 32);
        ASSERT_EQ(r.has_value(), c.expected.has_value()) << rectDescription(c.box);
        if (r) {
            EXPECT_NEAR(r->minX(), c.expected->minX(), 1e-9) << rectDescription(c.box);
            EXPECT_NEAR(r->minY(), c.expected->minY(), 1e-9) << rectDescription(c.box);
            EXPECT_NEAR(r->width(), c.expected->width(), 1e-9) << rectDescription(c.box);
        }
    }
}

TEST(QualityInput, ThePatchUnderTheBoxNotItsMirror) {
    PixelBuffer input(320, 320);
    paint(input, 0, 0, 320, 320, 200, 200, 200);
    // Box 40…200 × 20…180; a red marker in its top-left quadrant.
    paint(input, 50, 30, 100, 80, 0, 0, 255);
    // The box is given, so the patch is cut around it from the input buffer, and the flag plays no
    // part here.
    auto out = prepareQualityInput224(input, input, false, MLRect(40, 20, 160, 160));
    EXPECT_EQ(out.width(), 224);
    EXPECT_EQ(out.height(), 224);
    // Patch: side 184 centred on (120, 100) → x 28…212, y 8…192; the marker sits at 22…72, 22…72 of
    // it, i.e. about 27…87 of 224: top-left, never bottom-left.
    EXPECT_TRUE(isRed(out, 55, 55));
    EXPECT_FALSE(isRed(out, 55, 224 - 55));
    // Without a box: a crop is stretched, a whole frame aspect-filled.
    PixelBuffer wide(640, 320);
    paint(wide, 0, 0, 80, 320, 0, 0, 255);
    // Stretching 640 → 224 scales x by 0.35, so the 80-pixel band keeps 28 output pixels and x = 3
    // stays red.
    EXPECT_TRUE(isRed(prepareQualityInput224(input, wide, true, std::nullopt), 3, 112));
    // Aspect fill of 640 × 320 scales by 0.7 to 448 wide and cuts 112 output pixels (160 frame
    // pixels) from each side, which removes the 80-pixel band.
    EXPECT_FALSE(isRed(prepareQualityInput224(input, wide, false, std::nullopt), 3, 112));
}

