/*
 * Wraps the OpenSSL EVP calls for EC keys: generating a key, exporting its public point and
 * private scalar, importing a peer point, ECDH derivation and signing. Keys are held in PkeyPtr,
 * which frees them with EVP_PKEY_free. Failures come back as a null key or as empty Bytes, not as
 * exceptions, so callers must check for them. A typical exchange is generateKey, then publicPoint
 * sent to the other side, then importPublic there, then derive on both sides.
 */
#pragma once
// OpenSSL helpers used as the truth for elliptic-curve tests and the reference chip.

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <string>

#include "platform/foundation/bytes.h"

namespace tvx::test {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The group is an OpenSSL group name such as "P-256". The pointer is null if key generation fails.
inline PkeyPtr generateKey(const std::string& group) {
    return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", group.c_str()), &EVP_PKEY_free);
}

inline Bytes publicPoint(EVP_PKEY* key) {
    std::size_t length = 0;
    // The first call passes a null buffer and only reports the needed length. The second call
    // fills a buffer of that size.
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &length);
    Bytes out(length);
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &length);
    return out;
}

inline Bytes privateScalar(EVP_PKEY* key, std::size_t size) {
    BIGNUM* d = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d);
    Bytes out(size);
    // The scalar is left-padded with zeros to size bytes, so the caller passes the curve's
    // coordinate width and gets a result of fixed width.
    BN_bn2binpad(d, out.data(), static_cast<int>(size));
    BN_free(d);
    return out;
}

// Public key from an uncompressed point; null when OpenSSL refuses the point.
inline PkeyPtr importPublic(const std::string& group, ByteView point) {
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, group.c_str(), 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    // If init or import fails, key stays null and the returned PkeyPtr is empty.
    if (EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return PkeyPtr(key, &EVP_PKEY_free);
}

inline Bytes derive(EVP_PKEY* mine, EVP_PKEY* peer) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(mine, nullptr);
    Bytes out;
    std::size_t length = 0;
    // Follows the same size-then-fill pattern as publicPoint. If either step fails, the result is
    // empty.
    if (EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
        EVP_PKEY_derive(ctx, nullptr, &length) == 1) {
        out.resize(length);
        if (EVP_PKEY_derive(ctx, out.data(), &length) != 1) out.clear();
    }
    EVP_PKEY_CTX_free(ctx);
    return out;
}

inline Bytes sign(EVP_PKEY* key, const EVP_MD* md, ByteView data) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Bytes out;
    std::size_t length = 0;
    if (EVP_DigestSignInit(ctx, nullptr, md, nullptr, key) == 1 &&
        EVP_DigestSign(ctx, nullptr, &length, data.data(), data.size()) == 1) {
        out.resize(length);
        // ECDSA signatures are DER encoded and their length varies, so the buffer is shrunk to the
        // length that was actually written.
        if (EVP_DigestSign(ctx, out.data(), &length, data.data(), data.size()) == 1) out.resize(length);
    }
    EVP_MD_CTX_free(ctx);
    return out;
}

}  // namespace tvx::test
