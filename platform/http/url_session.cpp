#include "platform/http/url_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <thread>
#include <unordered_map>

#include "platform/http/http_caching.h"
#include "platform/http/url_cache.h"

namespace tvx::platform {

// ---- errors, headers, requests ---------------------------------------------------------------

ErrorPtr URLError::make(int code) {
    const char* text = "An unknown error occurred.";
    switch (code) {
        case cancelled: text = "cancelled"; break;
        case badURL: text = "bad URL"; break;
        case timedOut: text = "The request timed out."; break;
        case unsupportedURL: text = "unsupported URL"; break;
        case cannotFindHost: text = "A server with the specified hostname could not be found."; break;
        case cannotConnectToHost: text = "Could not connect to the server."; break;
        case networkConnectionLost: text = "The network connection was lost."; break;
        case badServerResponse: text = "The server returned a bad response."; break;
        case secureConnectionFailed: text = "An SSL error has occurred and a secure connection to the server cannot be made."; break;
        case dataLengthExceedsMaximum: text = "The reply is larger than the allowed size."; break;
        default: break;
    }
    return std::make_shared<const URLError>(code, text);
}

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

std::optional<std::string> URLRequest::value(const std::string& header) const {
    auto it = headers.find(header);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> HTTPURLResponse::value(const std::string& header) const {
    auto it = headers.find(header);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

std::string HTTPURLResponse::debugDescription() const {
    return "Status Code " + std::to_string(statusCode) + " URL " + url;
}

// ---- task state -------------------------------------------------------------------------------

struct URLSessionDataTask::State {
    URLRequest request;
    DataTaskCompletion completion;
    std::atomic<bool> resumed{false};
    std::atomic<bool> finished{false};
    // Counted among the process's unfinished tasks until its completion has run.
    std::atomic<bool> counted{false};
    // Transfer state, touched only by the engine thread.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    Bytes body;
    HTTPHeaders responseHeaders;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    // Idle time-out: the last moment a byte moved, and whether the wait ran out.
    double idleTimeout = 60;
    std::chrono::steady_clock::time_point lastActivity;
    curl_off_t lastMoved = -1;
    bool idleTimedOut = false;
    // Whole-call limit: when the task started, and the limit in seconds (0: none).
    std::chrono::steady_clock::time_point started;
    double deadline = 0;
    // Reply size limit (0: none), and whether a reply went past it.
    std::size_t maximumBytes = 0;
    bool tooLarge = false;
    int redirectsFollowed = 0;
    // Sessions with a URL cache, for a request that uses it: what the cache offered, the request
    // as the caller made it (without validators), and when it left.
    std::optional<CacheLookup> cacheLookup;
    URLRequest cacheRequest;
    Date requestTime;
};

namespace {

void globalInit() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

int errorCodeOf(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return URLError::timedOut;
        case CURLE_URL_MALFORMAT: return URLError::badURL;
        case CURLE_UNSUPPORTED_PROTOCOL: return URLError::unsupportedURL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return URLError::cannotFindHost;
        case CURLE_COULDNT_CONNECT: return URLError::cannotConnectToHost;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return URLError::networkConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY: return URLError::badServerResponse;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE: return URLError::secureConnectionFailed;
        default: return URLError::unknown;
    }
}

std::size_t onBody(char* ptr, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<URLSessionDataTask::State*>(user);
    std::size_t n = size * count;
    if (state->maximumBytes > 0 && n > state->maximumBytes - std::min(state->maximumBytes, state->body.size())) {
        state->tooLarge = true;
        return 0;  // ends the transfer
    }
    state->body.insert(state->body.end(), reinterpret_cast<std::uint8_t*>(ptr), reinterpret_cast<std::uint8_t*>(ptr) + n);
    return n;
}

// Aborts a transfer on which no byte has moved for the idle time-out.
int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* state = static_cast<URLSessionDataTask::State*>(user);
    auto now = std::chrono::steady_clock::now();
    curl_off_t moved = dlnow + ulnow;
    if (moved != state->lastMoved) {
        state->lastMoved = moved;
        state->lastActivity = now;
        return 0;
    }
    if (std::chrono::duration<double>(now - state->lastActivity).count() > state->idleTimeout) {
        state->idleTimedOut = true;
        return 1;
    }
    return 0;
}

std::string trim(std::string s) {
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// Scheme, host and port of an address (the port filled in from the scheme), in lower case.
std::optional<std::string> originOf(const char* url) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<std::string> origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        std::string text = std::string(scheme) + "://" + host + ":" + port;
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        origin = std::move(text);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
    return origin;
}

// A header value holding CR, LF or NUL would end the header line early and could add lines of
// its own to the request: such a request is never sent.
bool headerValuesAreSendable(const HTTPHeaders& headers) {
    for (const auto& entry : headers) {
        if (entry.second.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
    }
    return true;
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isJoinedList(const std::string& name) {
    for (const char* list : {"Cache-Control", "Pragma", "Vary", "Age"}) {
        if (!HeaderNameLess{}(name, list) && !HeaderNameLess{}(list, name)) return true;
    }
    return false;
}

std::size_t onHeader(char* ptr, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<URLSessionDataTask::State*>(user);
    std::size_t n = size * count;
    std::string line(ptr, n);
    if (line.rfind("HTTP/", 0) == 0) {
        state->responseHeaders.clear();  // a new reply (redirect or interim) starts
        return n;
    }
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = trim(line.substr(0, colon));
        std::string value = trim(line.substr(colon + 1));
        auto& slot = state->responseHeaders[name];
        // The lists a cache reads are joined, so that no directive of a repeated line is lost
        // ("max-age=60" then "no-store" is both), and so is "Age", whose first line counts; any
        // other field keeps its last line.
        if (!slot.empty() && isJoinedList(name)) {
            slot += ", " + value;
        } else {
            slot = std::move(value);
        }
    }
    return n;
}

}  // namespace

// ---- the transfer engine ------------------------------------------------------------------------

namespace {
// Tasks of every session that were started and whose completion has not finished yet.
std::atomic<std::size_t>& unfinishedTasks() {
    static std::atomic<std::size_t> count{0};
    return count;
}
}  // namespace

struct URLSession::Engine {
    Engine(URLSessionConfiguration config, std::shared_ptr<SerialQueue> queue)
        : configuration(std::move(config)), delegateQueue(std::move(queue)) {
        globalInit();
        multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, configuration.httpMaximumConnectionsPerHost);
        thread = std::thread([this] { run(); });
    }

    ~Engine() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        thread.join();
        curl_multi_cleanup(multi);
    }

