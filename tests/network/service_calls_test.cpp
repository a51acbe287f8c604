// The calls and use cases against the service double: exactly one completion under failures,
// overlapping sealed requests, sealing under any session identifier, a client let go mid-call,
// nothing sent when sealing is impossible, the use cases' overlay, tracking and threads, and the
// liveness verdicts.

#include "service_fixture.h"

#include "core/image_codec.h"
#include "network/usecases.h"
#include "platform/dispatch/queues.h"

using namespace tvx;
using namespace tvx::testing;
using Kind = TVXNetworkError::Kind;

namespace {

TVXDocumentImages bothSides() {
    return {{TVXDocumentSide::front, image("video_face.jpg")}, {TVXDocumentSide::back, image("compared_face.jpg")}};
}

LivenessObject photos() {
    return LivenessObject::staticPhotoCapture({doubleImage("video_face.jpg"), doubleImage("compared_face.jpg")});
}

// Pumps the main queue until `done` holds (bounded in real time).
bool pumpUntil(const std::function<bool()>& done) {
    return platform::MainQueue::shared().runUntil(done, std::chrono::seconds(20));
}

}  // namespace

class ServiceCalls : public ServiceDoubleTest {};

// For each failure mode the double is set up to fail the QR path. The handler must run exactly
// once, with the expected error kind, and the session's request key must be gone from the store
// afterwards.
TEST_F(ServiceCalls, ExactlyOneCompletionUnderFailures) {
    auto session = openSession();
    struct Case {
        const char* name;
        Json step;
        Kind kind;
    };
    const Case cases[] = {
        {"dropped connection", Json{{"drop", true}}, Kind::underlying},
        {"partial answer", Json{{"drop", "partial"}}, Kind::underlying},
        {"502 html", Json{{"status", 502}, {"preset", "html"}}, Kind::errorTVXErrorResponse},
        {"terminate", Json{{"preset", "terminate_exit"}}, Kind::errorTVXErrorResponse},
    };
    for (const auto& c : cases) {
        double_->setScenario(Json{{"/qrcode", c.step}});
        Awaited<TVXServiceResult<TVXQRCodeResponse>> done;
        service().qrCode("079|x", done.handler());
        auto r = done.wait();
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().kind(), c.kind) << c.name;
        EXPECT_EQ(done.count(), 1) << c.name;
        EXPECT_FALSE(TVXAESKeyManager::shared().key(session.sessionId)) << c.name;
    }

    // A shortened idle time-out: the double holds its answer until the client has given up
    // after 1 s.
    double_->setScenario(Json{{"/check_chip", Json{{"hold", "chip"}}}});
    // A client on a separate URL session, so the service's own session keeps its normal time-outs.
    auto quickSession = platform::URLSession::make({1, 0, 6}, "test.quick");
    NFCClient client(quickSession);
    Awaited<TVXServiceResult<TVXNFCResponse>> timedOut;
    client.send(service().applyCommonHeaders(service().configuration().nfcConfig), "vi", kApiKey, session.sessionId,
                NFCEntity({{"dg1", std::string("x")}}), session.publicKey, timedOut.handler());
    auto t = timedOut.wait();
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().kind(), Kind::underlying);
    EXPECT_EQ(std::dynamic_pointer_cast<const platform::URLError>(t.error().underlyingError())->code(),
              platform::URLError::timedOut);
    // The held answer is released only after the time-out has fired. Releasing the session
    // afterwards must still leave one completion, so the late answer does not produce a second
    // one.
    double_->release("chip");
    quickSession.reset();
    EXPECT_EQ(timedOut.count(), 1);
    EXPECT_FALSE(TVXAESKeyManager::shared().key(session.sessionId));

    // An address that cannot be formed: nothing is sent, one completion on the calling thread.
    const std::size_t before = log().size();
    // An address that cannot be parsed is installed for every endpoint.
    service().setConfiguration(service().applyBaseURL(std::string("http://[::1")));
    Awaited<TVXServiceResult<TVXOCRResponse>> invalid;
    service().ocr(bothSides(), invalid.handler());
    // The count is read before wait(), so the single completion has already happened inside ocr()
    // itself.
    EXPECT_EQ(invalid.count(), 1);
    EXPECT_EQ(invalid.wait().error().kind(), Kind::invalidRequest);
    EXPECT_EQ(log().size(), before);
    EXPECT_FALSE(TVXAESKeyManager::shared().key(session.sessionId));
}

