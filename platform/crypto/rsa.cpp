/*
 * Loads an RSA public key from DER and encrypts with PKCS#1 v1.5 padding through OpenSSL's
 * EVP_PKEY interface. fromDER tries two encodings through decode and rejects keys that are not
 * RSA. encryptPKCS1 asks for the output length before encrypting. Failures carry the oldest queued
 * OpenSSL error through lastError.
 */
#include "platform/crypto/rsa.h"

#include <openssl/x509.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace tvx::platform {

namespace {
std::string lastError(const char* what) {
    // Takes the oldest queued error and clears the rest; with no error queued, the message is just
    // the label.
    unsigned long e = ERR_get_error();
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return std::string(what) + (e ? std::string(": ") + buf : std::string());
}

// SubjectPublicKeyInfo first, then the bare PKCS#1 RSAPublicKey; the whole input must be used.
EVP_PKEY* decode(ByteView der) {
    const unsigned char* p = der.data();
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    // Bytes left over after the encoding make the parse fail.
    if (key && p != der.data() + der.size()) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    if (!key) {
        p = der.data();
        key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()));
        if (key && p != der.data() + der.size()) {
            EVP_PKEY_free(key);
            key = nullptr;
        }
    }
    // Errors from a failed first attempt are cleared so a later lastError does not report them.
    ERR_clear_error();
    return key;
}
}  // namespace

RSAPublicKey RSAPublicKey::fromDER(ByteView der) {
    if (der.empty()) throw CryptoError("RSA public key is empty");
    EVP_PKEY* key = decode(der);
    if (!key) throw CryptoError("not an RSA public key");
    // A SubjectPublicKeyInfo can carry other key types, such as EC, and those are rejected here.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        throw CryptoError("not an RSA public key");
    }
    return RSAPublicKey(std::shared_ptr<void>(key, [](void* k) { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); }));
}

std::size_t RSAPublicKey::bitLength() const {
    return static_cast<std::size_t>(EVP_PKEY_get_bits(static_cast<EVP_PKEY*>(key_.get())));
}

Bytes RSAPublicKey::encryptPKCS1(ByteView message) const {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(key_.get()), nullptr);
    if (!ctx) throw CryptoError(lastError("RSA context"));
    // The guard frees the context when any later step throws.
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> guard(ctx, EVP_PKEY_CTX_free);
    if (EVP_PKEY_encrypt_init(ctx) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) <= 0) {
        throw CryptoError(lastError("RSA encryption set-up"));
    }
    size_t outLength = 0;
    if (EVP_PKEY_encrypt(ctx, nullptr, &outLength, message.data(), message.size()) <= 0) {
        throw CryptoError(lastError("RSA encryption"));
    }
    Bytes out(outLength);
    if (EVP_PKEY_encrypt(ctx, out.data(), &outLength, message.data(), message.size()) <= 0) {
        throw CryptoError(lastError("RSA encryption"));
    }
    out.resize(outLength);
    return out;
}

}  // namespace tvx::platform
