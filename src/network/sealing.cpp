/*
 * Keeps request keys per session in a process-wide map guarded by one mutex, makes new
 * 32-character keys, wraps a key with an RSA public key, seals and opens payloads with AES-GCM,
 * and hashes payloads with a salt. requestKey is the usual entry: it returns the stored key of a
 * session or stores a freshly made one, and replyKey later reads that same entry back, but only
 * when a public key was given. The AES helpers use the key text's own bytes as the AES key, so a
 * 32-character key from makeRequestKey gives 32 key bytes. Platform errors are written to standard
 * error and become an absent result or false.
 */
#include "network/sealing.h"

#include <iostream>

#include "platform/crypto/aead.h"
#include "platform/crypto/digest.h"
#include "platform/crypto/rsa.h"
#include "platform/foundation/base64.h"
#include "platform/foundation/utf8.h"

#ifndef TVX_HASH_CONSTANT
// Default used when the build defines no TVX_HASH_CONSTANT; the static_assert below rejects any
// override whose length is not exactly 10.
#define TVX_HASH_CONSTANT "TVX-HASH10"
#endif

namespace tvx {

namespace {
// 62 characters, indexed by `b % 62` in makeRequestKey and used to filter the session identifier,
// so reordering it changes which key the same random bytes give.
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kHashConstant = TVX_HASH_CONSTANT;
static_assert(kHashConstant.size() == 10, "the payload hash constant has 10 characters");
}  // namespace


std::string_view payloadHashConstant() { return kHashConstant; }

TVXAESKeyManager& TVXAESKeyManager::shared() {
    // A function-local static is built once, on the first call, even when several threads call at
    // the same time.
    static TVXAESKeyManager manager;
    return manager;
}

// Returns a copy of the stored string, so the result stays valid after the lock is released.
std::optional<std::string> TVXAESKeyManager::key(const std::string& sessionId) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = storage_.find(sessionId);
    if (it == storage_.end()) return std::nullopt;
    return it->second;
}

void TVXAESKeyManager::setKey(const std::string& key, const std::string& sessionId) {
    std::lock_guard<std::mutex> hold(lock_);
    // operator[] replaces any key already stored for the session, unlike requestKey, which keeps
    // the first.
    storage_[sessionId] = key;
}

void TVXAESKeyManager::removeKey(const std::string& sessionId) {
    std::lock_guard<std::mutex> hold(lock_);
    storage_.erase(sessionId);
}

void TVXAESKeyManager::removeAll() {
    std::lock_guard<std::mutex> hold(lock_);
    storage_.clear();
}

std::string TVXAESKeyManager::requestKey(const std::string& sessionId) {
    std::string fresh = makeRequestKey(sessionId);  // made outside the lock; dropped when one is stored
    std::lock_guard<std::mutex> hold(lock_);
    // emplace leaves an existing entry untouched: when two threads ask for the same session at
    // once, both return whichever key was stored first and the other fresh key is destroyed.
    auto [it, inserted] = storage_.emplace(sessionId, std::move(fresh));
    return it->second;
}

std::optional<std::string> TVXAESKeyManager::replyKey(const std::optional<std::string>& publicKey,
                                                      const std::string& sessionId) const {
    // An empty public key is treated like none: nothing is returned, and the stored key stays in
    // place.
    if (!publicKey || publicKey->empty()) return std::nullopt;
    return key(sessionId);
}

std::string makeRequestKey(const std::string& sessionId) {
    // The identifier's own letters and digits; its last 8 end the key when it has that many.
    std::string tail;
    for (char c : sessionId) {
        if (kAlphabet.find(c) != std::string_view::npos) tail.push_back(c);
    }
    // Example: "ab-12_CD" filters to "ab12CD" (6 characters), so all 32 are random;
    // "session-0001-abcd" filters to 15 characters, so the key is 24 random characters followed by
    // "0001abcd".
    const bool withTail = tail.size() >= 8;
    const std::size_t randomCount = withTail ? 24 : 32;
    std::string out;
    out.reserve(32);
    // Rejection sampling: bytes of 248 and above would bias the choice (248 = 4 × 62).
    while (out.size() < randomCount) {
        // After rejection, one batch of 32 bytes may give fewer characters than needed, so the
        // outer loop draws further batches.
        for (std::uint8_t b : platform::randomBytes(32)) {
            if (b >= 248) continue;
            out.push_back(kAlphabet[b % 62]);
            if (out.size() == randomCount) break;
        }
    }
    // withTail guarantees at least 8 characters, so `tail.size() - 8` cannot wrap around.
    if (withTail) out += tail.substr(tail.size() - 8);
    return out;
}

