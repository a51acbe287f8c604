/*
 * Tests the COM and DG1 readers that DataGroup::create builds from TLV bytes, which are either
 * made by hand with comFile and tlv or read from generated chip fixtures. The COM tests cover how
 * the version strings, the tag list and the element order are read, and that the tag list is
 * logged. The DG1 tests check the per-tag map that elements() returns for the TD1, TD2 and TD3
 * layouts and recompute the printed check digits with checkDigit. They also cover input that is
 * too short, badly tagged or not valid UTF-8.
 */
#include "nfc/lds/com_dg1.h"

#include <gtest/gtest.h>

#include "lds_test_util.h"
#include "nfc/chip/chip_log.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx {
namespace {

using K = DocumentReadingError::Kind;
using lds_test::cat;
using lds_test::text;
using lds_test::thrownKind;
using lds_test::tlv;

// Builds a COM file in the order the reader requires: the 5F01 version, then the 5F36 Unicode
// version, then the 5C tag list, all inside tag 60.
Bytes comFile(const Bytes& version, const Bytes& unicode, const Bytes& tags) {
    return tlv(0x60, cat({tlv(0x5F01, version), tlv(0x5F36, unicode), tlv(0x5C, tags)}));
}

TEST(COM, VersionsAndFilesPresent) {
    // Each two-digit pair becomes a dotted number, so "0107" gives "1.7" and "040000" gives
    // "4.0.0"; the tag bytes 61, 75 and 6F map to DG1, DG2 and DG15.
    const auto com = DataGroup::create<COM>(comFile(text("0107"), text("040000"), Bytes{0x61, 0x75, 0x6F}));
    EXPECT_EQ(com->version(), "1.7");
    EXPECT_EQ(com->unicodeVersion(), "4.0.0");
    EXPECT_EQ(com->dataGroupsPresent(), (std::vector<std::string>{"DG1", "DG2", "DG15"}));
}

TEST(COM, UnknownTagBytesAreSkippedAndOddVersionsStayEmpty) {
    // A three-character version gives an empty string, and 62 has no DataGroupId (see the
    // DataGroupId test), so only 60 and 77 are listed.
    const auto com = DataGroup::create<COM>(comFile(text("010"), text("040000"), Bytes{0x60, 0x77, 0x62}));
    EXPECT_EQ(com->version(), "");
    EXPECT_EQ(com->dataGroupsPresent(), (std::vector<std::string>{"Common", "SecurityData"}));
}

TEST(COM, ElementsInAnotherOrderFail) {
    // The same three elements are rejected as InvalidResponse when 5F36 comes before 5F01.
    const Bytes file = tlv(0x60, cat({tlv(0x5F36, text("040000")), tlv(0x5F01, text("0107")), tlv(0x5C, {})}));
    EXPECT_EQ(thrownKind([&] { DataGroup::create<COM>(file); }), K::InvalidResponse);
}

TEST(COM, LogsTheListAtLevelOne) {
    // The level is lowered to 1 so that the list is printed, and it is set back to 2 before the
    // check so that a failed expectation cannot leave it changed.
    Log::minimumLevel = 1;
    testing::internal::CaptureStdout();
    DataGroup::create<COM>(comFile(text("0107"), text("040000"), Bytes{0x61, 0x75}));
    const std::string out = testing::internal::GetCapturedStdout();
    Log::minimumLevel = 2;
    // The doubled escapes mean the logged list writes each name with a backslash before each
    // quote, as in \"DG1\".
    EXPECT_NE(out.find("DG Found - [\\\"DG1\\\", \\\"DG2\\\"]"), std::string::npos) << out;
}

// ICAO Doc 9303 specimens; check digits as printed there.
TEST(DataGroup1, TD3SpecimenFromFixture) {
    // The TD3 file gives 15 elements keyed by tag as upper-case hex text; 5F1F holds the whole
    // MRZ, which is two lines of 44 characters.
    const auto dg1 = DataGroup::create<DataGroup1>(testkit::readChipFixture("dg1_td3.bin"));
    const auto& e = dg1->elements();
    EXPECT_EQ(e.size(), 15u);
    EXPECT_EQ(e.at("5F03"), "P<");
    EXPECT_EQ(e.at("5F28"), "UTO");
    EXPECT_EQ(e.at("5B"), "ERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<");
    EXPECT_EQ(e.at("5A"), "L898902C3");
    EXPECT_EQ(e.at("5F04"), "6");
    EXPECT_EQ(e.at("5F2C"), "UTO");
    EXPECT_EQ(e.at("5F57"), "740812");
    EXPECT_EQ(e.at("5F05"), "2");
    EXPECT_EQ(e.at("5F35"), "F");
    EXPECT_EQ(e.at("59"), "120415");
    EXPECT_EQ(e.at("5F06"), "9");
    EXPECT_EQ(e.at("53"), "ZE184226B<<<<<");
    EXPECT_EQ(e.at("5F02"), "1");
    EXPECT_EQ(e.at("5F07"), "0");
    EXPECT_EQ(e.at("5F1F").size(), 88u);
}

TEST(DataGroup1, TD1SpecimenFromFixture) {
    const auto dg1 = DataGroup::create<DataGroup1>(testkit::readChipFixture("dg1_td1.bin"));
    const auto& e = dg1->elements();
    // The keys looked up below, plus 5F1F (used in the next test), make 14; unlike TD3 there is no
    // 5F02 lookup.
    EXPECT_EQ(e.size(), 14u);
    EXPECT_EQ(e.at("5F03"), "I<");
    EXPECT_EQ(e.at("5F28"), "UTO");
    EXPECT_EQ(e.at("5A"), "D23145890");
    EXPECT_EQ(e.at("5F04"), "7");
    EXPECT_EQ(e.at("5F57"), "740812");
    EXPECT_EQ(e.at("5F05"), "2");
    EXPECT_EQ(e.at("5F35"), "F");
    EXPECT_EQ(e.at("59"), "120415");
    EXPECT_EQ(e.at("5F06"), "9");
    EXPECT_EQ(e.at("5F2C"), "UTO");
    EXPECT_EQ(e.at("5F07"), "6");
    // In this specimen, element 53 is 26 filler characters.
    EXPECT_EQ(e.at("53"), std::string(26, '<'));
    EXPECT_EQ(e.at("5B"), "ERIKSSON<<ANNA<MARIA<<<<<<<<<<");
}

// ICAO check digits (weights 7, 3, 1) recomputed from the parsed fields.
int checkDigit(const std::string& field) {
    static const int weights[] = {7, 3, 1};
    int sum = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // '<' counts as 0 and digits count as their own value; every other character goes through
        // the letter formula, so A is 10, B is 11 and so on.
        const int v = c == '<' ? 0 : (c >= '0' && c <= '9') ? c - '0' : c - 'A' + 10;
        // The weights repeat 7, 3, 1 by position: "740812" gives 49+12+0+56+3+2 = 122, so the
        // check digit is 2, which matches the specimen's 5F05.
        sum += v * weights[i % 3];
    }
    return sum % 10;
}

