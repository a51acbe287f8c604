// parseSOD and verify on arbitrary EF.SOD bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>

#include "nfc/lds/sod_verifier.h"

// Only a parsed EF.SOD reaches verify. It is checked against a fixed map of two-byte groups 1 and
// 2, so verify runs on arbitrary parsed content.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = tvx::TVXCoreNFCSODVerifier::parseSOD(tvx::ByteView(data, size));
    if (parsed) {
        const std::map<int, tvx::Bytes> groups = {{1, tvx::Bytes{0x61, 0x00}}, {2, tvx::Bytes{0x75, 0x00}}};
        (void)tvx::TVXCoreNFCSODVerifier::verify(*parsed, groups);
    }
    return 0;
}
