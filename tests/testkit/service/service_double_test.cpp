// Drives the local verification-service double with requests built independently here
// (libcurl + OpenSSL) and checks what it logs and answers.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include "platform/crypto/digest.h"
#include "testkit/files.h"
#include "testkit/service/service_double.h"
#include "wire.h"

// environ is the process environment, handed unchanged to posix_spawn so the Python self-test sees
// the same variables as this test binary.
extern char** environ;

namespace {

using tvx::Bytes;
using tvx::Json;
using tvx::testkit::readFile;
using tvx::testkit::ServiceDouble;
using tvx::testkit::violationsText;

// Sent in every api-key header and used as the identifier for every saltedHash call, so it must
// match on both sides of a hash check.
const std::string kApiKey = "gtest-api-key";
// The hash constant given to the double at suite set-up; a request hashed with any other constant
// fails its files_hash check, as the otherConstant case shows.
const std::string kConstant = "GTESTCONST";

// Read once on first use and kept for the whole process; sendOcr stores pointers to these buffers,
// which stay valid because the statics are never freed.
const Bytes& frontJpeg() {
    static const Bytes data = readFile(std::string(TVX_SOURCE_DIR) + "/testkit/service/images/video_face.jpg");
    return data;
}

const Bytes& backJpeg() {
    static const Bytes data = readFile(std::string(TVX_SOURCE_DIR) + "/testkit/service/images/compared_face.jpg");
    return data;
}

// True when any element of the list, read as a string, contains text as a substring, so a case
// needs only part of a violation message.
bool anyContains(const Json& list, const std::string& text) {
    for (const auto& v : list) {
        if (v.get<std::string>().find(text) != std::string::npos) return true;
    }
    return false;
}

// Header changes: a value replaces the header, nullopt removes it.
using Changes = std::map<std::string, std::optional<std::string>>;

// headers is taken by value, so the caller's map is untouched; for example {"lang": nullopt}
// erases lang, {"device-type": "android"} overwrites it, and a name not yet present is added. The
// result follows std::map order, sorted by name.
wire::Headers apply(std::map<std::string, std::string> headers, const Changes& changes) {
    for (const auto& [name, value] : changes) {
        if (value) {
            headers[name] = *value;
        } else {
            headers.erase(name);
        }
    }
    return wire::Headers(headers.begin(), headers.end());
}

// One ServiceDouble serves every test in the suite: it is created in SetUpTestSuite, cleared by
// reset() before each test and destroyed after the last one.
class ServiceDoubleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = std::make_unique<ServiceDouble>(ServiceDouble::Options{kConstant, "", false}); }
    static void TearDownTestSuite() { service_.reset(); }
    void SetUp() override { service_->reset(); }

    ServiceDouble& service() { return *service_; }

    // The newest entry in the double's request log, which is what it recorded for the request just
    // sent.
    Json lastEntry() { return service().requestLog().back(); }

    // Opens a session and keeps its id and public key for later requests. A non-null step is first
    // installed as the one-step script for /init_session, as with {"public_key": "spki"} or
    // {"public_key": "none"}. publicKey_ is left empty when the answer has no public_key field.
    Json openSession(const Json& step = Json()) {
        if (!step.is_null()) service().setScenario({{"/init_session", Json::array({step})}});
        std::string body = R"({"memory":7.5,"model":"x86_64|6.1.0|Apple","nfc_support":false})";
        auto reply = wire::post(service().url("/init_session"),
                                {{"device-type", "ios"},
                                 {"sdk-version", "4.1.0"},
                                 {"x-sdk-trace-values", wire::upperUUID()},
                                 {"api-key", kApiKey},
                                 {"client_uuid", "gtest-client"},
                                 {"trans-type", "REGISTER_EID"},
                                 {"Content-Type", "application/json; charset=utf-8"}},
                                tvx::platform::bytesOf(body));
        EXPECT_EQ(reply.code, CURLE_OK);
        EXPECT_EQ(reply.status, 200);
        Json answer = Json::parse(reply.body);
        // session-id must be a string in the answer; newKey later takes its last 8 characters.
        sessionId_ = answer["session-id"].get<std::string>();
        publicKey_ = answer.value("public_key", std::string());
        return answer;
    }

    // Builds a 32-character AES key: 24 characters picked from the 62-letter alphabet by random
    // byte modulo 62, then the last 8 characters of the session id. seal and openReply reject any
    // other length. sessionId_ must hold at least 8 characters, or substr throws
    // std::out_of_range.
    std::string newKey() {
        const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string key;
        for (auto b : tvx::platform::randomBytes(24)) key.push_back(alphabet[b % alphabet.size()]);
        return key + sessionId_.substr(sessionId_.size() - 8);
    }

    // Headers shared by every request inside a session; each call makes a fresh trace UUID,
    // because the double requires a new one for every request.
    std::map<std::string, std::string> sessionHeaders() {
        return {{"device-type", "ios"},          {"sdk-version", "4.1.0"},
                {"x-sdk-trace-values", wire::upperUUID()},
                {"session-id", sessionId_},      {"api-key", kApiKey},
                {"lang", "vi"},                  {"trans-type", "REGISTER_EID"}};
    }

    // Describes one /ocr request. The defaults give a valid sealed request with both sides, and
    // each flag bends one rule so a test can check that the double flags it.
    struct OcrRequest {
        bool sealed = true;
        bool backOnly = false;
        std::string constant = kConstant;
        // When true, the hash covers the bytes actually sent, the AES-GCM output, rather than the
        // plain JPEG.
        bool hashSealedBytes = false;
        Bytes frontHashedAs;  // when not empty, the front hash is taken over these bytes
        Changes changes;
    };

    // Sends a document request; returns the request key (empty when plain) and the reply.
    std::pair<std::string, wire::Reply> sendOcr(const OcrRequest& r) {
        // A plain request has no key, so it sends no encrypt_key field and the caller gets an
        // empty string back.
        std::string key = r.sealed ? newKey() : std::string();
        wire::Multipart form;
        if (r.sealed) form.field("encrypt_key", wire::wrapKey(publicKey_, key));
        std::vector<std::pair<std::string, const Bytes*>> sides;
        if (!r.backOnly) sides.emplace_back("Front.jpg", &frontJpeg());
        sides.emplace_back("Back.jpg", &backJpeg());
        // Each side adds its file part and then its files_hash field, so the hashes follow the
        // order of the files: Front.jpg then Back.jpg, or Back.jpg alone.
        for (const auto& [name, jpeg] : sides) {
            Bytes sent = r.sealed ? wire::seal(key, *jpeg) : *jpeg;
            // By default the hash is taken over the original JPEG, not the sealed bytes;
            // frontHashedAs then overrides it for the front side only.
            Bytes hashed = r.hashSealedBytes ? sent : *jpeg;
            if (name == "Front.jpg" && !r.frontHashedAs.empty()) hashed = r.frontHashedAs;
            form.file("files", name, "image/jpeg", sent);
            form.field("files_hash", wire::saltedHash(kApiKey, hashed, r.constant));
        }
        auto headers = sessionHeaders();
        headers.insert({{"document-type", "idr"},
                        {"country", "vi"},
                        {"mobie", "true"},
                        {"cache-control", "no-cache"},
                        {"Content-Type", "multipart/form-data; boundary=" + form.boundary()}});
        // A back-only request carries side-type "front"; the header case that sets it to "back" is
        // the one expected to be flagged.
        if (r.backOnly) headers["side-type"] = "front";
        // The changes are applied last, so they can override or remove any header set above,
        // including Content-Type and side-type.
        return {key, wire::post(service().url("/ocr"), apply(headers, r.changes), form.finish())};
    }

    // The QR hash is taken over the JSON text {"qrcode": text} as dumped here, while the body
    // sends that hash beside the raw text. timeoutMs goes straight to libcurl so a test can force
    // a time-out.
    wire::Reply sendQr(const std::string& text, long timeoutMs = 10000) {
        std::string payload = Json{{"qrcode", text}}.dump();
        Json body = {{"qrcode_hash", wire::saltedHash(kApiKey, tvx::platform::bytesOf(payload), kConstant)},
                     {"qrcode", text}};
        auto headers = sessionHeaders();
        headers["Content-Type"] = "application/json; charset=utf-8";
        return wire::post(service().url("/qrcode"), apply(headers, {}), tvx::platform::bytesOf(body.dump()),
                          timeoutMs);
    }

    // Static so the double outlives each fixture object; per-test state lives in sessionId_ and
    // publicKey_.
    static std::unique_ptr<ServiceDouble> service_;
    std::string sessionId_;
    std::string publicKey_;
};

