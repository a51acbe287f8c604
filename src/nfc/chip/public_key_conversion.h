#pragma once
// Turns public-key bytes stored on the chip (the active-authentication key of DG15) into
// platform key objects, with the small DER writer the RSA fallback needs.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/crypto/verify.h"
#include "platform/foundation/bytes.h"
#include "platform/foundation/error.h"

namespace tvx {

class ChipCryptoError : public Error {
public:
    enum class Kind {
        invalidFormat, invalidCertificateFormat, invalidKeyFormat, authenticationFailure, decryptionFailed,
        notSupported, unknownError,
    };
    explicit ChipCryptoError(Kind kind) : Error(""), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    bool operator==(const ChipCryptoError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

class ChipCryptoUtils {
public:
    ChipCryptoUtils() = delete;

    // An EC public key from an uncompressed point (04 || X || Y on P-256, P-384 or P-521) or
    // a DER SubjectPublicKeyInfo with an EC key. Throws ChipCryptoError(invalidKeyFormat).
    static platform::PublicKey makeECPublicKey(ByteView bytes);
    // An RSA public key from a SubjectPublicKeyInfo or, re-wrapped as one, from a PKCS#1
    // RSAPublicKey. Throws ChipCryptoError(invalidKeyFormat).
    static platform::PublicKey makeRSAPublicKey(ByteView bytes);
    // True for the PKCS#1 RSAPublicKey shape: a SEQUENCE of exactly two INTEGERs.
    static bool isPKCS1RSAPublicKey(ByteView bytes);

    // DER length for 0 to 2^32 - 1.
    static Bytes derLength(std::uint64_t length);
    static Bytes derTLV(std::uint8_t tag, ByteView content);
    // At least two arcs, 40 * first + second at most 255.
    static Bytes derOID(const std::vector<std::uint64_t>& arcs);
    static Bytes derSequence(const std::vector<Bytes>& items);
    // SEQUENCE { rsaEncryption, NULL }.
    static Bytes rsaAlgorithmIdentifier();
    // BIT STRING with no unused bits over the content.
    static Bytes derBitString(ByteView content);
};

}  // namespace tvx
