#pragma once
// The one object through which the system talks to the verification service: it opens the
// session, holds its answer, and sends the four calls of a session with the session's identifier,
// public key, language, service key and endpoint configuration.

#include <memory>
#include <mutex>

#include "core/document_types.h"
#include "core/network_service_interface.h"
#include "network/clients.h"
#include "network/ocr_provider.h"

namespace tvx {

class TVXNetworkService : public TVXNetworkServiceBase, public std::enable_shared_from_this<TVXNetworkService> {
public:
    static std::shared_ptr<TVXNetworkService> make(std::string apiKey);

    // The configuration to use for one call: the host's custom headers under the configuration's own.
    std::optional<TVXEndpointConfig> applyCommonHeaders(const std::optional<TVXEndpointConfig>& config) const;

    // Opens a session. The completion runs exactly once: on the calling thread when nothing was
    // sent, otherwise on the core client's delegate queue; on success the answer is held first.
    void initSDKAsync(TVXServiceCompletion<SDKSessionResponse> completion);

    void verifyLiveness(LivenessObject entity, bool isFullFlow, TVXServiceCompletion<TVXLivenessResponse> completion);
    void checkChip(NFCEntity nfcEntity, TVXServiceCompletion<TVXNFCResponse> completion);
    void ocr(TVXDocumentImages images, TVXServiceCompletion<TVXOCRResponse> completion);
    void qrCode(std::string qrCodeData, TVXServiceCompletion<TVXQRCodeResponse> completion);

    // The limits of the calls; they apply to clients created afterwards.
    TVXServiceCallLimits callLimits() const;
    void setCallLimits(TVXServiceCallLimits limits);

    // Clients, each created on first use and kept for the service's life.
    std::shared_ptr<TVXCoreClient> coreClient();
    std::shared_ptr<OCRClient> ocrClient();
    std::shared_ptr<LivenessClient> livenessClient();
    std::shared_ptr<NFCClient> nfcClient();
    std::shared_ptr<QRCodeClient> qrCodeClient();

private:
    explicit TVXNetworkService(std::string apiKey) : TVXNetworkServiceBase(std::move(apiKey)) {}

    struct SessionValues {
        std::string sessionId;
        std::optional<std::string> publicKey;
        std::string language;
    };
    std::optional<SessionValues> sessionValues() const;
    static std::optional<SessionValues> sessionValues(const std::shared_ptr<const TVXSectionResponseUsecaseProtocol>& holder);

    mutable std::mutex clientsMutex_;
    TVXServiceCallLimits callLimits_;
    std::shared_ptr<TVXCoreClient> coreClient_;
    std::shared_ptr<OCRClient> ocrClient_;
    std::shared_ptr<LivenessClient> livenessClient_;
    std::shared_ptr<NFCClient> nfcClient_;
    std::shared_ptr<QRCodeClient> qrCodeClient_;
};

// The service language value of the process-wide language: "en", "vi", "fil", "idn".
std::string serviceLanguageValue();
// The document type value of the recognition call: "idr", "passport", "dlr", "tinidr", "umidr".
std::string ocrTypeValue(TVXOCRType type);

}  // namespace tvx
