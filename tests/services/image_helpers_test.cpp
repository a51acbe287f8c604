/*
 * Tests resizedToFit and cropped for both the Image value type and TVXImage pictures, checking
 * sizes, scale, orientation and pixel content. located fills a buffer whose every pixel encodes
 * its own coordinates, so a crop can be compared exactly against the expected rectangle. picture
 * wraps a buffer as a UIImage with a scale and orientation, and pixelsOf reads its bitmap back.
 * Images without a bitmap, and null pictures, pass through untouched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "platform/ui/ui_image.h"
#include "services/image_helpers.h"

using namespace tvx;
using namespace tvx::platform;

namespace {

// A bitmap whose pixels tell where they are: B = x mod 256, G = y mod 256, R = the high bits of
// both, opaque.
PixelBuffer located(int width, int height) {
    PixelBuffer buf(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = buf.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x & 0xFF);
            p[1] = static_cast<std::uint8_t>(y & 0xFF);
            // The low four bits hold x's bits above 8 and the high four hold y's, so coordinates
            // below 4096 stay distinct. For example, (300, 10) gives B 44, G 10, R 1.
            p[2] = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4));
            p[3] = 255;
        }
    return buf;
}

TVXImage picture(const PixelBuffer& pixels, double scale, UIImageOrientation orientation = UIImageOrientation::up) {
    Bitmap bitmap;
    bitmap.width = pixels.width();
    bitmap.height = pixels.height();
    bitmap.bgra.assign(pixels.data(), pixels.data() + pixels.dataSize());
    return UIImage::fromBitmap(std::move(bitmap), scale, orientation);
}

PixelBuffer pixelsOf(const TVXImage& image) {
    const Bitmap* b = image->bitmap();
    return PixelBuffer(b->width, b->height, PixelFormat::bgra32, 0, ByteView(b->bgra.data(), b->bgra.size()));
}

}  // namespace

TEST(ImageHelpers, ResizedToFitScalesTheLongerSideDownToTheLimit) {
    EXPECT_EQ(kResizedToFitMaxDimension, 1536);
    struct Case {
        int pixelWidth, pixelHeight;
        double scale;
        std::optional<std::pair<int, int>> expected;  // pixels at scale 1; none: the image itself
    };
    // The limit applies to the longer side in points, and a resized image comes back at scale 1.
    // For 3000 × 1500 the factor is 1536 / 3000 = 0.512, giving 768 rows. An image already within
    // the limit is returned as is, keeping its scale.
    const Case cases[] = {
        {3000, 1500, 1, std::pair{1536, 768}},
        {1536, 1000, 1, std::nullopt},
        {1000, 1536, 1, std::nullopt},
        {1537, 10, 1, std::pair{1536, 10}},       // 9.99 rounds to 10
        {20, 3000, 1, std::pair{10, 1536}},       // 10.24 rounds to 10
        {3200, 20, 2, std::pair{1536, 10}},       // 1600 × 10 points: 9.6 pixels high
        {3072, 2000, 2, std::nullopt},            // 1536 × 1000 points
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pixelWidth << "x" << c.pixelHeight << " @" << c.scale);
        const PixelBuffer pixels(c.pixelWidth, c.pixelHeight);
        const Image image(pixels, c.scale);
        const Image fitted = resizedToFit(image);
        // The right orientation checks that resizing keeps the orientation tag.
        const TVXImage source = picture(pixels, c.scale, UIImageOrientation::right);
        const TVXImage fittedPicture = resizedToFit(source);
        if (!c.expected) {
            EXPECT_EQ(fitted.pixelWidth(), c.pixelWidth);
            EXPECT_EQ(fitted.pixelHeight(), c.pixelHeight);
            EXPECT_EQ(fitted.scale(), c.scale);
            EXPECT_EQ(fittedPicture, source);  // the very same picture
            continue;
        }
        EXPECT_EQ(fitted.scale(), 1.0);
        EXPECT_EQ(fitted.pixelWidth(), c.expected->first);
        EXPECT_EQ(fitted.pixelHeight(), c.expected->second);
        ASSERT_NE(fittedPicture, source);
        EXPECT_EQ(fittedPicture->scale(), 1.0);
        const CGSize expectedSize{static_cast<double>(c.expected->first), static_cast<double>(c.expected->second)};
        EXPECT_EQ(fittedPicture->size(), expectedSize);
        EXPECT_EQ(fittedPicture->imageOrientation(), UIImageOrientation::right);
    }
}

TEST(ImageHelpers, ResizedToFitDrawsOverOpaqueWhite) {
    // Left half transparent red, then half-transparent black, right half opaque blue.
    PixelBuffer pixels(3000, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 3000; ++x) {
            auto* p = pixels.pixel(x, y);
            if (x < 1500) p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 0;
            else if (x < 2250) p[0] = 0, p[1] = 0, p[2] = 0, p[3] = 128;
            else p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
        }
    auto expectColour = [](const PixelBuffer& out, int x, int y, int b, int g, int r) {
        const auto* p = out.pixel(x, y);
        EXPECT_NEAR(p[0], b, 1) << "at " << x;
        EXPECT_NEAR(p[1], g, 1) << "at " << x;
        EXPECT_NEAR(p[2], r, 1) << "at " << x;
        EXPECT_EQ(p[3], 255) << "at " << x;
    };
    // 3000 × 40 scales by 0.512 to 1536 × 20.48, rounded to 20 rows; output x 10, 960 and 1500 map
    // back to about 20, 1875 and 2930, one in each band.
    const PixelBuffer a = resizedToFit(Image(pixels)).pixels();
    const PixelBuffer b = pixelsOf(resizedToFit(picture(pixels, 1)));
    for (const PixelBuffer* out : {&a, &b}) {
        ASSERT_EQ(out->width(), 1536);
        ASSERT_EQ(out->height(), 20);
        expectColour(*out, 10, 10, 255, 255, 255);   // transparent: white, not red
        // Black at alpha 128 over white leaves 255 × (1 − 128/255) = 127 per channel.
        expectColour(*out, 960, 10, 127, 127, 127);  // half-covered white
        expectColour(*out, 1500, 10, 255, 0, 0);     // opaque blue stays blue
    }
}

TEST(ImageHelpers, SquareCropIsTheLargestCentredSquareInPixels) {
    struct Case {
        int pixelWidth, pixelHeight;
        double scale;
        PixelRect expected;  // in source pixels
    };
    // The side is the shorter pixel dimension and the margin is halved with rounding down, so 7 ×
    // 4 gives side 4 and x offset (7 − 4) / 2 = 1. The scale only divides the result's size in
    // points.
    const Case cases[] = {
        {400, 300, 1, {50, 0, 300, 300}},
        {300, 400, 1, {0, 50, 300, 300}},
        {10, 10, 1, {0, 0, 10, 10}},
        {7, 4, 1, {1, 0, 4, 4}},  // half of the odd margin, rounded down
        // 400 × 300 points. Worked in points the square would be 300 pixels from (250, 150): a
        // quarter of the photo, off centre. In pixels it is the whole height.
        {800, 600, 2, {100, 0, 600, 600}},
        {900, 1200, 3, {0, 150, 900, 900}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pixelWidth << "x" << c.pixelHeight << " @" << c.scale);
        const PixelBuffer pixels = located(c.pixelWidth, c.pixelHeight);
        const PixelBuffer expected = *pixels.cropped(c.expected);

        const Image square = cropped(Image(pixels, c.scale));
        EXPECT_EQ(square.scale(), c.scale);
        // At scale 2 the 600-pixel square is 300 points wide.
        EXPECT_EQ(square.width(), c.expected.width / c.scale);
        EXPECT_TRUE(square.pixels().samePixels(expected));

        const TVXImage squarePicture = cropped(picture(pixels, c.scale, UIImageOrientation::leftMirrored));
        EXPECT_EQ(squarePicture->scale(), c.scale);
        EXPECT_EQ(squarePicture->imageOrientation(), UIImageOrientation::leftMirrored);
        // The crop is taken from the stored bitmap, and the orientation tag is carried over
        // unchanged.
        EXPECT_TRUE(pixelsOf(squarePicture).samePixels(expected));
    }
}

TEST(ImageHelpers, ImagesWithoutABitmapComeBackUnchanged) {
    EXPECT_FALSE(resizedToFit(Image()).hasBitmap());
    EXPECT_FALSE(cropped(Image()).hasBitmap());
    // This picture has a size beyond the limit but no bitmap, so both helpers return the same
    // pointer.
    const TVXImage named = UIImage::sized({2000, 3000});
    EXPECT_EQ(resizedToFit(named), named);
    EXPECT_EQ(cropped(named), named);
    EXPECT_EQ(resizedToFit(TVXImage()), nullptr);
    EXPECT_EQ(cropped(TVXImage()), nullptr);
}
