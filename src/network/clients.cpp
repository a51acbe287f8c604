#include "network/clients.h"

#include <iostream>

#include "network/sealing.h"

namespace tvx {

std::shared_ptr<platform::URLSession> makeClientSession(const std::string& label, const TVXServiceCallLimits& limits) {
    auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
    configuration.timeoutIntervalForRequest = 60;
    configuration.timeoutIntervalForResource = limits.callDeadlineSeconds;
    configuration.maximumReplyBytes = limits.maximumAnswerBytes;
    return platform::URLSession::make(configuration, label);
}

namespace {

// Builds the request of a session call and sends it with the key its body was sealed with.
// Nothing goes out when the address is invalid, when the session has a public key but the body
// could not be sealed, or when the body would carry none of its payload.
template <class T, class Provider>
void sendSessionCall(const TVXClient& client, const Provider& provider, const std::string& sessionId,
                     bool hasPayload, TVXServiceCompletion<T> completion) {
    auto request = provider.urlRequest();
    if (!request.ok()) {
        completion(TVXServiceResult<T>::failure(request.error()));
        return;
    }
    auto removeKey = [sessionId] { TVXAESKeyManager::shared().removeKey(sessionId); };
    if (provider.sealingFailed() || !hasPayload) {
        std::cerr << "[network] " << (provider.sealingFailed() ? "the payload could not be sealed"
                                                               : "the request carries no payload")
                  << "; nothing is sent\n";
        removeKey();
        completion(TVXServiceResult<T>::failure(TVXNetworkError::invalidRequest()));
        return;
    }
    send<T>(client, std::move(request).value(), provider.sealKey(), std::move(completion), removeKey);
}

}  // namespace

void TVXCoreClient::send(platform::URLRequest request, TVXServiceCompletion<SDKSessionResponse> completion) {
    tvx::send<SDKSessionResponse>(*this, std::move(request), std::nullopt, std::move(completion));
}

void NFCClient::send(std::optional<TVXEndpointConfig> config, std::string language, std::string apiKey,
                     std::string sessionId, NFCEntity nfcEntity, std::optional<std::string> publicKey,
                     TVXServiceCompletion<TVXNFCResponse> completion) {
    auto provider = NFCProvider::checkChip(
        {std::move(config), std::move(language), std::move(apiKey), sessionId, std::move(nfcEntity), std::move(publicKey)});
    sendSessionCall<TVXNFCResponse>(*this, provider, sessionId, true, std::move(completion));
}

void QRCodeClient::send(std::optional<TVXEndpointConfig> config, std::string language, std::string apiKey,
                        std::string sessionId, std::string qrCodeData, std::optional<std::string> publicKey,
                        TVXServiceCompletion<TVXQRCodeResponse> completion) {
    auto provider = QRCodeProvider::qrCode(
        {std::move(config), std::move(language), std::move(apiKey), sessionId, std::move(qrCodeData), std::move(publicKey)});
    sendSessionCall<TVXQRCodeResponse>(*this, provider, sessionId, true, std::move(completion));
}

void LivenessClient::send(std::optional<TVXEndpointConfig> config, std::string language, std::string apiKey,
                          std::string sessionId, LivenessObject entity, bool isFullFlow,
                          std::optional<std::string> publicKey, TVXServiceCompletion<TVXLivenessResponse> completion) {
    auto provider = LivenessProvider::verify({std::move(config), std::move(language), std::move(apiKey), sessionId,
                                              std::move(entity), isFullFlow, std::move(publicKey),
                                              endpoint::newUUID()});
    auto request = provider.urlRequest();
    if (!request.ok()) {
        completion(TVXServiceResult<TVXLivenessResponse>::failure(request.error()));
        return;
    }
    auto removeKey = [sessionId] { TVXAESKeyManager::shared().removeKey(sessionId); };
    if (provider.sealingFailed() || !provider.hasMedia()) {
        std::cerr << "[network] liveness: " << (provider.hasMedia() ? "the media could not be sealed" : "no media could be read")
                  << "; nothing is sent\n";
        removeKey();
        completion(TVXServiceResult<TVXLivenessResponse>::failure(TVXNetworkError::invalidRequest()));
        return;
    }
    tvx::send<TVXLivenessResponse>(*this, std::move(request).value(), provider.sealKey(), std::move(completion),
                                   removeKey);
}

}  // namespace tvx
