#pragma once
// NIST elliptic-curve keys and ECDH (OpenSSL underneath): P-256, P-384, P-521. Points travel
// uncompressed (0x04 ‖ X ‖ Y).

#include <memory>
#include <optional>

#include "platform/foundation/bytes.h"

namespace tvx::platform {

enum class NistCurve { p256, p384, p521 };

// Bytes of one coordinate: 32, 48, 66.
std::size_t coordinateSize(NistCurve curve);

class EcPublicKey {
public:
    // Nothing when the bytes are not an uncompressed point on the curve.
    static std::shared_ptr<const EcPublicKey> fromUncompressed(NistCurve curve, ByteView point);
    ~EcPublicKey();
    EcPublicKey(const EcPublicKey&) = delete;
    EcPublicKey& operator=(const EcPublicKey&) = delete;
    NistCurve curve() const { return curve_; }
    void* handle() const { return key_; }

private:
    EcPublicKey(NistCurve curve, void* key) : curve_(curve), key_(key) {}
    NistCurve curve_;
    void* key_;
};

class EcPrivateKey {
public:
    // A fresh, non-persistent key pair; throws CryptoError when generation fails.
    static std::shared_ptr<const EcPrivateKey> generate(NistCurve curve);
    ~EcPrivateKey();
    EcPrivateKey(const EcPrivateKey&) = delete;
    EcPrivateKey& operator=(const EcPrivateKey&) = delete;
    NistCurve curve() const { return curve_; }
    // Uncompressed public point; throws CryptoError when it cannot be exported.
    Bytes publicKeyUncompressed() const;
    // Standard ECDH: the x-coordinate of the shared point (coordinate-size bytes); nothing on
    // a curve mismatch or a library failure.
    std::optional<Bytes> deriveSharedSecret(const EcPublicKey& peer) const;

private:
    EcPrivateKey(NistCurve curve, void* key) : curve_(curve), key_(key) {}
    NistCurve curve_;
    void* key_;
};

}  // namespace tvx::platform
