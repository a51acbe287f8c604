#include "network/ocr_provider.h"

#include <iostream>

#include "network/multipart.h"
#include "network/sealing.h"
#include "network/upload_image.h"

namespace tvx {

Bytes writeOCRBody(const std::string& boundary, const std::optional<std::string>& encryptedKey,
                   const std::map<TVXDocumentSide, TVXEncodedSide>& sides) {
    MultipartFormBody form(boundary);
    std::size_t total = 1024;
    for (const auto& [side, encoded] : sides) total += encoded.bytes.size() + 512;
    form.reserve(total);
    if (encryptedKey) form.appendField("encrypt_key", *encryptedKey);
    for (TVXDocumentSide side : {TVXDocumentSide(TVXDocumentSide::front), TVXDocumentSide(TVXDocumentSide::back)}) {
        auto it = sides.find(side);
        if (it == sides.end()) continue;
        form.appendFile("files", side == TVXDocumentSide::front ? "Front.jpg" : "Back.jpg", "image/jpeg",
                        it->second.bytes);
        if (!it->second.hash.empty()) form.appendField("files_hash", it->second.hash);
    }
    return form.finish();
}

std::optional<TVXEncodedSide> encodeSide(Bytes jpeg, const std::string& apiKey, const std::optional<std::string>& key) {
    TVXEncodedSide encoded;
    encoded.hash = fileHash(apiKey, jpeg).value_or("");
    if (key) {
        auto sealed = sealAESGCM(jpeg, *key);
        if (!sealed) return std::nullopt;
        encoded.bytes = std::move(*sealed);
    } else {
        encoded.bytes = std::move(jpeg);
    }
    return encoded;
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
    const bool passport = p_.ocrType.find("passport") != std::string::npos;
    if (passport && p_.images.count(TVXDocumentSide::front)) {
        chosen.push_back(TVXDocumentSide::front);
    } else {
        for (const auto& [side, image] : p_.images) chosen.push_back(side);  // the map walks front, then back
    }

    std::optional<std::string> key;
    std::optional<std::string> encryptedKey;
    if (p_.publicKey && !p_.publicKey->empty()) {
        key = TVXAESKeyManager::shared().requestKey(p_.sessionId);
        *sealKey_ = key;
        encryptedKey = encryptKey(*key, *p_.publicKey);
        if (!encryptedKey) {
            *sealingFailed_ = true;
            return std::make_shared<const Bytes>();
        }
    }

    std::map<TVXDocumentSide, TVXEncodedSide> sides;
    for (TVXDocumentSide side : chosen) {
        auto jpeg = uploadJPEG(p_.images.at(side), 1);
        if (!jpeg) continue;  // the side is left out
        auto encoded = encodeSide(std::move(*jpeg), p_.apiKey, key);
        if (!encoded) {
            *sealingFailed_ = true;
            return std::make_shared<const Bytes>();
        }
        sides.emplace(side, std::move(*encoded));
    }
    *sideCount_ = static_cast<int>(sides.size());
    return std::make_shared<const Bytes>(writeOCRBody(p_.boundary, encryptedKey, sides));
}

void OCRClient::send(std::optional<TVXEndpointConfig> config, std::string language, std::string countryCode,
                     std::string apiKey, std::string sessionId, std::string ocrType, TVXDocumentImages images,
                     std::optional<std::string> publicKey, TVXServiceCompletion<TVXOCRResponse> completion) {
    auto provider = OCRProvider::ocr({std::move(config), std::move(language), std::move(countryCode),
                                      std::move(apiKey), sessionId, std::move(ocrType), std::move(images),
                                      std::move(publicKey), endpoint::newUUID()});
    auto request = provider.urlRequest();
    if (!request.ok()) {
        completion(TVXServiceResult<TVXOCRResponse>::failure(request.error()));
        return;
    }
    auto removeKey = [sessionId] { TVXAESKeyManager::shared().removeKey(sessionId); };
    if (provider.sealingFailed() || !provider.hasMedia()) {
        std::cerr << "[network] ocr: " << (provider.sealingFailed() ? "the sides could not be sealed" : "no side could be encoded")
                  << "; nothing is sent\n";
        removeKey();
        completion(TVXServiceResult<TVXOCRResponse>::failure(TVXNetworkError::invalidRequest()));
        return;
    }
    tvx::send<TVXOCRResponse>(*this, std::move(request).value(), provider.sealKey(), std::move(completion), removeKey);
}

}  // namespace tvx
