/*
 * Tests the DataGroup base class: how create strips the outer tag and length, which tag and length
 * encodings its readers reject, hashing by algorithm name, and the DataGroupId helpers. ProbeGroup
 * makes the protected readers public so the test can see where parsing starts.
 */
#include "nfc/lds/data_group.h"

#include <gtest/gtest.h>

#include "lds_test_util.h"
#include "platform/crypto/digest.h"

namespace tvx {
namespace {

using K = DocumentReadingError::Kind;
using lds_test::thrownKind;

// Exposes the readers for the test.
class ProbeGroup : public DataGroup {
public:
    std::int64_t startPos = -1;
    std::int64_t tag = 0;
    using DataGroup::readNextLength;
    using DataGroup::readNextTag;

protected:
    // Gives DataGroup access to the protected parse override.
    friend class DataGroup;
    void parse(const Bytes&) override {
        // Records the position parse starts at, then reads one tag so the test can see how far the
        // position moves.
        startPos = pos();
        tag = readNextTag();
    }
};

TEST(DataGroup, InitializerKeepsBodyAndParsesFromThere) {
    // 61 03 is the outer tag and length, so parse starts at 2; the two-byte tag 5F1F moves the
    // position to 4; AA lies past the declared length but stays in body.
    const auto group = DataGroup::create<ProbeGroup>(Bytes{0x61, 0x03, 0x5F, 0x1F, 0x00, 0xAA});
    EXPECT_EQ(group->startPos, 2);
    EXPECT_EQ(group->tag, 0x5F1F);
    EXPECT_EQ(group->pos(), 4);
    EXPECT_EQ(group->body(), (Bytes{0x5F, 0x1F, 0x00, 0xAA}));  // trailing bytes stay in the body
    // create leaves the type as Unknown until setDatagroupType is called.
    EXPECT_EQ(group->datagroupType(), DataGroupId::Unknown);
}

TEST(DataGroup, RejectedOuterLengths) {
    // A three-byte long form (83), the indefinite form (80), a missing length and an empty file
    // all fail as CannotDecodeASN1Length.
    for (const Bytes& file : {Bytes{0x61, 0x83, 0, 0, 1}, Bytes{0x61, 0x80}, Bytes{0x61}, Bytes{}}) {
        EXPECT_EQ(thrownKind([&] { DataGroup::create<NotImplementedDG>(file); }), K::CannotDecodeASN1Length)
            << platform::toHex(file);
    }
}

TEST(DataGroup, TagsCutByTheEndOfTheFileFail) {
    // Having no byte after the header, or only the leading 5F of a two-byte tag, fails as
    // TagNotValid; 5C reads as one byte and 7F61 as two.
    EXPECT_EQ(thrownKind([] { DataGroup::create<ProbeGroup>(Bytes{0x61, 0x01}); }), K::TagNotValid);
    EXPECT_EQ(thrownKind([] { DataGroup::create<ProbeGroup>(Bytes{0x61, 0x01, 0x5F}); }), K::TagNotValid);
    EXPECT_EQ(DataGroup::create<ProbeGroup>(Bytes{0x61, 0x01, 0x5C})->tag, 0x5C);
    EXPECT_EQ(DataGroup::create<ProbeGroup>(Bytes{0x75, 0x02, 0x7F, 0x61})->tag, 0x7F61);
}

TEST(DataGroup, HashByExactName) {
    const auto group = DataGroup::create<NotImplementedDG>(Bytes{0x61, 0x01, 0x00});
    // Names must match exactly: lower case or a hyphen gives an empty result, while SHA224 gives
    // 28 bytes.
    EXPECT_EQ(group->hash("SHA256"), platform::sha256(group->data()));
    EXPECT_EQ(group->hash("SHA1"), platform::sha1(group->data()));
    EXPECT_EQ(group->hash("SHA224").size(), 28u);
    EXPECT_TRUE(group->hash("sha256").empty());
    EXPECT_TRUE(group->hash("SHA-256").empty());
}

TEST(DataGroupId, RawValuesNamesAndOrder) {
    EXPECT_EQ(data_group_id::fromRawValue(0x75), DataGroupId::DG2);
    EXPECT_EQ(data_group_id::fromRawValue(0x62), std::nullopt);
    EXPECT_EQ(data_group_id::fromRawValue(0), DataGroupId::Unknown);
    EXPECT_EQ(data_group_id::getIDFromName("dg1"), DataGroupId::Unknown);
    EXPECT_EQ(data_group_id::getIDFromName("DG1"), DataGroupId::DG1);
    const auto& all = data_group_id::allCases();
    // There are 19 cases, COM first and Unknown last; positions 1 to 16 hold DG1 to DG16, each
    // with an ordinal equal to its position.
    ASSERT_EQ(all.size(), 19u);
    EXPECT_EQ(all.front(), DataGroupId::COM);
    EXPECT_EQ(all.back(), DataGroupId::Unknown);
    for (int n = 1; n <= 16; ++n) {
        EXPECT_EQ(data_group_id::ordinal(all[static_cast<std::size_t>(n)]), n);
        EXPECT_EQ(data_group_id::getName(all[static_cast<std::size_t>(n)]), "DG" + std::to_string(n));
    }
    EXPECT_EQ(data_group_id::getName(DataGroupId::SOD), "SOD");
}

}  // namespace
}  // namespace tvx
