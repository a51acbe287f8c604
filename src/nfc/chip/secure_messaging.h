#pragma once
// Secure messaging of ICAO Doc 9303 part 11: protected command APDUs (DO'87 encrypted data,
// DO'85 for the BER-TLV data of odd instructions,
// DO'97 expected length, DO'8E checksum) and checked, decrypted responses, with triple DES
// (retail MAC) or AES (CMAC cut to 8 bytes, IV = AES-ECB of the send sequence counter).
//
// One object per reading session, shared by reference between the reader and the
// authentication handlers; chip authentication replaces its keys, suite and counter in place.
// Not thread-safe: used by one task at a time, strictly alternating protect and unprotect.

#include <functional>
#include <memory>

#include "nfc/chip/chip_crypto.h"
#include "platform/foundation/bytes.h"
#include "platform/nfc/iso7816_tag.h"

namespace tvx {

class TVXCoreNFCSecureMessaging {
public:
    using CryptoSuite = tvx::CryptoSuite;

    TVXCoreNFCSecureMessaging(Bytes ksenc, Bytes ksmac, Bytes ssc, CryptoSuite cryptoSuite = CryptoSuite::tripledes)
        : ksenc(std::move(ksenc)), ksmac(std::move(ksmac)), ssc(std::move(ssc)), cryptoSuite(cryptoSuite) {}

    Bytes ksenc;
    Bytes ksmac;
    Bytes ssc;  // big-endian counter of any length
    CryptoSuite cryptoSuite;

    // Wraps a plain command (its class byte is replaced by 0x0C); advances the counter.
    // Throws SecureMessagingError.
    platform::Apdu protect(const platform::Apdu& apdu);
    // Checks and decrypts a response; advances the counter. A status other than 90 00 comes
    // back unchanged, unless it is a warning (62xx, 63xx) with data. Otherwise the MAC is verified
    // (constant time) before anything is decrypted (DO'87 or, for odd instructions, DO'85),
    // and the chip's own status from DO'99 is returned. Throws SecureMessagingError.
    platform::ApduResponse unprotect(ByteView data, std::uint8_t sw1, std::uint8_t sw2);

    // DO'87 of command data under the current keys and IV. Throws SecureMessagingError.
    Bytes buildDO87(ByteView data);
    // DO'85 of the data of an odd instruction (no padding-content indicator). Throws
    // SecureMessagingError.
    Bytes buildDO85(ByteView data);
    // 8-byte checksum of already padded bytes.
    Bytes computeMAC(ByteView padded) const;
    // IV for the current counter: zeros for triple DES, AES-ECB(ksenc, SSC) for AES.
    Bytes computeIV() const;

    std::size_t blockSize() const { return cryptoSuite == CryptoSuite::tripledes ? 8 : 16; }

private:
    void incrementSSC();
    Bytes encryptPadded(ByteView data);
};

// Sends one command through `tag`, protected with `secureMessaging` when it is present and the
// response unprotected with it. Protection errors and the tag's errors complete as failures.
void sendCommand(const std::shared_ptr<platform::ISO7816Tag>& tag,
                 const std::shared_ptr<TVXCoreNFCSecureMessaging>& secureMessaging, const platform::Apdu& apdu,
                 std::function<void(Result<platform::ApduResponse>)> completion);

// Adds one to a big-endian counter in place (all 0xFF wraps to zeros; empty stays empty).
void incrementCounter(Bytes& counter);

}  // namespace tvx
