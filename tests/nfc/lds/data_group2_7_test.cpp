/*
 * Tests the DG2 facial-record reader and the DG7 image reader on records built by facialRecord and
 * dg2File and on generated fixtures. The DG2 tests trace how each header field, the feature-point
 * count and the image's leading bytes steer parsing, and which malformed records fail with which
 * error kind.
 */
#include <gtest/gtest.h>

#include "lds_test_util.h"
#include "nfc/lds/data_group2_7.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx {
namespace {

using K = DocumentReadingError::Kind;
using lds_test::cat;
using lds_test::thrownKind;
using lds_test::tlv;

// These image bytes are the accepted default image throughout this file.
const Bytes kJfif{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01};

// Layout by index: header 0–7, ten bytes 8–17, a zero at 18, the feature-point count at 19,
// fourteen bytes from 20 beginning with gender, eye and hair 1, 2, 3, then 8 bytes per point,
// twelve image-information bytes and the image. With no points the fixed part is 34 + 12 = 46
// bytes.
Bytes facialRecord(const Bytes& image, int featurePoints = 0) {
    Bytes record{0x46, 0x41, 0x43, 0x00, 0x30, 0x31, 0x30, 0x00};
    record.insert(record.end(), {0, 0, 0, 0, 0, 1, 0, 0, 0, 0});  // length, facial images, data length
    record.push_back(0);
    record.push_back(static_cast<std::uint8_t>(featurePoints));
    record.insert(record.end(), {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (int i = 0; i < featurePoints * 8; ++i) record.push_back(0xEE);
    // Face image type 1, width 01 40 = 320, height 00 F0 = 240, colour space 1 and source type 2,
    // which the first test reads back.
    record.insert(record.end(), {1, 0, 0x01, 0x40, 0x00, 0xF0, 1, 2, 0, 0, 0, 0});
    record.insert(record.end(), image.begin(), image.end());
    return record;
}

// Puts the record in 7F60 after an A1 header under blockTag, next to the 02 instance count, all
// inside 7F61 and 75; blockTag lets a test replace 5F2E.
Bytes dg2File(const Bytes& record, std::uint8_t instances = 1, unsigned blockTag = 0x5F2E) {
    const Bytes bit = tlv(0x7F60, cat({tlv(0xA1, Bytes{0x80, 0x02, 0x01, 0x01}), tlv(blockTag, record)}));
    return tlv(0x75, tlv(0x7F61, cat({tlv(0x02, Bytes{instances}), bit})));
}

TEST(DataGroup2, JfifImageAndHeaderFields) {
    const auto dg2 = DataGroup::create<DataGroup2>(dg2File(facialRecord(kJfif), 2));
    EXPECT_EQ(dg2->datagroupType(), DataGroupId::DG2);
    EXPECT_EQ(dg2->nrImages(), 2);
    // Header bytes 4–7 are read as one big-endian number.
    EXPECT_EQ(dg2->versionNumber(), 0x30313000);
    EXPECT_EQ(dg2->numberOfFacialImages(), 1);
    EXPECT_EQ(dg2->gender(), 1);
    EXPECT_EQ(dg2->eyeColor(), 2);
    EXPECT_EQ(dg2->hairColor(), 3);
    EXPECT_EQ(dg2->faceImageType(), 1);
    EXPECT_EQ(dg2->imageWidth(), 320);
    EXPECT_EQ(dg2->imageHeight(), 240);
    EXPECT_EQ(dg2->imageColorSpace(), 1);
    EXPECT_EQ(dg2->sourceType(), 2);
    EXPECT_EQ(dg2->imageData(), kJfif);
}

TEST(DataGroup2, FeaturePointsMoveTheImageFields) {
    // Two points add 16 bytes before the image information, and the fields must still be found at
    // the shifted offset.
    const auto dg2 = DataGroup::create<DataGroup2>(dg2File(facialRecord(kJfif, 2)));
    EXPECT_EQ(dg2->nrFeaturePoints(), 2);
    EXPECT_EQ(dg2->imageWidth(), 320);
    EXPECT_EQ(dg2->imageData(), kJfif);
}

TEST(DataGroup2, ImageFormats) {
    const Bytes exif{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 0x45, 0x78, 0x69, 0x66};
    const Bytes jp2{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    const Bytes j2k{0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x2F, 0x00, 0x00, 0x00, 0x00};
    for (const Bytes& image : {exif, jp2, j2k}) {
        EXPECT_EQ(DataGroup::create<DataGroup2>(dg2File(facialRecord(image)))->imageData(), image);
    }
    // Rejected images: an unlisted leading signature, one that starts like kJfif but stops after
    // three bytes, and an empty image.
    for (const Bytes& image : {Bytes{0x89, 0x50, 0x4E, 0x47, 0, 0, 0, 0, 0, 0}, Bytes{0xFF, 0xD8, 0xFF}, Bytes{}}) {
        EXPECT_EQ(thrownKind([&] { DataGroup::create<DataGroup2>(dg2File(facialRecord(image))); }),
                  K::UnknownImageFormat);
    }
}

TEST(DataGroup2, MalformedFiles) {
    Bytes record = facialRecord(kJfif);
    record[3] = 0x01;  // FAC followed by 01
    EXPECT_EQ(thrownKind([&] { DataGroup::create<DataGroup2>(dg2File(record)); }), K::InvalidResponse);
    // The same record under 5F2F instead of 5F2E is rejected.
    EXPECT_EQ(thrownKind([] { DataGroup::create<DataGroup2>(dg2File(facialRecord(kJfif), 1, 0x5F2F)); }),
              K::InvalidResponse);
    // A record cut inside its fixed fields, and feature points that claim more than is there.
    const Bytes full = facialRecord(kJfif);
    // Thirty bytes end before the 34-byte fixed part is complete.
    const Bytes shortRecord(full.begin(), full.begin() + 30);
    EXPECT_EQ(thrownKind([&] { DataGroup::create<DataGroup2>(dg2File(shortRecord)); }), K::InvalidResponse);
    Bytes lyingPoints = facialRecord(kJfif);
    // Byte 19 is the point count; 0xFF claims 255 × 8 = 2040 bytes that the record does not
    // contain.
    lyingPoints[19] = 0xFF;
    EXPECT_EQ(thrownKind([&] { DataGroup::create<DataGroup2>(dg2File(lyingPoints)); }), K::InvalidResponse);
    // A biometric data block whose length runs past the end of the file.
    Bytes cut = dg2File(facialRecord(kJfif));
    // With the last three bytes dropped, the declared lengths run past the end of the file; any
    // error kind is accepted.
    cut.resize(cut.size() - 3);
    EXPECT_TRUE(thrownKind([&] { DataGroup::create<DataGroup2>(cut); }));
}

TEST(DataGroup2, FixtureImagesEqualTheGeneratorsFiles) {
    const struct {
        const char* dg2;
        const char* image;
    } cases[] = {{"dg2_jpeg.bin", "face.jpg"}, {"dg2_jp2.bin", "face.jp2"}, {"dg2_j2k.bin", "face.j2k"}};
    for (const auto& c : cases) {
        const auto dg2 = DataGroup::create<DataGroup2>(testkit::readChipFixture(c.dg2));
        EXPECT_EQ(dg2->imageData(), testkit::readChipFixture(c.image)) << c.dg2;
        // Every fixture image is 240 by 300.
        EXPECT_EQ(dg2->imageWidth(), 240);
        EXPECT_EQ(dg2->imageHeight(), 300);
    }
}

TEST(DataGroup7, FirstImage) {
    const auto dg7 = DataGroup::create<DataGroup7>(tlv(0x67, cat({tlv(0x02, Bytes{1}), tlv(0x5F43, kJfif)})));
    EXPECT_EQ(dg7->imageData(), kJfif);
    // An empty 5F43 is accepted and gives empty image data.
    const auto empty = DataGroup::create<DataGroup7>(tlv(0x67, cat({tlv(0x02, Bytes{1}), tlv(0x5F43, {})})));
    EXPECT_TRUE(empty->imageData().empty());
    // DG7 is rejected when the 02 count is not its first element.
    EXPECT_EQ(thrownKind([] { DataGroup::create<DataGroup7>(tlv(0x67, tlv(0x5F43, Bytes{1}))); }), K::InvalidResponse);
}

}  // namespace
}  // namespace tvx
