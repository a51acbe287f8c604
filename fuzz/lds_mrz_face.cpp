// The DG1 and face-image helpers and the face decoding on arbitrary file bytes.

#include <cstddef>
#include <cstdint>

#include "nfc/lds/data_group_parser.h"
#include "nfc/lds/face_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tvx::ByteView bytes(data, size);
    (void)tvx::TVXCoreNFCDataGroupParser::parseDG1(bytes);
    if (const auto face = tvx::TVXCoreNFCDataGroupParser::extractFaceImage(bytes)) {
        (void)tvx::TVXCoreNFCDataGroupParser::containsJPEG2000Signature(face->first);
    }
    if (size < 4096) (void)tvx::decodeChipImage(bytes);
    return 0;
}
