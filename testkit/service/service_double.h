#pragma once
// Starts and drives the local verification-service double (testkit/service/service_double.py)
// for tests and the demo. The double runs as a child process serving on 127.0.0.1; this class
// talks to its control path with libcurl and stops the process when it is destroyed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/foundation/error.h"
#include "platform/json/json.h"

namespace tvx::testkit {

// The double could not be started, or a control call failed.
class ServiceDoubleError : public Error {
public:
    using Error::Error;
};

class ServiceDouble {
public:
    struct Options {
        // The 10-character constant mixed into payload hashes; empty: the client's build
        // setting when this build knows it, else the double's own default.
        std::string hashConstant;
        // Expected "api-key" on every call; empty: any non-empty key (calls of a session must
        // still use the key that opened it).
        std::string apiKey;
        // Let the double write one line per request to standard error.
        bool verbose = false;
        // Serve https with a certificate authority made for this run (see
        // certificateAuthorityFile()), so a client verifies the double as it would a service.
        bool tls = false;
    };

    // Starts the double and waits for it to report its port; throws ServiceDoubleError.
    ServiceDouble();
    explicit ServiceDouble(Options options);
    ~ServiceDouble();

    ServiceDouble(const ServiceDouble&) = delete;
    ServiceDouble& operator=(const ServiceDouble&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    pid_t pid() const noexcept { return pid_; }
    // "http://127.0.0.1:<port>" ("https://..." when serving https), the base address to give the client.
    std::string baseURL() const;
    // The PEM file of the certificate authority that signed the double's https certificate;
    // empty when it serves plain http. Removed with the double.
    const std::string& certificateAuthorityFile() const noexcept { return caFile_; }
    // baseURL() followed by the path ("/images/video_face.jpg").
    std::string url(std::string_view path) const;

    // Scripted answers by endpoint path ("/ocr", "/images", "/images/<name>", ...): an object
    // answers every call, a list answers one call per step (each `times` times) and then the
    // default answer returns; null removes the script of that path. See README.md.
    void setScenario(const Json& scenario);
    // Changes settings of the double (expected headers, api key, public key form, ...).
    void configure(const Json& config);
    // The request log: one entry per request since the last reset, from index `since` on.
    Json requestLog(std::size_t since = 0) const;
    // The log entries of one endpoint ("/ocr", "/images", ...), oldest first.
    Json requestsTo(std::string_view endpoint) const;
    // Lets the answers held behind the scenario step key `"hold": name` go out, and those that
    // arrive later pass through, until a new script names the hold again or the double is reset.
    void release(std::string_view hold);
    // Forgets the log, scripts, sessions, seen trace values, settings and holds (held answers go out).
    void reset();
    // The double's RSA public key as base64 DER, as {"pkcs1": ..., "spki": ...}.
    Json publicKeys() const;

    // One control call: method "GET" or "POST", `what` below /__control/.
    Json control(std::string_view method, std::string_view what, const Json& body = Json()) const;

private:
    void start(const Options& options);
    void stop() noexcept;

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    std::uint16_t port_ = 0;
    std::string tlsDir_;  // the certificate files of an https double
    std::string caFile_;
};

// The violations of log entries, one "<index> <path>: <text>" line each (for test messages).
std::string violationsText(const Json& log);

}  // namespace tvx::testkit
