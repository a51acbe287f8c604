// Secure-messaging `unprotect` on random responses under fixed keys, for triple DES and AES.

#include <cstddef>
#include <cstdint>

#include "nfc/chip/protocol_errors.h"
#include "nfc/chip/secure_messaging.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // Bit 0 of the first byte picks the cipher. Bit 1 forces status 90 00; without it, bytes 1 and
    // 2 are the status words. Example: 0x03 gives AES with 90 00, and the response starts at byte
    // 3.
    const bool aes = (data[0] & 1) != 0;
    const std::uint8_t sw1 = (data[0] & 2) ? 0x90 : data[1];
    const std::uint8_t sw2 = (data[0] & 2) ? 0x00 : data[2];
    // The sizes follow the suite: 16-byte keys and a 16-byte zero value for AES-128, and 24-byte
    // keys and an 8-byte one for triple DES.
    tvx::TVXCoreNFCSecureMessaging sm(tvx::Bytes(aes ? 16 : 24, 0x11), tvx::Bytes(aes ? 16 : 24, 0x22),
                                      tvx::Bytes(aes ? 16 : 8, 0x00),
                                      aes ? tvx::CryptoSuite::aes128 : tvx::CryptoSuite::tripledes);
    // Only SecureMessagingError counts as a rejection.
    try {
        (void)sm.unprotect(tvx::ByteView(data + 3, size - 3), sw1, sw2);
    } catch (const tvx::SecureMessagingError&) {
    }
    return 0;
}
