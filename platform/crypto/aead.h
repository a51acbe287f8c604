#pragma once
// AES-GCM authenticated encryption (OpenSSL underneath). Combined form: nonce, ciphertext, tag.

#include <cstddef>
#include <functional>
#include <optional>

#include "platform/crypto/digest.h"
#include "platform/foundation/bytes.h"

namespace tvx::platform {

struct AESGCM {
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;

    // Where fresh nonces come from; tests install a fixed one for known answers.
    using NonceSource = std::function<Bytes(std::size_t)>;

    // Seals under a key of 16, 24 or 32 bytes with a fresh random nonce and no associated data.
    // Throws CryptoError for a key of another length or a failing cipher.
    static Bytes seal(ByteView plaintext, ByteView key, ByteView associatedData = {});
    // The same with the given 12-byte nonce.
    static Bytes seal(ByteView plaintext, ByteView key, ByteView nonce, ByteView associatedData);
    // Seals into `out`, which must hold plaintext.size() + 28 bytes (fresh nonce, no associated data).
    static void sealInto(ByteView plaintext, ByteView key, std::uint8_t* out);
    // Opens the combined form; nullopt when it is too short, the key is wrong or the tag fails.
    static std::optional<Bytes> open(ByteView combined, ByteView key, ByteView associatedData = {});

    // The nonce source of seal() without a nonce; nullptr restores the random source.
    static void setNonceSource(NonceSource source);
};

}  // namespace tvx::platform
