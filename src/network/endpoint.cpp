/*
 * Turns an endpoint's base address, path, method, headers and body into a URL request, first
 * checking the address with a small URL-component reader. parse accepts only URL characters. It
 * splits text into a scheme-and-authority prefix, a path and a query-and-fragment suffix, and
 * rejects bad schemes, stray brackets and non-numeric ports. joinedURL appends a slash-trimmed
 * path to the parsed base. urlRequest then fills in the time-out, default and per-call headers and
 * the JSON or multipart body. The endpoint helpers choose between configured and default values.
 */
#include "network/endpoint.h"

#include <cctype>
#include <iostream>

#include "platform/foundation/uuid.h"

namespace tvx {

namespace {

bool isAllowedURLCharacter(unsigned char c) {
    if (std::isalnum(c)) return true;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    return allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

struct URLParts {
    std::string prefix;  // scheme and authority, "" for a relative reference
    std::string path;
    std::string suffix;  // query and fragment
};

// Reads text the way URL components do; none when it is not a URL reference.
std::optional<URLParts> parse(const std::string& text) {
    for (unsigned char c : text) {
        if (!isAllowedURLCharacter(c)) return std::nullopt;
    }
    URLParts parts;
    std::size_t pos = 0;
    auto colon = text.find(':');
    auto firstDelimiter = text.find_first_of("/?#");
    // A colon counts as the scheme's end only when it comes before any '/', '?' or '#'. In "a/b:c"
    // there is no scheme; "host:8080/x" reads "host" as a scheme.
    if (colon != std::string::npos && (firstDelimiter == std::string::npos || colon < firstDelimiter)) {
        std::string scheme = text.substr(0, colon);
        if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
        for (unsigned char c : scheme) {
            if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        }
        pos = colon + 1;
    }
    if (text.compare(pos, 2, "//") == 0) {
        auto end = text.find_first_of("/?#", pos + 2);
        if (end == std::string::npos) end = text.size();
        std::string authority = text.substr(pos + 2, end - pos - 2);
        // Userinfo up to the last '@' is dropped so its colons are not taken for a port separator.
        auto at = authority.rfind('@');
        std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
        std::string port;
        // A bracketed host may be followed only by ":port", e.g. "[::1]:8080" gives port "8080";
        // "[::1]x" and "[::1" are refused.
        if (!hostPort.empty() && hostPort[0] == '[') {
            auto close = hostPort.find(']');
            if (close == std::string::npos) return std::nullopt;
            if (close + 1 < hostPort.size()) {
                if (hostPort[close + 1] != ':') return std::nullopt;
                port = hostPort.substr(close + 2);
            }
        } else {
            if (hostPort.find_first_of("[]") != std::string::npos) return std::nullopt;
            // The last colon starts the port; "host:" leaves an empty port, which the digit check
            // lets through.
            auto c = hostPort.rfind(':');
            if (c != std::string::npos) port = hostPort.substr(c + 1);
        }
        for (unsigned char c : port) {
            if (!std::isdigit(c)) return std::nullopt;
        }
        pos = end;
    } else if (text.find_first_of("[]") != std::string::npos) {
        return std::nullopt;
    }
    parts.prefix = text.substr(0, pos);
    auto tail = text.find_first_of("?#", pos);
    if (tail == std::string::npos) tail = text.size();
    parts.path = text.substr(pos, tail - pos);
    parts.suffix = text.substr(tail);
    return parts;
}

}  // namespace

namespace endpoint {

TVXHeaders defaultHeaders() {
    return {{"device-type", "ios"}, {"sdk-version", std::string(sdkVersion)}, {"x-sdk-trace-values", newUUID()}};
}

std::string newUUID() { return platform::UUID().uuidString(); }

std::optional<std::string> joinedURL(const std::string& baseURL, const std::string& path) {
    auto parts = parse(baseURL);
    if (!parts) return std::nullopt;
    // Slashes are trimmed from both ends of the path, so "/v1/check/" becomes "v1/check" and "///"
    // becomes empty.
    std::size_t b = 0, e = path.size();
    while (b < e && path[b] == '/') ++b;
    while (e > b && path[e - 1] == '/') --e;
    std::string trimmed = path.substr(b, e - b);
    if (parts->path.empty() || parts->path == "/") {
        parts->path = "/" + trimmed;
    } else if (!trimmed.empty()) {
        if (parts->path.back() != '/') parts->path.push_back('/');
        parts->path += trimmed;
    }
    // A path must start with "/" once there is an authority.
    if (!parts->prefix.empty() && parts->prefix.find("//") != std::string::npos && parts->path[0] != '/') {
        return std::nullopt;
    }
    return parts->prefix + parts->path + parts->suffix;
}

std::string baseURL(const std::optional<TVXEndpointConfig>& config, TVXServiceType service) {
    // A configured empty base wins too. parse("") gives three empty parts, so joining it with "v1"
    // yields the relative "/v1" rather than a failure.
    if (config && config->baseURL) return *config->baseURL;
    return tvx::baseURL(currentEnvironment(), service);
}

std::string path(const std::optional<TVXEndpointConfig>& config, std::string_view defaultPath) {
    if (config && config->path) return *config->path;
    return std::string(defaultPath);
}

TVXHeaders merged(TVXHeaders own, const std::optional<TVXEndpointConfig>& config) {
    if (config && config->customHeaders) {
        // Assignment into the map lets a configured header replace the call's own header of the
        // same name.
        for (const auto& [name, value] : *config->customHeaders) own[name] = value;
    }
    return own;
}

}  // namespace endpoint

Result<platform::URLRequest, TVXNetworkError> TVXEndpoint::urlRequest() const {
    using R = Result<platform::URLRequest, TVXNetworkError>;
    // The body is asked for only after this check succeeds, so a bad address never builds one.
    auto url = endpoint::joinedURL(baseURL(), path());
    if (!url) {
        std::cerr << "[network] the request cannot be built: base address and path do not form a URL\n";
        return R::failure(TVXNetworkError::invalidRequest());
    }
    platform::URLRequest request;
    request.url = *url;
    request.timeoutInterval = endpoint::requestTimeout;
    request.httpMethod = method();
    // defaultHeaders runs for each request built, so every request carries its own new trace
    // value; the call's own headers are applied after these.
    for (const auto& [name, value] : endpoint::defaultHeaders()) request.setValue(value, name);
    if (auto own = headers()) {
        for (const auto& [name, value] : *own) request.setValue(value, name);
    }
    TVXEndpointBody payload = body();
    // Only a JSON body gets a Content-Type here; multipart bytes are attached through the same
    // shared pointer, and any Content-Type they need must come from headers().
    if (auto* object = std::get_if<Json>(&payload)) {
        request.setValue("application/json; charset=utf-8", "Content-Type");
        std::string text = json::write(*object);
        request.httpBody = std::make_shared<const Bytes>(text.begin(), text.end());
    } else if (auto* bytes = std::get_if<std::shared_ptr<const Bytes>>(&payload)) {
        request.httpBody = *bytes;
    }
    return R::success(std::move(request));
}

}  // namespace tvx
