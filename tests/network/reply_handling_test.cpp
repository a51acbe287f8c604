// The reply-handling matrix: status × body × sealing for each answer type gives exactly the
// outcome the client promises, with a non-2xx status always a failure.

#include <gtest/gtest.h>

#include "network/reply.h"
#include "network/sealing.h"
#include "platform/foundation/base64.h"

using namespace tvx;
using Kind = TVXNetworkError::Kind;

namespace {

platform::URLTaskResult reply(int status, const std::string& body) {
    platform::URLTaskResult r;
    r.data = platform::bytesOf(body);
    platform::HTTPURLResponse response;
    response.statusCode = status;
    response.url = "http://127.0.0.1/x";
    r.response = response;
    return r;
}

std::string sealed(const std::string& plain, const std::string& key) {
    return platform::base64Encode(*sealAESGCM(platform::bytesOf(plain), key));
}

const std::string kKey = "abcdefghijklmnopqrstuvwxABCDEFGH";

template <class T>
TVXServiceResult<T> handle(int status, const std::string& body, std::optional<std::string> key = std::nullopt) {
    return reply::handle<T>(reply(status, body), key);
}

}  // namespace

TEST(ReplyHandling, TransportAndMissingParts) {
    platform::URLTaskResult failed;
    failed.error = platform::URLError::make(platform::URLError::timedOut);
    auto r = reply::handle<TVXOCRResponse>(failed, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), Kind::underlying);
    EXPECT_EQ(r.error().description(), "The request timed out");

    platform::URLTaskResult noData;
    noData.response = platform::HTTPURLResponse{};
    EXPECT_EQ(reply::handle<TVXOCRResponse>(noData, std::nullopt).error().kind(), Kind::unknown);

    platform::URLTaskResult notHTTP;
    notHTTP.data = Bytes{};
    EXPECT_EQ(reply::handle<TVXOCRResponse>(notHTTP, std::nullopt).error().kind(), Kind::errorURLResponse);
}

TEST(ReplyHandling, StatusBodyMatrix) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool ok;
        Kind kind;
        std::optional<std::string> code;
        std::optional<std::string> message;
        std::optional<std::string> rawJSON;
        std::optional<int> httpCode;
    };
    const std::string html = "<!DOCTYPE html><html><body>Bad gateway</body></html>";
    const Case cases[] = {
        {"ocr 200 success", 200, R"({"code":"200","data":[]})", true, Kind::underlying, {}, {}, {}, {}},
        {"ocr without code", 200, R"({"data":[]})", true, Kind::underlying, {}, {}, {}, {}},
        // Decision: a non-2xx reply is a failure even when it decodes.
        {"ocr 500 decodes", 500, R"({"code":"0","data":[]})", false, Kind::errorTVXErrorResponse, "500",
         R"({"code":"0","data":[]})", R"({"code":"0","data":[]})", 500},
        {"ocr 1001", 200, R"({"code":"1001","message":"blurred"})", false, Kind::errorTVXErrorResponse, "1001", "blurred",
         R"({"code":"1001","message":"blurred"})", 200},
        {"ocr not json", 200, "nope", false, Kind::decodingFailed, {}, {}, {}, {}},
        {"ocr 404 error body", 404, R"({"code":"E1","message":"m"})", false, Kind::errorTVXErrorResponse, "E1", "m",
         R"({"code":"E1","message":"m"})", 404},
        {"ocr 502 html", 502, html, false, Kind::errorTVXErrorResponse, "502", html, html, 502},
        {"ocr 502 empty", 502, "", false, Kind::errorTVXErrorResponse, "502", "", "", 502},
        {"ocr 503 not utf8", 503, "\xff\xfe\xfd", false, Kind::errorTVXErrorResponse, "503", "HTTP Error: 503",
         std::nullopt, 503},
        {"ocr generic detail", 200, R"({"detail":"Session expired"})", false, Kind::errorTVXErrorResponse,
         "GENERIC_ERROR", "Session expired", R"({"detail":"Session expired"})", 200},
        {"ocr exit", 200, R"({"action":"exit","message":" NA "})", false, Kind::errorTVXErrorResponse, std::nullopt,
         "Server Error. Please, try again later.", R"({"action":"exit","message":" NA "})", 200},
        {"ocr 403", 200, R"({"code":"403","message":"Closed\n"})", false, Kind::errorTVXErrorResponse, "403", "Closed",
         R"({"code":"403","message":"Closed\n"})", 200},
    };
    for (const auto& c : cases) {
        auto r = handle<TVXOCRResponse>(c.status, c.body);
        ASSERT_EQ(r.ok(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(r.value().httpCode, c.status) << c.name;
            EXPECT_EQ(r.value().rawJSON, c.body) << c.name;
            continue;
        }
        EXPECT_EQ(r.error().kind(), c.kind) << c.name;
        if (c.kind != Kind::errorTVXErrorResponse) continue;
        const auto& body = *r.error().errorResponse();
        EXPECT_EQ(body.code, c.code) << c.name;
        EXPECT_EQ(body.errorCode, c.code) << c.name;
        EXPECT_EQ(body.message, c.message) << c.name;
        EXPECT_EQ(body.errorMessage, c.message) << c.name;
        EXPECT_EQ(body.rawJSON, c.rawJSON) << c.name;
        EXPECT_EQ(body.httpCode, c.httpCode) << c.name;
    }
}

