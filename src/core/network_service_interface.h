#pragma once
// What the entry object and the screens hold of the network service: the service key, the
// endpoint configuration, the host's custom headers and the holder of the session answer. The
// client of the service (src/network) builds its calls on top of this state.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/environment.h"
#include "core/session_response.h"

namespace tvx {

class TVXNetworkServiceBase {
public:
    explicit TVXNetworkServiceBase(std::string apiKey) : apiKey_(std::move(apiKey)) {}
    virtual ~TVXNetworkServiceBase() = default;
    TVXNetworkServiceBase(const TVXNetworkServiceBase&) = delete;
    TVXNetworkServiceBase& operator=(const TVXNetworkServiceBase&) = delete;

    const std::string& apiKey() const { return apiKey_; }

    TVXNetworkConfiguration configuration() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return configuration_;
    }
    void setConfiguration(TVXNetworkConfiguration configuration) {
        std::lock_guard<std::mutex> lock(mutex_);
        configuration_ = std::move(configuration);
    }

    std::map<std::string, std::string> commonHeaders() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return commonHeaders_;
    }
    void setCommonHeaders(std::map<std::string, std::string> headers) {
        std::lock_guard<std::mutex> lock(mutex_);
        commonHeaders_ = std::move(headers);
    }

    // A new configuration whose five endpoint configurations all carry `baseURL` (or keep their
    // own when it is absent) with their paths and headers; the service itself is not changed.
    TVXNetworkConfiguration applyBaseURL(const std::optional<std::string>& baseURL) const {
        TVXNetworkConfiguration current = configuration();
        auto rewrite = [&](const std::optional<TVXEndpointConfig>& config) {
            TVXEndpointConfig out;
            out.baseURL = baseURL ? baseURL : (config ? config->baseURL : std::nullopt);
            if (config) {
                out.path = config->path;
                out.customHeaders = config->customHeaders;
            }
            return std::optional<TVXEndpointConfig>(std::move(out));
        };
        return TVXNetworkConfiguration(rewrite(current.coreConfig), rewrite(current.ocrConfig),
                                       rewrite(current.livenessConfig), rewrite(current.nfcConfig),
                                       rewrite(current.qrCodeConfig));
    }

    // The holder of the running session's answer; none before a session is opened.
    std::shared_ptr<const TVXSectionResponseUsecaseProtocol> sectionResponseUsecase() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sectionResponseUsecase_;
    }
    void setSectionResponseUsecase(std::shared_ptr<const TVXSectionResponseUsecaseProtocol> usecase) {
        std::lock_guard<std::mutex> lock(mutex_);
        sectionResponseUsecase_ = std::move(usecase);
    }
    // A copy of the session answer, when one is held.
    std::optional<SDKSessionResponse> sessionAnswer() const {
        auto holder = sectionResponseUsecase();
        if (!holder) return std::nullopt;
        return holder->response();
    }

private:
    const std::string apiKey_;
    mutable std::mutex mutex_;
    TVXNetworkConfiguration configuration_;
    std::map<std::string, std::string> commonHeaders_;
    std::shared_ptr<const TVXSectionResponseUsecaseProtocol> sectionResponseUsecase_;
};

}  // namespace tvx
