#pragma once
// Where the verification service lives: the three environments with their built-in base
// addresses, the five service calls, and the host's per-call endpoint overrides.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tvx {

enum class TVXEnvironment { development, staging, production };

// Raw values "development", "staging", "production"; any other text (case included) gives none.
std::optional<TVXEnvironment> makeTVXEnvironment(std::string_view rawValue);
std::string_view rawValue(TVXEnvironment environment);

// The five calls: session, document recognition, liveness, chip check and QR.
enum class TVXServiceType { core, ocr, liveness, nfc, qrCode };

struct TVXServiceEnvironmentURLs {
    std::string coreBaseURL;
    std::string ocrBaseURL;
    std::string livenessBaseURL;
    std::string nfcBaseURL;
    std::string qrCodeBaseURL;

    // Built once on first use from the host settings below; all five fields share one address.
    static const TVXServiceEnvironmentURLs& development();
    static const TVXServiceEnvironmentURLs& staging();
    static const TVXServiceEnvironmentURLs& production();

    friend bool operator==(const TVXServiceEnvironmentURLs&, const TVXServiceEnvironmentURLs&) = default;
};

// Build settings: the service host names and the root address of standalone liveness.
struct TVXServiceHosts {
    static constexpr std::string_view development = "ekyc-dev.tavrexkit.com";
    static constexpr std::string_view production = "ekyc.tavrexkit.com";
    static constexpr std::string_view developmentPath = "/api/v1";
    static constexpr std::string_view stagingPath = "/tavrex/ekyc/be-stag";
    static constexpr std::string_view productionPath = "/tavrex/ekyc-be";
};

// Where a liveness check outside the full flow goes when the host configured no liveness base
// address: by default the bare root of the production host (secure scheme, no path).
std::string standaloneLivenessBaseURL();
// Replaces that address (none restores the default).
void setStandaloneLivenessBaseURL(std::optional<std::string> baseURL);

const TVXServiceEnvironmentURLs& serviceURLs(TVXEnvironment environment);
// The field of serviceURLs(environment) that belongs to the call.
const std::string& baseURL(TVXEnvironment environment, TVXServiceType service);

// The one process-wide current environment; starts as production, set by the entry object.
TVXEnvironment currentEnvironment();
void setCurrentEnvironment(TVXEnvironment environment);

// One call's override: base address, path and extra headers, each optional.
struct TVXEndpointConfig {
    std::optional<std::string> baseURL;
    std::optional<std::string> path;
    std::optional<std::map<std::string, std::string>> customHeaders;

    TVXEndpointConfig() = default;
    TVXEndpointConfig(std::optional<std::string> baseURL, std::optional<std::string> path,
                      std::optional<std::map<std::string, std::string>> customHeaders)
        : baseURL(std::move(baseURL)), path(std::move(path)), customHeaders(std::move(customHeaders)) {}

    friend bool operator==(const TVXEndpointConfig&, const TVXEndpointConfig&) = default;
};

// The overrides of all five calls.
struct TVXNetworkConfiguration {
    std::optional<TVXEndpointConfig> coreConfig;
    std::optional<TVXEndpointConfig> ocrConfig;
    std::optional<TVXEndpointConfig> livenessConfig;
    std::optional<TVXEndpointConfig> nfcConfig;
    std::optional<TVXEndpointConfig> qrCodeConfig;

    TVXNetworkConfiguration() = default;
    TVXNetworkConfiguration(std::optional<TVXEndpointConfig> coreConfig, std::optional<TVXEndpointConfig> ocrConfig,
                            std::optional<TVXEndpointConfig> livenessConfig,
                            std::optional<TVXEndpointConfig> nfcConfig,
                            std::optional<TVXEndpointConfig> qrCodeConfig)
        : coreConfig(std::move(coreConfig)),
          ocrConfig(std::move(ocrConfig)),
          livenessConfig(std::move(livenessConfig)),
          nfcConfig(std::move(nfcConfig)),
          qrCodeConfig(std::move(qrCodeConfig)) {}

    const std::optional<TVXEndpointConfig>& config(TVXServiceType service) const;

    // The configured base address when present and not empty, else the current environment's.
    std::string resolveBaseURL(TVXServiceType service) const;

    friend bool operator==(const TVXNetworkConfiguration&, const TVXNetworkConfiguration&) = default;
};

}  // namespace tvx
