#pragma once
// The answer of the session call and the server settings it carries. Decoding is strict: a
// required key missing, null or of another JSON type fails the whole answer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.h"

namespace tvx {

struct TVXFontPath {
    std::string regular;
    std::string medium;
    std::string bold;

    friend bool operator==(const TVXFontPath&, const TVXFontPath&) = default;
};
void to_json(Json& j, const TVXFontPath& v);
void from_json(const Json& j, TVXFontPath& v);

// Server settings of the session. Only isUploadImage is meant to be written after decoding.
struct SDKConfig {
    bool isShowEkycResult = false;
    std::int64_t ekycFlow = 0;
    std::int64_t livenessType = 0;
    bool isSkipNfc = false;
    std::int64_t showGuide = 0;
    bool showActionStep = false;
    bool disableLiveness = false;
    std::int64_t showSwitchAnimation = 0;
    std::int64_t showLogo = 0;
    std::int64_t showSwitchButton = 0;
    std::int64_t showExitDialog = 0;
    std::int64_t scanQrMode = 0;
    std::int64_t language = 0;
    std::int64_t showLabelStep = 0;
    std::int64_t nfcRetryLimit = 0;
    std::int64_t documentCaptureDelay = 0;
    std::optional<std::string> showNfcPosition;
    std::optional<std::string> mobileName;
    std::vector<std::string> wideShotDevices;
    std::int64_t limit = 0;
    TVXFontPath fontPath;
    std::optional<bool> enableTracing;
    std::optional<bool> isBlockScreenshot;
    std::optional<bool> enableOrientationCheck;
    std::optional<bool> isUploadImage;

    friend bool operator==(const SDKConfig&, const SDKConfig&) = default;
};
void to_json(Json& j, const SDKConfig& v);
void from_json(const Json& j, SDKConfig& v);

// On-device model switches; all required when the record is present.
struct DeviceModelConfig {
    bool blur = false;
    bool detection = false;
    bool faceQuality = false;
    bool eyeClosed = false;
    float brightness = 0;

    friend bool operator==(const DeviceModelConfig&, const DeviceModelConfig&) = default;
};
void to_json(Json& j, const DeviceModelConfig& v);
void from_json(const Json& j, DeviceModelConfig& v);

struct SDKSessionResponse {
    std::string code;
    std::string message;
    std::optional<std::string> action;
    std::string sessionId;  // "session-id"
    SDKConfig sdkConfig;
    std::optional<DeviceModelConfig> deviceModelConfig;
    std::optional<std::string> publicKey;
    double expiresAt = 0;

    friend bool operator==(const SDKSessionResponse&, const SDKSessionResponse&) = default;
};
void to_json(Json& j, const SDKSessionResponse& v);
void from_json(const Json& j, SDKSessionResponse& v);

// Holder of the session answer inside the network service; readers take a copy.
class TVXSectionResponseUsecaseProtocol {
public:
    virtual ~TVXSectionResponseUsecaseProtocol() = default;
    virtual SDKSessionResponse response() const = 0;
};

class TVXSectionResponseUsecase final : public TVXSectionResponseUsecaseProtocol {
public:
    explicit TVXSectionResponseUsecase(SDKSessionResponse response) : response_(std::move(response)) {}
    SDKSessionResponse response() const override { return response_; }

private:
    SDKSessionResponse response_;
};

}  // namespace tvx
