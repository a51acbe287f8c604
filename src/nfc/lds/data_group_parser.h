#pragma once
// Reads the MRZ from a DG1 file and the encoded image from a DG2 (face) or DG7 (signature)
// file with the generic TLV reader, independently of the data-group classes.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/bytes.h"

namespace tvx {

struct TVXCoreNFCDataGroupParser {
    struct MRZInfo {
        std::string documentType;
        std::string documentNumber;
        std::string issuingState;
        std::string dateOfBirth;
        std::string gender;
        std::string dateOfExpiry;
        std::string nationality;
        std::string lastName;
        std::string firstName;
        std::optional<std::string> optionalData;

        bool operator==(const MRZInfo&) const = default;
    };

    // The MRZ of a whole DG1 file, or none.
    static std::optional<MRZInfo> parseDG1(ByteView dg1);
    // The encoded image of a whole DG2 or DG7 file and whether it is JPEG 2000, or none.
    static std::optional<std::pair<Bytes, bool>> extractFaceImage(ByteView file);

    static MRZInfo parseTD1MRZ(const std::vector<std::string>& lines);
    static MRZInfo parseTD2MRZ(const std::vector<std::string>& lines);
    static MRZInfo parseTD3MRZ(const std::vector<std::string>& lines);
    static bool containsJPEG2000Signature(ByteView bytes);
};

}  // namespace tvx
