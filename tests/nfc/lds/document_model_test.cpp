/*
 * Tests DocumentModel: the placeholder values of a fresh model, values read from a stored DG1,
 * face decoding from DG2, and chipDataDictionary. The model reads its groups from dataGroupsRead,
 * keyed by DataGroupId. chipDataDictionary takes the ids to export, copies the same entries into
 * chipData and sets additionalImage when the face decodes. Exported file strings are compared with
 * the shell base64 tool's output.
 */
#include "nfc/lds/document_model.h"

#include <gtest/gtest.h>

#include "lds_test_util.h"
#include "nfc/lds/com_dg1.h"
#include "nfc/lds/data_group2_7.h"
#include "platform/foundation/base64.h"
#include "platform/ui/ui_image.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx {
namespace {

using lds_test::text;
using lds_test::tlv;

// create leaves the type as Unknown, so the loader sets the id that the model files the group
// under.
template <class T>
std::shared_ptr<T> load(const std::string& fixture, DataGroupId id) {
    auto group = DataGroup::create<T>(testkit::readChipFixture(fixture));
    group->setDatagroupType(id);
    return group;
}

std::string base64Of(const std::string& fixture) {
    // The -w0 option keeps the encoding on one line so it can be compared with the model's
    // strings.
    return testkit::runCommand("base64 -w0 '" + testkit::chipFixturePath(fixture) + "'").output;
}

TEST(DocumentModel, FreshModel) {
    DocumentModel model;
    EXPECT_EQ(model.BACStatus, DocumentAuthenticationStatus::notDone);
    EXPECT_EQ(model.PACEStatus, DocumentAuthenticationStatus::notDone);
    EXPECT_EQ(model.chipAuthenticationStatus, DocumentAuthenticationStatus::notDone);
    // Before any group is read, these accessors return "?" and the MRZ returns "NOT FOUND".
    EXPECT_EQ(model.documentNumber(), "?");
    EXPECT_EQ(model.documentExpiryDate(), "?");
    EXPECT_EQ(model.dateOfBirth(), "?");
    EXPECT_EQ(model.idDocumentMRZ(), "NOT FOUND");
    EXPECT_FALSE(model.chipData);
    EXPECT_FALSE(model.additionalImage);
    EXPECT_FALSE(model.faceImage());
}

TEST(DocumentModel, ValuesFromDG1AreKeptOnceRead) {
    DocumentModel model;
    model.dataGroupsRead[DataGroupId::DG1] = load<DataGroup1>("dg1_td3.bin", DataGroupId::DG1);
    EXPECT_EQ(model.documentNumber(), "L898902C3");
    EXPECT_EQ(model.documentExpiryDate(), "120415");
    EXPECT_EQ(model.dateOfBirth(), "740812");
    EXPECT_EQ(model.idDocumentMRZ().size(), 88u);
    // Replacing DG1 with the TD1 file does not change the result, because the first value read is
    // kept.
    model.dataGroupsRead[DataGroupId::DG1] = load<DataGroup1>("dg1_td1.bin", DataGroupId::DG1);
    EXPECT_EQ(model.documentNumber(), "L898902C3");
}

TEST(DocumentModel, FillerOnlyDocumentNumberIsEmpty) {
    DocumentModel model;
    // The document-number field is nine fillers, and the accessor gives an empty string rather
    // than "?".
    std::string mrz = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<" + std::string(9, '<') +
                      "6UTO7408122F1204159ZE184226B<<<<<10";
    model.dataGroupsRead[DataGroupId::DG1] = DataGroup::create<DataGroup1>(tlv(0x61, tlv(0x5F1F, text(mrz))));
    EXPECT_EQ(model.documentNumber(), "");
}

TEST(DocumentModel, FaceImageDecodesEveryFixtureFormat) {
    for (const char* fixture : {"dg2_jpeg.bin", "dg2_jp2.bin", "dg2_j2k.bin"}) {
        DocumentModel model;
        model.dataGroupsRead[DataGroupId::DG2] = load<DataGroup2>(fixture, DataGroupId::DG2);
        const TVXImage face = model.faceImage();
        ASSERT_TRUE(face && face->bitmap()) << fixture;
        EXPECT_EQ(face->bitmap()->width, 240);
        EXPECT_EQ(face->bitmap()->height, 300);
        // The centre of the picture is the face's skin tone (lossy codecs: within a margin);
        // the bitmap is BGRA.
        const std::uint8_t* centre = face->bitmap()->pixel(120, 135);
        EXPECT_NEAR(centre[2], 224, 30) << fixture;
        EXPECT_NEAR(centre[1], 180, 30) << fixture;
        EXPECT_EQ(centre[3], 255) << fixture;
    }
}

TEST(ChipDataDictionary, NothingRead) {
    DocumentModel model;
    const auto dict = model.chipDataDictionary({data_group_id::allCases().begin(), data_group_id::allCases().end()});
    // Asking for every id with nothing read still yields the three result keys with empty values,
    // and chipData gets the same three.
    EXPECT_EQ(dict, (std::map<std::string, std::string>{{"aAResult", ""}, {"challenge", ""}, {"eACCAResult", ""}}));
    ASSERT_TRUE(model.chipData);
    EXPECT_EQ(model.chipData->size(), 3u);
    EXPECT_FALSE(model.additionalImage);
}

TEST(ChipDataDictionary, FilesAsBase64AndTheFace) {
    DocumentModel model;
    model.dataGroupsRead[DataGroupId::DG1] = load<DataGroup1>("dg1_td3.bin", DataGroupId::DG1);
    model.dataGroupsRead[DataGroupId::DG2] = load<DataGroup2>("dg2_jpeg.bin", DataGroupId::DG2);
    model.dataGroupsRead[DataGroupId::SOD] = load<SOD>("sod_ds_p256_sha256.bin", DataGroupId::SOD);
    model.aAResult = "c2ln";
    model.challenge = "Y2g=";
    const auto dict = model.chipDataDictionary({data_group_id::allCases().begin(), data_group_id::allCases().end()});
    // There are seven keys: dg1, dg2 and sod as base64 of the file bytes, the three results, and
    // face.
    EXPECT_EQ(dict.size(), 7u);
    EXPECT_EQ(dict.at("dg1"), base64Of("dg1_td3.bin"));
    EXPECT_EQ(dict.at("dg2"), base64Of("dg2_jpeg.bin"));
    EXPECT_EQ(dict.at("sod"), base64Of("sod_ds_p256_sha256.bin"));
    EXPECT_EQ(dict.at("aAResult"), "c2ln");
    EXPECT_EQ(dict.at("challenge"), "Y2g=");
    EXPECT_EQ(dict.at("eACCAResult"), "");
    ASSERT_FALSE(dict.at("face").empty());
    // The face is a JPEG of the decoded picture.
    const auto check = testkit::runCommand("echo '" + dict.at("face") + "' | base64 -d | head -c 3 | od -An -tx1 | tr -d ' '");
    EXPECT_EQ(check.output, "ffd8ff\n");
    ASSERT_TRUE(model.chipData);
    ASSERT_EQ(model.chipData->size(), dict.size());
    // chipData holds each dictionary value as a std::string inside std::any.
    for (const auto& [key, value] : dict) EXPECT_EQ(std::any_cast<std::string>(model.chipData->at(key)), value) << key;
    ASSERT_TRUE(model.additionalImage && model.additionalImage->bitmap());
    EXPECT_EQ(model.additionalImage->bitmap()->width, 240);

    // Only requested ids are exported, so DG1 is left out even though it was read.
    const auto withoutDG1 = model.chipDataDictionary({DataGroupId::DG2});
    EXPECT_EQ(withoutDG1.count("dg1"), 0u);
    EXPECT_EQ(withoutDG1.count("dg2"), 1u);
}

TEST(ChipDataDictionary, UndecodableFaceLeavesFaceOut) {
    // A JFIF header with nothing behind it parses but cannot be decoded.
    Bytes record{0x46, 0x41, 0x43, 0x00, 0x30, 0x31, 0x30, 0x00};
    // The record is zero-filled up to the 34-byte fixed part, so the point count is zero, and then
    // 12 zero image-information bytes come before the image header.
    record.resize(34, 0);
    record.insert(record.end(), 12, 0);
    record.insert(record.end(), {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00});
    // The A1 header is empty in this file.
    const Bytes file = tlv(0x75, tlv(0x7F61, lds_test::cat({tlv(0x02, Bytes{1}),
                                                            tlv(0x7F60, lds_test::cat({tlv(0xA1, {}), tlv(0x5F2E, record)}))})));
    DocumentModel model;
    model.dataGroupsRead[DataGroupId::DG2] = DataGroup::create<DataGroup2>(file);
    const auto dict = model.chipDataDictionary({DataGroupId::DG2});
    // When decoding fails, face and additionalImage are left out, but dg2 is still exported.
    EXPECT_EQ(dict.count("face"), 0u);
    EXPECT_EQ(dict.count("dg2"), 1u);
    EXPECT_FALSE(model.additionalImage);
}

TEST(Base64, Padding) {
    // One input byte gives two padding signs, two bytes give one and three give none; FB FF splits
    // into the 6-bit values 62, 63 and 60, which are written "+/8=".
    EXPECT_EQ(platform::base64Encode(text("")), "");
    EXPECT_EQ(platform::base64Encode(text("f")), "Zg==");
    EXPECT_EQ(platform::base64Encode(text("fo")), "Zm8=");
    EXPECT_EQ(platform::base64Encode(text("foo")), "Zm9v");
    EXPECT_EQ(platform::base64Encode(Bytes{0xFB, 0xFF}), "+/8=");
}

}  // namespace
}  // namespace tvx
