/*
 * Sends the service calls. Each call kind gets one client, created lazily under clientsMutex_ with
 * the call limits in force at that moment. initSDKAsync opens the session and stores its answer.
 * verifyLiveness, checkChip, ocr and qrCode read the session identifier and public key from that
 * stored answer, and the language from the current setting. Each of them fails with
 * missingSessionId when no answer is stored. Every call first merges the common headers into its
 * endpoint configuration.
 */
#include "network/network_service.h"

#include "core/document_types.h"
#include "core/session_context.h"

namespace tvx {

// The final return covers any enumerator value outside the listed cases.
std::string serviceLanguageValue() {
    switch (currentLanguage()) {
        case EKYCLanguage::english: return "en";
        case EKYCLanguage::vietnamese: return "vi";
        case EKYCLanguage::filipino: return "fil";
        case EKYCLanguage::indonesian: return "idn";
    }
    return "en";
}

std::string ocrTypeValue(TVXOCRType type) {
    switch (type) {
        case TVXOCRType::idCard: return "idr";
        case TVXOCRType::passport: return "passport";
        case TVXOCRType::driverLicense: return "dlr";
        case TVXOCRType::tin: return "tinidr";
        case TVXOCRType::umid: return "umidr";
    }
    return "idr";
}

std::shared_ptr<TVXNetworkService> TVXNetworkService::make(std::string apiKey) {
    return std::shared_ptr<TVXNetworkService>(new TVXNetworkService(std::move(apiKey)));
}

// Common headers are copied first and the configuration's custom headers overwrite them. For
// example, common {lang: a} with custom {lang: b} gives lang b. With no common headers the
// configuration is returned unchanged. With common headers but no configuration, the result
// carries headers only, with no base URL or path.
std::optional<TVXEndpointConfig> TVXNetworkService::applyCommonHeaders(const std::optional<TVXEndpointConfig>& config) const {
    auto common = commonHeaders();
    if (common.empty()) return config;
    if (!config) return TVXEndpointConfig(std::nullopt, std::nullopt, common);
    if (config->customHeaders) {
        for (const auto& [name, value] : *config->customHeaders) common[name] = value;
    }
    return TVXEndpointConfig(config->baseURL, config->path, std::move(common));
}

// The limits share the clients' mutex, so a client being created never reads limits halfway
// through an update.
TVXServiceCallLimits TVXNetworkService::callLimits() const {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    return callLimits_;
}

void TVXNetworkService::setCallLimits(TVXServiceCallLimits limits) {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    callLimits_ = limits;
}

// The limits are read only when a client is first created, so setCallLimits never changes a client
// that already exists.
#define TVX_LAZY_CLIENT(Type, field, label)                                 \
    std::lock_guard<std::mutex> lock(clientsMutex_);                        \
    if (!field) field = std::make_shared<Type>(makeClientSession(label, callLimits_)); \
    return field;

std::shared_ptr<TVXCoreClient> TVXNetworkService::coreClient() { TVX_LAZY_CLIENT(TVXCoreClient, coreClient_, "com.tvx.network.core") }
std::shared_ptr<OCRClient> TVXNetworkService::ocrClient() { TVX_LAZY_CLIENT(OCRClient, ocrClient_, "com.tvx.network.ocr") }
std::shared_ptr<LivenessClient> TVXNetworkService::livenessClient() {
    TVX_LAZY_CLIENT(LivenessClient, livenessClient_, "com.tvx.network.liveness")
}
std::shared_ptr<NFCClient> TVXNetworkService::nfcClient() { TVX_LAZY_CLIENT(NFCClient, nfcClient_, "com.tvx.network.nfc") }
std::shared_ptr<QRCodeClient> TVXNetworkService::qrCodeClient() {
    TVX_LAZY_CLIENT(QRCodeClient, qrCodeClient_, "com.tvx.network.qrcode")
}
#undef TVX_LAZY_CLIENT

void TVXNetworkService::initSDKAsync(TVXServiceCompletion<SDKSessionResponse> completion) {
    using R = TVXServiceResult<SDKSessionResponse>;
    // Fails synchronously, before any client is created, when there is no service key.
    if (apiKey().empty()) {
        completion(R::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    auto client = coreClient();
    auto request = TVXCoreProvider::initAPI(applyCommonHeaders(configuration().coreConfig), apiKey()).urlRequest();
    if (!request.ok()) {
        completion(R::failure(request.error()));
        return;
    }
    // The callback holds the service weakly. If the service is destroyed, the answer is not
    // stored, but the completion still runs with the result.
    std::weak_ptr<TVXNetworkService> weak = weak_from_this();
    client->send(std::move(request).value(), [weak, completion = std::move(completion)](R result) {
        if (result.ok()) {
            if (auto self = weak.lock()) {
                // The answer is stored before the completion runs, so code in the completion can
                // already make session calls.
                self->setSectionResponseUsecase(std::make_shared<const TVXSectionResponseUsecase>(result.value().decoded));
            }
        }
        completion(std::move(result));
    });
}

std::optional<TVXNetworkService::SessionValues> TVXNetworkService::sessionValues() const {
    return sessionValues(sectionResponseUsecase());
}

std::optional<TVXNetworkService::SessionValues> TVXNetworkService::sessionValues(
    const std::shared_ptr<const TVXSectionResponseUsecaseProtocol>& holder) {
    // Without a stored answer this returns nothing, and each call turns that into
    // missingSessionId.
    if (!holder) return std::nullopt;
    auto answer = holder->response();
    return SessionValues{answer.sessionId, answer.publicKey, serviceLanguageValue()};
}

void TVXNetworkService::verifyLiveness(LivenessObject entity, bool isFullFlow,
                                       TVXServiceCompletion<TVXLivenessResponse> completion) {
    auto values = sessionValues();
    if (!values) {
        completion(TVXServiceResult<TVXLivenessResponse>::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    livenessClient()->send(applyCommonHeaders(configuration().livenessConfig), values->language, apiKey(),
                           values->sessionId, std::move(entity), isFullFlow, values->publicKey, std::move(completion));
}

void TVXNetworkService::checkChip(NFCEntity nfcEntity, TVXServiceCompletion<TVXNFCResponse> completion) {
    auto values = sessionValues();
    if (!values) {
        completion(TVXServiceResult<TVXNFCResponse>::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    nfcClient()->send(applyCommonHeaders(configuration().nfcConfig), values->language, apiKey(), values->sessionId,
                      std::move(nfcEntity), values->publicKey, std::move(completion));
}

void TVXNetworkService::ocr(TVXDocumentImages images, TVXServiceCompletion<TVXOCRResponse> completion) {
    // The session whose values the request carries: building the request takes a while, and a
    // request whose session has ended by the time it is built does not go.
    auto holder = sectionResponseUsecase();
    auto values = sessionValues(holder);
    if (!values) {
        completion(TVXServiceResult<TVXOCRResponse>::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    auto session = TVXSession::current();
    // With no current session the type defaults to the identity card, which maps to "idr".
    std::string ocrType = ocrTypeValue(session ? session->currentOcrType() : TVXOCRType::idCard);
    std::weak_ptr<TVXNetworkService> weak = weak_from_this();
    // The check compares pointers: it turns false once initSDKAsync stores a different answer or
    // the service is destroyed.
    auto sessionOpen = [weak, holder] {
        auto self = weak.lock();
        return self && self->sectionResponseUsecase() == holder;
    };
    // The language value is passed twice: once as the language and once as the country code.
    ocrClient()->send(applyCommonHeaders(configuration().ocrConfig), values->language, values->language, apiKey(),
                      values->sessionId, std::move(ocrType), std::move(images), values->publicKey, std::move(completion),
                      sessionOpen);
}

void TVXNetworkService::qrCode(std::string qrCodeData, TVXServiceCompletion<TVXQRCodeResponse> completion) {
    auto values = sessionValues();
    if (!values) {
        completion(TVXServiceResult<TVXQRCodeResponse>::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    qrCodeClient()->send(applyCommonHeaders(configuration().qrCodeConfig), values->language, apiKey(),
                         values->sessionId, std::move(qrCodeData), values->publicKey, std::move(completion));
}

}  // namespace tvx
