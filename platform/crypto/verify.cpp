/*
 * Imports public keys into PublicKey, which shares ownership of one EVP_PKEY, from
 * SubjectPublicKeyInfo, X9.63 EC points or RSA components. It then verifies RSA PKCS#1 v1.5,
 * RSA-PSS and ECDSA signatures with those keys. Each verify function checks the key type, then
 * calls verifyWith with a callback that sets padding-specific options on the context OpenSSL
 * creates. parsePSSParameters turns DER RSASSA-PSS parameters into the PSSParameters that
 * verifyRSAPSS uses. Failures come back as nullopt, empty Bytes or false rather than exceptions.
 */
#include "platform/crypto/verify.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <functional>

namespace tvx::platform {

namespace {

// The shared_ptr frees the key when the last PublicKey copy holding it goes away.
std::shared_ptr<EVP_PKEY> wrap(EVP_PKEY* key) { return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free); }

const EVP_MD* mdOf(DigestAlgorithm digest) {
    switch (digest) {
        case DigestAlgorithm::sha1: return EVP_sha1();
        case DigestAlgorithm::sha224: return EVP_sha224();
        case DigestAlgorithm::sha256: return EVP_sha256();
        case DigestAlgorithm::sha384: return EVP_sha384();
        case DigestAlgorithm::sha512: return EVP_sha512();
    }
    return nullptr;
}

std::optional<DigestAlgorithm> digestOfNid(int nid) {
    switch (nid) {
        case NID_sha1: return DigestAlgorithm::sha1;
        case NID_sha224: return DigestAlgorithm::sha224;
        case NID_sha256: return DigestAlgorithm::sha256;
        case NID_sha384: return DigestAlgorithm::sha384;
        case NID_sha512: return DigestAlgorithm::sha512;
        default: return std::nullopt;
    }
}

// Returns the parameter as unsigned big-endian bytes with no leading zeros; the result is empty
// when the key lacks the parameter.
Bytes bnParam(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1 || !bn) return {};
    Bytes out(static_cast<std::size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

// Verifies with an already configured context; the context is freed.
bool verifyWith(EVP_PKEY* key, const EVP_MD* md, ByteView message, ByteView signature,
                const std::function<bool(EVP_PKEY_CTX*)>& configure) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return false;
    EVP_PKEY_CTX* pctx = nullptr;
    // The configure callback runs only after init succeeds, because pctx exists only then; a null
    // callback is skipped. EVP_DigestVerify hashes the message and checks the signature in one
    // call.
    bool ok = EVP_DigestVerifyInit(ctx, &pctx, md, nullptr, key) == 1 && (!configure || configure(pctx)) &&
              EVP_DigestVerify(ctx, signature.data(), signature.size(), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

}  // namespace

std::optional<PublicKey> PublicKey::fromSubjectPublicKeyInfo(ByteView der) {
    if (der.empty()) return std::nullopt;
    const unsigned char* p = der.data();
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    if (!key) return std::nullopt;
    // Bytes left over after the DER structure make the whole input invalid.
    if (p != der.data() + der.size()) {
        EVP_PKEY_free(key);
        return std::nullopt;
    }
    return PublicKey(wrap(key));
}

std::optional<PublicKey> PublicKey::fromX963Point(ByteView point) {
    switch (point.size()) {
        // The curve is chosen by length: 65 = 1 + 2 × 32 for P-256, 97 for P-384, 133 = 1 + 2 × 66
        // for P-521.
        case 65: return fromECPoint("prime256v1", point);
        case 97: return fromECPoint("secp384r1", point);
        case 133: return fromECPoint("secp521r1", point);
        default: return std::nullopt;
    }
}

std::optional<PublicKey> PublicKey::fromECPoint(const std::string& groupName, ByteView point) {
    // Only the uncompressed prefix is checked before the library parses the point.
    if (point.empty() || point[0] != 0x04) return std::nullopt;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    if (!ctx) return std::nullopt;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(groupName.c_str()), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(point.data()),
                                          point.size()),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* key = nullptr;
    const bool ok = EVP_PKEY_fromdata_init(ctx) == 1 && EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok || !key) return std::nullopt;
    // fromdata does not check that the point lies on the curve (coordinates below p, curve
    // equation); the curves named here have cofactor 1, so that is the whole check.
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    const bool onCurve = check && EVP_PKEY_public_check_quick(check) == 1;
    EVP_PKEY_CTX_free(check);
    if (!onCurve) {
        EVP_PKEY_free(key);
        return std::nullopt;
    }
    return PublicKey(wrap(key));
}

