// The HTTP transport against a scripted loopback peer: what goes on the wire, status and headers
// of the reply, and exactly one completion for cancels, dropped connections, idle time-outs and
// unreachable or malformed addresses; with a URL cache, against the service double's images.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/url_cache.h"
#include "platform/http/url_session.h"
#include "testkit/net/loopback_listener.h"
#include "tests/service_double_suite.h"

using namespace tvx;
using namespace tvx::platform;

namespace {

// A loopback listener that serves one connection with a scripted behaviour (`replyToEach`: every
// connection, with the same reply).
class LoopbackPeer {
public:
    enum class Behaviour { reply, dropAfterRequest, silent, replyToEach };

    LoopbackPeer(Behaviour behaviour, std::string reply = {}) : behaviour_(behaviour), reply_(std::move(reply)) {
        auto listener = testkit::listenOnLoopback(4);
        fd_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackPeer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        release_.set_value();
        thread_.join();
    }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The raw request as received.
    std::string request() { return requestFuture_.get(); }
    // How many requests it has received.
    int requests() const { return requests_; }

private:
    void serve() {
        for (bool first = true;; first = false) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) {
                if (first) requestPromise_.set_value("");
                return;
            }
            serveConnection(c, first);
            if (behaviour_ != Behaviour::replyToEach) return;
        }
    }
    void serveConnection(int c, bool first) {
        std::string data;
        char buf[65536];
        std::size_t need = std::string::npos;
        while (need == std::string::npos || data.size() < need) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            data.append(buf, static_cast<std::size_t>(n));
            auto end = data.find("\r\n\r\n");
            if (end != std::string::npos && need == std::string::npos) {
                std::size_t length = 0;
                auto pos = data.find("Content-Length: ");
                if (pos != std::string::npos && pos < end) length = std::stoul(data.substr(pos + 16));
                need = end + 4 + length;
            }
        }
        if (first) requestPromise_.set_value(data);
        ++requests_;
        if (behaviour_ == Behaviour::reply || behaviour_ == Behaviour::replyToEach) {
            ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        } else if (behaviour_ == Behaviour::silent) {
            release_future_.wait();
        }
        ::close(c);
    }

    Behaviour behaviour_;
    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
    std::promise<std::string> requestPromise_;
    std::shared_future<std::string> requestFuture_ = requestPromise_.get_future().share();
    std::promise<void> release_;
    std::shared_future<void> release_future_ = release_.get_future().share();
};

// Collects completions; waits (with a real-time bound) for the first one.
struct Completions {
    std::mutex m;
    std::condition_variable cv;
    std::vector<URLTaskResult> results;
    bool onDelegateQueue = true;

    DataTaskCompletion handler(URLSession& session) {
        return [this, &session](URLTaskResult r) {
            std::lock_guard<std::mutex> lock(m);
            if (!session.delegateQueue().isCurrent()) onDelegateQueue = false;
            results.push_back(std::move(r));
            cv.notify_all();
        };
    }
    URLTaskResult waitFirst() {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return !results.empty(); }));
        return results.empty() ? URLTaskResult{} : results.front();
    }
};

int codeOf(const ErrorPtr& e) {
    auto u = std::dynamic_pointer_cast<const URLError>(e);
    return u ? u->code() : 0;
}

// A session whose memory-only URL cache tells the time `now` (microseconds since the epoch).
std::shared_ptr<URLSession> cachingSession(const std::atomic<std::int64_t>& now) {
    URLSessionConfiguration configuration;
    configuration.urlCache =
        std::make_shared<URLCache>(1 << 20, 0, std::string(), nullptr, [&now] { return Date::fromUnixMicroseconds(now); });
    return URLSession::make(configuration);
}

// A GET of `url` through the session, and its completion.
URLTaskResult fetch(URLSession& session, const std::string& url) {
    Completions done;
    session.dataTask(url, done.handler(session))->resume();
    return done.waitFirst();
}

}  // namespace