std::unique_ptr<ServiceDouble> ServiceDoubleTest::service_;

// The default session answer must log cleanly, the double's SubjectPublicKeyInfo key must wrap a
// key, and a session given that form must answer a sealed /ocr request with code "200".
TEST_F(ServiceDoubleTest, SessionAnswerHandsOutAWorkingPublicKey) {
    Json answer = openSession();
    EXPECT_EQ(answer["code"], "200");
    EXPECT_TRUE(answer["sdk_config"].contains("font_path"));
    Json entry = lastEntry();
    EXPECT_EQ(entry["violations"], Json::array()) << violationsText(service().requestLog());
    EXPECT_EQ(entry["session_id"], sessionId_);
    // Both public key forms wrap keys the double can unwrap: covered by the sealed requests below
    // for PKCS#1; here the SubjectPublicKeyInfo form must decode as well.
    EXPECT_NO_THROW(wire::wrapKey(service().publicKeys()["spki"].get<std::string>(), newKey()));
    // A session handed the SubjectPublicKeyInfo form works the same way.
    openSession({{"public_key", "spki"}});
    // Uses the spki session just opened, so the key ends with that session's id.
    auto [key, reply] = sendOcr({});
    EXPECT_EQ(lastEntry()["violations"], Json::array());
    EXPECT_EQ(Json::parse(wire::openReply(key, reply.body))["code"], "200");
}