// Three sealed calls of one session run at the same time, and the liveness call replaces the
// stored key. Each reply must still be sealed with its own request's key and must decode.
TEST_F(ServiceCalls, OverlappingSealedRequestsOfOneSessionAllDecode) {
    auto session = openSession();
    // Every answer is held until all three requests have arrived.
    double_->setScenario(Json{{"/ocr", Json{{"hold", "answers"}}}, {"/face/liveness", Json{{"hold", "answers"}}}});
    Awaited<TVXServiceResult<TVXOCRResponse>> first, second;
    Awaited<TVXServiceResult<TVXLivenessResponse>> live;
    service().ocr(bothSides(), first.handler());
    service().verifyLiveness(photos(), true, live.handler());  // replaces the stored key with a fresh one
    service().ocr({{TVXDocumentSide::front, image("public_face.jpg")}}, second.handler());
    auto allArrived = [&] {
        return double_->requestsTo("/ocr").size() == 2 && double_->requestsTo("/face/liveness").size() == 1;
    };
    // Busy-waits for up to 30 seconds until the double has seen both OCR requests and the liveness
    // request, and only then releases the answers.
    for (auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !allArrived() && std::chrono::steady_clock::now() < bound;) {
    }
    double_->release("answers");
    ASSERT_TRUE(allArrived());
    for (auto* r : {&first, &second}) {
        auto result = r->wait();
        ASSERT_TRUE(result.ok()) << result.error().description();
        EXPECT_EQ(result.value().decoded.documentType(), "8");
    }
    ASSERT_TRUE(live.wait().ok());
    Json entries = log();
    EXPECT_EQ(testkit::violationsText(entries), "");
    for (const auto& e : entries) {
        // The session-opening call is skipped; every other entry must have arrived sealed and been
        // answered sealed with the request key.
        if (e["path"] == "/init_session") continue;
        EXPECT_TRUE(e.value("sealed", false)) << e["path"];
        EXPECT_EQ(e["reply"].value("sealed", ""), "request key") << e["path"];
    }
    EXPECT_FALSE(TVXAESKeyManager::shared().key(session.sessionId));
}

TEST_F(ServiceCalls, NothingPersonalGoesOutUnsealedWhenTheKeyCannotBeWrapped) {
    // The session hands out a public key that is present and non-empty but cannot be wrapped.
    auto session = openSession("invalid");
    ASSERT_TRUE(session.publicKey && !session.publicKey->empty());
    const std::size_t before = log().size();
    Awaited<TVXServiceResult<TVXOCRResponse>> ocr;
    service().ocr(bothSides(), ocr.handler());
    EXPECT_EQ(ocr.wait().error().kind(), Kind::invalidRequest);
    Awaited<TVXServiceResult<TVXQRCodeResponse>> qr;
    service().qrCode("079|x", qr.handler());
    EXPECT_EQ(qr.wait().error().kind(), Kind::invalidRequest);
    Awaited<TVXServiceResult<TVXNFCResponse>> chip;
    service().checkChip(NFCEntity({{"dg1", std::string("x")}}), chip.handler());
    EXPECT_EQ(chip.wait().error().kind(), Kind::invalidRequest);
    Awaited<TVXServiceResult<TVXLivenessResponse>> live;
    service().verifyLiveness(photos(), true, live.handler());
    EXPECT_EQ(live.wait().error().kind(), Kind::invalidRequest);
    // All four session calls fail with invalidRequest and the log does not grow, so no payload
    // left unsealed. No key is left behind.
    EXPECT_EQ(log().size(), before);
    EXPECT_FALSE(TVXAESKeyManager::shared().key(session.sessionId));

    // Standalone liveness stays plain and goes out.
    Awaited<TVXServiceResult<TVXLivenessResponse>> alone;
    // The standalone liveness flow is never sealed, so this bad key does not stop it.
    service().verifyLiveness(photos(), false, alone.handler());
    EXPECT_TRUE(alone.wait().ok());
}