TEST(ReplyHandling, AnswerTypeRules) {
    // Session answer: the "detail" body fails decoding; 2xx gives decodingFailed, else the status body.
    EXPECT_EQ(handle<SDKSessionResponse>(200, R"({"detail":"x"})").error().kind(), Kind::decodingFailed);
    auto s = handle<SDKSessionResponse>(404, R"({"detail":"x"})");
    EXPECT_EQ(s.error().kind(), Kind::errorTVXErrorResponse);
    EXPECT_EQ(s.error().errorResponse()->code, "404");
    auto s2 = handle<SDKSessionResponse>(404, R"({"code":"E1","message":"m"})");
    EXPECT_EQ(s2.error().errorResponse()->code, "E1");
    EXPECT_FALSE(s2.error().errorResponse()->httpCode);

    // Chip: errorCode "0" or empty passes; anything else fails ("200" too).
    EXPECT_TRUE(handle<TVXNFCResponse>(200, R"({"errorCode":"0","valid":true})").ok());
    EXPECT_TRUE(handle<TVXNFCResponse>(200, R"({"errorCode":""})").ok());
    auto chip = handle<TVXNFCResponse>(200, R"({"errorCode":"200","errorMessage":"x","action":"retry"})");
    ASSERT_FALSE(chip.ok());
    EXPECT_EQ(chip.error().errorResponse()->code, "200");
    EXPECT_EQ(chip.error().errorResponse()->action, "retry");

    // QR: code "5" without errorCode fails with code and message absent.
    auto qr = handle<TVXQRCodeResponse>(200, R"({"code":"5","message":"bad"})");
    ASSERT_FALSE(qr.ok());
    EXPECT_FALSE(qr.error().errorResponse()->code);
    EXPECT_FALSE(qr.error().errorResponse()->message);
    EXPECT_TRUE(handle<TVXQRCodeResponse>(200, R"({"errorCode":"0","code":"200"})").ok());

    // Liveness: exit without a message gets the default text; a negative verdict is still an answer.
    auto live = handle<TVXLivenessResponse>(200, R"({"action":"exit"})");
    ASSERT_FALSE(live.ok());
    EXPECT_EQ(live.error().errorResponse()->message, "Server Error. Please, try again later.");
    EXPECT_TRUE(live.error().shouldEndSDKImmediately());
    EXPECT_TRUE(handle<TVXLivenessResponse>(200, R"({"code":"0","liveness":{"code":"401"}})").ok());
    EXPECT_TRUE(handle<TVXLivenessResponse>(200, R"({"code":"500"})").ok());
}