    void submitStart(std::shared_ptr<URLSessionDataTask::State> state) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            starts.push_back(std::move(state));
        }
        curl_multi_wakeup(multi);
    }

    void submitCancel(std::shared_ptr<URLSessionDataTask::State> state) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cancels.push_back(std::move(state));
        }
        curl_multi_wakeup(multi);
    }

    void cancelAll() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cancelEverything = true;
        }
        curl_multi_wakeup(multi);
    }

    void deliver(const std::shared_ptr<URLSessionDataTask::State>& state, URLTaskResult result) {
        if (state->finished.exchange(true)) return;
        auto completion = std::move(state->completion);
        state->completion = nullptr;
        const bool counted = state->counted.exchange(false);
        if (!completion) {
            if (counted) --unfinishedTasks();
            return;
        }
        delegateQueue->async([completion = std::move(completion), result = std::move(result), counted]() mutable {
            completion(std::move(result));
            if (counted) --unfinishedTasks();
        });
    }

    void configure(URLSessionDataTask::State& s) {
        const URLRequest& r = s.request;
        CURL* e = s.easy;
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, &s);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s.errorBuffer);
        // Only the web schemes; proxies from the environment are never used.
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
        if (!configuration.certificateAuthoritiesFile.empty()) {
            curl_easy_setopt(e, CURLOPT_CAINFO, configuration.certificateAuthoritiesFile.c_str());
            curl_easy_setopt(e, CURLOPT_CAPATH, static_cast<char*>(nullptr));
        }
        // Redirects are judged here, one at a time (see finish).
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        s.maximumBytes = configuration.maximumReplyBytes;
        if (s.maximumBytes > 0) {
            // A reply announcing a larger body ends before its body is read.
            curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.maximumBytes));
        }
        // Idle time-out: connecting, and any stretch below one byte per second, may last this long.
        double timeout = std::min(r.timeoutInterval, configuration.timeoutIntervalForRequest);
        if (!(timeout > 0)) timeout = 60;
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
        s.idleTimeout = timeout;
        s.lastActivity = std::chrono::steady_clock::now();
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &s);
        if (s.deadline > 0) {
            // What is left of the whole-call limit (at least one millisecond: 0 would mean none).
            double left = s.deadline - std::chrono::duration<double>(s.lastActivity - s.started).count();
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(left * 1000)));
        }
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);

        const bool hasBody = r.httpBody != nullptr;
        if (r.httpMethod == "POST" || hasBody) {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(hasBody ? r.httpBody->size() : 0));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, hasBody && !r.httpBody->empty()
                                                        ? reinterpret_cast<const char*>(r.httpBody->data())
                                                        : "");
            if (r.httpMethod != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.httpMethod.c_str());
        } else if (r.httpMethod != "GET") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.httpMethod.c_str());
        }

        bool hasContentType = false;
        for (const auto& [name, value] : r.headers) {
            if (!HeaderNameLess{}(name, "Content-Type") && !HeaderNameLess{}("Content-Type", name)) hasContentType = true;
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            s.headerList = curl_slist_append(s.headerList, line.c_str());
        }
        // No interim "100 Continue" round trip, and no content type the caller did not set.
        s.headerList = curl_slist_append(s.headerList, "Expect:");
        if (!hasContentType) s.headerList = curl_slist_append(s.headerList, "Content-Type:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, s.headerList);
    }

    void release(URLSessionDataTask::State& s) {
        if (s.easy) {
            curl_multi_remove_handle(multi, s.easy);
            curl_easy_cleanup(s.easy);
            s.easy = nullptr;
        }
        if (s.headerList) {
            curl_slist_free_all(s.headerList);
            s.headerList = nullptr;
        }
    }

    // ---- the URL cache (sessions that have one) ----
    // A cache that cannot be read or written never fails a task: it goes to the network, and its
    // answer is delivered as it came.

    // True when a fresh stored answer was delivered; otherwise the request may carry validators.
    bool answeredFromCache(const std::shared_ptr<URLSessionDataTask::State>& state) {
        URLCache* cache = configuration.urlCache.get();
        if (!cache || !requestUsesCache(state->request)) return false;
        try {
            state->cacheRequest = state->request;
            state->requestTime = cache->now();
            state->cacheLookup = lookUpCachedResponse(*cache, state->request);
        } catch (const std::exception&) {
            state->cacheLookup.reset();
            return false;
        }
        auto& stored = state->cacheLookup->stored;
        if (state->cacheLookup->use == CacheLookup::Use::stored) {
            deliver(state, URLTaskResult{std::move(stored->data), std::move(stored->response), nullptr});
            return true;
        }
        if (state->cacheLookup->use == CacheLookup::Use::revalidate) addValidators(state->request, *stored);
        return false;
    }

    void forgetCachedAnswer(URLSessionDataTask::State& s) {
        try {
            configuration.urlCache->removeCachedResponse(s.cacheRequest.url);
        } catch (const std::exception&) {
        }
        s.cacheLookup.reset();
    }

    // The network's answer as the cache sees it; after a 304 to a revalidation, the stored answer.
    NetworkAnswerUse applyCache(URLSessionDataTask::State& s, URLTaskResult& result) {
        URLCache* cache = configuration.urlCache.get();
        if (!cache) return NetworkAnswerUse::deliver;
        try {
            if (!s.cacheLookup) {
                applyAnswerOutsideCache(*cache, s.request, result.response->statusCode);
                return NetworkAnswerUse::deliver;
            }
            return applyNetworkAnswer(*cache, s.cacheRequest, *s.cacheLookup, result, s.requestTime);
        } catch (const std::exception&) {
            // The answer is delivered as it came.
            return NetworkAnswerUse::deliver;
        }
    }

    // Makes the caller's request again, without the validators the revalidation added; its answer
    // is taken as that of a request without a stored answer, so this happens once at most.
    void repeatWithoutValidators(const std::shared_ptr<URLSessionDataTask::State>& state) {
        release(*state);
        state->request = state->cacheRequest;
        state->cacheLookup = CacheLookup{};
        try {
            state->requestTime = configuration.urlCache->now();
        } catch (const std::exception&) {
            // The time of the first request stands.
        }
        state->body.clear();
        state->responseHeaders.clear();
        state->errorBuffer[0] = 0;
        state->lastMoved = -1;
        launch(state);
    }

    // Starts (or restarts, after a redirect) the transfer of a task.
    void launch(const std::shared_ptr<URLSessionDataTask::State>& state) {
        if (!headerValuesAreSendable(state->request.headers)) {
            deliver(state, URLTaskResult{std::nullopt, std::nullopt,
                                         std::make_shared<const URLError>(
                                             URLError::unknown, "A header value holds a line break or a NUL character.")});
            return;
        }
        state->easy = curl_easy_init();
        if (!state->easy) {
            deliver(state, URLTaskResult{std::nullopt, std::nullopt, URLError::make(URLError::unknown)});
            return;
        }
        configure(*state);
        running.emplace(state->easy, state);
        curl_multi_add_handle(multi, state->easy);
    }

    // Follows a redirect when it stays within the origin of the address it came from; true when
    // the task goes on.
    bool followed(const std::shared_ptr<URLSessionDataTask::State>& state, CURL* easy, long status,
                  const char* from) {
        if (!isRedirect(status) || state->redirectsFollowed >= configuration.maximumSameOriginRedirects) return false;
        char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        if (!location || !from) return false;
        auto origin = originOf(from);
        if (!origin || originOf(location) != origin) return false;
        std::string next = location;
        release(*state);
        URLRequest& r = state->request;
        if (state->cacheLookup) {
            // The address answered with a redirect: its stored answer no longer stands, and the
            // answer at the end of the redirects is not stored under it.
            r.headers.erase("If-None-Match");
            r.headers.erase("If-Modified-Since");
            forgetCachedAnswer(*state);
        }
        r.url = std::move(next);
        // As browsers do: 303 always, and 301/302 after a POST, go on as a GET without the body.
        if ((status == 303 && r.httpMethod != "HEAD") || ((status == 301 || status == 302) && r.httpMethod == "POST")) {
            r.httpMethod = "GET";
            r.httpBody = nullptr;
            r.headers.erase("Content-Type");
            r.headers.erase("Content-Length");
        }
        state->body.clear();
        state->responseHeaders.clear();
        state->errorBuffer[0] = 0;
        state->lastMoved = -1;
        state->redirectsFollowed++;
        launch(state);
        return true;
    }

    void finish(CURL* easy, CURLcode code) {
        auto it = running.find(easy);
        if (it == running.end()) return;
        auto state = it->second;
        running.erase(it);
        URLTaskResult result;
        if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            char* effective = nullptr;
            curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
            std::string url = effective ? effective : state->request.url;
            if (followed(state, easy, status, url.c_str())) return;
            result.data = std::move(state->body);
            if (status > 0) {
                HTTPURLResponse response;
                response.statusCode = static_cast<int>(status);
                response.url = std::move(url);
                response.headers = std::move(state->responseHeaders);
                result.response = std::move(response);
                if (applyCache(*state, result) == NetworkAnswerUse::repeatWithoutValidators) {
                    repeatWithoutValidators(state);
                    return;
                }
            }
        } else {
            int mapped = errorCodeOf(code);
            if (state->idleTimedOut) mapped = URLError::timedOut;
            if (state->tooLarge || code == CURLE_FILESIZE_EXCEEDED) mapped = URLError::dataLengthExceedsMaximum;
            if (mapped == URLError::unknown && state->errorBuffer[0]) {
                result.error = std::make_shared<const URLError>(mapped, state->errorBuffer);
            } else {
                result.error = URLError::make(mapped);
            }
        }
        release(*state);
        deliver(state, std::move(result));
    }

    void run() {
        for (;;) {
            std::deque<std::shared_ptr<URLSessionDataTask::State>> newStarts, newCancels;
            bool everything = false, stop = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                newStarts.swap(starts);
                newCancels.swap(cancels);
                everything = cancelEverything;
                cancelEverything = false;
                stop = stopping;
            }
            for (auto& state : newStarts) {
                if (state->finished) continue;
                state->started = std::chrono::steady_clock::now();
                state->deadline = configuration.timeoutIntervalForResource;
                if (answeredFromCache(state)) continue;
                launch(state);
            }
            if (everything || stop) {
                for (auto& [easy, state] : running) newCancels.push_back(state);
            }
            for (auto& state : newCancels) {
                if (state->easy) {
                    running.erase(state->easy);
                    release(*state);
                }
                deliver(state, URLTaskResult{std::nullopt, std::nullopt, URLError::make(URLError::cancelled)});
            }
            if (stop) break;

            int active = 0;
            curl_multi_perform(multi, &active);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
            }
            curl_multi_poll(multi, nullptr, 0, running.empty() ? 1000 : 100, nullptr);
        }
    }

    URLSessionConfiguration configuration;
    std::shared_ptr<SerialQueue> delegateQueue;
    CURLM* multi = nullptr;
    std::thread thread;
    std::mutex mutex;
    std::deque<std::shared_ptr<URLSessionDataTask::State>> starts, cancels;
    bool cancelEverything = false;
    bool stopping = false;
    std::unordered_map<CURL*, std::shared_ptr<URLSessionDataTask::State>> running;
};