TEST(DataGroup1, SpecimenCheckDigitsHold) {
    const auto td3 = DataGroup::create<DataGroup1>(testkit::readChipFixture("dg1_td3.bin"))->elements();
    EXPECT_EQ(std::to_string(checkDigit(td3.at("5A"))), td3.at("5F04"));
    EXPECT_EQ(std::to_string(checkDigit(td3.at("5F57"))), td3.at("5F05"));
    EXPECT_EQ(std::to_string(checkDigit(td3.at("59"))), td3.at("5F06"));
    EXPECT_EQ(std::to_string(checkDigit(td3.at("53"))), td3.at("5F02"));
    // Characters from 44 onward form the second TD3 line.
    const std::string line2 = td3.at("5F1F").substr(44);
    // The composite covers positions 0–9, 13–19 and 21–42 of the second line; it skips 10–12,
    // position 20 and the final digit at 43.
    EXPECT_EQ(std::to_string(checkDigit(line2.substr(0, 10) + line2.substr(13, 7) + line2.substr(21, 22))), td3.at("5F07"));
    const auto td1 = DataGroup::create<DataGroup1>(testkit::readChipFixture("dg1_td1.bin"))->elements();
    EXPECT_EQ(std::to_string(checkDigit(td1.at("5A"))), td1.at("5F04"));
    // The TD1 composite takes characters 5–29 of the 30-character first line, then 0–6, 8–14 and
    // 18–28 of the second line, which starts at 30.
    const std::string mrz = td1.at("5F1F");
    EXPECT_EQ(std::to_string(checkDigit(mrz.substr(5, 25) + mrz.substr(30, 7) + mrz.substr(38, 7) + mrz.substr(48, 11))),
              td1.at("5F07"));
}

