// The chip data record built from the chip export dictionary, and its JSON.
#include "core/nfc_data.h"

#include <gtest/gtest.h>

#include "core/document_types.h"
#include "core/image_ref.h"
#include "platform/ui/ui_image.h"

namespace tvx {
namespace {

// Encodes to a JSON value and then to text, as a host would receive it.
std::string write(const CodableNFCData& d) { return json::write(json::encode(d)); }

// Only a face given as an image reaches the record, with its size cut to whole numbers (300.7 by
// 400.2 gives 300 by 400). Only text entries are kept, so a numeric sod or qrcode is dropped, and
// dg16 is never carried.
TEST(CodableNFCData, FromTheExportDictionary) {
    const struct {
        const char* name;
        TVXAnyDictionary dictionary;
        const char* json;
    } cases[] = {
        {"empty", {}, "{}"},
        {"face as text", {{"face", std::string("/9j/4AAQ")}}, "{}"},
        {"face as image",
         {{"face", TVXImage(platform::UIImage::sized({300.7, 400.2}))}},
         R"({"faceImage":{"mWidth":300,"mHeight":400}})"},
        {"only dg14, com, challenge",
         {{"dg14", std::string("a")}, {"com", std::string("b")}, {"challenge", std::string("c")}},
         "{}"},
        {"sod as a number", {{"sod", 12}, {"dg1", std::string("D1")}}, R"({"rawData":{"dg1":"D1"}})"},
        {"dg16 is not carried", {{"dg1", std::string("D1")}, {"dg16", std::string("x")}}, R"({"rawData":{"dg1":"D1"}})"},
        {"qrcode as a number", {{"qrcode", 5}}, "{}"},
        {"everything",
         {{"dg1", std::string("1")}, {"dg2", std::string("2")}, {"dg13", std::string("13")}, {"dg14", std::string("14")},
          {"dg15", std::string("15")}, {"sod", std::string("S")}, {"com", std::string("C")},
          {"challenge", std::string("ch")}, {"aAResult", std::string("aa")}, {"eACCAResult", std::string("ca")},
          {"qrcode", std::string("Q/R")}},
         R"({"qrcode":"Q\/R","rawData":{"dg1":"1","dg2":"2","dg13":"13","dg14":"14","dg15":"15","sod":"S","com":"C",)"
         R"("challenge":"ch","aAResult":"aa","eACCAResult":"ca"}})"},
    };
    // dg14, com and challenge alone create no rawData, though with the rest they appear in it.
    // Output puts qrcode before rawData and keeps a fixed key order inside it.
    for (const auto& c : cases) EXPECT_EQ(write(CodableNFCData(c.dictionary)), c.json) << c.name;
}

TEST(CodableNFCData, RoundTripKeepsTheNativePointer) {
    // mNativePtr survives decode and a second encode, and the unknown key "x" is ignored.
    auto decoded = json::decodeText<CodableNFCData>(
        R"({"faceImage":{"mWidth":3,"mHeight":4,"mNativePtr":"0x1"},"qrcode":"q","rawData":{"sod":"s"},"x":1})");
    ASSERT_TRUE(decoded.faceImage());
    EXPECT_EQ(decoded.faceImage()->mNativePtr, "0x1");
    EXPECT_EQ(json::decodeText<CodableNFCData>(write(decoded)), decoded);
    // Here a wrong value type throws instead of being dropped, unlike the export dictionary path.
    EXPECT_THROW(json::decodeText<CodableNFCData>(R"({"rawData":{"dg1":1}})"), JsonDecodingError);
    EXPECT_THROW(json::decodeText<CodableNFCData>(R"({"faceImage":{"mWidth":"3"}})"), JsonDecodingError);
    // A null qrcode reads as absent.
    EXPECT_FALSE(json::decodeText<CodableNFCData>(R"({"qrcode":null})").qrcode());
}

TEST(OCREntity, SidesInOrder) {
    auto back = platform::UIImage::sized({1, 1});
    OCREntity entity({{TVXDocumentSide::back, back}});
    // Only the sides that hold a picture are listed.
    EXPECT_EQ(entity.availableSides(), std::vector<TVXDocumentSide>{TVXDocumentSide::back});
    EXPECT_EQ(entity.imageCount(), 1);
    EXPECT_FALSE(entity.hasBothSides());
    EXPECT_EQ(entity.listImage(), std::vector<TVXImage>{back});
    entity.removeImage(TVXDocumentSide::front);  // nothing there: unchanged
    EXPECT_EQ(entity.imageCount(), 1);
    auto front = platform::UIImage::sized({2, 2});
    entity.setImage(front, TVXDocumentSide::front);
    // Sides come out front then back, whatever order they were set in.
    EXPECT_EQ(entity.listImage(), (std::vector<TVXImage>{front, back}));
    EXPECT_TRUE(entity.hasBothSides());
    EXPECT_EQ(entity.image(TVXDocumentSide::front), front);
    // Setting a null picture removes that side, so both calls leave the entity empty.
    entity.setImage(nullptr, TVXDocumentSide::back);
    entity.setImage(nullptr, TVXDocumentSide::front);
    EXPECT_EQ(entity.imageCount(), 0);
    EXPECT_FALSE(entity.image(TVXDocumentSide::back));
}

}  // namespace
}  // namespace tvx
