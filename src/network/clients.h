#pragma once
// The clients of the five calls. Each owns one URL session; a session call's key is removed from
// the key store once its reply has been handled, before its completion runs.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "network/providers.h"
#include "network/reply.h"
#include "network/sealing.h"

namespace tvx {

// Limits of every service call, beside the 60 s idle time-out: the largest answer accepted
// (after content decoding) and the time a whole call may take however steadily bytes arrive.
struct TVXServiceCallLimits {
    std::size_t maximumAnswerBytes = 8 * 1024 * 1024;
    double callDeadlineSeconds = 300;
};

// A URL session from the default configuration with a 60 s request time-out and the limits.
std::shared_ptr<platform::URLSession> makeClientSession(const std::string& label, const TVXServiceCallLimits& limits = {});

// Whether a built session call goes out, writing one console line when it does not. A request
// without its payload never goes. A payload that went unsealed although the session has a public
// key (the key could not be wrapped, or a part could not be sealed) goes only when the request's
// own address is https, where the transport still protects it; the transport follows redirects
// only within the same scheme, host and port, so such a request never reaches a plain address.
// Personal data is never sent unsealed over plain http.
bool sessionCallMayGo(std::string_view call, const platform::URLRequest& request, bool payloadUnsealed,
                      bool hasPayload);

// Builds the request of a session call and sends it with the key its body was sealed with (the
// reply key, also when the payload itself went unsealed). A call that may not go completes with
// `invalidRequest`; either way the key is removed once the call has ended. When `sessionOpen` is
// given and answers false once the request is built (the session ended meanwhile), nothing is
// sent and the call completes with `missingSessionId`.
template <class T, class Provider>
void sendSessionCall(const TVXClient& client, const Provider& provider, std::string_view call,
                     const std::string& sessionId, TVXServiceCompletion<T> completion,
                     const std::function<bool()>& sessionOpen = nullptr) {
    auto request = provider.urlRequest();
    if (!request.ok()) {
        completion(TVXServiceResult<T>::failure(request.error()));
        return;
    }
    auto removeKey = [sessionId] { TVXAESKeyManager::shared().removeKey(sessionId); };
    if (sessionOpen && !sessionOpen()) {
        removeKey();
        completion(TVXServiceResult<T>::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    if (!sessionCallMayGo(call, request.value(), provider.sealingFailed(), provider.hasPayload())) {
        removeKey();
        completion(TVXServiceResult<T>::failure(TVXNetworkError::invalidRequest()));
        return;
    }
    send<T>(client, std::move(request).value(), provider.sealKey(), std::move(completion), removeKey);
}

class TVXCoreClientProtocol {
public:
    virtual ~TVXCoreClientProtocol() = default;
    virtual void send(platform::URLRequest request, TVXServiceCompletion<SDKSessionResponse> completion) = 0;
};

class TVXCoreClient final : public TVXClient, public TVXCoreClientProtocol {
public:
    explicit TVXCoreClient(std::shared_ptr<platform::URLSession> session) : session_(std::move(session)) {}
    std::shared_ptr<platform::URLSession> session() const override { return session_; }
    // Never with a reply key: the session answer is never sealed.
    void send(platform::URLRequest request, TVXServiceCompletion<SDKSessionResponse> completion) override;

private:
    std::shared_ptr<platform::URLSession> session_;
};

class NFCClientProtocol {
public:
    virtual ~NFCClientProtocol() = default;
    virtual void send(std::optional<TVXEndpointConfig> config, std::string language, std::string apiKey,
                      std::string sessionId, NFCEntity nfcEntity, std::optional<std::string> publicKey,
                      TVXServiceCompletion<TVXNFCResponse> completion) = 0;
};

class NFCClient final : public TVXClient, public NFCClientProtocol {
public:
    explicit NFCClient(std::shared_ptr<platform::URLSession> session) : session_(std::move(session)) {}
    std::shared_ptr<platform::URLSession> session() const override { return session_; }
    void send(std::optional<TVXEndpointConfig> config, std::string language, std::string apiKey, std::string sessionId,
              NFCEntity nfcEntity, std::optional<std::string> publicKey,
              TVXServiceCompletion<TVXNFCResponse> completion) override;

private:
    std::shared_ptr<platform::URLSession> session_;
};

class QRCodeClientProtocol {
public:
    virtual ~QRCodeClientProtocol() = default;
    virtual void send(std::optional<TVXEndpointConfig> config, std::string language, std::string apiKey,
                      std::string sessionId, std::string qrCodeData, std::optional<std::string> publicKey,
                      TVXServiceCompletion<TVXQRCodeResponse> completion) = 0;
};

class QRCodeClient final : public TVXClient, public QRCodeClientProtocol {
public:
    explicit QRCodeClient(std::shared_ptr<platform::URLSession> session) : session_(std::move(session)) {}
    std::shared_ptr<platform::URLSession> session() const override { return session_; }
    void send(std::optional<TVXEndpointConfig> config, std::string language, std::string apiKey, std::string sessionId,
              std::string qrCodeData, std::optional<std::string> publicKey,
              TVXServiceCompletion<TVXQRCodeResponse> completion) override;

private:
    std::shared_ptr<platform::URLSession> session_;
};

class LivenessClientProtocol {
public:
    virtual ~LivenessClientProtocol() = default;
    virtual void send(std::optional<TVXEndpointConfig> config, std::string language, std::string apiKey,
                      std::string sessionId, LivenessObject entity, bool isFullFlow,
                      std::optional<std::string> publicKey, TVXServiceCompletion<TVXLivenessResponse> completion) = 0;
};

class LivenessClient final : public TVXClient, public LivenessClientProtocol {
public:
    explicit LivenessClient(std::shared_ptr<platform::URLSession> session) : session_(std::move(session)) {}
    std::shared_ptr<platform::URLSession> session() const override { return session_; }
    void send(std::optional<TVXEndpointConfig> config, std::string language, std::string apiKey, std::string sessionId,
              LivenessObject entity, bool isFullFlow, std::optional<std::string> publicKey,
              TVXServiceCompletion<TVXLivenessResponse> completion) override;

private:
    std::shared_ptr<platform::URLSession> session_;
};

}  // namespace tvx