TEST_F(ServiceCalls, SealedCallsOfAnySessionIdentifierOpenAtTheService) {
    const std::string identifiers[] = {
        "7",
        "ABCDE",
        "a1b2c3d4",
        "0123456789abcdefghijABCDEFGHIJ0123456789",
        "Da-Nang_7f3a.9c2e~x",
        "phien-lam-viec-7f3a9c2e",
    };
    // Each identifier opens its own session. A QR call and an OCR call must then both succeed, and
    // exactly those two entries must appear in the log after the session opens.
    for (const auto& identifier : identifiers) {
        auto session = openSession("pkcs1", identifier);
        ASSERT_EQ(session.sessionId, identifier);
        const std::size_t before = log().size();
        Awaited<TVXServiceResult<TVXQRCodeResponse>> qr;
        service().qrCode("079|x", qr.handler());
        auto qrResult = qr.wait();
        EXPECT_TRUE(qrResult.ok()) << identifier << ": " << qrResult.error().description();
        Awaited<TVXServiceResult<TVXOCRResponse>> ocr;
        service().ocr({{TVXDocumentSide::front, image("video_face.jpg")}}, ocr.handler());
        auto ocrResult = ocr.wait();
        EXPECT_TRUE(ocrResult.ok()) << identifier << ": " << ocrResult.error().description();

        // The double unwrapped a 32-character key of letters and digits (ending with the
        // identifier's last 8 when it has them), opened the sealed payload with it and sealed
        // its answer with it.
        Json entries = log(before);
        ASSERT_EQ(entries.size(), 2u) << identifier;
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.value("session_id", ""), identifier);
            EXPECT_TRUE(entry.value("sealed", false)) << identifier << " " << entry["path"];
            EXPECT_TRUE(entry.value("ok", false)) << identifier << ": " << testkit::violationsText(entries);
            EXPECT_EQ(entry["reply"].value("sealed", ""), "request key") << identifier;
        }
        EXPECT_FALSE(TVXAESKeyManager::shared().key(identifier)) << identifier;
    }
}

TEST_F(ServiceCalls, AClientLetGoDuringItsCallStillDeliversTheAnswer) {
    auto session = openSession();
    double_->setScenario(Json{{"/qrcode", Json{{"hold", "answer"}}}});
    // The client holds the only reference to its object, and that reference is dropped right after
    // send() while the double still holds the answer.
    auto client = std::make_shared<QRCodeClient>(makeClientSession("test.released"));
    Awaited<TVXServiceResult<TVXQRCodeResponse>> done;
    client->send(service().applyCommonHeaders(service().configuration().qrCodeConfig), "vi", kApiKey,
                 session.sessionId, "079|x", session.publicKey, done.handler());
    client.reset();
    double_->release("answer");
    auto r = done.wait();
    ASSERT_TRUE(r.ok()) << r.error().description();
    EXPECT_EQ(r.value().decoded.code, "0");
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(TVXAESKeyManager::shared().key(session.sessionId));
    Json entries = log();
    // The last entry's reply names the "answer" hold, so the result came from the held path, after
    // the client was let go.
    EXPECT_EQ(entries.back()["reply"].value("hold", ""), "answer");
    EXPECT_EQ(testkit::violationsText(entries), "");
}

TEST_F(ServiceCalls, SessionCallsNeedAnOpenSession) {
    Awaited<TVXServiceResult<TVXQRCodeResponse>> qr;
    // Without an open session the QR call fails with missingSessionId, and the count read before
    // wait() shows it completed inside the call.
    service().qrCode("x", qr.handler());
    EXPECT_EQ(qr.count(), 1);
    EXPECT_EQ(qr.wait().error().kind(), Kind::missingSessionId);
    // A service made with an empty API key fails to open a session with "Missing session ID.".
    // Together with the call above, the double's log stays empty.
    auto empty = TVXNetworkService::make("");
    Awaited<TVXServiceResult<SDKSessionResponse>> open;
    empty->initSDKAsync(open.handler());
    EXPECT_EQ(open.wait().error().description(), "Missing session ID.");
    EXPECT_EQ(log().size(), 0u);
}