TEST(ReplyHandling, SealedReplies) {
    const std::string plain = R"({"code":"0","data":[{"key":"ID","value":"1"}]})";
    for (const auto& body : {sealed(plain, kKey), "\"" + sealed(plain, kKey) + "\""}) {
        auto r = handle<TVXOCRResponse>(200, body, kKey);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value().rawJSON, plain);
        EXPECT_EQ(r.value().decoded.idNumber(), "1");
    }
    // A reply that cannot be opened is read as received (the service sends plain error bodies).
    auto plainReply = handle<TVXOCRResponse>(200, plain, kKey);
    ASSERT_TRUE(plainReply.ok());
    EXPECT_EQ(plainReply.value().rawJSON, plain);
    auto wrongKey = handle<TVXOCRResponse>(200, sealed(plain, "ABCDEFGHIJKLMNOPQRSTUVWXabcdefgh"), kKey);
    EXPECT_EQ(wrongKey.error().kind(), Kind::decodingFailed);
    auto errorBody = handle<TVXOCRResponse>(401, R"({"errorCode":"E9","errorMessage":"denied"})", kKey);
    EXPECT_EQ(errorBody.error().errorResponse()->code, "E9");
    EXPECT_EQ(errorBody.error().errorResponse()->message, "denied");
    EXPECT_EQ(errorBody.error().errorResponse()->httpCode, 401);
    // A non-2xx reply that decodes as a passing answer is still a failure, with the error body it carries.
    auto passing = handle<TVXNFCResponse>(500, R"({"valid":true,"message":"overloaded"})");
    ASSERT_FALSE(passing.ok());
    EXPECT_EQ(passing.error().errorResponse()->message, "overloaded");
    EXPECT_EQ(passing.error().errorResponse()->httpCode, 500);
    // With a key, a reply that is not UTF-8 cannot be read.
    EXPECT_EQ(handle<TVXOCRResponse>(200, "\xff\xfe", kKey).error().kind(), Kind::decodingFailed);
    // A sealed "detail" body is caught by the generic check over the opened text.
    auto detail = handle<TVXOCRResponse>(200, sealed(R"({"detail":"gone"})", kKey), kKey);
    EXPECT_EQ(detail.error().errorResponse()->message, "gone");
}

TEST(ReplyHandling, ASealedFailureShowsTheServicesOwnText) {
    // A non-2xx sealed reply is opened before its status decides: the message is the service's
    // text, or the status error when the opened answer says nothing; never the sealed text.
    const struct {
        const char* name;
        int status;
        std::string plain;
        std::string code;
        std::string description;
    } cases[] = {
        {"decodes, says why", 500, R"({"errorCode":"E42","errorMessage":"Service busy"})", "E42", "Service busy"},
        {"decodes, message only", 429, R"({"message":"Slow down"})", "", "Slow down"},
        {"decodes, says nothing", 503, R"({})", "503", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = handle<TVXOCRResponse>(c.status, sealed(c.plain, kKey), kKey);
        ASSERT_FALSE(r.ok());
        const auto& body = *r.error().errorResponse();
        EXPECT_EQ(body.httpCode, c.status);
        EXPECT_EQ(body.rawJSON, c.plain);
        if (!c.code.empty()) {
            EXPECT_EQ(body.errorCode, c.code);
        }
        if (!c.description.empty()) {
            EXPECT_EQ(r.error().description(), c.description);
        }
        EXPECT_EQ(r.error().description().find(sealed(c.plain, kKey).substr(0, 12)), std::string::npos);
    }
    // Opened but not the call's answer: the service's error body is read from the opened text.
    auto session = handle<SDKSessionResponse>(401, sealed(R"({"code":"E7","message":"Key revoked"})", kKey), kKey);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().errorResponse()->code, "E7");
    EXPECT_EQ(session.error().description(), "Key revoked");
}

TEST(ReplyHandling, UTF16ReplyDecodesWithEmptyObjectAsRawText) {
    std::string json = R"({"code":"0"})";
    std::string utf16 = "\xff\xfe";  // byte-order mark: not UTF-8
    for (char c : json) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    auto r = handle<TVXOCRResponse>(200, utf16);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().rawJSON, "{}");
    EXPECT_EQ(r.value().decoded.code, "0");
}
