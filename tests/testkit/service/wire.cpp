/*
 * Provides a minimal HTTP and crypto client for tests. post and get both go through perform, which
 * runs one blocking libcurl transfer and returns the transport code, HTTP status and body together
 * instead of throwing. The crypto helpers work as a set: wrapKey RSA-encrypts a text key with the
 * session's public key, seal encrypts a payload with that same key under AES-256-GCM, and
 * openReply reverses seal for answers. Multipart gathers a form body under one random boundary
 * until finish closes it.
 */
#include "wire.h"

#include <memory>
#include <stdexcept>

#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "platform/crypto/digest.h"

namespace wire {
namespace {

// libcurl write callback that appends each chunk to the std::string passed as WRITEDATA; returning
// size * count tells libcurl every byte was taken, and any other value would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A null body means GET; otherwise it is a POST of exactly body->size() bytes. Transport failures
// are not thrown: reply.code carries the CURLcode.
Reply perform(const std::string& url, const Headers& headers, const tvx::Bytes* body, long timeoutMs) {
    Reply reply;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
        // "Name;" sends a header with an empty value; "Name:" would remove it.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    }
    list = curl_slist_append(list, "Expect:");  // no 100-continue round trip
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // An empty proxy string stops libcurl from taking a proxy from environment variables, so
    // requests go straight to the local double.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // Stops libcurl from using signals for time-outs, which matters when transfers run on several
    // threads, as in the overlapping-request test.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    if (body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // POSTFIELDS points at the caller's bytes without copying them; they stay valid because
        // the transfer ends inside this call. The explicit size lets binary data containing zero
        // bytes go out whole.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    reply.code = curl_easy_perform(curl);
    // Read after the transfer; it is 0 when no HTTP response arrived, for example on a dropped
    // connection.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The header list must outlive the transfer, so it is freed only after curl_easy_perform.
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

// Deleters that let unique_ptr release the OpenSSL objects on every exit path, including the
// throws below.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

}  // namespace

Reply post(const std::string& url, const Headers& headers, const tvx::Bytes& body, long timeoutMs) {
    return perform(url, headers, &body, timeoutMs);
}

Reply get(const std::string& url, long timeoutMs) { return perform(url, {}, nullptr, timeoutMs); }

// Random 16 bytes with version nibble 4 in byte 6 and variant bits 10 in byte 8, printed as 32
// upper-case hex digits grouped 8-4-4-4-12.
std::string upperUUID() {
    tvx::Bytes r = tvx::platform::randomBytes(16);
    r[6] = static_cast<uint8_t>((r[6] & 0x0f) | 0x40);
    r[8] = static_cast<uint8_t>((r[8] & 0x3f) | 0x80);
    std::string hex = tvx::platform::toHexUpper(r);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

std::string base64(const tvx::Bytes& data) {
    // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a terminating NUL: 5 bytes
    // give 4 * ((5 + 2) / 3) = 8 characters, so 9 are reserved and resize drops the NUL.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

tvx::Bytes unbase64(const std::string& text) {
    // Only padded base64 is accepted; any length that is not a multiple of 4 throws before
    // decoding.
    if (text.size() % 4 != 0) throw std::runtime_error("base64 length");
    // EVP_DecodeBlock turns every 4 characters into 3 bytes and counts padding as zero bytes, so
    // the pad count is subtracted: "QQ==" yields n = 3 and pad = 2, giving one byte. Empty text
    // gives an empty result.
    tvx::Bytes out(text.size() / 4 * 3 + 1);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) throw std::runtime_error("not base64");
    size_t pad = 0;
    if (!text.empty() && text.back() == '=') ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

std::string saltedHash(const std::string& identifier, const tvx::Bytes& payload, const std::string& constant) {
    // The salt is the hex SHA-256 of identifier followed by constant; it goes after the payload
    // bytes, and the whole is hashed again to hex.
    std::string salt = tvx::platform::toHex(tvx::platform::sha256(tvx::platform::bytesOf(identifier))) + constant;
    tvx::Bytes data = payload;
    data.insert(data.end(), salt.begin(), salt.end());
    return tvx::platform::toHex(tvx::platform::sha256(data));
}

std::string wrapKey(const std::string& publicKeyBase64, const std::string& keyText) {
    tvx::Bytes der = unbase64(publicKeyBase64);
    EVP_PKEY* raw = nullptr;
    // With no input structure given, the decoder accepts either DER form, PKCS#1 RSAPublicKey or
    // SubjectPublicKeyInfo.
    OSSL_DECODER_CTX* dctx =
        OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
    const unsigned char* p = der.data();
    size_t len = der.size();
    bool ok = dctx != nullptr && OSSL_DECODER_from_data(dctx, &p, &len) == 1;
    OSSL_DECODER_CTX_free(dctx);
    if (!ok) throw std::runtime_error("public key does not decode");
    std::unique_ptr<EVP_PKEY, PkeyFree> key(raw);
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // The first EVP_PKEY_encrypt call, with a null output buffer, only reports the size needed
    // (the modulus length); the second call does the encryption.
    size_t outLen = 0;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, reinterpret_cast<const unsigned char*>(keyText.data()),
                         keyText.size()) != 1) {
        throw std::runtime_error("RSA encryption set-up failed");
    }
    tvx::Bytes out(outLen);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &outLen, reinterpret_cast<const unsigned char*>(keyText.data()),
                         keyText.size()) != 1) {
        throw std::runtime_error("RSA encryption failed");
    }
    out.resize(outLen);
    return base64(out);
}