// Each case starts from a valid back-only request and changes one header. The first case changes
// nothing and must log no violations. Back-only requests are used so the side-type header is
// present for its own case.
TEST_F(ServiceDoubleTest, HeaderChecksCatchMissingOrWrongHeaders) {
    openSession();
    struct Case {
        Changes changes;
        std::string violation;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{{"device-type", std::nullopt}}, "missing header \"device-type\""},
        {{{"device-type", "android"}}, "header \"device-type\" is \"android\""},
        {{{"sdk-version", "4.1"}}, "header \"sdk-version\" is \"4.1\""},
        {{{"x-sdk-trace-values", "not-a-uuid"}}, "is not an upper-case UUID"},
        {{{"api-key", "someone-else"}}, "header \"api-key\" is \"someone-else\""},
        {{{"session-id", "unknown-session"}}, "names no session opened on this double"},
        {{{"lang", std::nullopt}}, "missing header \"lang\""},
        {{{"trans-type", "TRANSACTION"}}, "header \"trans-type\" is \"TRANSACTION\""},
        {{{"document-type", "visa"}}, "header \"document-type\" is \"visa\""},
        {{{"country", "en"}}, "header \"country\" is \"en\""},
        {{{"mobie", std::nullopt}}, "missing header \"mobie\""},
        {{{"cache-control", "max-age=0"}}, "header \"cache-control\" is \"max-age=0\""},
        {{{"side-type", "back"}}, "header \"side-type\" is \"back\""},
        {{{"Content-Type", "application/json"}}, "header \"Content-Type\" is \"application/json\""},
    };
    // Every case runs in the same session, and each request is judged only by its own log entry.
    for (const auto& c : cases) {
        OcrRequest request;
        request.backOnly = true;
        request.changes = c.changes;
        sendOcr(request);
        Json violations = lastEntry()["violations"];
        if (c.violation.empty()) {
            EXPECT_EQ(violations, Json::array()) << violations.dump();
        } else {
            EXPECT_TRUE(anyContains(violations, c.violation)) << c.violation << " not in " << violations.dump();
        }
    }
}

// Pinning x-sdk-trace-values to one UUID keeps both requests otherwise valid, so only the reuse on
// the second one is flagged.
TEST_F(ServiceDoubleTest, TraceValueMustBeNewForEveryRequest) {
    openSession();
    std::string trace = wire::upperUUID();
    OcrRequest request;
    request.changes = {{"x-sdk-trace-values", trace}};
    sendOcr(request);
    EXPECT_EQ(lastEntry()["violations"], Json::array());
    sendOcr(request);
    EXPECT_TRUE(anyContains(lastEntry()["violations"], "was already used by an earlier request"));
}

TEST_F(ServiceDoubleTest, SealedMultipartOcrDecryptsAndItsHashesVerify) {
    openSession();
    auto [key, reply] = sendOcr({});
    ASSERT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, 200);
    Json entry = lastEntry();
    EXPECT_EQ(entry["violations"], Json::array()) << entry["violations"].dump();
    EXPECT_TRUE(entry["sealed"].get<bool>());
    // The sides are listed in the order their parts were sent.
    EXPECT_EQ(entry["payload"]["sides"], Json::array({"Front.jpg", "Back.jpg"}));
    // There is one hash check per side sent.
    ASSERT_EQ(entry["hash_checks"].size(), 2u);
    for (const auto& check : entry["hash_checks"]) EXPECT_TRUE(check["ok"].get<bool>()) << check.dump();
    // The answer is sealed with the key this request carried.
    EXPECT_EQ(entry["reply"]["sealed_with_key_id"], entry["request_key_id"]);
    Json answer = Json::parse(wire::openReply(key, reply.body));
    EXPECT_EQ(answer["code"], "200");
}

