#pragma once
// Stateless cryptographic helpers of the chip protocol: digests by security-object algorithm
// or by name, the session-key derivation of chip authentication, AES-CMAC and DES parity.

#include <cstdint>
#include <string_view>

#include "platform/foundation/bytes.h"

namespace tvx {

// Digest algorithm of the document security object (raw values fixed).
enum class HashAlgorithm : int { sha1 = 0, sha224 = 1, sha256 = 2, sha384 = 3, sha512 = 4 };

// Cipher of a secure-messaging session (raw values fixed).
enum class CryptoSuite : std::uint8_t { tripledes = 0, aes128 = 1, aes192 = 2, aes256 = 3 };

// Digest of `data`: 0 SHA-1, 1 SHA-224, 2 SHA-256, 3 SHA-384, every raw value from 4 up SHA-512.
Bytes computeDigest(ByteView data, HashAlgorithm algorithm);

// Digest chosen by name, letter case ignored: containing "sha384" → SHA-384, else "sha512" →
// SHA-512, else "sha224" → SHA-224, else "sha1" → SHA-1, anything else SHA-256.
Bytes computeDigestByName(ByteView data, std::string_view name);

// Session key of chip authentication (ICAO Doc 9303 part 11 KDF): 24 bytes K1 K2 K1 with DES
// parity for tripledes, 16/24/32 bytes for aes128/aes192/aes256.
Bytes deriveSessionKey(ByteView sharedSecret, std::uint32_t counter, CryptoSuite cipher);

// Full 16-byte AES-CMAC (NIST SP 800-38B). The key must be 16, 24 or 32 bytes; any other key
// is a programming error and yields an empty result.
Bytes aesCMAC(ByteView key, ByteView message);

// Sets the lowest bit of every byte so that it holds an odd number of one bits (DES parity).
Bytes adjustParity(ByteView key);

}  // namespace tvx
