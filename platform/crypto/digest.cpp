/*
 * Hashes data with OpenSSL message digests, either in one shot or incrementally through
 * DigestContext, and supplies random bytes. Failures surface as CryptoError. A DigestContext takes
 * any number of update calls followed by finish.
 */
#include "platform/crypto/digest.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace tvx::platform {

namespace {
const EVP_MD* mdOf(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::sha1: return EVP_sha1();
        case DigestAlgorithm::sha224: return EVP_sha224();
        case DigestAlgorithm::sha256: return EVP_sha256();
        case DigestAlgorithm::sha384: return EVP_sha384();
        case DigestAlgorithm::sha512: return EVP_sha512();
    }
    // Reached only for a value outside the enumeration.
    throw CryptoError("unknown digest");
}
}  // namespace

std::size_t digestLength(DigestAlgorithm algorithm) {
    return static_cast<std::size_t>(EVP_MD_get_size(mdOf(algorithm)));
}

Bytes digest(DigestAlgorithm algorithm, ByteView data) {
    // Sized for the largest digest, then cut to the length the library reports, e.g. 32 bytes for
    // SHA-256.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &len, mdOf(algorithm), nullptr) != 1) {
        throw CryptoError("digest failed");
    }
    out.resize(len);
    return out;
}

DigestContext::DigestContext(DigestAlgorithm algorithm) : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), mdOf(algorithm), nullptr) != 1) {
        // The context is freed here because the destructor never runs when a constructor throws.
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
        throw CryptoError("digest init failed");
    }
}

DigestContext::~DigestContext() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void DigestContext::update(ByteView data) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size()) != 1) {
        throw CryptoError("digest update failed");
    }
}

Bytes DigestContext::finish() {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len) != 1) {
        throw CryptoError("digest final failed");
    }
    out.resize(len);
    return out;
}

Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    // A count of zero returns an empty buffer without asking the random source.
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        throw CryptoError("random source failed");
    }
    return out;
}

}  // namespace tvx::platform
