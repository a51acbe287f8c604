#pragma once
// Request sealing: the per-session key store, request keys, RSA wrapping of the key, AES-GCM
// sealing of payloads and opening of replies, and the salted payload hash.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/bytes.h"

namespace tvx {

// Process-wide store of request keys by session identifier; every access holds the lock.
class TVXAESKeyManager {
public:
    static TVXAESKeyManager& shared();

    std::optional<std::string> key(const std::string& sessionId) const;
    void setKey(const std::string& key, const std::string& sessionId);
    void removeKey(const std::string& sessionId);
    void removeAll();

    // The stored key of the session, or a new one stored in the same hold of the lock.
    std::string requestKey(const std::string& sessionId);
    // Absent when the public key is absent or empty; otherwise key(sessionId).
    std::optional<std::string> replyKey(const std::optional<std::string>& publicKey, const std::string& sessionId) const;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::string> storage_;
};

// 32 characters of the 62 letters and digits: 24 drawn uniformly, then the last 8 letters and
// digits of the session identifier when it holds at least 8 of them, otherwise 8 more drawn.
// Stores nothing.
std::string makeRequestKey(const std::string& sessionId);
// The key text wrapped with the session's RSA public key (base64 DER, PKCS#1 or SPKI), as base64.
std::optional<std::string> encryptKey(const std::string& keyText, const std::string& publicKey);
// nonce ‖ ciphertext ‖ tag under the key text's UTF-8 bytes; absent when the key is not 16, 24 or 32 bytes.
std::optional<Bytes> sealAESGCM(ByteView plain, const std::string& keyText);
// The same, written into `out` (plain.size() + 28 bytes); false on failure.
bool sealAESGCMInto(ByteView plain, const std::string& keyText, std::uint8_t* out);
// Removes double quotes, decodes base64, opens; absent on any failure or when the result is not UTF-8.
std::optional<std::string> openAESGCM(std::string_view text, const std::string& keyText);

// Lower-case hex SHA-256 of payload ‖ hex(SHA-256(identifier)) ‖ hash constant.
std::optional<std::string> fileHash(const std::string& identifier, ByteView data);

// The 10-character constant mixed into payload hashes (a build setting, TVX_HASH_CONSTANT).
std::string_view payloadHashConstant();

}  // namespace tvx
