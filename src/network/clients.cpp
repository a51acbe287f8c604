/*
 * Builds the URL sessions the service clients run on, and sends each client's call.
 * makeClientSession fixes a 60 s request time-out and takes the whole-call deadline and the
 * reply-size cap from the limits. The core client sends its request with no reply key. The NFC, QR
 * code and liveness clients first build a provider from their arguments. They then pass it to
 * sendSessionCall, together with the call name that its console lines use, and sessionCallMayGo
 * decides there whether the request leaves.
 */
#include "network/clients.h"

#include <cctype>
#include <iostream>

#include "network/sealing.h"

namespace tvx {

std::shared_ptr<platform::URLSession> makeClientSession(const std::string& label, const TVXServiceCallLimits& limits) {
    auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
    configuration.timeoutIntervalForRequest = 60;
    // The per-request value above limits idle time between bytes; this one caps the whole call,
    // 300 s by default.
    configuration.timeoutIntervalForResource = limits.callDeadlineSeconds;
    configuration.maximumReplyBytes = limits.maximumAnswerBytes;
    return platform::URLSession::make(configuration, label);
}

namespace {

bool isHTTPS(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    return true;
}

}  // namespace

bool sessionCallMayGo(std::string_view call, const platform::URLRequest& request, bool payloadUnsealed,
                      bool hasPayload) {
    // The missing payload is checked first, so such a request is refused even over https.
    if (!hasPayload) {
        std::cerr << "[network] " << call << ": the request carries no payload; nothing is sent\n";
        return false;
    }
    if (payloadUnsealed && !isHTTPS(request.url)) {
        std::cerr << "[network] " << call
                  << ": the payload could not be sealed and the service address is not https; personal data is "
                     "not sent unsealed over plain http, nothing is sent\n";
        return false;
    }
    return true;
}

void TVXCoreClient::send(platform::URLRequest request, TVXServiceCompletion<SDKSessionResponse> completion) {
    tvx::send<SDKSessionResponse>(*this, std::move(request), std::nullopt, std::move(completion));
}

void NFCClient::send(std::optional<TVXEndpointConfig> config, std::string language, std::string apiKey,
                     std::string sessionId, NFCEntity nfcEntity, std::optional<std::string> publicKey,
                     TVXServiceCompletion<TVXNFCResponse> completion) {
    // sessionId is copied, not moved, because it is needed again below as the key store entry that
    // sendSessionCall removes.
    auto provider = NFCProvider::checkChip(
        {std::move(config), std::move(language), std::move(apiKey), sessionId, std::move(nfcEntity), std::move(publicKey)});
    sendSessionCall<TVXNFCResponse>(*this, provider, "check_chip", sessionId, std::move(completion));
}

void QRCodeClient::send(std::optional<TVXEndpointConfig> config, std::string language, std::string apiKey,
                        std::string sessionId, std::string qrCodeData, std::optional<std::string> publicKey,
                        TVXServiceCompletion<TVXQRCodeResponse> completion) {
    auto provider = QRCodeProvider::qrCode(
        {std::move(config), std::move(language), std::move(apiKey), sessionId, std::move(qrCodeData), std::move(publicKey)});
    sendSessionCall<TVXQRCodeResponse>(*this, provider, "qrcode", sessionId, std::move(completion));
}

void LivenessClient::send(std::optional<TVXEndpointConfig> config, std::string language, std::string apiKey,
                          std::string sessionId, LivenessObject entity, bool isFullFlow,
                          std::optional<std::string> publicKey, TVXServiceCompletion<TVXLivenessResponse> completion) {
    // Each liveness send builds a fresh UUID into its provider.
    auto provider = LivenessProvider::verify({std::move(config), std::move(language), std::move(apiKey), sessionId,
                                              std::move(entity), isFullFlow, std::move(publicKey),
                                              endpoint::newUUID()});
    sendSessionCall<TVXLivenessResponse>(*this, provider, "liveness", sessionId, std::move(completion));
}

}  // namespace tvx
