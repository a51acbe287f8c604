/*
 * Computes an AES-CMAC tag through OpenSSL's EVP_MAC interface. It chooses the AES variant from
 * the key length and returns nothing on any failure.
 */
#include "platform/crypto/cmac.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <memory>

namespace tvx::platform {

std::optional<Bytes> aesCmac(ByteView key, ByteView message) {
    const char* cipherName = key.size() == 16 ? "AES-128-CBC" : key.size() == 24 ? "AES-192-CBC"
                             : key.size() == 32 ? "AES-256-CBC" : nullptr;
    if (!cipherName) return std::nullopt;
    // Fetched once on the first call and reused by every later call; each call still gets its own
    // context.
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    if (!mac) return std::nullopt;
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac), &EVP_MAC_CTX_free);
    if (!ctx) return std::nullopt;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>(cipherName), 0),
        OSSL_PARAM_construct_end(),
    };
    Bytes tag(16);
    std::size_t length = 0;
    if (EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), message.data(), message.size()) != 1 ||
        EVP_MAC_final(ctx.get(), tag.data(), &length, tag.size()) != 1 || length != 16) {
        return std::nullopt;
    }
    return tag;
}

}  // namespace tvx::platform
