/*
 * Builds the typed chip record from the loose export dictionary, and maps that record and its two
 * nested records to and from JSON under fixed keys. The constructor keeps only what it can read
 * with the expected type: the face image's truncated size, the QR text and the raw texts. Anything
 * else is left absent, and the native-pointer field is filled only by decoding.
 */
#include "core/nfc_data.h"

#include <cmath>
#include <limits>

#include "core/image_ref.h"
#include "platform/ui/ui_image.h"

namespace tvx {
namespace {

// Gives the value only when it holds exactly a std::string. A missing key and a value of another
// type, such as a number or a C string literal, both give none rather than failing.
std::optional<std::string> textAt(const TVXAnyDictionary& dictionary, const std::string& key) {
    auto it = dictionary.find(key);
    if (it == dictionary.end()) return std::nullopt;
    if (const auto* text = std::any_cast<std::string>(&it->second)) return *text;
    return std::nullopt;
}

// Truncation toward zero; a size that does not fit an integer is left out.
std::optional<std::int64_t> truncated(double value) {
    // NaN and infinities give none. 9.2e18 stays just under the int64 limit of about 9.22e18, so
    // the cast cannot overflow. Example: 120.9 gives 120, and -3.7 gives -3.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(value));
}

}  // namespace

CodableNFCData::CodableNFCData(const TVXAnyDictionary& dictionary) {
    if (auto it = dictionary.find("face"); it != dictionary.end()) {
        // An image value that tests false leaves the face record absent, the same as a missing key
        // or a value of another type.
        if (const auto* image = std::any_cast<TVXImage>(&it->second); image && *image) {
            FaceImageData face;
            face.mWidth = truncated((*image)->size().width);
            face.mHeight = truncated((*image)->size().height);
            faceImage_ = face;
        }
    }
    qrcode_ = textAt(dictionary, "qrcode");
    // The raw record appears when dg1, dg2 or sod is present with any value type, and then all ten
    // keys are read. So a dictionary with only com gives no raw record, while one with sod as a
    // number gives a raw record whose sod is none.
    if (dictionary.count("dg1") || dictionary.count("dg2") || dictionary.count("sod")) {
        RawData raw;
        raw.dg1 = textAt(dictionary, "dg1");
        raw.dg2 = textAt(dictionary, "dg2");
        raw.dg13 = textAt(dictionary, "dg13");
        raw.dg14 = textAt(dictionary, "dg14");
        raw.dg15 = textAt(dictionary, "dg15");
        raw.sod = textAt(dictionary, "sod");
        raw.com = textAt(dictionary, "com");
        raw.challenge = textAt(dictionary, "challenge");
        raw.aAResult = textAt(dictionary, "aAResult");
        raw.eACCAResult = textAt(dictionary, "eACCAResult");
        rawData_ = raw;
    }
}

void to_json(Json& j, const CodableNFCData::FaceImageData& v) {
    j = Json::object();
    json::put(j, "mWidth", v.mWidth);
    json::put(j, "mHeight", v.mHeight);
    json::put(j, "mNativePtr", v.mNativePtr);
}

void from_json(const Json& j, CodableNFCData::FaceImageData& v) {
    v.mWidth = json::optional<std::int64_t>(j, "mWidth");
    v.mHeight = json::optional<std::int64_t>(j, "mHeight");
    v.mNativePtr = json::optional<std::string>(j, "mNativePtr");
}

void to_json(Json& j, const CodableNFCData::RawData& v) {
    j = Json::object();
    json::put(j, "dg1", v.dg1);
    json::put(j, "dg2", v.dg2);
    json::put(j, "dg13", v.dg13);
    json::put(j, "dg14", v.dg14);
    json::put(j, "dg15", v.dg15);
    json::put(j, "sod", v.sod);
    json::put(j, "com", v.com);
    json::put(j, "challenge", v.challenge);
    json::put(j, "aAResult", v.aAResult);
    json::put(j, "eACCAResult", v.eACCAResult);
}

void from_json(const Json& j, CodableNFCData::RawData& v) {
    v.dg1 = json::optional<std::string>(j, "dg1");
    v.dg2 = json::optional<std::string>(j, "dg2");
    v.dg13 = json::optional<std::string>(j, "dg13");
    v.dg14 = json::optional<std::string>(j, "dg14");
    v.dg15 = json::optional<std::string>(j, "dg15");
    v.sod = json::optional<std::string>(j, "sod");
    v.com = json::optional<std::string>(j, "com");
    v.challenge = json::optional<std::string>(j, "challenge");
    v.aAResult = json::optional<std::string>(j, "aAResult");
    v.eACCAResult = json::optional<std::string>(j, "eACCAResult");
}

void to_json(Json& j, const CodableNFCData& v) {
    j = Json::object();
    json::put(j, "faceImage", v.faceImage());
    json::put(j, "qrcode", v.qrcode());
    json::put(j, "rawData", v.rawData());
}

// A friend, so it can assign the private fields. All three are overwritten with what
// json::optional reads, so earlier contents of v do not survive.
void from_json(const Json& j, CodableNFCData& v) {
    v.faceImage_ = json::optional<CodableNFCData::FaceImageData>(j, "faceImage");
    v.qrcode_ = json::optional<std::string>(j, "qrcode");
    v.rawData_ = json::optional<CodableNFCData::RawData>(j, "rawData");
}

}  // namespace tvx
