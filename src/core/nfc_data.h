#pragma once
// The chip data of a session: the loose export dictionary that travels to the service, and the
// typed record of the session result ("nfcData" in the host's JSON).

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/json/json.h"

namespace tvx {

// Text keys to values of any kind (texts, numbers, image objects …).
using TVXAnyDictionary = std::map<std::string, std::any>;

// The chip-check payload: the export dictionary with the QR text added.
struct NFCEntity {
    TVXAnyDictionary chipData;
    NFCEntity() = default;
    explicit NFCEntity(TVXAnyDictionary chipData) : chipData(std::move(chipData)) {}
};

struct CodableNFCData {
    struct FaceImageData {
        std::optional<std::int64_t> mWidth;
        std::optional<std::int64_t> mHeight;
        std::optional<std::string> mNativePtr;
        friend bool operator==(const FaceImageData&, const FaceImageData&) = default;
    };

    struct RawData {
        std::optional<std::string> dg1;
        std::optional<std::string> dg2;
        std::optional<std::string> dg13;
        std::optional<std::string> dg14;
        std::optional<std::string> dg15;
        std::optional<std::string> sod;
        std::optional<std::string> com;
        std::optional<std::string> challenge;
        std::optional<std::string> aAResult;
        std::optional<std::string> eACCAResult;
        friend bool operator==(const RawData&, const RawData&) = default;
    };

    // Built from the chip export dictionary; never fails.
    explicit CodableNFCData(const TVXAnyDictionary& dictionary);
    CodableNFCData() = default;  // what decoding starts from

    const std::optional<FaceImageData>& faceImage() const { return faceImage_; }
    const std::optional<std::string>& qrcode() const { return qrcode_; }
    const std::optional<RawData>& rawData() const { return rawData_; }

    friend bool operator==(const CodableNFCData&, const CodableNFCData&) = default;
    friend void from_json(const Json& j, CodableNFCData& v);

private:
    std::optional<FaceImageData> faceImage_;
    std::optional<std::string> qrcode_;
    std::optional<RawData> rawData_;
};

void to_json(Json& j, const CodableNFCData::FaceImageData& v);
void from_json(const Json& j, CodableNFCData::FaceImageData& v);
void to_json(Json& j, const CodableNFCData::RawData& v);
void from_json(const Json& j, CodableNFCData::RawData& v);
void to_json(Json& j, const CodableNFCData& v);
void from_json(const Json& j, CodableNFCData& v);

}  // namespace tvx
