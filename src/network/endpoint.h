#pragma once
// The common shape of the five service calls and the builder that turns one into a URL request:
// address and path, method, 60 s time-out, default and per-call headers, JSON or multipart body.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/environment.h"
#include "core/network_error.h"
#include "platform/foundation/error.h"
#include "platform/http/url_session.h"
#include "platform/json/json.h"

namespace tvx {

using TVXHeaders = std::map<std::string, std::string>;

// A JSON object for JSON calls, or the finished multipart bytes.
using TVXEndpointBody = std::variant<Json, std::shared_ptr<const Bytes>>;

class TVXEndpoint {
public:
    virtual ~TVXEndpoint() = default;
    virtual std::string baseURL() const = 0;
    virtual std::string path() const = 0;
    virtual std::string method() const { return "POST"; }
    // The call's own headers with the endpoint configuration's custom headers merged in.
    virtual std::optional<TVXHeaders> headers() const = 0;
    // Built when the request is built (and only once its address is known to be valid).
    virtual TVXEndpointBody body() const = 0;

    // The request, or invalidRequest when the address cannot be formed.
    Result<platform::URLRequest, TVXNetworkError> urlRequest() const;
};

namespace endpoint {

constexpr std::string_view sdkVersion = "4.1.0";
constexpr double requestTimeout = 60;

// "device-type", "sdk-version" and a new "x-sdk-trace-values" for one request.
TVXHeaders defaultHeaders();

// The base address and the path joined, or none when the base cannot be read as URL components.
std::optional<std::string> joinedURL(const std::string& baseURL, const std::string& path);

// The configured base address when the configuration carries one (even empty), else the
// current environment's address of the service.
std::string baseURL(const std::optional<TVXEndpointConfig>& config, TVXServiceType service);
// The configured path when present, else the default.
std::string path(const std::optional<TVXEndpointConfig>& config, std::string_view defaultPath);
// The call's headers with the configuration's custom headers merged over them.
TVXHeaders merged(TVXHeaders own, const std::optional<TVXEndpointConfig>& config);

// A new random UUID in its 36-character upper-case form.
std::string newUUID();

}  // namespace endpoint
}  // namespace tvx
