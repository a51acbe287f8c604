/*
 * Tests the DG11, DG12 and DG13 readers on hand-made TLV files and on generated fixtures. DG11 and
 * DG12 must begin with a 5C tag list; they expose named optional elements and leave out any that
 * are absent, unmapped or not valid UTF-8. DG13 keeps its body as it is, without interpreting it.
 */
#include <gtest/gtest.h>

#include "lds_test_util.h"
#include "nfc/lds/data_group11.h"
#include "nfc/lds/data_group12_13.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx {
namespace {

using K = DocumentReadingError::Kind;
using lds_test::cat;
using lds_test::text;
using lds_test::thrownKind;
using lds_test::tlv;

TEST(DataGroup11, NamedElementsAndSkippedOnes) {
    // Mapped tags are mixed with an unmapped 5F0F and a constructed A0 holding a nested 02, which
    // the reader must step over to reach 5F2B and 5F11.
    const Bytes file = tlv(0x6B, cat({tlv(0x5C, Bytes{0x5F, 0x0E}), tlv(0x5F0E, text("SMITH<<JOHN")),
                                      tlv(0xA0, tlv(0x02, Bytes{0x01})), tlv(0x5F0F, text("OTHER")),
                                      tlv(0x5F2B, text("19740812")), tlv(0x5F11, Bytes{0xFF, 0xFE})}));
    const auto dg11 = DataGroup::create<DataGroup11>(file);
    EXPECT_EQ(dg11->datagroupType(), DataGroupId::DG11);
    EXPECT_EQ(dg11->fullName(), "SMITH<<JOHN");
    EXPECT_EQ(dg11->dateOfBirth(), "19740812");
    EXPECT_EQ(dg11->placeOfBirth(), std::nullopt);  // not UTF-8
    EXPECT_EQ(dg11->personalNumber(), std::nullopt);
    EXPECT_EQ(dg11->custodyInfo(), std::nullopt);
}

TEST(DataGroup11, Fixture) {
    const auto dg11 = DataGroup::create<DataGroup11>(testkit::readChipFixture("dg11.bin"));
    EXPECT_EQ(dg11->fullName(), "ERIKSSON<<ANNA<MARIA");
    EXPECT_EQ(dg11->placeOfBirth(), "Zenith, Utopia");
    EXPECT_EQ(dg11->address(), "1 Main Street<Zenith<UTO");
}

TEST(DataGroup11, Rejections) {
    // A tag list with nothing after it fails as TagNotValid because the next tag read hits the
    // end; a file whose first element is not 5C fails as InvalidResponse.
    EXPECT_EQ(thrownKind([] { DataGroup::create<DataGroup11>(tlv(0x6B, tlv(0x5C, Bytes{0x5F, 0x0E}))); }), K::TagNotValid);
    EXPECT_EQ(thrownKind([] { DataGroup::create<DataGroup11>(tlv(0x6B, tlv(0x5F0E, text("X")))); }), K::InvalidResponse);
    // An element whose length runs past the end of the file.
    const Bytes lying = cat({Bytes{0x6B, 0x0A}, tlv(0x5C, {}), Bytes{0x5F, 0x0E, 0x7F, 'A', 'B', 'C'}});
    EXPECT_EQ(thrownKind([&] { DataGroup::create<DataGroup11>(lying); }), K::InvalidASN1Value);
}

TEST(DataGroup12, ElementsAndDateOfIssue) {
    // 5F26 holds four BCD bytes 20 19 01 31, read digit by digit as "20190131"; 5F1B holds a lone
    // C3 byte, which is not complete UTF-8; 5F1D image bytes are returned raw.
    const Bytes bcd = tlv(0x6C, cat({tlv(0x5C, {}), tlv(0x5F19, text("OFFICE")), tlv(0x5F26, Bytes{0x20, 0x19, 0x01, 0x31}),
                                     tlv(0x5F1B, Bytes{0xC3}), tlv(0x5F1D, Bytes{1, 2, 3})}));
    const auto dg12 = DataGroup::create<DataGroup12>(bcd);
    EXPECT_EQ(dg12->issuingAuthority(), "OFFICE");
    EXPECT_EQ(dg12->dateOfIssue(), "20190131");
    EXPECT_EQ(dg12->endorsementsOrObservations(), std::nullopt);
    EXPECT_EQ(dg12->frontImage(), (Bytes{1, 2, 3}));
    const auto textual = DataGroup::create<DataGroup12>(tlv(0x6C, cat({tlv(0x5C, {}), tlv(0x5F26, text("20190131"))})));
    EXPECT_EQ(textual->dateOfIssue(), "20190131");
    // 5F1A feeds neither issuingAuthority nor dateOfIssue, so both read as nullopt.
    const auto other = DataGroup::create<DataGroup12>(tlv(0x6C, cat({tlv(0x5C, {}), tlv(0x5F1A, text("x"))})));
    EXPECT_EQ(other->issuingAuthority(), std::nullopt);
    EXPECT_EQ(other->dateOfIssue(), std::nullopt);
    EXPECT_EQ(thrownKind([] { DataGroup::create<DataGroup12>(tlv(0x6C, tlv(0x5C, {}))); }), K::TagNotValid);
    EXPECT_EQ(thrownKind([] { DataGroup::create<DataGroup12>(tlv(0x6C, tlv(0x5F19, {}))); }), K::InvalidResponse);
}

TEST(DataGroup12, Fixture) {
    const auto dg12 = DataGroup::create<DataGroup12>(testkit::readChipFixture("dg12.bin"));
    EXPECT_EQ(dg12->issuingAuthority(), "UTOPIA PASSPORT OFFICE");
    EXPECT_EQ(dg12->dateOfIssue(), "20120415");
    EXPECT_EQ(dg12->personalizationTime(), "20120415103000");
}

TEST(DataGroup13, AcceptsAnyLength) {
    // DG13 does not check the length encoding: after 82 its body starts with the two length bytes,
    // and a declared 0x7F followed by a single byte is still accepted.
    const auto longForm = DataGroup::create<DataGroup13>(Bytes{0x6D, 0x82, 0x00, 0x03, 0xAA, 0xBB, 0xCC});
    EXPECT_EQ(longForm->body(), (Bytes{0x00, 0x03, 0xAA, 0xBB, 0xCC}));
    const auto lying = DataGroup::create<DataGroup13>(Bytes{0x6D, 0x7F, 0x01});
    EXPECT_EQ(lying->body(), (Bytes{0x01}));
    // data() returns the fixture bytes unchanged.
    EXPECT_EQ(DataGroup::create<DataGroup13>(testkit::readChipFixture("dg13.bin"))->data(),
              testkit::readChipFixture("dg13.bin"));
    // A file holding only the tag, with no length, throws a DocumentReadingError of unchecked
    // kind.
    EXPECT_TRUE(thrownKind([] { DataGroup::create<DataGroup13>(Bytes{0x6D}); }));
}

}  // namespace
}  // namespace tvx
