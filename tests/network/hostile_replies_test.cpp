// The service client against a peer nobody here wrote: redirects to other origins, replies past
// the size limit (plain and inflating), a server dripping one byte at a time, and answers that
// name a key twice. Each call ends with exactly one outcome, within bounded time.

#include <gtest/gtest.h>
#include <zlib.h>

#include "network/clients.h"
#include "tests/network/hostile_server.h"
#include "tests/network/service_fixture.h"

using namespace tvx;
using namespace tvx::testing;
using Kind = TVXNetworkError::Kind;

namespace {

struct Outcome {
    TVXServiceResult<TVXOCRResponse> result;
    int completions = 0;
    double seconds = 0;
};

// Sends one POST with the service's headers and a body to `url` on a client of its own, and waits
// (with a real-time bound) for the outcome; the client is gone, its queue flushed, on return.
Outcome call(const std::string& url, TVXServiceCallLimits limits = {}) {
    platform::URLRequest request;
    request.url = url;
    request.httpMethod = "POST";
    request.setValue("API-KEY-1", "api-key");
    request.setValue("SESSION-1", "session-id");
    request.setValue("application/json", "Content-Type");
    const std::string body = R"({"images":"front and back"})";
    request.httpBody = std::make_shared<const Bytes>(body.begin(), body.end());

    Awaited<TVXServiceResult<TVXOCRResponse>> done;
    const auto start = std::chrono::steady_clock::now();
    std::optional<TVXServiceResult<TVXOCRResponse>> result;
    {
        TVXCoreClient client(makeClientSession("com.tvx.test.hostile", limits));
        send<TVXOCRResponse>(client, request, std::nullopt, done.handler());
        result = done.wait(std::chrono::seconds(20));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return Outcome{*result, done.count(), seconds};
}

int transportCode(const TVXNetworkError& error) {
    if (error.kind() != Kind::underlying) return 0;
    auto u = std::dynamic_pointer_cast<const platform::URLError>(error.underlyingError());
    return u ? u->code() : 0;
}

std::string pathOf(const std::string& request) {
    auto space = request.find(' ');
    if (space == std::string::npos) return {};
    return request.substr(space + 1, request.find(' ', space + 1) - space - 1);
}

std::string methodOf(const std::string& request) { return request.substr(0, request.find(' ')); }

// `size` zero bytes, gzip-compressed (about a thousandth of their size).
std::string gzipOfZeros(std::size_t size) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[65536];
    for (std::size_t fed = 0; fed <= size;) {
        const std::size_t n = std::min(zeros.size(), size - fed);
        fed += n;
        const bool last = fed >= size;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        if (last) break;
    }
    deflateEnd(&z);
    return out;
}

const std::string kAnswer = R"({"code":"200","message":"from the service"})";

}  // namespace

TEST(HostileReplies, RedirectsAreFollowedOnlyWithinTheOrigin) {
    HostileServer elsewhere([](HostileServer&, int fd, const std::string&) {
        HostileServer::sendAll(fd, HostileServer::reply(200, R"({"code":"200","message":"from elsewhere"})"));
    });
    HostileServer* self = nullptr;
    HostileServer origin([&](HostileServer&, int fd, const std::string& request) {
        const std::string path = pathOf(request);
        auto redirect = [&](int status, const std::string& location) {
            HostileServer::sendAll(fd, HostileServer::reply(status, "moved", "Location: " + location + "\r\n"));
        };
        if (path == "/other-port") redirect(307, elsewhere.url("/ocr"));
        else if (path == "/other-host") redirect(302, self->url("/answer", "localhost"));
        else if (path == "/other-scheme") redirect(308, "https://127.0.0.1:" + std::to_string(self->port()) + "/answer");
        else if (path == "/same-307") redirect(307, "/answer");
        else if (path == "/same-303") redirect(303, self->url("/answer"));
        else HostileServer::sendAll(fd, HostileServer::reply(200, kAnswer));
    });
    self = &origin;

    // Never to another origin: the redirect itself is the reply, and it fails with the status error.
    const struct {
        const char* path;
        int status;
    } refused[] = {{"/other-port", 307}, {"/other-host", 302}, {"/other-scheme", 308}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        const auto before = origin.requests().size();
        auto outcome = call(origin.url(c.path));
        ASSERT_FALSE(outcome.result.ok());
        const auto& error = outcome.result.error();
        ASSERT_EQ(error.kind(), Kind::errorTVXErrorResponse);
        EXPECT_EQ(error.errorResponse()->code, std::to_string(c.status));
        EXPECT_EQ(error.errorResponse()->httpCode, c.status);
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_EQ(origin.requests().size(), before + 1);
    }
    EXPECT_TRUE(elsewhere.requests().empty());

    // Within the origin: 307 keeps the method, headers and body; 303 goes on as a GET.
    auto kept = call(origin.url("/same-307"));
    ASSERT_TRUE(kept.result.ok());
    EXPECT_EQ(kept.result.value().decoded.message, "from the service");
    auto got = call(origin.url("/same-303"));
    ASSERT_TRUE(got.result.ok());
    auto requests = origin.requests();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(methodOf(requests[4]), "POST");
    EXPECT_EQ(pathOf(requests[4]), "/answer");
    EXPECT_NE(requests[4].find("session-id: SESSION-1"), std::string::npos);
    EXPECT_NE(requests[4].find(R"({"images":"front and back"})"), std::string::npos);
    EXPECT_EQ(methodOf(requests[6]), "GET");
    EXPECT_EQ(pathOf(requests[6]), "/answer");
}