std::optional<PublicKey> PublicKey::fromRSAComponents(ByteView modulus, ByteView exponent) {
    if (modulus.empty() || exponent.empty()) return std::nullopt;
    // Both inputs are read as unsigned big-endian integers.
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    // A zero modulus or an even exponent is rejected before the key is built. Short-circuiting
    // stops at the first failing step, and the cleanup below runs either way.
    const bool ok = n && e && build && ctx && !BN_is_zero(n) && BN_is_odd(e) &&
                    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
                    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
                    (params = OSSL_PARAM_BLD_to_param(build)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
                    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(n);
    BN_free(e);
    if (!ok || !key) {
        EVP_PKEY_free(key);
        return std::nullopt;
    }
    return PublicKey(wrap(key));
}

// Takes ownership: the key is freed with the last PublicKey sharing it, so the caller must not
// free it.
PublicKey PublicKey::adopt(evp_pkey_st* key) { return PublicKey(wrap(key)); }

PublicKey::Type PublicKey::type() const {
    switch (EVP_PKEY_get_base_id(key_.get())) {
        case EVP_PKEY_RSA:
        // RSA-PSS keys also report as rsa, so verifyRSAPSS accepts them.
        case EVP_PKEY_RSA_PSS: return Type::rsa;
        case EVP_PKEY_EC: return Type::ec;
        default: return Type::other;
    }
}

int PublicKey::bits() const { return EVP_PKEY_get_bits(key_.get()); }

std::optional<std::string> PublicKey::curveName() const {
    if (type() != Type::ec) return std::nullopt;
    char name[80] = {0};
    std::size_t length = 0;
    // The group name must fit the 80-byte buffer; otherwise the call fails and nothing is
    // returned.
    if (EVP_PKEY_get_utf8_string_param(key_.get(), OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) != 1 ||
        length == 0) {
        return std::nullopt;
    }
    return std::string(name, length);
}

Bytes PublicKey::rsaModulus() const { return type() == Type::rsa ? bnParam(key_.get(), OSSL_PKEY_PARAM_RSA_N) : Bytes{}; }
Bytes PublicKey::rsaExponent() const { return type() == Type::rsa ? bnParam(key_.get(), OSSL_PKEY_PARAM_RSA_E) : Bytes{}; }

Bytes PublicKey::ecPoint() const {
    if (type() != Type::ec) return {};
    std::size_t length = 0;
    // The first call asks only for the length; the second fills the buffer.
    if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &length) != 1)
        return {};
    Bytes out(length);
    if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out.data(), out.size(),
                                        &length) != 1)
        return {};
    out.resize(length);
    return out;
}

Bytes PublicKey::subjectPublicKeyInfo() const {
    unsigned char* buffer = nullptr;
    // With a null buffer pointer, i2d_PUBKEY allocates the output, which is copied and then
    // released with OPENSSL_free.
    const int length = i2d_PUBKEY(key_.get(), &buffer);
    if (length <= 0) return {};
    Bytes out(buffer, buffer + length);
    OPENSSL_free(buffer);
    return out;
}

std::optional<PSSParameters> parsePSSParameters(ByteView der) {
    PSSParameters result;
    // Empty DER yields default-constructed parameters rather than nothing.
    if (der.empty()) return result;
    const unsigned char* p = der.data();
    RSA_PSS_PARAMS* params = d2i_RSA_PSS_PARAMS(nullptr, &p, static_cast<long>(der.size()));
    if (!params) return std::nullopt;
    bool ok = p == der.data() + der.size();
    // Each absent field keeps its default; a present hash must be one of the five supported
    // digests.
    if (ok && params->hashAlgorithm) {
        const auto d = digestOfNid(OBJ_obj2nid(params->hashAlgorithm->algorithm));
        ok = d.has_value();
        if (d) result.hash = *d;
    }
    if (ok && params->maskGenAlgorithm) {
        // Only MGF1 is accepted as the mask generation function.
        ok = OBJ_obj2nid(params->maskGenAlgorithm->algorithm) == NID_mgf1;
        // The MGF1 digest is the AlgorithmIdentifier in the mask function's parameters.
        X509_ALGOR* maskHash =
            ok ? static_cast<X509_ALGOR*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(X509_ALGOR),
                                                                    params->maskGenAlgorithm->parameter))
               : nullptr;
        ok = maskHash != nullptr;
        if (ok) {
            const auto d = digestOfNid(OBJ_obj2nid(maskHash->algorithm));
            ok = d.has_value();
            if (d) result.mgf1Hash = *d;
        }
        X509_ALGOR_free(maskHash);
    }
    if (ok && params->saltLength) {
        const long salt = ASN1_INTEGER_get(params->saltLength);
        // Salt length is limited to 0 through 1024. ASN1_INTEGER_get returns -1 on error, which
        // fails the lower bound.
        ok = salt >= 0 && salt <= 1024;
        result.saltLength = static_cast<int>(salt);
    }
    // The trailer field must be 1, the only value RSASSA-PSS defines.
    if (ok && params->trailerField) ok = ASN1_INTEGER_get(params->trailerField) == 1;
    // The parsed structure is freed on both outcomes; result is returned only when every present
    // field passed.
    RSA_PSS_PARAMS_free(params);
    if (!ok) return std::nullopt;
    return result;
}

bool verifyRSAPKCS1v15(const PublicKey& key, DigestAlgorithm digest, ByteView message, ByteView signature) {
    // Only plain RSA keys pass this check, so an RSA-PSS key returns false here.
    if (EVP_PKEY_get_base_id(key.native()) != EVP_PKEY_RSA) return false;
    return verifyWith(key.native(), mdOf(digest), message, signature, [](EVP_PKEY_CTX* pctx) {
        return EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1;
    });
}

bool verifyRSAPSS(const PublicKey& key, const PSSParameters& params, ByteView message, ByteView signature) {
    if (key.type() != PublicKey::Type::rsa) return false;
    return verifyWith(key.native(), mdOf(params.hash), message, signature, [&](EVP_PKEY_CTX* pctx) {
        // All three PSS settings must succeed. The MGF1 digest and salt length come from params,
        // so a parsed salt of 32 sets exactly 32.
        return EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
               EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, mdOf(params.mgf1Hash)) == 1 &&
               EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, params.saltLength) == 1;
    });
}

bool verifyECDSA(const PublicKey& key, DigestAlgorithm digest, ByteView message, ByteView signature) {
    if (key.type() != PublicKey::Type::ec) return false;
    // No extra context options are set. The signature goes to OpenSSL unchanged, and OpenSSL
    // expects the DER ECDSA-Sig-Value form.
    return verifyWith(key.native(), mdOf(digest), message, signature, nullptr);
}

}  // namespace tvx::platform
