/*
 * Tests TVXCoreNFCDataGroupParser, a static reader that works on raw file bytes rather than on
 * DataGroup objects. parseDG1 returns MRZInfo or nothing and picks TD1, TD2 or TD3 from the shape
 * of the MRZ lines. extractFaceImage returns image bytes and a flag, which is true for the JPEG
 * 2000 fixtures; the image can come from a deep or shallow DG2 or from DG7.
 * containsJPEG2000Signature looks for a four-byte pattern.
 */
#include "nfc/lds/data_group_parser.h"

#include <gtest/gtest.h>

#include "lds_test_util.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx {
namespace {

using lds_test::cat;
using lds_test::text;
using lds_test::tlv;
using P = TVXCoreNFCDataGroupParser;

// Wraps an MRZ string as 5F1F inside 61, the usual DG1 shape.
Bytes dg1(const std::string& mrz) { return tlv(0x61, tlv(0x5F1F, text(mrz))); }

TEST(ParseDG1, SpecimensFromFixtures) {
    const auto td3 = P::parseDG1(testkit::readChipFixture("dg1_td3.bin"));
    ASSERT_TRUE(td3);
    // Name fillers become spaces, so "ANNA<MARIA" gives "ANNA MARIA"; TD3 yields its optional data
    // without fillers, while TD1 yields none.
    EXPECT_EQ(*td3, (P::MRZInfo{"P", "L898902C3", "UTO", "740812", "F", "120415", "UTO", "ERIKSSON", "ANNA MARIA",
                                std::string("ZE184226B")}));
    const auto td1 = P::parseDG1(testkit::readChipFixture("dg1_td1.bin"));
    ASSERT_TRUE(td1);
    EXPECT_EQ(*td1, (P::MRZInfo{"I", "D23145890", "UTO", "740812", "F", "120415", "UTO", "ERIKSSON", "ANNA MARIA",
                                std::nullopt}));
}

TEST(ParseDG1, LayoutsByLineShape) {
    const std::string td2 = "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<D231458907UTO7408122F1204159<<<<<<<6";
    const auto parsed = P::parseDG1(dg1(td2));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->documentNumber, "D23145890");
    // TD2 gives no optional data.
    EXPECT_EQ(parsed->optionalData, std::nullopt);
    // Lines separated by newlines; a 30-character first line with two more lines is TD1.
    const auto lines = P::parseDG1(dg1("I<UTOD231458907<<<<<<<<<<<<<<<\n7408122F1204159UTO<<<<<<<<<<<6\nSMITH<<<<<<<<<<<<<<<<<<<<<<<<<"));
    ASSERT_TRUE(lines);
    // The name line has no second part after "<<", so firstName is empty.
    EXPECT_EQ(lines->lastName, "SMITH");
    EXPECT_EQ(lines->firstName, "");
    // A single 80-character line: 44 and 36 characters, TD3 with the second line padded.
    const auto eighty = P::parseDG1(dg1(std::string("P<UTOALPHA<<BETA<GAMMA") + std::string(22, '<') +
                                        "ABC123456" + std::string(27, '<')));
    ASSERT_TRUE(eighty);
    // "P<UTO" plus "ALPHA<<BETA<GAMMA" is 22 characters, and 22 fillers bring the first line to
    // 44; the second line is "ABC123456" plus 27 fillers.
    EXPECT_EQ(eighty->lastName, "ALPHA");
    EXPECT_EQ(eighty->firstName, "BETA GAMMA");
    EXPECT_EQ(eighty->documentNumber, "ABC123456");
    // A first line of 35 characters gives nothing.
    EXPECT_FALSE(P::parseDG1(dg1(std::string(35, 'A') + "\n" + std::string(35, 'B'))));
    // Empty input and a 61 of zero length also give nothing.
    EXPECT_FALSE(P::parseDG1(Bytes{}));
    EXPECT_FALSE(P::parseDG1(Bytes{0x61, 0x00}));
}

TEST(ParseDG1, OptionalDataAndScanFallback) {
    std::string l2 = "L898902C36UTO7408122F1204159ABC<<<<<<<<<<<10";
    const auto abc = P::parseDG1(dg1("P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<" + l2));
    ASSERT_TRUE(abc);
    // Optional data "ABC" followed by fillers comes back trimmed.
    EXPECT_EQ(abc->optionalData, "ABC");
    // The 5F1F element outside a constructed template is found by the scan.
    const Bytes loose = cat({Bytes{0x01, 0x02}, tlv(0x5F1F, text("P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<" + l2))});
    ASSERT_TRUE(P::parseDG1(loose));
    EXPECT_EQ(P::parseDG1(loose)->documentNumber, "L898902C3");
    // A scan hit whose length runs past the end is skipped.
    EXPECT_FALSE(P::parseDG1(Bytes{0x01, 0x5F, 0x1F, 0x7F, 0x41, 0x41}));
}

TEST(ExtractFaceImage, FixtureFilesInTheIcaoLayout) {
    // The flag is false for the JPEG fixture and true for both JPEG 2000 fixtures.
    const auto jpeg = P::extractFaceImage(testkit::readChipFixture("dg2_jpeg.bin"));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->first, testkit::readChipFixture("face.jpg"));
    EXPECT_FALSE(jpeg->second);
    const auto jp2 = P::extractFaceImage(testkit::readChipFixture("dg2_jp2.bin"));
    ASSERT_TRUE(jp2);
    EXPECT_EQ(jp2->first, testkit::readChipFixture("face.jp2"));
    EXPECT_TRUE(jp2->second);
    const auto j2k = P::extractFaceImage(testkit::readChipFixture("dg2_j2k.bin"));
    ASSERT_TRUE(j2k);
    EXPECT_EQ(j2k->first, testkit::readChipFixture("face.j2k"));
    EXPECT_TRUE(j2k->second);
}

TEST(ExtractFaceImage, ShallowLayoutAndDG7) {
    const Bytes jfif{0xFF, 0xD8, 0xFF, 0xE0, 1, 2};
    const Bytes jp2{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0x00};
    const Bytes shortJp2{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87};
    // shortJp2 is jp2 without its last byte; it is still returned, but with the flag false.
    for (const auto& [image, isJ2k] : std::vector<std::pair<Bytes, bool>>{{jfif, false}, {jp2, true}, {shortJp2, false}}) {
        // In the shallow layout 5F2E sits directly under 7F60 inside 75, with no 7F61 and no
        // facial-record header.
        const Bytes file = tlv(0x75, tlv(0x7F60, tlv(0x5F2E, image)));
        const auto found = P::extractFaceImage(file);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->first, image);
        EXPECT_EQ(found->second, isJ2k);
    }
    const auto signature = P::extractFaceImage(tlv(0x67, cat({tlv(0x02, Bytes{1}), tlv(0x5F43, jfif)})));
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->first, jfif);
    // A DG7 file without 5F43 gives nothing.
    EXPECT_FALSE(P::extractFaceImage(tlv(0x67, tlv(0x02, Bytes{1}))));
}

TEST(ContainsJPEG2000Signature, Positions) {
    EXPECT_TRUE(P::containsJPEG2000Signature(Bytes{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}));
    // The pattern is found at index 4 in the first input and at index 0 here; three of its four
    // bytes are not enough.
    EXPECT_TRUE(P::containsJPEG2000Signature(Bytes{0x6A, 0x50, 0x20, 0x20}));
    EXPECT_FALSE(P::containsJPEG2000Signature(Bytes{0x6A, 0x50, 0x20}));
}

}  // namespace
}  // namespace tvx
