// BER length decoders and the DG14 reader of chip authentication on arbitrary bytes.

#include <cstddef>
#include <cstdint>

#include "nfc/chip/asn1.h"
#include "nfc/chip/chip_auth.h"
#include "nfc/chip/protocol_errors.h"
#include "nfc/chip/sm_primitives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tvx::ByteView input(data, size);
    // parseBERLength must never report more bytes used than it was given. It may report zero used
    // only with a zero length. Either breach traps, which stops the run on that input.
    auto [length, used] = tvx::parseBERLength(input);
    if (used > size || (used == 0 && length != 0)) __builtin_trap();
    std::size_t position = 0;
    // readLength moves `position` forward, and a successful read that moves it past the end traps.
    if (tvx::TVXCoreNFCASN1Parser::readLength(input, position) && position > size) __builtin_trap();
    try {
        // A SecureMessagingError here is an accepted rejection. Any other exception leaves the
        // harness and fails the run.
        auto decoded = tvx::decodeBERLength(input);
        if (decoded.second > size) __builtin_trap();
    } catch (const tvx::SecureMessagingError&) {
    }
    (void)tvx::parseChipAuthenticationParameters(input);
    return 0;
}