TEST_F(ServiceDoubleTest, OverlappingSealedRequestsAreEachAnsweredWithTheirOwnKey) {
    openSession();
    // The first answer is held until the second request has been answered.
    service().setScenario({{"/ocr", Json::array({{{"hold", "first"}}})}});
    std::pair<std::string, wire::Reply> slow;
    // slow is written only by the thread and read only after join, so it needs no further
    // synchronisation.
    std::thread first([&] { slow = sendOcr({}); });
    // Wait (without sleeping) until the double has logged the first request, then send the second.
    while (service().requestsTo("/ocr").empty()) {
    }
    auto fast = sendOcr({});
    EXPECT_EQ(fast.second.status, 200);
    // The held first answer is sent only after release, so join must come after this call.
    service().release("first");
    first.join();
    // The log keeps arrival order, so entry 0 is the held first request.
    EXPECT_EQ(service().requestsTo("/ocr")[0]["reply"]["hold"], "first");
    // Each sealed request draws a fresh key, so each answer opens only with its own key.
    EXPECT_NE(slow.first, fast.first);
    EXPECT_EQ(Json::parse(wire::openReply(slow.first, slow.second.body))["code"], "200");
    EXPECT_EQ(Json::parse(wire::openReply(fast.first, fast.second.body))["code"], "200");
    EXPECT_EQ(violationsText(service().requestLog()), "");
}

// Four bent requests in one session, each of which must produce its named violation. otherConstant
// spoils both hashes, and its case checks the Back.jpg message.
TEST_F(ServiceDoubleTest, WronglyHashedOrUnsealedOcrIsFlagged) {
    openSession();
    struct Case {
        OcrRequest request;
        std::string violation;
    };
    OcrRequest otherBytes;
    otherBytes.frontHashedAs = tvx::platform::bytesOf("other bytes");
    OcrRequest otherConstant;
    otherConstant.constant = "0123456789";
    OcrRequest sealedBytesHashed;
    // The sealed bytes include a random nonce, so a hash over them cannot match the hash the
    // double takes of the opened JPEG.
    sealedBytesHashed.hashSealedBytes = true;
    OcrRequest plain;
    plain.sealed = false;
    const std::vector<Case> cases = {
        {otherBytes, "\"files_hash\" of Front.jpg does not match the payload"},
        {otherConstant, "\"files_hash\" of Back.jpg does not match the payload"},
        {sealedBytesHashed, "\"files_hash\" of Front.jpg does not match the payload"},
        {plain, "payload sent unsealed although the session handed out a public key"},
    };
    for (const auto& c : cases) {
        sendOcr(c.request);
        Json violations = lastEntry()["violations"];
        EXPECT_TRUE(anyContains(violations, c.violation)) << c.violation << " not in " << violations.dump();
    }
}

// Script steps are used one per request in list order; the sixth request finds the script used up
// and gets the double's default sealed answer.
TEST_F(ServiceDoubleTest, ScriptedAnswersComeInOrderThenTheDefault) {
    openSession();
    service().setScenario({{"/ocr", Json::array({
                                         {{"status", 400}, {"preset", "generic_detail"}},
                                         {{"status", 502}, {"empty", true}},
                                         {{"status", 404}, {"body", {{"code", "E1"}, {"message", "m"}}}},
                                         {{"quote", true}},
                                         {{"seal", false}, {"merge", {{"code", "1001"}}}},
                                     })}});
    auto [key1, errorBody] = sendOcr({});
    EXPECT_EQ(errorBody.status, 400);
    EXPECT_EQ(Json::parse(errorBody.body), Json({{"detail", "Something went wrong"}}));
    auto [key2, noBody] = sendOcr({});
    EXPECT_EQ(noBody.status, 502);
    EXPECT_EQ(noBody.body, "");
    auto [key3, plainError] = sendOcr({});
    EXPECT_EQ(plainError.status, 404);
    EXPECT_EQ(Json::parse(plainError.body), Json({{"code", "E1"}, {"message", "m"}}));  // errors go plain
    // The quote step wraps the sealed base64 in double quotes; openReply removes them before
    // decoding.
    auto [key4, quoted] = sendOcr({});
    ASSERT_GE(quoted.body.size(), 2u);
    EXPECT_EQ(quoted.body.front(), '"');
    EXPECT_EQ(quoted.body.back(), '"');
    EXPECT_EQ(Json::parse(wire::openReply(key4, quoted.body))["code"], "200");
    // With seal false the answer is plain JSON and parses directly; merge replaces code while data
    // keeps its 10 entries.
    auto [key5, merged] = sendOcr({});
    EXPECT_EQ(Json::parse(merged.body)["code"], "1001");
    EXPECT_EQ(Json::parse(merged.body)["data"].size(), 10u);
    auto [key6, fallback] = sendOcr({});
    EXPECT_EQ(Json::parse(wire::openReply(key6, fallback.body))["code"], "200");
}