// ---- sessions and tasks -----------------------------------------------------------------------

URLSession::URLSession(URLSessionConfiguration configuration, std::string label)
    : configuration_(configuration),
      delegateQueue_(std::make_shared<SerialQueue>(std::move(label), std::make_shared<SystemClock>())),
      engine_(std::make_unique<Engine>(configuration, delegateQueue_)) {}

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration, std::string label) {
    return std::shared_ptr<URLSession>(new URLSession(configuration, std::move(label)));
}

std::shared_ptr<URLSession> URLSession::shared() {
    static std::shared_ptr<URLSession> session = make({}, "com.tvx.urlsession.shared");
    return session;
}

URLSession::~URLSession() {
    engine_.reset();  // cancels what still runs; those completions are queued
    if (!delegateQueue_->isCurrent()) delegateQueue_->sync([] {});
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, DataTaskCompletion completion) {
    auto state = std::make_shared<URLSessionDataTask::State>();
    state->request = std::move(request);
    state->completion = std::move(completion);
    return std::shared_ptr<URLSessionDataTask>(new URLSessionDataTask(weak_from_this(), std::move(state), nextId_++));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const std::string& url, DataTaskCompletion completion) {
    URLRequest request;
    request.url = url;
    request.timeoutInterval = configuration_.timeoutIntervalForRequest;
    return dataTask(std::move(request), std::move(completion));
}

void URLSession::cancelAll() { engine_->cancelAll(); }

void URLSession::start(const std::shared_ptr<URLSessionDataTask::State>& state) {
    if (state->finished) return;
    if (!state->counted.exchange(true)) ++unfinishedTasks();
    engine_->submitStart(state);
}

std::size_t URLSession::unfinishedTaskCount() { return unfinishedTasks().load(); }

void URLSession::cancel(const std::shared_ptr<URLSessionDataTask::State>& state) {
    if (!state->resumed) {
        engine_->deliver(state, URLTaskResult{std::nullopt, std::nullopt, URLError::make(URLError::cancelled)});
        return;
    }
    engine_->submitCancel(state);
}

void URLSessionDataTask::resume() {
    if (state_->resumed.exchange(true)) return;
    if (auto session = session_.lock()) {
        session->start(state_);
    }
}

void URLSessionDataTask::cancel() {
    if (state_->finished) return;
    if (auto session = session_.lock()) session->cancel(state_);
}

}  // namespace tvx::platform
