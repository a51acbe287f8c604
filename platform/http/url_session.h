#pragma once
// HTTP for the system (libcurl underneath): URL requests, HTTP replies, transport errors with the
// platform's error codes, and URL sessions that run data tasks and deliver each completion on the
// session's own serial delegate queue.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/queues.h"
#include "platform/foundation/bytes.h"
#include "platform/foundation/error.h"

namespace tvx::platform {

// A transport failure, with the platform's URL error code.
class URLError : public Error {
public:
    enum Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        badServerResponse = -1011,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
    };
    URLError(int code, std::string description) : Error(std::move(description)), code_(code) {}
    int code() const noexcept { return code_; }
    static ErrorPtr make(int code);

private:
    int code_;
};

// Header names compare without regard to letter case; the last value set for a name wins.
struct HeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using HTTPHeaders = std::map<std::string, std::string, HeaderNameLess>;

struct URLRequest {
    std::string url;
    std::string httpMethod = "GET";
    HTTPHeaders headers;
    // Shared so that large bodies are never copied on their way to the transport.
    std::shared_ptr<const Bytes> httpBody;
    // Idle time-out in seconds: connecting, and any stretch without a byte moving, may last this long.
    double timeoutInterval = 60;

    void setValue(const std::string& value, const std::string& header) { headers[header] = value; }
    std::optional<std::string> value(const std::string& header) const;
};

struct HTTPURLResponse {
    std::string url;
    int statusCode = 0;
    HTTPHeaders headers;

    std::optional<std::string> value(const std::string& header) const;
    // "<status> <url>", a readable rendering for error texts.
    std::string debugDescription() const;
};

// What a data task completes with: data and response, or a transport error.
struct URLTaskResult {
    std::optional<Bytes> data;
    std::optional<HTTPURLResponse> response;
    ErrorPtr error;
};
using DataTaskCompletion = std::function<void(URLTaskResult)>;

class URLCache;

struct URLSessionConfiguration {
    // The idle time-out used when a request keeps the default (60 s).
    double timeoutIntervalForRequest = 60;
    // Whole-call limit in seconds for each task, redirects included; 0 means none. A task that
    // reaches it completes with timedOut however steadily bytes arrive.
    double timeoutIntervalForResource = 0;
    // Largest reply body a task accepts, counted after content decoding; 0 means no limit. A
    // larger reply completes with dataLengthExceedsMaximum.
    std::size_t maximumReplyBytes = 0;
    // Redirects within the request's own origin (scheme, host and port) that a task follows; a
    // redirect elsewhere is never followed and the redirect reply itself is delivered.
    int maximumSameOriginRedirects = 10;
    long httpMaximumConnectionsPerHost = 6;
    // A PEM file of the certificate authorities https peers are verified against, in place of the
    // system's store; empty: the system's store. Peers are always verified.
    std::string certificateAuthoritiesFile{};
    // Where GET answers are kept and reused by HTTP's caching rules (http_caching.h); none: every
    // task goes to the network and nothing is kept.
    std::shared_ptr<URLCache> urlCache{};

    static URLSessionConfiguration defaultConfiguration() { return {}; }
};

class URLSession;

class URLSessionDataTask {
public:
    // Starts the transfer (once; later calls do nothing).
    void resume();
    // Stops the transfer; the completion receives URLError::cancelled unless it already ran.
    void cancel();
    std::uint64_t taskIdentifier() const { return id_; }

    struct State;  // internal to the transport

private:
    friend class URLSession;
    URLSessionDataTask(std::weak_ptr<URLSession> session, std::shared_ptr<State> state, std::uint64_t id)
        : session_(std::move(session)), state_(std::move(state)), id_(id) {}
    std::weak_ptr<URLSession> session_;
    std::shared_ptr<State> state_;
    std::uint64_t id_;
};

// One transfer engine (a worker thread) and one serial delegate queue per session.
class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration = {},
                                            std::string delegateQueueLabel = "com.tvx.urlsession");
    // The process-wide session with the default configuration.
    static std::shared_ptr<URLSession> shared();
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    // The completion runs exactly once, on the delegate queue. A request with a header value
    // holding CR, LF or NUL is never sent: its task completes with URLError::unknown.
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, DataTaskCompletion completion);
    std::shared_ptr<URLSessionDataTask> dataTask(const std::string& url, DataTaskCompletion completion);

    // Cancels every running task (each completes with cancelled).
    void cancelAll();
    // Started tasks of all sessions in the process whose completion has not finished running.
    static std::size_t unfinishedTaskCount();

    const URLSessionConfiguration& configuration() const { return configuration_; }
    SerialQueue& delegateQueue() { return *delegateQueue_; }

private:
    friend class URLSessionDataTask;
    struct Engine;
    URLSession(URLSessionConfiguration configuration, std::string label);
    void start(const std::shared_ptr<URLSessionDataTask::State>& state);
    void cancel(const std::shared_ptr<URLSessionDataTask::State>& state);

    URLSessionConfiguration configuration_;
    std::shared_ptr<SerialQueue> delegateQueue_;
    std::unique_ptr<Engine> engine_;
    std::atomic<std::uint64_t> nextId_{1};
};

}  // namespace tvx::platform