tvx::Bytes seal(const std::string& keyText, const tvx::Bytes& plain) {
    if (keyText.size() != 32) throw std::runtime_error("AES-256 needs 32 key bytes");
    // The 12 random bytes are the nonce and open the output; the buffer then grows to nonce ‖
    // ciphertext ‖ 16-byte tag, so 1000 plain bytes give 1028.
    tvx::Bytes out = tvx::platform::randomBytes(12);
    out.resize(12 + plain.size() + 16);
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    const auto* key = reinterpret_cast<const unsigned char*>(keyText.data());
    // The nonce at the front of out doubles as the IV, which matches GCM's default 12-byte IV
    // length. GCM adds no bytes in Final, so the ciphertext ends at 12 + plain.size() and the tag
    // is written there.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, out.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + 12, &n, plain.data(), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + 12 + n, &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + 12 + plain.size()) != 1) {
        throw std::runtime_error("AES-GCM sealing failed");
    }
    return out;
}

std::string openReply(const std::string& keyText, std::string text) {
    // Removes every double quote, undoing the scripted quote step; base64 text itself contains
    // none.
    std::erase(text, '"');
    tvx::Bytes sealed = unbase64(text);
    // 28 is the 12-byte nonce plus the 16-byte tag, the shortest sealed reply, which holds an
    // empty plaintext.
    if (sealed.size() < 28 || keyText.size() != 32) throw std::runtime_error("sealed reply too short");
    size_t ctLen = sealed.size() - 28;
    std::string plain(ctLen, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    const auto* key = reinterpret_cast<const unsigned char*>(keyText.data());
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // The expected tag must be set before DecryptFinal, which checks it; a wrong key or altered
    // text makes Final fail and throws, so no unverified plaintext is returned.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, sealed.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &n, sealed.data() + 12, static_cast<int>(ctLen)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, sealed.data() + 12 + ctLen) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + n, &n) != 1) {
        throw std::runtime_error("sealed reply does not open");
    }
    return plain;
}

// Each form gets a random UUID boundary, shared by every part and the closing line; callers put it
// in Content-Type through boundary().
Multipart::Multipart() : boundary_(upperUUID()) {}

void Multipart::append(const std::string& text) { body_.insert(body_.end(), text.begin(), text.end()); }

Multipart& Multipart::field(const std::string& name, const std::string& value) {
    // A text part: delimiter, disposition header, blank line, value and a closing CRLF.
    append("--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n");
    return *this;
}

Multipart& Multipart::file(const std::string& name, const std::string& fileName, const std::string& mime,
                           const tvx::Bytes& data) {
    // A file part also carries a filename and its own Content-Type; the raw bytes follow unchanged
    // and CRLF ends the part.
    append("--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName +
           "\"\r\nContent-Type: " + mime + "\r\n\r\n");
    body_.insert(body_.end(), data.begin(), data.end());
    append("\r\n");
    return *this;
}

// Adds the closing delimiter --boundary-- and returns a copy of the whole body.
tvx::Bytes Multipart::finish() {
    append("--" + boundary_ + "--\r\n");
    return body_;
}

}  // namespace wire
