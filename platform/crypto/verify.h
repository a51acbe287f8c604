#pragma once
// Public keys and signature verification (OpenSSL underneath): RSA PKCS#1 v1.5, RSA-PSS and
// ECDSA on the curves OpenSSL knows, keys with named or explicit curve parameters.

#include <memory>
#include <optional>
#include <string>

#include "platform/crypto/digest.h"
#include "platform/foundation/bytes.h"

struct evp_pkey_st;

namespace tvx::platform {

class PublicKey {
public:
    enum class Type { rsa, ec, other };

    // A DER SubjectPublicKeyInfo of any key type OpenSSL reads (the whole input must be used).
    static std::optional<PublicKey> fromSubjectPublicKeyInfo(ByteView der);
    // An uncompressed point 04 || X || Y on NIST P-256, P-384 or P-521, chosen by its length.
    static std::optional<PublicKey> fromX963Point(ByteView point);
    // An uncompressed point on a named curve ("prime256v1", "secp384r1", …), checked to lie on it.
    static std::optional<PublicKey> fromECPoint(const std::string& groupName, ByteView point);
    // An RSA key from its big-endian modulus and public exponent.
    static std::optional<PublicKey> fromRSAComponents(ByteView modulus, ByteView exponent);
    // Takes a reference to an OpenSSL key.
    static PublicKey adopt(evp_pkey_st* key);

    Type type() const;
    int bits() const;
    // The short name of a named curve ("prime256v1", "brainpoolP256r1"); none for RSA and
    // for explicit parameters.
    std::optional<std::string> curveName() const;
    // RSA modulus and public exponent, big-endian without leading zeros (empty for EC).
    Bytes rsaModulus() const;
    Bytes rsaExponent() const;
    // The uncompressed EC point (empty for RSA).
    Bytes ecPoint() const;
    Bytes subjectPublicKeyInfo() const;

    evp_pkey_st* native() const { return key_.get(); }

private:
    explicit PublicKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
    std::shared_ptr<evp_pkey_st> key_;
};

// RSASSA-PSS parameters (RFC 4055); absent fields take the defaults SHA-1, MGF1-SHA-1, 20, 1.
struct PSSParameters {
    DigestAlgorithm hash = DigestAlgorithm::sha1;
    DigestAlgorithm mgf1Hash = DigestAlgorithm::sha1;
    int saltLength = 20;
};
// Parses the DER RSASSA-PSS-params; an empty input gives the defaults. None when malformed or
// using a digest or mask function outside the SHA family with MGF1.
std::optional<PSSParameters> parsePSSParameters(ByteView der);

// Each verifies a signature over the whole message (the function hashes it) and answers
// false for a key of another type, a malformed signature or a mismatch.
bool verifyRSAPKCS1v15(const PublicKey& key, DigestAlgorithm digest, ByteView message, ByteView signature);
bool verifyRSAPSS(const PublicKey& key, const PSSParameters& params, ByteView message, ByteView signature);
// The signature is DER (X9.62 Ecdsa-Sig-Value), the form CMS carries.
bool verifyECDSA(const PublicKey& key, DigestAlgorithm digest, ByteView message, ByteView signature);

}  // namespace tvx::platform