TEST(URLSession, PostsTheBodyAndHeadersAndReadsStatusHeadersAndData) {
    LoopbackPeer peer(LoopbackPeer::Behaviour::reply,
                      "HTTP/1.1 502 Bad Gateway\r\nX-Trace: abc\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    auto session = URLSession::make();
    Completions done;
    URLRequest request;
    request.url = peer.url("/api/v1/ocr");
    request.httpMethod = "POST";
    request.setValue("multipart/form-data; boundary=B", "Content-Type");
    request.setValue("ios", "device-type");
    request.setValue("x", "DEVICE-TYPE");  // names compare without case: the last value wins
    Bytes big(300000, 0x5A);
    request.httpBody = std::make_shared<const Bytes>(big);
    session->dataTask(request, done.handler(*session))->resume();
    auto result = done.waitFirst();
    std::string raw = peer.request();

    EXPECT_EQ(raw.rfind("POST /api/v1/ocr HTTP/1.1\r\n", 0), 0u) << raw.substr(0, 200);
    EXPECT_NE(raw.find("Content-Type: multipart/form-data; boundary=B\r\n"), std::string::npos);
    EXPECT_NE(raw.find("\r\ndevice-type: x\r\n"), std::string::npos);
    EXPECT_EQ(raw.find("Expect:"), std::string::npos);
    EXPECT_EQ(raw.size() - raw.find("\r\n\r\n") - 4, big.size());
    ASSERT_FALSE(result.error);
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 502);
    EXPECT_EQ(result.response->value("x-trace"), "abc");
    EXPECT_EQ(stringOf(*result.data), "hello");
    EXPECT_TRUE(done.onDelegateQueue);
}

TEST(URLSession, PostWithoutBodySendsNoContentTypeOfItsOwn) {
    LoopbackPeer peer(LoopbackPeer::Behaviour::reply, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    auto session = URLSession::make();
    Completions done;
    URLRequest request;
    request.url = peer.url();
    request.httpMethod = "POST";
    session->dataTask(request, done.handler(*session))->resume();
    auto result = done.waitFirst();
    std::string raw = peer.request();
    EXPECT_EQ(raw.find("Content-Type"), std::string::npos);
    ASSERT_TRUE(result.data);
    EXPECT_TRUE(result.data->empty());
    EXPECT_EQ(result.response->statusCode, 200);
}

TEST(URLSession, ExactlyOneCompletionPerFailure) {
    struct Case {
        const char* name;
        std::function<std::string(std::unique_ptr<LoopbackPeer>&)> setUp;
        double timeout;
        int expected;
    };
    const Case cases[] = {
        {"dropped connection",
         [](std::unique_ptr<LoopbackPeer>& p) {
             p = std::make_unique<LoopbackPeer>(LoopbackPeer::Behaviour::dropAfterRequest);
             return p->url();
         },
         60, URLError::networkConnectionLost},
        {"idle time-out",
         [](std::unique_ptr<LoopbackPeer>& p) {
             p = std::make_unique<LoopbackPeer>(LoopbackPeer::Behaviour::silent);
             return p->url();
         },
         1, URLError::timedOut},
        {"refused", [](std::unique_ptr<LoopbackPeer>&) { return std::string("http://127.0.0.1:1/"); }, 60,
         URLError::cannotConnectToHost},
        {"malformed", [](std::unique_ptr<LoopbackPeer>&) { return std::string("http://[::1"); }, 60, URLError::badURL},
        {"file scheme", [](std::unique_ptr<LoopbackPeer>&) { return std::string("file:///etc/hostname"); }, 60,
         URLError::unsupportedURL},
    };
    for (const auto& c : cases) {
        std::unique_ptr<LoopbackPeer> peer;
        auto session = URLSession::make();
        Completions done;
        URLRequest request;
        request.url = c.setUp(peer);
        request.httpMethod = "POST";
        request.timeoutInterval = c.timeout;
        session->dataTask(request, done.handler(*session))->resume();
        auto result = done.waitFirst();
        EXPECT_EQ(codeOf(result.error), c.expected) << c.name;
        EXPECT_FALSE(result.response) << c.name;
        session.reset();  // flushes the delegate queue
        EXPECT_EQ(done.results.size(), 1u) << c.name;
    }
}

TEST(URLSession, CancelCompletesOnceWithCancelled) {
    LoopbackPeer peer(LoopbackPeer::Behaviour::silent);
    auto session = URLSession::make();
    Completions done;
    auto task = session->dataTask(peer.url(), done.handler(*session));
    task->resume();
    peer.request();  // the request has arrived
    task->cancel();
    task->cancel();
    auto result = done.waitFirst();
    EXPECT_EQ(codeOf(result.error), URLError::cancelled);

    auto never = session->dataTask(peer.url(), done.handler(*session));
    never->cancel();  // before it started
    never->resume();
    session.reset();
    EXPECT_EQ(done.results.size(), 2u);
    EXPECT_EQ(codeOf(done.results[1].error), URLError::cancelled);
}

TEST(URLSession, ReleasingTheSessionCompletesRunningTasks) {
    LoopbackPeer peer(LoopbackPeer::Behaviour::silent);
    auto session = URLSession::make();
    Completions done;
    session->dataTask(peer.url(), done.handler(*session))->resume();
    peer.request();
    session.reset();
    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_EQ(codeOf(done.results[0].error), URLError::cancelled);
}

namespace {

constexpr const char* kImagePath = "/images/video_face.jpg";

class URLSessionCache : public tvx::testing::WithServiceDouble<::testing::Test> {
protected:
    void SetUp() override { double_->reset(); }

    std::shared_ptr<URLSession> cachingSession() { return ::cachingSession(now); }
    URLTaskResult get(URLSession& session) { return fetch(session, double_->url(kImagePath)); }
    // The image requests the double received: the validators each carried, and its answer's status.
    std::vector<std::pair<std::string, int>> imageRequests() {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& e : double_->requestLog()) {
            if (e["path"] != kImagePath) continue;
            std::string validators;
            for (const char* name : {"if-none-match", "if-modified-since"}) {
                if (e["headers"].contains(name)) validators += std::string(validators.empty() ? "" : " ") + name;
            }
            out.emplace_back(validators, e["reply"]["status"].get<int>());
        }
        return out;
    }

    std::atomic<std::int64_t> now{Date::now().unixMicroseconds()};
};

}  // namespace

