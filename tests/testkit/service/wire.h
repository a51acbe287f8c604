#pragma once
// A small independent client for driving the service double in tests: requests are built here
// from the wire rules with libcurl and OpenSSL directly (nothing of src/network is used).

#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "platform/foundation/bytes.h"

namespace wire {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

Reply post(const std::string& url, const Headers& headers, const tvx::Bytes& body, long timeoutMs = 10000);
Reply get(const std::string& url, long timeoutMs = 10000);

std::string upperUUID();
std::string base64(const tvx::Bytes& data);
tvx::Bytes unbase64(const std::string& text);  // throws on invalid text

// The salted payload hash: hex SHA-256 of payload ‖ hex(SHA-256(identifier)) ‖ constant.
std::string saltedHash(const std::string& identifier, const tvx::Bytes& payload, const std::string& constant);

// RSA PKCS#1 v1.5 encryption with a DER public key (PKCS#1 or SubjectPublicKeyInfo), as base64.
std::string wrapKey(const std::string& publicKeyBase64, const std::string& keyText);

// AES-256-GCM, combined form nonce ‖ ciphertext ‖ tag.
tvx::Bytes seal(const std::string& keyText, const tvx::Bytes& plain);
// Opens a (possibly quoted) base64 reply; throws when it does not open.
std::string openReply(const std::string& keyText, std::string text);

class Multipart {
public:
    Multipart();
    Multipart& field(const std::string& name, const std::string& value);
    Multipart& file(const std::string& name, const std::string& fileName, const std::string& mime,
                    const tvx::Bytes& data);
    tvx::Bytes finish();
    const std::string& boundary() const { return boundary_; }

private:
    void append(const std::string& text);
    std::string boundary_;
    tvx::Bytes body_;
};

}  // namespace wire
