#pragma once
// The endpoint values of the five calls: where each goes, its headers and its body.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/enums.h"
#include "core/liveness_types.h"
#include "core/nfc_data.h"
#include "network/endpoint.h"

namespace tvx {

// ---- session opening ----------------------------------------------------------------------------

// The device description of the session request.
struct TVXDeviceDescription {
    double memory = 0;       // physical memory in GiB, not rounded
    std::string model;       // "<machine>|<system version>|Apple"
    bool nfcSupport = false;

    static TVXDeviceDescription current();
};

class TVXCoreProvider final : public TVXEndpoint {
public:
    // The one case, initAPI.
    static TVXCoreProvider initAPI(std::optional<TVXEndpointConfig> config, std::string apiKey) {
        return TVXCoreProvider(std::move(config), std::move(apiKey));
    }
    std::string baseURL() const override { return endpoint::baseURL(config_, TVXServiceType::core); }
    std::string path() const override { return endpoint::path(config_, "/init_session"); }
    std::optional<TVXHeaders> headers() const override;
    TVXEndpointBody body() const override;

private:
    TVXCoreProvider(std::optional<TVXEndpointConfig> config, std::string apiKey)
        : config_(std::move(config)), apiKey_(std::move(apiKey)) {}
    std::optional<TVXEndpointConfig> config_;
    std::string apiKey_;
};

// ---- chip check -----------------------------------------------------------------------------------

class NFCProvider final : public TVXEndpoint {
public:
    struct CheckChip {
        std::optional<TVXEndpointConfig> config;
        std::string language;
        std::string apiKey;
        std::string sessionId;
        NFCEntity nfcEntity;
        std::optional<std::string> publicKey;
    };
    static NFCProvider checkChip(CheckChip payload) { return NFCProvider(std::move(payload)); }

    std::string baseURL() const override { return endpoint::baseURL(p_.config, TVXServiceType::nfc); }
    std::string path() const override { return endpoint::path(p_.config, "/check_chip"); }
    std::optional<TVXHeaders> headers() const override;
    // May store the session key.
    TVXEndpointBody body() const override;
    // True when the body went unsealed although the session has a public key (the key could not
    // be wrapped or the chip map sealed: the entries then go in the clear), or the chip map could
    // not be written as JSON.
    bool sealingFailed() const { return *sealingFailed_; }
    // False when the chip map could not be written as JSON: the body then holds none of it.
    bool hasPayload() const { return !*unwritable_; }
    // The key the body was sealed with (or that was taken for it).
    const std::optional<std::string>& sealKey() const { return *sealKey_; }

private:
    explicit NFCProvider(CheckChip p) : p_(std::move(p)) {}
    CheckChip p_;
    std::shared_ptr<bool> sealingFailed_ = std::make_shared<bool>(false);
    std::shared_ptr<bool> unwritable_ = std::make_shared<bool>(false);
    std::shared_ptr<std::optional<std::string>> sealKey_ = std::make_shared<std::optional<std::string>>();
};

// ---- QR -------------------------------------------------------------------------------------------

class QRCodeProvider final : public TVXEndpoint {
public:
    struct QRCode {
        std::optional<TVXEndpointConfig> config;
        std::string language;
        std::string apiKey;
        std::string sessionId;
        std::string qrCodeData;
        std::optional<std::string> publicKey;
    };
    static QRCodeProvider qrCode(QRCode payload) { return QRCodeProvider(std::move(payload)); }

    std::string baseURL() const override { return endpoint::baseURL(p_.config, TVXServiceType::qrCode); }
    std::string path() const override { return endpoint::path(p_.config, "/qrcode"); }
    std::optional<TVXHeaders> headers() const override;
    TVXEndpointBody body() const override;
    // True when the QR text went in the clear although the session has a public key.
    bool sealingFailed() const { return *sealingFailed_; }
    bool hasPayload() const { return true; }
    const std::optional<std::string>& sealKey() const { return *sealKey_; }

private:
    explicit QRCodeProvider(QRCode p) : p_(std::move(p)) {}
    QRCode p_;
    std::shared_ptr<bool> sealingFailed_ = std::make_shared<bool>(false);
    std::shared_ptr<std::optional<std::string>> sealKey_ = std::make_shared<std::optional<std::string>>();
};

// ---- photos for upload ------------------------------------------------------------------------------

// Re-encodes a photo for upload: decoded, reduced to the budget, JPEG at quality 1.0; none when
// the bytes are not an image or no JPEG results (the caller then sends the bytes as read).
std::optional<Bytes> photoForUpload(ByteView fileBytes, double maxMegabytes = 1);

// ---- liveness ----------------------------------------------------------------------------------------

class LivenessProvider final : public TVXEndpoint {
public:
    struct Verify {
        std::optional<TVXEndpointConfig> config;
        std::string language;
        std::string apiKey;
        std::string sessionId;
        LivenessObject entity;
        bool isFullFlow = false;
        std::optional<std::string> publicKey;
        std::string boundary;
    };
    static LivenessProvider verify(Verify payload) { return LivenessProvider(std::move(payload)); }

    std::string baseURL() const override;
    std::string path() const override;
    std::optional<TVXHeaders> headers() const override;
    TVXEndpointBody body() const override;
    // True when a medium went plain although the session has a public key in the full flow.
    bool sealingFailed() const { return *sealingFailed_; }
    bool hasMedia() const { return *mediaCount_ > 0; }
    bool hasPayload() const { return hasMedia(); }
    const std::optional<std::string>& sealKey() const { return *sealKey_; }

    // "face-scan-mode" of a capture kind.
    static int faceScanMode(const LivenessObject& entity);

private:
    explicit LivenessProvider(Verify p) : p_(std::move(p)) {}
    Verify p_;
    std::shared_ptr<bool> sealingFailed_ = std::make_shared<bool>(false);
    std::shared_ptr<int> mediaCount_ = std::make_shared<int>(0);
    std::shared_ptr<std::optional<std::string>> sealKey_ = std::make_shared<std::optional<std::string>>();
};

}  // namespace tvx
