/*
 * Wraps OpenSSL EC keys on the NIST curves for ECDH. fromUncompressed imports and validates peer
 * points, generate creates local key pairs, and deriveSharedSecret combines the two when their
 * curves match. Each key class owns an EVP_PKEY behind a void pointer and frees it in its
 * destructor. Instances are handed out only as shared_ptr from the factories.
 */
#include "platform/crypto/ec.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "platform/crypto/digest.h"

namespace tvx::platform {

namespace {

const char* groupName(NistCurve curve) {
    switch (curve) {
        case NistCurve::p256: return "P-256";
        case NistCurve::p384: return "P-384";
        case NistCurve::p521: return "P-521";
    }
    // Fallback for a value outside the enumeration, matching coordinateSize.
    return "P-256";
}

EVP_PKEY* pkey(void* p) { return static_cast<EVP_PKEY*>(p); }

}  // namespace

std::size_t coordinateSize(NistCurve curve) {
    switch (curve) {
        case NistCurve::p256: return 32;
        case NistCurve::p384: return 48;
        case NistCurve::p521: return 66;
    }
    return 32;
}

std::shared_ptr<const EcPublicKey> EcPublicKey::fromUncompressed(NistCurve curve, ByteView point) {
    // An uncompressed point is the 0x04 prefix plus both coordinates, e.g. 1 + 2 × 48 = 97 bytes
    // on P-384.
    if (point.size() != 2 * coordinateSize(curve) + 1 || point[0] != 0x04) return nullptr;
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    if (!bld) return nullptr;
    OSSL_PARAM* params = nullptr;
    if (OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, groupName(curve), 0) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) == 1) {
        params = OSSL_PARAM_BLD_to_param(bld);
    }
    // The builder can be freed now; params, once built, stays valid on its own until
    // OSSL_PARAM_free.
    OSSL_PARAM_BLD_free(bld);
    if (!params) return nullptr;
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    if (!key) return nullptr;
    // fromdata does not check that the point lies on the curve.
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    // The full public-key check is used, and a key that fails it is freed before nothing is
    // returned.
    const bool valid = check && EVP_PKEY_public_check(check) == 1;
    EVP_PKEY_CTX_free(check);
    if (!valid) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return std::shared_ptr<const EcPublicKey>(new EcPublicKey(curve, key));
}

EcPublicKey::~EcPublicKey() { EVP_PKEY_free(pkey(key_)); }

std::shared_ptr<const EcPrivateKey> EcPrivateKey::generate(NistCurve curve) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", groupName(curve));
    if (!key) throw CryptoError("EC key generation failed");
    return std::shared_ptr<const EcPrivateKey>(new EcPrivateKey(curve, key));
}

EcPrivateKey::~EcPrivateKey() { EVP_PKEY_free(pkey(key_)); }

Bytes EcPrivateKey::publicKeyUncompressed() const {
    Bytes out(2 * coordinateSize(curve_) + 1);
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(pkey(key_), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out.data(), out.size(),
                                        &length) != 1 ||
        length != out.size() || out[0] != 0x04) {
        throw CryptoError("EC public key export failed");
    }
    return out;
}

std::optional<Bytes> EcPrivateKey::deriveSharedSecret(const EcPublicKey& peer) const {
    if (peer.curve() != curve_) return std::nullopt;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey(key_), nullptr);
    std::optional<Bytes> result;
    std::size_t length = 0;
    if (ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, pkey(peer.handle())) == 1 &&
        EVP_PKEY_derive(ctx, nullptr, &length) == 1) {
        Bytes secret(length);
        // The secret must be exactly one coordinate long, 66 bytes on P-521. Any other length
        // leaves result empty.
        if (EVP_PKEY_derive(ctx, secret.data(), &length) == 1 && length == coordinateSize(curve_)) {
            secret.resize(length);
            result = std::move(secret);
        }
    }
    EVP_PKEY_CTX_free(ctx);
    return result;
}

}  // namespace tvx::platform
