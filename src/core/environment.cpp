/*
 * Maps environment names to and from the enum, builds each environment's set of five base
 * addresses once on first use, and works out which address a call should use. A host override in
 * TVXNetworkConfiguration wins when it holds a non-empty base address. Otherwise resolveBaseURL
 * falls back to the built-in set of the process-wide current environment, an atomic that starts as
 * production. The standalone liveness address is a separate, mutex-guarded override that falls
 * back to the bare production root.
 */
#include "core/environment.h"

#include <atomic>
#include <mutex>

namespace tvx {

std::optional<TVXEnvironment> makeTVXEnvironment(std::string_view raw) {
    // Matching is exact and case-sensitive: "Production" or " staging" give none.
    if (raw == "development") return TVXEnvironment::development;
    if (raw == "staging") return TVXEnvironment::staging;
    if (raw == "production") return TVXEnvironment::production;
    return std::nullopt;
}

std::string_view rawValue(TVXEnvironment environment) {
    switch (environment) {
        case TVXEnvironment::development: return "development";
        case TVXEnvironment::staging: return "staging";
        case TVXEnvironment::production: return "production";
    }
    // Reached only for a value outside the declared cases, such as one cast from an int; it reads
    // as production.
    return "production";
}

namespace {
TVXServiceEnvironmentURLs allFive(std::string base) {
    // All five calls share one address, so the fields of a set differ only by environment.
    return TVXServiceEnvironmentURLs{base, base, base, base, base};
}
std::string https(std::string_view host, std::string_view path) {
    // Joins scheme, host and path with no separator added, so a path must bring its own leading
    // slash; for example, the development host with "/api/v1" gives the host followed directly by
    // "/api/v1".
    return "https://" + std::string(host) + std::string(path);
}
}  // namespace

namespace {
// The mutex and the override are function-local statics, so they are built on first call, before
// any caller locks, whatever the static initialization order across files.
std::mutex& standaloneMutex() {
    static std::mutex m;
    return m;
}
std::optional<std::string>& standaloneOverride() {
    static std::optional<std::string> value;
    return value;
}
}  // namespace

std::string standaloneLivenessBaseURL() {
    std::lock_guard<std::mutex> lock(standaloneMutex());
    // An override holding an empty string is returned as it is; only an absent override yields the
    // production root.
    return standaloneOverride().value_or(https(TVXServiceHosts::production, ""));
}

// Passing none clears the override, so the next read gets the default again.
void setStandaloneLivenessBaseURL(std::optional<std::string> baseURL) {
    std::lock_guard<std::mutex> lock(standaloneMutex());
    standaloneOverride() = std::move(baseURL);
}

const TVXServiceEnvironmentURLs& TVXServiceEnvironmentURLs::development() {
    static const TVXServiceEnvironmentURLs value =
        allFive(https(TVXServiceHosts::development, TVXServiceHosts::developmentPath));
    return value;
}
const TVXServiceEnvironmentURLs& TVXServiceEnvironmentURLs::staging() {
    // Staging uses the production host with the staging path; only development has a host of its
    // own.
    static const TVXServiceEnvironmentURLs value =
        allFive(https(TVXServiceHosts::production, TVXServiceHosts::stagingPath));
    return value;
}
const TVXServiceEnvironmentURLs& TVXServiceEnvironmentURLs::production() {
    static const TVXServiceEnvironmentURLs value =
        allFive(https(TVXServiceHosts::production, TVXServiceHosts::productionPath));
    return value;
}

// Production and any out-of-range value both end at the production set.
const TVXServiceEnvironmentURLs& serviceURLs(TVXEnvironment environment) {
    switch (environment) {
        case TVXEnvironment::development: return TVXServiceEnvironmentURLs::development();
        case TVXEnvironment::staging: return TVXServiceEnvironmentURLs::staging();
        case TVXEnvironment::production: break;
    }
    return TVXServiceEnvironmentURLs::production();
}

// Returns a reference into a static set, so it stays valid for the life of the process.
const std::string& baseURL(TVXEnvironment environment, TVXServiceType service) {
    const auto& urls = serviceURLs(environment);
    switch (service) {
        case TVXServiceType::core: return urls.coreBaseURL;
        case TVXServiceType::ocr: return urls.ocrBaseURL;
        case TVXServiceType::liveness: return urls.livenessBaseURL;
        case TVXServiceType::nfc: return urls.nfcBaseURL;
        case TVXServiceType::qrCode: return urls.qrCodeBaseURL;
    }
    return urls.coreBaseURL;
}

namespace {
std::atomic<TVXEnvironment>& environmentSlot() {
    // Atomic, so threads can read and write the environment without a lock.
    static std::atomic<TVXEnvironment> slot{TVXEnvironment::production};
    return slot;
}
}  // namespace

TVXEnvironment currentEnvironment() { return environmentSlot().load(); }
void setCurrentEnvironment(TVXEnvironment environment) { environmentSlot().store(environment); }

const std::optional<TVXEndpointConfig>& TVXNetworkConfiguration::config(TVXServiceType service) const {
    switch (service) {
        case TVXServiceType::core: return coreConfig;
        case TVXServiceType::ocr: return ocrConfig;
        case TVXServiceType::liveness: return livenessConfig;
        case TVXServiceType::nfc: return nfcConfig;
        case TVXServiceType::qrCode: return qrCodeConfig;
    }
    return coreConfig;
}

std::string TVXNetworkConfiguration::resolveBaseURL(TVXServiceType service) const {
    const auto& c = config(service);
    // An override that is present but has no base address, or an empty one, still falls back; for
    // example, a liveness override with baseURL "" resolves to the current environment's liveness
    // address. The override's path is not applied here.
    if (c && c->baseURL && !c->baseURL->empty()) return *c->baseURL;
    return baseURL(currentEnvironment(), service);
}

}  // namespace tvx