// A revalidation answered by a 304 that names no stored answer: the caller's GET carried no
// validators of its own, so it gets the image, asked for once more without them.
TEST_F(URLSessionCache, A304ThatNamesNoStoredAnswerIsNeverDelivered) {
    struct Row {
        const char* name;
        Json validator;  // of the stored answer
        const char* notModifiedTag;
        const char* sent;  // the validator the revalidation carries
    };
    const Row rows[] = {
        {"another strong tag", Json{{"ETag", "\"v1\""}}, "\"v2\"", "if-none-match"},
        // As servers answer that weaken the tag of a compressed 200 but not of their 304.
        {"a strong tag for a stored weak one", Json{{"ETag", "W/\"v1\""}}, "\"v1\"", "if-none-match"},
        {"a strong tag for a stored answer without one", Json{{"Last-Modified", "Mon, 07 Dec 2026 10:00:00 GMT"}},
         "\"other\"", "if-modified-since"},
    };
    for (const auto& row : rows) {
        double_->reset();
        Json stored = row.validator;
        stored["Cache-Control"] = "max-age=0";
        double_->setScenario(Json{{kImagePath, Json::array({Json{{"headers", stored}},
                                                            Json{{"status", 304}, {"headers", Json{{"ETag", row.notModifiedTag}}}}})}});
        auto session = cachingSession();
        auto first = get(*session);
        ASSERT_TRUE(first.response) << row.name;
        ASSERT_EQ(first.response->statusCode, 200) << row.name;

        auto later = get(*session);
        ASSERT_TRUE(later.response) << row.name;
        EXPECT_EQ(later.response->statusCode, 200) << row.name;
        EXPECT_EQ(later.data, first.data) << row.name;
        using Seen = std::vector<std::pair<std::string, int>>;
        EXPECT_EQ(imageRequests(), (Seen{{"", 200}, {row.sent, 304}, {"", 200}})) << row.name;
    }
}

