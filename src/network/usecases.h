#pragma once
// The doors through which the steps reach the service: the document, QR and chip use cases (with
// the processing overlay and a tracking line) and the liveness use case with its error.

#include <functional>
#include <optional>
#include <string>

#include "core/image_ref.h"
#include "core/network_error.h"
#include "core/nfc_data.h"
#include "core/service_answers.h"
#include "network/network_service.h"

namespace tvx {

using TVXTrackingHandler = std::function<void(const std::string&)>;

// The detail of a "failed" tracking line: the raw JSON when present and not empty, otherwise
// {"error": text} as compact JSON (or the text itself when that cannot be written).
std::string trackingDetail(const std::string& text, const std::optional<std::string>& rawJSON);
// "status|area|detail".
std::string trackingLine(const std::string& status, const std::string& area, const std::string& detail);

// The running session's network service, when the entry object holds one.
std::shared_ptr<TVXNetworkService> currentNetworkService();

// ---- document, QR and chip ---------------------------------------------------------------------

class TVXOCRUsecaseProtocol {
public:
    virtual ~TVXOCRUsecaseProtocol() = default;
    virtual void ocr(TVXDocumentImages images, std::function<void(TVXOCRResponse)> success,
                     std::function<void(TVXNetworkError)> failure, TVXTrackingHandler tracking = nullptr) = 0;
};
using TVXOCRServiceProtocol = TVXOCRUsecaseProtocol;

class TVXQRCodeUsecaseProtocol {
public:
    virtual ~TVXQRCodeUsecaseProtocol() = default;
    virtual void qrCode(std::string qrCode, std::function<void(TVXQRCodeResponse)> success,
                        std::function<void(TVXNetworkError)> failure, TVXTrackingHandler tracking = nullptr) = 0;
};
using TVXQRCodeServiceProtocol = TVXQRCodeUsecaseProtocol;

class TVXNFCUsecaseProtocol {
public:
    virtual ~TVXNFCUsecaseProtocol() = default;
    virtual void checkChip(TVXAnyDictionary chipData, std::function<void(TVXNFCResponse)> success,
                           std::function<void(TVXNetworkError)> failure, TVXTrackingHandler tracking = nullptr) = 0;
};
using TVXNFCServiceProtocol = TVXNFCUsecaseProtocol;

// Results and tracking arrive on the URL session's queue (the calling thread without a session).
class TVXOCRUsecase final : public TVXOCRUsecaseProtocol {
public:
    void ocr(TVXDocumentImages images, std::function<void(TVXOCRResponse)> success,
             std::function<void(TVXNetworkError)> failure, TVXTrackingHandler tracking = nullptr) override;
};

class TVXQRCodeUsecase final : public TVXQRCodeUsecaseProtocol {
public:
    void qrCode(std::string qrCode, std::function<void(TVXQRCodeResponse)> success,
                std::function<void(TVXNetworkError)> failure, TVXTrackingHandler tracking = nullptr) override;
};

// Everything it reports happens on the main queue.
class TVXNFCUsecase final : public TVXNFCUsecaseProtocol {
public:
    void checkChip(TVXAnyDictionary chipData, std::function<void(TVXNFCResponse)> success,
                   std::function<void(TVXNetworkError)> failure, TVXTrackingHandler tracking = nullptr) override;
};

// ---- liveness -------------------------------------------------------------------------------------------

// The one error of a failed liveness submission: a negative answer or a network failure.
class TVXLivenessError : public Error {
public:
    TVXLivenessError(std::optional<std::string> code, std::optional<std::string> message,
                     std::optional<std::string> action, std::optional<std::string> videoFaceUrl,
                     std::optional<std::string> comparedFaceUrl, bool isSessionComplete,
                     std::optional<std::string> rawJSON, std::optional<TVXNetworkError> originalNetworkError);

    const std::optional<std::string> code;
    const std::optional<std::string> message;
    const std::optional<std::string> action;
    const std::optional<std::string> videoFaceUrl;
    const std::optional<std::string> comparedFaceUrl;
    const bool isSessionComplete;
    const std::optional<std::string> rawJSON;
    const std::optional<TVXNetworkError> originalNetworkError;

    // The answer's action, trimmed, is "exit"; or the service's error body's action is exactly "exit".
    bool shouldEndSDKImmediately() const;
    // The session is complete; or the code, trimmed, is "403"; or the error body ends the session.
    bool isSessionTermination() const;
    // Fetches the two result images (video face first); the completion runs once, on the main queue.
    void downloadImages(std::function<void(TVXImage, TVXImage)> completion) const;
};

class TVXLivenessUsecaseProtocol {
public:
    virtual ~TVXLivenessUsecaseProtocol() = default;
    virtual void verify(LivenessObject media, bool isFullFlow, TVXTrackingHandler tracking,
                        std::function<void(Result<TVXLivenessResponse, TVXLivenessError>)> completion) = 0;
};
using TVXLivenessServiceProtocol = TVXLivenessUsecaseProtocol;

class TVXLivenessUsecase final : public TVXLivenessUsecaseProtocol {
public:
    // Tracking runs once just before the completion, on the thread the network service answers on.
    void verify(LivenessObject media, bool isFullFlow, TVXTrackingHandler tracking,
                std::function<void(Result<TVXLivenessResponse, TVXLivenessError>)> completion) override;
};

}  // namespace tvx
