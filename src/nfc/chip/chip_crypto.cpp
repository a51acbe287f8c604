/*
 * Maps the protocol's hash and cipher selectors onto platform digest and CMAC primitives and
 * derives chip-authentication session keys from a shared secret. No function keeps state.
 */
#include "nfc/chip/chip_crypto.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/crypto/cmac.h"
#include "platform/crypto/digest.h"

namespace tvx {

using platform::DigestAlgorithm;

Bytes computeDigest(ByteView data, HashAlgorithm algorithm) {
    // Negative raw values also reach the default, so any value outside 0–3 gives SHA-512.
    switch (static_cast<int>(algorithm)) {
        case 0: return platform::digest(DigestAlgorithm::sha1, data);
        case 1: return platform::digest(DigestAlgorithm::sha224, data);
        case 2: return platform::digest(DigestAlgorithm::sha256, data);
        case 3: return platform::digest(DigestAlgorithm::sha384, data);
        default: return platform::digest(DigestAlgorithm::sha512, data);
    }
}

Bytes computeDigestByName(ByteView data, std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    auto has = [&](const char* n) { return lower.find(n) != std::string::npos; };
    // SHA-256 is the fallback and needs no test of its own; the first matching substring below
    // wins.
    DigestAlgorithm algorithm = DigestAlgorithm::sha256;
    if (has("sha384")) {
        algorithm = DigestAlgorithm::sha384;
    } else if (has("sha512")) {
        algorithm = DigestAlgorithm::sha512;
    } else if (has("sha224")) {
        algorithm = DigestAlgorithm::sha224;
    } else if (has("sha1")) {
        algorithm = DigestAlgorithm::sha1;
    }
    return platform::digest(algorithm, data);
}

Bytes adjustParity(ByteView key) {
    Bytes out(key.begin(), key.end());
    for (auto& b : out) {
        // Only bits 7–1 are counted, then bit 0 is set to make the byte's total odd: 0x00 becomes
        // 0x01, and 0x03 becomes 0x02.
        const int ones = __builtin_popcount(static_cast<unsigned>(b & 0xFE));
        b = static_cast<std::uint8_t>((b & 0xFE) | (ones % 2 == 0 ? 1 : 0));
    }
    return out;
}

Bytes deriveSessionKey(ByteView sharedSecret, std::uint32_t counter, CryptoSuite cipher) {
    Bytes d(sharedSecret.begin(), sharedSecret.end());
    // The counter is appended big-endian, so counter 1 adds 00 00 00 01 after the secret.
    for (int shift = 24; shift >= 0; shift -= 8) d.push_back(static_cast<std::uint8_t>(counter >> shift));
    switch (cipher) {
        case CryptoSuite::tripledes: {
            Bytes h = platform::sha1(d);
            // SHA-1 gives 20 bytes. Bytes 0–15 become K1 K2, then bytes 0–7 are repeated as K3 =
            // K1, making 24 bytes in all.
            Bytes key(h.begin(), h.begin() + 16);
            key.insert(key.end(), h.begin(), h.begin() + 8);
            return adjustParity(key);
        }
        case CryptoSuite::aes128: {
            Bytes h = platform::sha1(d);
            return Bytes(h.begin(), h.begin() + 16);
        }
        case CryptoSuite::aes192: {
            Bytes h = platform::sha256(d);
            return Bytes(h.begin(), h.begin() + 24);
        }
        case CryptoSuite::aes256:
            return platform::sha256(d);
    }
    // A raw cipher value outside the four cases yields an empty key.
    return {};
}

Bytes aesCMAC(ByteView key, ByteView message) {
    return platform::aesCmac(key, message).value_or(Bytes());
}

}  // namespace tvx