TEST(HostileReplies, RepliesPastTheSizeLimitFailWithAClearError) {
    TVXServiceCallLimits limits;
    limits.maximumAnswerBytes = 1 << 20;
    const std::string padded = R"({"code":"200","message":")" + std::string((1 << 20) - 64, 'x') + "\"}";
    const std::string bomb = gzipOfZeros(16u << 20);
    ASSERT_LT(bomb.size(), 1u << 20);  // under the limit as sent, far over it decoded
    HostileServer server([&](HostileServer&, int fd, const std::string& request) {
        const std::string path = pathOf(request);
        if (path == "/announced") {
            HostileServer::sendAll(fd, HostileServer::reply(200, std::string(2u << 20, ' ')));
        } else if (path == "/unannounced") {
            // No length: the body runs until the connection closes, here up to 64 MB.
            if (!HostileServer::sendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
            const std::string chunk(1 << 16, ' ');
            for (int i = 0; i < 1024 && HostileServer::sendAll(fd, chunk); ++i) {
            }
        } else if (path == "/gzip") {
            HostileServer::sendAll(fd, HostileServer::reply(200, bomb, "Content-Encoding: gzip\r\n"));
        } else {
            HostileServer::sendAll(fd, HostileServer::reply(200, padded));
        }
    });
    for (const char* path : {"/announced", "/unannounced", "/gzip"}) {
        SCOPED_TRACE(path);
        auto outcome = call(server.url(path), limits);
        ASSERT_FALSE(outcome.result.ok());
        EXPECT_EQ(transportCode(outcome.result.error()), platform::URLError::dataLengthExceedsMaximum);
        EXPECT_EQ(outcome.result.error().description(), "The reply is larger than the allowed size");
        EXPECT_EQ(outcome.completions, 1);
    }
    // Just under the limit is an answer like any other.
    auto fits = call(server.url("/fits"), limits);
    ASSERT_TRUE(fits.result.ok());
    EXPECT_EQ(fits.result.value().rawJSON.size(), padded.size());

    // The clients of the service carry a limit (and a whole-call deadline) by default.
    auto service = TVXNetworkService::make("KEY");
    const auto& configuration = service->ocrClient()->session()->configuration();
    EXPECT_EQ(configuration.maximumReplyBytes, TVXServiceCallLimits{}.maximumAnswerBytes);
    EXPECT_GT(configuration.maximumReplyBytes, 0u);
    EXPECT_GT(configuration.timeoutIntervalForResource, 0);
    EXPECT_EQ(configuration.timeoutIntervalForRequest, 60);
}

TEST(HostileReplies, ADrippingServerMeetsTheWholeCallDeadlineOnce) {
    HostileServer server([](HostileServer& s, int fd, const std::string&) {
        if (!HostileServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")) return;
        // One byte every 200 ms (20 s in all) until the client goes away.
        for (int i = 0; i < 100 && !s.stopping(); ++i) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) > 0) return;  // the client closed the connection
            if (!HostileServer::sendAll(fd, " ")) return;
        }
    });
    TVXServiceCallLimits limits;
    limits.callDeadlineSeconds = 1;
    auto outcome = call(server.url("/ocr"), limits);
    ASSERT_FALSE(outcome.result.ok());
    EXPECT_EQ(transportCode(outcome.result.error()), platform::URLError::timedOut);
    EXPECT_EQ(outcome.result.error().description(), "The request timed out");
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_LT(outcome.seconds, 10);  // long before the drip ends; the 60 s idle time-out never came into it
    EXPECT_GE(outcome.seconds, 0.9);
}

TEST(HostileReplies, AnAnswerNamingAKeyTwiceIsNotDecoded) {
    const struct {
        const char* path;
        const char* body;
        bool decodes;
    } cases[] = {
        {"/top", R"({"code":"1001","message":"refused","code":"200"})", false},
        {"/list-item", R"({"code":"200","data":[{"key":"ID","value":"1","value":"2"}]})", false},
        {"/deep", R"({"code":"200","extra":{"a":{"b":1,"c":[{"d":{"e":1,"e":2}}]}}})", false},
        {"/siblings", R"({"code":"200","data":[{"key":"ID","value":"1"},{"key":"Name","value":"N"}]})", true},
    };
    HostileServer server([&](HostileServer&, int fd, const std::string& request) {
        for (const auto& c : cases) {
            if (pathOf(request) == c.path) HostileServer::sendAll(fd, HostileServer::reply(200, c.body));
        }
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto outcome = call(server.url(c.path));
        EXPECT_EQ(outcome.result.ok(), c.decodes);
        if (!c.decodes) {
            EXPECT_EQ(outcome.result.error().kind(), Kind::decodingFailed);
        }
        EXPECT_EQ(outcome.completions, 1);
    }
}
