#pragma once
// The document recognition call: one multipart POST to "/ocr" with the captured sides.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/enums.h"
#include "network/clients.h"
#include "network/endpoint.h"
#include "core/image_ref.h"

namespace tvx {

using TVXDocumentImages = std::map<TVXDocumentSide, TVXImage>;

// One side ready for the body: its plain JPEG (owned elsewhere) and the hash of it.
struct TVXEncodedSide {
    ByteView jpeg;
    std::string hash;
};

// The side's hash over its plain JPEG ("" when none can be computed).
TVXEncodedSide encodeSide(ByteView jpeg, const std::string& apiKey);

// The multipart body: "encrypt_key" when given, then per side (front, then back) its "files" part
// (sealed in place under `key` when given) and its "files_hash". A side that cannot be sealed goes
// as its plain JPEG, and `sideUnsealed` (when given) is set.
Bytes writeOCRBody(const std::string& boundary, const std::optional<std::string>& encryptedKey,
                   const std::map<TVXDocumentSide, TVXEncodedSide>& sides, const std::optional<std::string>& key,
                   bool* sideUnsealed = nullptr);

class OCRProvider final : public TVXEndpoint {
public:
    struct OCR {
        std::optional<TVXEndpointConfig> config;
        std::string language;
        std::string countryCode;
        std::string apiKey;
        std::string sessionId;
        std::string ocrType;
        TVXDocumentImages images;
        std::optional<std::string> publicKey;
        std::string boundary;
    };
    static OCRProvider ocr(OCR payload) { return OCRProvider(std::move(payload)); }

    std::string baseURL() const override { return endpoint::baseURL(p_.config, TVXServiceType::ocr); }
    std::string path() const override { return endpoint::path(p_.config, "/ocr"); }
    std::optional<TVXHeaders> headers() const override;
    TVXEndpointBody body() const override;
    // True when the sides went as plain JPEGs although the session has a public key.
    bool sealingFailed() const { return *sealingFailed_; }
    bool hasMedia() const { return *sideCount_ > 0; }
    bool hasPayload() const { return hasMedia(); }
    const std::optional<std::string>& sealKey() const { return *sealKey_; }

private:
    explicit OCRProvider(OCR p) : p_(std::move(p)) {}
    OCR p_;
    std::shared_ptr<bool> sealingFailed_ = std::make_shared<bool>(false);
    std::shared_ptr<int> sideCount_ = std::make_shared<int>(0);
    std::shared_ptr<std::optional<std::string>> sealKey_ = std::make_shared<std::optional<std::string>>();
};

class OCRClientProtocol {
public:
    virtual ~OCRClientProtocol() = default;
    virtual void send(std::optional<TVXEndpointConfig> config, std::string language, std::string countryCode,
                      std::string apiKey, std::string sessionId, std::string ocrType, TVXDocumentImages images,
                      std::optional<std::string> publicKey, TVXServiceCompletion<TVXOCRResponse> completion) = 0;
};

class OCRClient final : public TVXClient, public OCRClientProtocol {
public:
    explicit OCRClient(std::shared_ptr<platform::URLSession> session) : session_(std::move(session)) {}
    std::shared_ptr<platform::URLSession> session() const override { return session_; }
    void send(std::optional<TVXEndpointConfig> config, std::string language, std::string countryCode,
              std::string apiKey, std::string sessionId, std::string ocrType, TVXDocumentImages images,
              std::optional<std::string> publicKey, TVXServiceCompletion<TVXOCRResponse> completion) override;
    // The same; once the request is built it goes only while `sessionOpen` answers true.
    void send(std::optional<TVXEndpointConfig> config, std::string language, std::string countryCode,
              std::string apiKey, std::string sessionId, std::string ocrType, TVXDocumentImages images,
              std::optional<std::string> publicKey, TVXServiceCompletion<TVXOCRResponse> completion,
              std::function<bool()> sessionOpen);

private:
    std::shared_ptr<platform::URLSession> session_;
};

}  // namespace tvx