// A 200 ms client time-out against a 3000 ms delay gives CURLE_OPERATION_TIMEDOUT, while the log
// still records the delay it applied.
TEST_F(ServiceDoubleTest, DelayOutlastsAShortTimeOut) {
    openSession({{"public_key", "none"}});
    service().setScenario({{"/qrcode", Json::array({{{"delay_ms", 3000}}})}});
    auto reply = sendQr("a|b|c|d|e", 200);
    EXPECT_EQ(reply.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(lastEntry()["reply"]["delay_ms"], 3000);
    EXPECT_EQ(sendQr("a|b|c|d|e").status, 200);  // the script is used up
}

TEST_F(ServiceDoubleTest, DroppedConnections) {
    openSession({{"public_key", "none"}});
    // drop true closes with no reply (CURLE_GOT_NOTHING) and "partial" cuts the answer short
    // (CURLE_PARTIAL_FILE); the third request finds no script left and succeeds.
    service().setScenario({{"/qrcode", Json::array({{{"drop", true}}, {{"drop", "partial"}}})}});
    EXPECT_EQ(sendQr("a|b|c|d|e").code, CURLE_GOT_NOTHING);
    EXPECT_EQ(sendQr("a|b|c|d|e").code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(sendQr("a|b|c|d|e").code, CURLE_OK);
    Json log = service().requestLog();
    EXPECT_EQ(violationsText(log), "");
}

TEST_F(ServiceDoubleTest, ImageDownloadFailsNTimesThenSucceeds) {
    // A script for one image path comes first, then the script for every image, then the file.
    service().setScenario({{"/images/video_face.jpg", Json::array({{{"drop", true}, {"times", 2}}})},
                           {"/images", Json::array({{{"status", 500}, {"empty", true}}})}});
    // compared_face has no script of its own, so the shared /images step answers it with an empty
    // 500.
    auto other = wire::get(service().url("/images/compared_face.jpg"));
    EXPECT_EQ(other.status, 500);
    EXPECT_EQ(other.body, "");
    // times 2 repeats the drop step for two requests before it is used up.
    EXPECT_EQ(wire::get(service().url("/images/video_face.jpg")).code, CURLE_GOT_NOTHING);
    EXPECT_EQ(wire::get(service().url("/images/video_face.jpg")).code, CURLE_GOT_NOTHING);
    auto image = wire::get(service().url("/images/video_face.jpg"));
    EXPECT_EQ(image.status, 200);
    EXPECT_TRUE(tvx::platform::bytesOf(image.body) == frontJpeg());
    // The /images step was used up by the first request, so compared_face is now served from the
    // file.
    EXPECT_EQ(wire::get(service().url("/images/compared_face.jpg")).status, 200);
    EXPECT_EQ(wire::get(service().url("/images/none.jpg")).status, 404);
    Json log = service().requestLog();
    // Six GETs and nothing else, since SetUp reset the log and no session was opened.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(service().requestsTo("/images").size(), 6u);
    EXPECT_EQ(service().requestsTo("/ocr").size(), 0u);
    // attempt counts earlier requests to the same path from zero: log[3] is the third video_face
    // request and log[4] the second compared_face request.
    EXPECT_EQ(log[3]["attempt"], 2);
    EXPECT_EQ(log[4]["attempt"], 1);
}

// Destroying the double must end its process; kill with signal 0 only probes, and ESRCH means no
// such process exists.
TEST(ServiceDoubleProcess, StopsWhenDestroyed) {
    pid_t pid = -1;
    {
        ServiceDouble service;
        pid = service.pid();
        EXPECT_EQ(service.control("GET", "health")["ok"], true);
    }
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// Runs the double's Python self-test in a child process and requires it to exit normally with
// status 0.
TEST(ServiceDoubleProcess, PythonSelfTestPasses) {
    std::string script = std::string(TVX_SOURCE_DIR) + "/testkit/service/selftest.py";
    std::string python = "/usr/bin/python3";
    char* argv[] = {python.data(), script.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, python.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the status read belongs to the finished
    // child.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
