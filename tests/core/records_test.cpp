// Document-type rules, photo paths and their JSON.
#include <gtest/gtest.h>

#include "core/document_types.h"
#include "core/photos_data.h"
#include "platform/json/json.h"

namespace tvx {
namespace {

// Checks the rules tied to each document type and language, the mapping of raw guidance codes,
// scan-state equality, and how PhotosData counts its paths and round-trips through JSON. Every
// test builds its values directly and compares them with expected results. No state is shared
// between these tests, so they may run in any order.
TEST(DocumentTypes, BackSideByLanguage) {
    for (auto language : ekyc_language::allCases()) {
        // For every language, ID cards need a back side except in Indonesian, and driver licences
        // need one only in Vietnamese. Passport, TIN and UMID never need one.
        EXPECT_EQ(requiresBackSide(TVXOCRType::idCard, language), language != EKYCLanguage::indonesian);
        EXPECT_EQ(requiresBackSide(TVXOCRType::driverLicense, language), language == EKYCLanguage::vietnamese);
        for (auto type : {TVXOCRType::passport, TVXOCRType::tin, TVXOCRType::umid}) {
            EXPECT_FALSE(requiresBackSide(type, language));
        }
    }
}

TEST(DocumentTypes, ModelGroupsAndSteps) {
    for (auto type : {TVXOCRType::idCard, TVXOCRType::passport, TVXOCRType::driverLicense, TVXOCRType::tin,
                      TVXOCRType::umid}) {
        // TIN and UMID are the two types the Vietnam model group rejects, while the Philippines
        // group accepts all five.
        bool philippinesOnly = type == TVXOCRType::tin || type == TVXOCRType::umid;
        EXPECT_EQ(isSupported(type, TVXAIModelGroup::vietnam), !philippinesOnly);
        EXPECT_TRUE(isSupported(type, TVXAIModelGroup::philippines));
        // The QR and NFC steps go together: both are expected for ID cards and driver licences and
        // for no other type.
        bool steps = type == TVXOCRType::idCard || type == TVXOCRType::driverLicense;
        EXPECT_EQ(shouldUseQRCodeStep(type), steps);
        EXPECT_EQ(shouldUseNFCStep(type), steps);
    }
}

TEST(DocumentTypes, GuidanceCodesAndScanStates) {
    // There are twelve guidance cases. Raw 12 and -1 give an empty optional, while 11 decodes to a
    // qualified case whose message matches spare's.
    EXPECT_FALSE(document_message::fromRawValue(12));
    EXPECT_FALSE(document_message::fromRawValue(-1));
    auto qualified = document_message::fromRawValue(11);
    ASSERT_TRUE(qualified);
    EXPECT_TRUE(document_message::isQualified(*qualified));
    EXPECT_EQ(document_message::message(EKYCDocumentModelMessageOutput::spare), document_message::message(*qualified));
    EXPECT_EQ(document_message::allCases().size(), 12u);

    // Scan-state equality looks at the case only, so two errors carrying different text still
    // compare equal.
    EXPECT_EQ(DocumentScanState::error("a"), DocumentScanState::error("b"));
    EXPECT_FALSE(DocumentScanState::success(nullptr) == DocumentScanState::capturing());
    EXPECT_TRUE(DocumentScanState::success(nullptr).isSuccess());
    EXPECT_FALSE(DocumentScanState::idle().isSuccess());
}

TEST(PhotosData, EmptyAndCounts) {
    PhotosData none;
    // With every path absent the encoding is an empty object: absent paths are left out rather
    // than written as null.
    EXPECT_EQ(json::write(json::encode(none)), "{}");
    EXPECT_FALSE(none.hasAnyPhoto());
    EXPECT_EQ(none.photoCount(), 0);
    EXPECT_EQ(none, PhotosData());

    // A video path alone is enough for hasAnyPhoto and counts as one in photoCount.
    PhotosData video(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/v.mp4");
    EXPECT_TRUE(video.hasAnyPhoto());
    EXPECT_EQ(video.photoCount(), 1);

    // An empty string is still a present value: it is counted and encoded, unlike nullopt.
    PhotosData empty(std::string(""), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(empty.photoCount(), 1);
    EXPECT_EQ(json::write(json::encode(empty)), "{\"back_image\":\"\"}");

    // Equality compares every field; these two differ only in the fourth argument.
    PhotosData a("b", "f", "p", "s1", "v"), b("b", "f", "p", "s2", "v");
    EXPECT_FALSE(a == b);
}

TEST(PhotosData, JsonKeysInOrderAndStrictDecoding) {
    // Keys come out in a fixed order and the writer escapes each slash as \/; decoding that text
    // gives back an equal value.
    PhotosData all("/c/back.jpg", "/c/front.jpg", "AAAA", "/c/selfie.jpg", "/c/video.mp4");
    EXPECT_EQ(json::write(json::encode(all)),
              R"({"back_image":"\/c\/back.jpg","front_image":"\/c\/front.jpg","profile_image":"AAAA",)"
              R"("selfieFilePath":"\/c\/selfie.jpg","videoFilePath":"\/c\/video.mp4"})");
    EXPECT_EQ(json::decodeText<PhotosData>(json::write(json::encode(all))), all);
    // Decoding is strict on types, so a number where a path string belongs throws. Unknown keys
    // are ignored and null reads as absent.
    EXPECT_THROW(json::decodeText<PhotosData>(R"({"front_image": 12})"), JsonDecodingError);
    auto extra = json::decodeText<PhotosData>(R"({"front_image": "/f", "other": 1, "back_image": null})");
    EXPECT_EQ(extra, PhotosData(std::nullopt, "/f", std::nullopt, std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace tvx