std::optional<std::string> encryptKey(const std::string& keyText, const std::string& publicKey) {
    // The public key must be base64 text of a DER key; a decoding failure is reported before any
    // RSA work.
    auto der = platform::base64Decode(publicKey);
    if (!der) {
        std::cerr << "RSA Encryption error: the public key is not base64\n";
        return std::nullopt;
    }
    try {
        auto key = platform::RSAPublicKey::fromDER(*der);
        // The key text's bytes are encrypted with PKCS#1 padding, and the ciphertext is returned
        // as base64 text.
        return platform::base64Encode(key.encryptPKCS1(platform::bytesOf(keyText)));
    } catch (const Error& e) {
        std::cerr << "RSA Encryption error: " << e.description() << "\n";
        return std::nullopt;
    }
}

std::optional<Bytes> sealAESGCM(ByteView plain, const std::string& keyText) {
    try {
        // Only exceptions of type Error are caught and reported; any other exception passes to the
        // caller.
        return platform::AESGCM::seal(plain, ByteView(reinterpret_cast<const std::uint8_t*>(keyText.data()), keyText.size()));
    } catch (const Error& e) {
        std::cerr << "AES-GCM Encryption error: " << e.description() << "\n";
        return std::nullopt;
    }
}

bool sealAESGCMInto(ByteView plain, const std::string& keyText, std::uint8_t* out) {
    try {
        // Same error handling as sealAESGCM, but failure is reported as false and no result is
        // returned.
        platform::AESGCM::sealInto(plain, ByteView(reinterpret_cast<const std::uint8_t*>(keyText.data()), keyText.size()), out);
        return true;
    } catch (const Error& e) {
        std::cerr << "AES-GCM Encryption error: " << e.description() << "\n";
        return false;
    }
}

std::optional<std::string> openAESGCM(std::string_view text, const std::string& keyText) {
    std::string unquoted;
    unquoted.reserve(text.size());
    // Quotes are removed anywhere in the text, not only at the ends, so a JSON string value such
    // as "\"abc=\"" reaches the decoder as abc=.
    for (char c : text) {
        if (c != '"') unquoted.push_back(c);
    }
    auto combined = platform::base64Decode(unquoted);
    // Input too short to hold a nonce and a tag is rejected before opening; input of exactly that
    // length, with an empty ciphertext, still goes on.
    if (!combined || combined->size() < platform::AESGCM::nonceSize + platform::AESGCM::tagSize) return std::nullopt;
    auto opened = platform::AESGCM::open(*combined, ByteView(reinterpret_cast<const std::uint8_t*>(keyText.data()), keyText.size()));
    if (!opened) return std::nullopt;
    std::string result = platform::stringOf(*opened);
    // Plaintext that authenticates but is not valid UTF-8 still counts as failure.
    if (!platform::isValidUtf8(result)) return std::nullopt;
    return result;
}

std::optional<std::string> fileHash(const std::string& identifier, ByteView data) {
    // This is the only case in which the function returns no result.
    if (!platform::isValidUtf8(identifier)) return std::nullopt;
    // The salt is 64 hex characters of the identifier's SHA-256 plus the 10-character constant, 74
    // characters in all, and it is hashed after the payload.
    std::string salt = platform::toHex(platform::sha256(platform::bytesOf(identifier)));
    salt += kHashConstant;
    platform::DigestContext context(platform::DigestAlgorithm::sha256);
    context.update(data);
    context.update(ByteView(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()));
    return platform::toHex(context.finish());
}

}  // namespace tvx
