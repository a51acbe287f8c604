#pragma once
// Basic Access Control (ICAO Doc 9303 part 11): GET CHALLENGE and MUTUAL AUTHENTICATE in
// plain, session keys derived from the MRZ key and both sides' key material.

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/bytes.h"
#include "platform/foundation/error.h"
#include "platform/nfc/iso7816_tag.h"

namespace tvx {

// First 16 bytes of SHA-1 of the MRZ key text.
Bytes computeKeySeed(std::string_view mrzKey);
// 24-byte DES key K1 K2 K1 with odd parity from a 16-byte seed and a counter (1 enc, 2 MAC).
Bytes deriveBACKey(ByteView seed, std::uint32_t counter);
Bytes sha1Digest(ByteView data);
// Byte-wise XOR over the shorter length.
Bytes xorBytes(ByteView a, ByteView b);

// Create with std::make_shared; the handler keeps itself alive until its completion has run.
class TVXCoreNFCBACHandler : public std::enable_shared_from_this<TVXCoreNFCBACHandler> {
public:
    // KS-ENC, KS-MAC and the send sequence counter, in this order.
    struct SessionKeys {
        Bytes ksenc;
        Bytes ksmac;
        Bytes ssc;
    };

    explicit TVXCoreNFCBACHandler(std::weak_ptr<platform::ISO7816Tag> tag) : tag(std::move(tag)) {}

    Bytes KENC{0x00, 0x00, 0x00, 0x01};
    Bytes KMAC{0x00, 0x00, 0x00, 0x02};
    Bytes ksenc;  // K-ENC derived from the MRZ key
    Bytes ksmac;  // K-MAC derived from the MRZ key
    Bytes rnd_icc;
    Bytes rnd_ifd;
    Bytes kifd;
    std::weak_ptr<platform::ISO7816Tag> tag;
    // Where RND.IFD (8 bytes) and then K.IFD (16 bytes) come from; empty: the platform's
    // random source. Tests install fixed bytes for known answers.
    std::function<Bytes(std::size_t)> randomSource;

    // Runs the whole exchange. Fails with BACError, the tag's own error, or a
    // platform::CryptoError when the random source fails.
    void performBAC(const std::string& mrzKey, std::function<void(Result<SessionKeys>)> completion);

    // GET CHALLENGE (00 84 00 00 08); exactly 8 bytes of RND.ICC.
    void getChallenge(const std::shared_ptr<platform::ISO7816Tag>& tag, std::function<void(Result<Bytes>)> completion);
    // MUTUAL AUTHENTICATE (00 82 00 00 28 data 28); the answer data.
    void mutualAuthenticate(const std::shared_ptr<platform::ISO7816Tag>& tag, const Bytes& data,
                            std::function<void(Result<Bytes>)> completion);
    // E.IFD ‖ M.IFD (40 bytes); stores RND.ICC, RND.IFD and K.IFD. Throws platform::CryptoError
    // when the random source fails.
    Bytes buildMutualAuthData(ByteView rndICC);
    // Checks the chip's answer (M.ICC in constant time, RND.IFD echoed) and derives the session
    // keys. Throws BACError(invalidResponse).
    SessionKeys deriveSessionKeys(ByteView answer);
};

}  // namespace tvx