TEST_F(ServiceCalls, DocumentAndChipUseCases) {
    // Clears the main queue so the overlay counts and queue checks start from this test alone.
    platform::MainQueue::shared().reset();
    openSession();
    std::vector<std::string> lines;
    std::mutex m;
    auto track = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(m);
        lines.push_back(line);
    };

    Awaited<TVXOCRResponse> ok;
    std::atomic<bool> offMain{false};
    TVXOCRUsecase().ocr(
        bothSides(),
        [&, h = ok.handler()](TVXOCRResponse r) {
            // The success handler runs off the main queue; it records this before passing the
            // result on.
            offMain = !platform::MainQueue::shared().isCurrent();
            h(std::move(r));
        },
        [](TVXNetworkError) { ADD_FAILURE() << "failure"; }, track);
    EXPECT_EQ(ok.wait().documentType(), "8");
    EXPECT_TRUE(offMain);
    // Hiding the overlay goes through the main queue, so the queue is pumped until one hide
    // arrives; the overlay was shown exactly once.
    ASSERT_TRUE(pumpUntil([&] { return hooks->hidden == 1; }));
    EXPECT_EQ(hooks->shown, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("success|ocr|{", 0), 0u) << lines[0];

    // A 400 with an error body: the failure handler runs on the main queue, the overlay has now
    // been hidden twice, and the tracking line has no "error" key.
    double_->setScenario(Json{{"/check_chip", Json{{"status", 400}, {"preset", "error_body"}}}});
    bool failed = false, onMain = false;
    TVXNFCUsecase().checkChip(
        {{"dg1", std::string("x")}}, [](TVXNFCResponse) { ADD_FAILURE() << "success"; },
        [&](TVXNetworkError e) {
            failed = true;
            onMain = platform::MainQueue::shared().isCurrent();
            EXPECT_EQ(e.kind(), Kind::errorTVXErrorResponse);
        },
        track);
    ASSERT_TRUE(pumpUntil([&] { return failed; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(hooks->hidden, 2);
    EXPECT_EQ(lines.back().rfind("failed|nfc|{", 0), 0u) << lines.back();
    EXPECT_EQ(lines.back().find("\"error\":"), std::string::npos) << lines.back();

    // No session answer: the detail is {"error": text}.
    host->service = TVXNetworkService::make(kApiKey);
    Awaited<TVXNetworkError> missing;
    TVXQRCodeUsecase().qrCode("x", [](TVXQRCodeResponse) {}, missing.handler(), track);
    EXPECT_EQ(missing.wait().kind(), Kind::missingSessionId);
    EXPECT_EQ(lines.back(), R"(failed|qr|{"error":"Missing session ID."})");

    // No network service at all: the caller still hears back, and the overlay goes away.
    host->service = nullptr;
    Awaited<TVXNetworkError> none;
    TVXOCRUsecase().ocr(bothSides(), [](TVXOCRResponse) {}, none.handler(), nullptr);
    EXPECT_EQ(none.wait().kind(), Kind::missingSessionId);
    ASSERT_TRUE(pumpUntil([&] { return hooks->hidden == hooks->shown; }));
}

TEST_F(ServiceCalls, LivenessUseCaseVerdicts) {
    openSession();
    using LivenessResult = Result<TVXLivenessResponse, TVXLivenessError>;
    // Sets the scenario on the path that matches the chosen flow, then waits for the single
    // verdict, keeping the last tracking line.
    auto verify = [&](const Json& step, bool fullFlow, std::string* line) {
        double_->setScenario(Json{{fullFlow ? "/face/liveness" : "/dmp/liveness/v3", step}});
        Awaited<LivenessResult> done;
        TVXLivenessUsecase().verify(photos(), fullFlow, [line](const std::string& l) { *line = l; }, done.handler());
        return done.wait();
    };
    std::string line;
    auto pass = verify(Json::object(), true, &line);
    ASSERT_TRUE(pass.ok());
    EXPECT_EQ(line.rfind("success|live|{", 0), 0u);

    // The standalone flow with liveness code "401" and is_complete_session set: the verdict marks
    // the session complete and terminated, and carries no network error.
    auto complete = verify(Json{{"merge", {{"liveness", {{"code", "401"}}}, {"is_complete_session", true}}}}, false, &line);
    ASSERT_FALSE(complete.ok());
    EXPECT_TRUE(complete.error().isSessionComplete);
    EXPECT_TRUE(complete.error().isSessionTermination());
    EXPECT_FALSE(complete.error().originalNetworkError);
    EXPECT_EQ(line.rfind("failed|live|{", 0), 0u);

    // A 400 with action "exit" on the full flow: the code is "NETWORK_ERROR", the SDK must end at
    // once, and the original network error is kept.
    auto exit = verify(Json{{"status", 400}, {"body", {{"action", "exit"}, {"message", "bye"}}}}, true, &line);
    ASSERT_FALSE(exit.ok());
    EXPECT_EQ(exit.error().code, "NETWORK_ERROR");
    EXPECT_TRUE(exit.error().shouldEndSDKImmediately());
    ASSERT_TRUE(exit.error().originalNetworkError);
}
