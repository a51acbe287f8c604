/*
 * Checks the JPEG 2000 decoder against two fixture files of the same face picture, one in the jp2
 * container and one as a bare codestream, and then against damaged, foreign and oversized input. A
 * decoded picture carries width, height, channel count and packed pixels, which are compared
 * sample by sample with the fixture's expected RGB.
 */
#include "platform/image/jpeg2000.h"

#include <gtest/gtest.h>

#include "testkit/chip/hostile_files.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx::platform {
namespace {

TEST(Jpeg2000, DecodesBothFormatsToTheFixturePicture) {
    const auto expected = testkit::fixtureFacePixels(240, 300);
    for (const char* name : {"face.jp2", "face.j2k"}) {
        const Bytes data = testkit::readChipFixture(name);
        ASSERT_TRUE(detectJpeg2000(data)) << name;
        const auto image = decodeJpeg2000(data);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->width, 240);
        EXPECT_EQ(image->height, 300);
        EXPECT_EQ(image->channels, 3);
        ASSERT_EQ(image->pixels.size(), expected.rgb.size());
        double error = 0;
        // Each sample's absolute difference is summed; the ASSERT on sizes above keeps this loop
        // inside both vectors.
        for (std::size_t i = 0; i < expected.rgb.size(); ++i) error += std::abs(int(image->pixels[i]) - int(expected.rgb[i]));
        EXPECT_LT(error / static_cast<double>(expected.rgb.size()), 12.0) << name;  // lossy at 12:1
    }
    EXPECT_EQ(detectJpeg2000(testkit::readChipFixture("face.jp2")), Jpeg2000Format::jp2);
    EXPECT_EQ(detectJpeg2000(testkit::readChipFixture("face.j2k")), Jpeg2000Format::codestream);
}

TEST(Jpeg2000, DamagedAndForeignDataGiveNothing) {
    const Bytes j2k = testkit::readChipFixture("face.j2k");
    EXPECT_FALSE(decodeJpeg2000(Bytes(j2k.begin(), j2k.begin() + 60)));
    EXPECT_FALSE(decodeJpeg2000(testkit::readChipFixture("face.jpg")));
    EXPECT_FALSE(decodeJpeg2000(Bytes{0xFF, 0x4F, 0xFF, 0x51}));
    EXPECT_FALSE(decodeJpeg2000({}));
    // The second argument is a pixel limit: 240 × 300 is 72000 pixels, so a limit of 71999 is one
    // short and the picture is refused.
    EXPECT_FALSE(decodeJpeg2000(j2k, 240 * 300 - 1));  // above the pixel limit
}

// The limit counts components as well as pixels, and is judged from the header.
TEST(Jpeg2000, LimitCountsComponents) {
    const auto blank = decodeJpeg2000(testkit::blankJpeg2000(64, 48, 3));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->width, 64);
    EXPECT_EQ(blank->height, 48);
    EXPECT_EQ(blank->channels, 3);
    // Sixteen components are refused even at 64 × 48, so the component count is limited on its own
    // and not only through the product.
    EXPECT_FALSE(decodeJpeg2000(testkit::blankJpeg2000(64, 48, 16)));
    const Bytes bomb = testkit::blankJpeg2000(6320, 6320, 16);
    EXPECT_LT(bomb.size(), 400u);
    EXPECT_FALSE(decodeJpeg2000(bomb));
    // One component, but 4097 × 4096 is 4096 pixels over 4096 × 4096, so the pixel count alone
    // refuses it.
    EXPECT_FALSE(decodeJpeg2000(testkit::blankJpeg2000(4097, 4096, 1)));
}

}  // namespace
}  // namespace tvx::platform