TEST(DataGroup1, LengthsChooseTheLayout) {
    // 72 characters make two TD2 lines of 36, and the length alone selects that layout.
    const std::string td2 = "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<D231458907UTO7408122F1204159<<<<<<<6";
    ASSERT_EQ(td2.size(), 72u);
    const auto dg1 = DataGroup::create<DataGroup1>(tlv(0x61, tlv(0x5F1F, text(td2))));
    EXPECT_EQ(dg1->elements().size(), 14u);
    EXPECT_EQ(dg1->elements().at("5A"), "D23145890");
    EXPECT_EQ(dg1->elements().at("5F2C"), "UTO");
    // 89 bytes: TD3 positions; the last character only in the whole MRZ.
    const auto odd = DataGroup::create<DataGroup1>(tlv(0x61, tlv(0x5F1F, text(std::string(88, 'A') + "Z"))));
    // 5F07 is read from the TD3 composite position, the 88th character 'A'; the 89th character 'Z'
    // appears only in 5F1F.
    EXPECT_EQ(odd->elements().at("5F07"), "A");
    EXPECT_EQ(odd->elements().at("5F1F").back(), 'Z');
    // Too short for any layout, and a wrong first element.
    EXPECT_EQ(thrownKind([] { DataGroup::create<DataGroup1>(tlv(0x61, tlv(0x5F1F, text(std::string(80, 'A'))))); }),
              K::InvalidResponse);
    // Here the first element is 5F1E instead of 5F1F.
    EXPECT_EQ(thrownKind([] { DataGroup::create<DataGroup1>(tlv(0x61, tlv(0x5F1E, text("x")))); }), K::InvalidResponse);
    // A length that runs past the end of the file.
    EXPECT_TRUE(thrownKind([] { DataGroup::create<DataGroup1>(Bytes{0x61, 0x04, 0x5F, 0x1F, 0x58, 0x41}); }));
}

TEST(DataGroup1, InvalidUtf8LeavesKeysOut) {
    std::string mrz(88, 'A');
    // Index 50 is position 6 of the second line, inside the 5A field, so 5A and the whole-MRZ 5F1F
    // are dropped while 5B, which comes from line one, is kept.
    mrz[50] = '\xFF';
    const auto dg1 = DataGroup::create<DataGroup1>(tlv(0x61, tlv(0x5F1F, text(mrz))));
    EXPECT_EQ(dg1->elements().count("5A"), 0u);
    EXPECT_EQ(dg1->elements().count("5F1F"), 0u);
    EXPECT_EQ(dg1->elements().count("5B"), 1u);
}

TEST(DocTypeEnum, RawValues) {
    // Raw values are matched case-sensitively.
    EXPECT_EQ(docTypeFromRawValue("TD1"), DocTypeEnum::TD1);
    EXPECT_EQ(docTypeFromRawValue("td1"), std::nullopt);
    EXPECT_EQ(rawValue(DocTypeEnum::OTHER), "OTHER");
}

}  // namespace
}  // namespace tvx