TEST_F(URLSessionCache, AnAnswerFromTheCacheSaysItsAge) {
    double_->setScenario(Json{{kImagePath, Json{{"headers", Json{{"Cache-Control", "max-age=3600"}, {"Age", "5"}}}}}});
    auto session = cachingSession();
    auto first = get(*session);
    ASSERT_TRUE(first.response);
    EXPECT_EQ(first.response->value("Age"), "5");
    now += 30 * 1000000LL;
    auto later = get(*session);
    ASSERT_TRUE(later.response);
    EXPECT_EQ(later.response->value("Age"), "35");
    EXPECT_EQ(later.data, first.data);
    EXPECT_EQ(imageRequests().size(), 1u);
}

// "Age" is one value: sent on repeated lines or as a list, its first value counts.
TEST(URLSession, TheFirstOfSeveralAgesCounts) {
    const struct Row {
        const char* name;
        const char* lines;
    } rows[] = {
        {"repeated lines", "Age: 50\r\nAge: 10\r\n"},
        {"a list", "Age: 50, 10\r\n"},
    };
    for (const auto& row : rows) {
        LoopbackPeer peer(LoopbackPeer::Behaviour::reply,
                          std::string("HTTP/1.1 200 OK\r\nCache-Control: max-age=600\r\n") + row.lines +
                              "Content-Length: 5\r\nConnection: close\r\n\r\nhello");
        std::atomic<std::int64_t> now{Date::now().unixMicroseconds()};
        auto session = cachingSession(now);
        ASSERT_TRUE(fetch(*session, peer.url()).response) << row.name;
        now += 20 * 1000000LL;
        // Fresh either way: from the cache, saying its age (the peer answers one request only).
        auto result = fetch(*session, peer.url());
        ASSERT_TRUE(result.response) << row.name;
        EXPECT_EQ(result.response->value("Age"), "70") << row.name;
        EXPECT_EQ(stringOf(*result.data), "hello") << row.name;
    }
}

// An answer's dates are read as on its receipt: an obsolete "Expires" whose two-digit year puts it
// in the past then is not read as ahead at a later request, though the cache's clock has passed
// the 50 years that would read it so; the same answer received after them is read as ahead.
TEST(URLSession, AnObsoleteExpiresKeepsTheYearItWasReceivedWith) {
    const Date received = Date::fromComponents({2026, 12, 15, 12, 0, 0, 0}).value();
    const struct Row {
        const char* expires;
        std::vector<int> requests;  // the peer's count after the GETs at +0 s, +15 s and +1 h
    } rows[] = {
        // 1976 when received at +0 s: stale, asked again at +15 s; 2076 when received then.
        {"Tuesday, 15-Dec-76 12:00:10 GMT", {1, 2, 2}},
        {"Tuesday, 15-Dec-76 11:59:50 GMT", {1, 1, 1}},  // 2076 on receipt: fresh
    };
    for (const auto& row : rows) {
        LoopbackPeer peer(LoopbackPeer::Behaviour::replyToEach,
                          std::string("HTTP/1.1 200 OK\r\nDate: Tue, 15 Dec 2026 12:00:00 GMT\r\nExpires: ") + row.expires +
                              "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
        std::atomic<std::int64_t> now{received.unixMicroseconds()};
        auto session = cachingSession(now);
        std::vector<int> requests;
        for (double later : {0.0, 15.0, 3600.0}) {
            now = received.addingSeconds(later).unixMicroseconds();
            auto result = fetch(*session, peer.url());
            ASSERT_TRUE(result.response && result.data) << row.expires << " at +" << later << " s";
            EXPECT_EQ(stringOf(*result.data), "hello") << row.expires;
            requests.push_back(peer.requests());
        }
        EXPECT_EQ(requests, row.requests) << row.expires;
    }
}
