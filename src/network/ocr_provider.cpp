/*
 * Builds the document recognition request. body() chooses the sides to send: only the front for a
 * passport type when a front exists, otherwise all sides. When the session has a public key, it
 * takes an AES key for the session and wraps it with that public key. Each side is encoded to JPEG
 * and hashed, then sealed in place into the multipart body. The sealing-failure flag, the side
 * count and the key are set inside the const body() through shared pointers, so every copy of the
 * provider sees them afterwards.
 */
#include "network/ocr_provider.h"

#include "network/multipart.h"
#include "network/sealing.h"
#include "network/upload_image.h"

namespace tvx {

TVXEncodedSide encodeSide(ByteView jpeg, const std::string& apiKey) {
    // When no hash can be computed, the hash is empty and writeOCRBody leaves out that side's
    // "files_hash" field.
    return TVXEncodedSide{jpeg, fileHash(apiKey, jpeg).value_or("")};
}

Bytes writeOCRBody(const std::string& boundary, const std::optional<std::string>& encryptedKey,
                   const std::map<TVXDocumentSide, TVXEncodedSide>& sides, const std::optional<std::string>& key,
                   bool* sideUnsealed) {
    MultipartFormBody form(boundary);
    // The estimate allows 1024 bytes for fields and the closing delimiter, plus for each side its
    // JPEG, 28 sealing bytes and 512 bytes of headers. Two 200000-byte sides give 1024 + 2 ×
    // 200540 = 402104.
    std::size_t total = 1024;
    for (const auto& [side, encoded] : sides) total += encoded.jpeg.size() + 28 + 512;
    form.reserve(total);
    if (encryptedKey) form.appendField("encrypt_key", *encryptedKey);
    // Sides are written front then back in a fixed order, regardless of how the map is ordered.
    for (TVXDocumentSide side : {TVXDocumentSide(TVXDocumentSide::front), TVXDocumentSide(TVXDocumentSide::back)}) {
        auto it = sides.find(side);
        if (it == sides.end()) continue;
        const char* fileName = side == TVXDocumentSide::front ? "Front.jpg" : "Back.jpg";
        const ByteView jpeg = it->second.jpeg;
        bool sealed = false;
        if (key) {
            // Sealed straight into the body: no copy of the image besides the cipher's own pass.
            sealed = form.appendFile("files", fileName, "image/jpeg", jpeg.size() + 28,
                                     [&](std::uint8_t* out) { return sealAESGCMInto(jpeg, *key, out); });
            if (!sealed && sideUnsealed) *sideUnsealed = true;
        }
        // A failed seal has already restored the body, so the plain part takes its place.
        if (!sealed) form.appendFile("files", fileName, "image/jpeg", jpeg);
        if (!it->second.hash.empty()) form.appendField("files_hash", it->second.hash);
    }
    return form.finish();
}

std::optional<TVXHeaders> OCRProvider::headers() const {
    TVXHeaders own{{"session-id", p_.sessionId},
                   {"api-key", p_.apiKey},
                   {"document-type", p_.ocrType},
                   {"lang", p_.language},
                   {"country", p_.countryCode},
                   {"mobie", "true"},
                   {"cache-control", "no-cache"},
                   {"Content-Type", "multipart/form-data; boundary=" + p_.boundary},
                   {"trans-type", "REGISTER_EID"}};
    // One side only: always "front", even when that side is the back.
    if (p_.images.size() == 1) own["side-type"] = "front";
    return endpoint::merged(std::move(own), p_.config);
}

TVXEndpointBody OCRProvider::body() const {
    std::vector<TVXDocumentSide> chosen;
    // A passport is detected by substring. A passport without a front falls back to sending every
    // side it has.
    const bool passport = p_.ocrType.find("passport") != std::string::npos;
    if (passport && p_.images.count(TVXDocumentSide::front)) {
        chosen.push_back(TVXDocumentSide::front);
    } else {
        for (const auto& [side, image] : p_.images) chosen.push_back(side);  // the map walks front, then back
    }

    std::optional<std::string> key;
    std::optional<std::string> encryptedKey;
    if (p_.publicKey && !p_.publicKey->empty()) {
        // The key stays stored and reads the reply even when it cannot be wrapped; the sides then
        // go as plain JPEGs.
        const std::string taken = TVXAESKeyManager::shared().requestKey(p_.sessionId);
        *sealKey_ = taken;
        encryptedKey = encryptKey(taken, *p_.publicKey);
        if (encryptedKey) {
            key = taken;
        } else {
            *sealingFailed_ = true;
        }
    }

    std::map<TVXDocumentSide, Bytes> jpegs;
    std::map<TVXDocumentSide, TVXEncodedSide> sides;
    for (TVXDocumentSide side : chosen) {
        // A side that cannot be encoded is left out, so the side count can be lower than the
        // number of images, and hasMedia is false when none encode.
        auto jpeg = uploadJPEG(p_.images.at(side), 1);
        if (!jpeg) continue;  // the side is left out
        // The map owns the bytes that each TVXEncodedSide only views. Map nodes stay put when more
        // are inserted, so those views remain valid through writeOCRBody.
        const Bytes& kept = jpegs.emplace(side, std::move(*jpeg)).first->second;
        sides.emplace(side, encodeSide(kept, p_.apiKey));
    }
    *sideCount_ = static_cast<int>(sides.size());
    bool sideUnsealed = false;
    auto body = writeOCRBody(p_.boundary, encryptedKey, sides, key, &sideUnsealed);
    if (sideUnsealed) *sealingFailed_ = true;
    return std::make_shared<const Bytes>(std::move(body));
}

void OCRClient::send(std::optional<TVXEndpointConfig> config, std::string language, std::string countryCode,
                     std::string apiKey, std::string sessionId, std::string ocrType, TVXDocumentImages images,
                     std::optional<std::string> publicKey, TVXServiceCompletion<TVXOCRResponse> completion) {
    // Sends with no session check, so the built request always goes.
    send(std::move(config), std::move(language), std::move(countryCode), std::move(apiKey), std::move(sessionId),
         std::move(ocrType), std::move(images), std::move(publicKey), std::move(completion), nullptr);
}

void OCRClient::send(std::optional<TVXEndpointConfig> config, std::string language, std::string countryCode,
                     std::string apiKey, std::string sessionId, std::string ocrType, TVXDocumentImages images,
                     std::optional<std::string> publicKey, TVXServiceCompletion<TVXOCRResponse> completion,
                     std::function<bool()> sessionOpen) {
    // The session identifier is copied rather than moved because sendSessionCall needs it below.
    // Each request gets a fresh boundary.
    auto provider = OCRProvider::ocr({std::move(config), std::move(language), std::move(countryCode),
                                      std::move(apiKey), sessionId, std::move(ocrType), std::move(images),
                                      std::move(publicKey), endpoint::newUUID()});
    sendSessionCall<TVXOCRResponse>(*this, provider, "ocr", sessionId, std::move(completion), sessionOpen);
}

}  // namespace tvx
