#pragma once
// Chip authentication (ICAO Doc 9303 part 11, BSI TR-03110 v1, elliptic-curve Diffie-Hellman):
// an ephemeral key pair on the chip's curve, the chip's static key from DG14, new session keys
// installed in the shared secure-messaging object.
//
// Triple-DES protocol: MSE:Set KAT (00 22 41 A6, ephemeral key in 0x91). AES protocols:
// MSE:Set AT (00 22 41 A4) then GENERAL AUTHENTICATE (00 86 00 00). NIST curves use the
// platform's EC keys, Brainpool curves the system's own arithmetic.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "nfc/chip/secure_messaging.h"
#include "platform/crypto/ec.h"
#include "platform/foundation/bytes.h"
#include "platform/foundation/error.h"
#include "platform/nfc/iso7816_tag.h"

namespace tvx {

enum class ChipAuthCurve { p256, p384, p521, brainpoolP256r1, brainpoolP384r1 };

// 32, 48, 66, 32, 48 bytes; uncompressed points are 2 × that + 1.
std::size_t coordinateSize(ChipAuthCurve curve);

struct ChipAuthenticationParameters {
    std::string keyAgreementOID;  // 20 upper-case hex digits of the protocol OID's content bytes
    Bytes chipPublicKey;          // the chip's static public key, normally an uncompressed point
    ChipAuthCurve curve = ChipAuthCurve::p256;
};

// What DG14 yields; nothing when it holds no usable chip key.
std::optional<ChipAuthenticationParameters> parseChipAuthenticationParameters(ByteView dg14);

// Content bytes of a protocol OID given as a text name, hex text or dotted text.
Bytes oidContentBytes(std::string_view oid);
// The cipher of a chip-authentication protocol OID; nothing for other OIDs.
std::optional<CryptoSuite> cipherForKeyAgreementOID(std::string_view oid);

// Tag, length (one byte below 128, 0x81 n below 256, else 0x82 hi lo), value.
Bytes encodeShortTLV(std::uint8_t tag, ByteView value);
// (length, bytes of the length field) from bytes that start at a BER length; (0, 0) when
// unreadable.
std::pair<std::size_t, std::size_t> parseBERLength(ByteView data);

// Create with std::make_shared; the handler keeps itself alive until its completion has run.
class TVXCoreNFCChipAuthHandler : public std::enable_shared_from_this<TVXCoreNFCChipAuthHandler> {
public:
    struct ChipAuthResult {
        Bytes ephemeralPublicKey;     // ours as sent; the chip's DG14 key when the chip refused it
        std::string keyAgreementOID;  // hex text
        bool isSuccessful = false;
    };

    struct EphemeralKeyPair {
        // Platform key for the NIST curves, big-endian scalar for the Brainpool curves.
        std::variant<std::shared_ptr<const platform::EcPrivateKey>, Bytes> privateKey;
        Bytes publicKey;  // uncompressed point
    };

    TVXCoreNFCChipAuthHandler(std::weak_ptr<platform::ISO7816Tag> tag,
                              std::shared_ptr<TVXCoreNFCSecureMessaging> secureMessaging)
        : tag(std::move(tag)), secureMessaging(std::move(secureMessaging)) {}

    std::weak_ptr<platform::ISO7816Tag> tag;
    std::shared_ptr<TVXCoreNFCSecureMessaging> secureMessaging;

    // Fails with ChipAuthError, SecureMessagingError or the tag's error.
    void performChipAuthentication(const Bytes& dg14, std::function<void(Result<ChipAuthResult>)> completion);

    // Throws ChipAuthError(keyGenerationFailed).
    EphemeralKeyPair generateEphemeralKeyPair(ChipAuthCurve curve);
    // MSE:Set AT; success on SW1 90 or 62, otherwise ChipAuthError(mseSetATFailed).
    void sendMSESetAT(const std::shared_ptr<platform::ISO7816Tag>& tag, const std::string& oid,
                      std::function<void(VoidResult<>)> completion);
    // MSE:Set KAT; success on 90 00, otherwise ChipAuthError(mseSetKATFailed).
    void sendMSESetKAT(const std::shared_ptr<platform::ISO7816Tag>& tag, const Bytes& ephemeralPublicKey,
                       std::function<void(VoidResult<>)> completion);
    // GENERAL AUTHENTICATE; the response data on 90 00, otherwise generalAuthenticateFailed.
    void sendGeneralAuthenticate(const std::shared_ptr<platform::ISO7816Tag>& tag, const Bytes& ephemeralPublicKey,
                                 std::function<void(Result<Bytes>)> completion);
    // Installs the keys derived from the shared secret; throws ChipAuthError(keyDerivationFailed)
    // for an unknown OID. Does nothing without a secure-messaging object.
    void restartSecureMessaging(ByteView sharedSecret, const std::string& oid);

    // ECDH of the ephemeral private key with the chip's DG14 key. Throws ChipAuthError.
    Bytes computeSharedSecret(const EphemeralKeyPair& keyPair, const ChipAuthenticationParameters& parameters) const;
};

}  // namespace tvx
