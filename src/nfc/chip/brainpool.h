#pragma once
// The Brainpool curves brainpoolP256r1 and brainpoolP384r1 (RFC 5639): domain parameters,
// affine point operations, key generation, Diffie-Hellman and ECDSA verification, all on the
// system's own arithmetic (nfc/chip/big_integer.h, nfc/chip/prime_curve.h).

#include <optional>
#include <string>
#include <string_view>

#include "nfc/chip/big_integer.h"
#include "platform/foundation/bytes.h"

namespace tvx {

struct BrainpoolDomainParameters {
    std::string name;  // "brainpoolP256r1" or "brainpoolP384r1"
    BigInteger p, a, b, gx, gy, n, h;
    int coordinateSize = 0;  // 32 or 48 bytes
};

struct CurvePoint {
    BigInteger x, y;
    bool isInfinity = true;
    static CurvePoint infinity() { return CurvePoint{}; }
    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

struct BrainpoolKeyPair {
    Bytes privateKey;  // big-endian scalar, coordinateSize bytes
    Bytes publicKey;   // 0x04 ‖ X ‖ Y
};

// The curve named by a text that contains its OID in dotted form or as hex content bytes
// (letter case ignored); nullptr when the text names neither curve. Built once per process.
const BrainpoolDomainParameters* brainpoolCurve(std::string_view identifier);
const BrainpoolDomainParameters& brainpoolP256r1();
const BrainpoolDomainParameters& brainpoolP384r1();

// Affine point operations (coordinates reduced mod p).
CurvePoint brainpoolPointAdd(const BrainpoolDomainParameters& curve, const CurvePoint& p, const CurvePoint& q);
// k·P with k reduced mod n first.
CurvePoint brainpoolScalarMultiply(const BrainpoolDomainParameters& curve, const BigInteger& k, const CurvePoint& p);
// u1·G + u2·Q.
CurvePoint brainpoolSimultaneousMultiply(const BrainpoolDomainParameters& curve, const BigInteger& u1,
                                         const BigInteger& u2, const CurvePoint& q);
bool brainpoolIsOnCurve(const BrainpoolDomainParameters& curve, const CurvePoint& p);
CurvePoint brainpoolGenerator(const BrainpoolDomainParameters& curve);

// A fresh key pair; the scalar is uniform in [1, n-1]. Throws platform::CryptoError when the
// random source fails.
BrainpoolKeyPair generateBrainpoolKeyPair(const BrainpoolDomainParameters& curve);

// x-coordinate of privateKey·peer (coordinateSize bytes), or nothing for a malformed or
// off-curve peer point or an infinite product.
std::optional<Bytes> brainpoolECDH(ByteView privateKey, ByteView peerPublicKey, const BrainpoolDomainParameters& curve);

// DER ECDSA signature over `data` hashed with `digestName` ("sha1", "sha256", "sha384",
// "sha512"), public key uncompressed (65/97 bytes, or 64/96 without the 0x04). Never throws.
bool verifyBrainpoolECDSASignature(ByteView signature, ByteView data, ByteView publicKey, std::string_view curveOID,
                                   std::string_view digestName);

}  // namespace tvx
