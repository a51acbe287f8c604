/*
 * AES-GCM through OpenSSL's EVP interface. The key length picks AES-128, -192 or -256, and sealed
 * data is laid out as nonce, then ciphertext, then tag. Nonces come from a process-wide
 * replaceable source, or from randomBytes when none is set. Sealing throws CryptoError on bad
 * input or failure, while open returns nothing for any bad key, short input or failed
 * authentication.
 */
#include "platform/crypto/aead.h"

#include <openssl/evp.h>

#include <memory>
#include <mutex>

namespace tvx::platform {

namespace {

// Frees the context on every path, including throws. A failed allocation leaves ctx null, which
// callers check.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// A null result tells callers the key size is invalid.
const EVP_CIPHER* cipherFor(std::size_t keySize) {
    switch (keySize) {
        case 16: return EVP_aes_128_gcm();
        case 24: return EVP_aes_192_gcm();
        case 32: return EVP_aes_256_gcm();
        default: return nullptr;
    }
}

std::mutex& nonceMutex() {
    static std::mutex m;
    return m;
}
AESGCM::NonceSource& nonceSource() {
    static AESGCM::NonceSource source;
    return source;
}

// The source is copied under the mutex and called outside it, so setNonceSource can run while a
// nonce is drawn. Any result not exactly nonceSize bytes is rejected.
Bytes freshNonce() {
    AESGCM::NonceSource source;
    {
        std::lock_guard<std::mutex> lock(nonceMutex());
        source = nonceSource();
    }
    Bytes nonce = source ? source(AESGCM::nonceSize) : randomBytes(AESGCM::nonceSize);
    if (nonce.size() != AESGCM::nonceSize) throw CryptoError("AES-GCM nonce must be 12 bytes");
    return nonce;
}

// EVP takes int lengths, so a larger size throws instead of being truncated.
int len(std::size_t n) {
    if (n > static_cast<std::size_t>(INT32_MAX)) throw CryptoError("AES-GCM input too large");
    return static_cast<int>(n);
}

}  // namespace

// An empty function restores the random nonces.
void AESGCM::setNonceSource(NonceSource source) {
    std::lock_guard<std::mutex> lock(nonceMutex());
    nonceSource() = std::move(source);
}

Bytes AESGCM::seal(ByteView plaintext, ByteView key, ByteView associatedData) {
    Bytes nonce = freshNonce();
    return seal(plaintext, key, nonce, associatedData);
}

namespace {
void sealCombined(ByteView plaintext, ByteView key, ByteView nonce, ByteView associatedData, std::uint8_t* out);
}

// Example: a 5-byte plaintext needs nonceSize + 5 + tagSize bytes, filled entirely by
// sealCombined.
Bytes AESGCM::seal(ByteView plaintext, ByteView key, ByteView nonce, ByteView associatedData) {
    Bytes out(nonceSize + plaintext.size() + tagSize);
    sealCombined(plaintext, key, nonce, associatedData, out.data());
    return out;
}

// out must hold nonceSize + plaintext.size() + tagSize bytes. The key is checked before a nonce is
// drawn, and no associated data is used.
void AESGCM::sealInto(ByteView plaintext, ByteView key, std::uint8_t* out) {
    if (!cipherFor(key.size())) throw CryptoError("AES-GCM key must be 16, 24 or 32 bytes, got " + std::to_string(key.size()));
    Bytes nonce = freshNonce();
    sealCombined(plaintext, key, nonce, {}, out);
}

namespace {
void sealCombined(ByteView plaintext, ByteView key, ByteView nonce, ByteView associatedData, std::uint8_t* out) {
    using AESGCM = tvx::platform::AESGCM;
    const EVP_CIPHER* cipher = cipherFor(key.size());
    if (!cipher) throw CryptoError("AES-GCM key must be 16, 24 or 32 bytes, got " + std::to_string(key.size()));
    if (nonce.size() != AESGCM::nonceSize) throw CryptoError("AES-GCM nonce must be 12 bytes");
    constexpr std::size_t nonceSize = AESGCM::nonceSize;
    constexpr std::size_t tagSize = AESGCM::tagSize;
    CipherContext c;
    if (!c.ctx) throw CryptoError("AES-GCM context could not be created");
    std::copy(nonce.begin(), nonce.end(), out);
    int n = 0;
    // The cipher is set first, then the IV length, and only then the key and nonce, as GCM set-up
    // in EVP needs.
    if (EVP_EncryptInit_ex(c.ctx, cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce.data()) != 1) {
        throw CryptoError("AES-GCM set-up failed");
    }
    // Associated data is fed with a null output buffer, so it is authenticated but not encrypted.
    if (!associatedData.empty() &&
        EVP_EncryptUpdate(c.ctx, nullptr, &n, associatedData.data(), len(associatedData.size())) != 1) {
        throw CryptoError("AES-GCM associated data failed");
    }
    std::uint8_t* cipherText = out + nonceSize;
    int written = 0;
    // Empty plaintext skips the update, but Final still runs so the tag is computed.
    if (!plaintext.empty()) {
        if (EVP_EncryptUpdate(c.ctx, cipherText, &n, plaintext.data(), len(plaintext.size())) != 1) {
            throw CryptoError("AES-GCM encryption failed");
        }
        written = n;
    }
    if (EVP_EncryptFinal_ex(c.ctx, cipherText + written, &n) != 1) throw CryptoError("AES-GCM encryption failed");
    // The tag goes right after the ciphertext, whose length equals the plaintext's.
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize), out + nonceSize + plaintext.size()) !=
        1) {
        throw CryptoError("AES-GCM tag failed");
    }
}
}  // namespace

std::optional<Bytes> AESGCM::open(ByteView combined, ByteView key, ByteView associatedData) {
    const EVP_CIPHER* cipher = cipherFor(key.size());
    // Input shorter than a nonce plus a tag cannot be valid, so nothing is returned.
    if (!cipher || combined.size() < nonceSize + tagSize) return std::nullopt;
    const std::size_t textSize = combined.size() - nonceSize - tagSize;
    CipherContext c;
    if (!c.ctx) return std::nullopt;
    int n = 0;
    if (EVP_DecryptInit_ex(c.ctx, cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), combined.data()) != 1) {
        return std::nullopt;
    }
    if (!associatedData.empty() &&
        EVP_DecryptUpdate(c.ctx, nullptr, &n, associatedData.data(), static_cast<int>(associatedData.size())) != 1) {
        return std::nullopt;
    }
    Bytes plain(textSize);
    int written = 0;
    if (textSize > 0) {
        if (textSize > static_cast<std::size_t>(INT32_MAX) ||
            EVP_DecryptUpdate(c.ctx, plain.data(), &n, combined.data() + nonceSize, static_cast<int>(textSize)) != 1) {
            return std::nullopt;
        }
        written = n;
    }
    // The expected tag is the last tagSize bytes. It must be set before DecryptFinal, which fails
    // on any mismatch, so no plaintext is returned unless authentication succeeds.
    Bytes tag(combined.end() - static_cast<std::ptrdiff_t>(tagSize), combined.end());
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) != 1) {
        return std::nullopt;
    }
    if (EVP_DecryptFinal_ex(c.ctx, plain.data() + written, &n) != 1) return std::nullopt;
    return plain;
}

}  // namespace tvx::platform
