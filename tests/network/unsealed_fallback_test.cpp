// A session whose public key the client cannot use (not base64, or an elliptic-curve key where RSA
// is required): over https every session call goes with its payload in the clear beside its hash,
// with the one console line of the failed wrapping; over plain http nothing is sent and the
// console says why. The https double is verified against a certificate authority made for the run.

#include "service_fixture.h"

using namespace tvx;
using namespace tvx::testing;
using Kind = TVXNetworkError::Kind;

namespace {

LivenessObject photos() {
    return LivenessObject::staticPhotoCapture({doubleImage("video_face.jpg"), doubleImage("compared_face.jpg")});
}

TVXDocumentImages bothSides() {
    return {{TVXDocumentSide::front, image("video_face.jpg")}, {TVXDocumentSide::back, image("compared_face.jpg")}};
}

// The session's key forms the client cannot wrap with, and the line the failed wrapping writes.
struct UnusableKey {
    const char* form;
    const char* consoleLine;
};
constexpr UnusableKey kUnusableKeys[] = {
    {"invalid", "RSA Encryption error: the public key is not base64\n"},
    {"ec", "RSA Encryption error: not an RSA public key\n"},
};

// The four session calls, each sent through its own client with the session's values.
struct Clients {
    OCRClient ocr;
    QRCodeClient qr;
    NFCClient nfc;
    LivenessClient liveness;
    explicit Clients(const std::shared_ptr<platform::URLSession>& s) : ocr(s), qr(s), nfc(s), liveness(s) {}
};

// What one call ended with: success, or the error's kind.
using Outcome = std::optional<Kind>;

template <class T>
Outcome outcomeOf(Awaited<TVXServiceResult<T>>& done) {
    auto r = done.wait();
    if (r.ok()) return std::nullopt;
    return r.error().kind();
}

}  // namespace

class UnsealedFallback : public ServiceDoubleTest {
protected:
    static void SetUpTestSuite() {
        ServiceDoubleTest::SetUpTestSuite();
        testkit::ServiceDouble::Options options;
        options.tls = true;
        tls_ = new testkit::ServiceDouble(options);
    }
    static void TearDownTestSuite() {
        delete tls_;
        tls_ = nullptr;
        ServiceDoubleTest::TearDownTestSuite();
    }
    void SetUp() override {
        ServiceDoubleTest::SetUp();
        tls_->reset();
    }

    // A client session as the service's own, trusting the run's certificate authority.
    static std::shared_ptr<platform::URLSession> trustingSession() {
        auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
        configuration.certificateAuthoritiesFile = tls_->certificateAuthorityFile();
        return platform::URLSession::make(configuration, "test.tls");
    }

    static std::optional<TVXEndpointConfig> at(const std::string& baseURL) {
        return TVXEndpointConfig(baseURL, std::nullopt, std::nullopt);
    }

    // Opens a session at `target` over `session`, handing out the key form `form`.
    static SDKSessionResponse open(testkit::ServiceDouble& target, const std::shared_ptr<platform::URLSession>& session,
                                   const std::string& form) {
        target.setScenario(Json{{"/init_session", Json{{"public_key", form}}}});
        auto request = TVXCoreProvider::initAPI(at(target.baseURL()), kApiKey).urlRequest();
        EXPECT_TRUE(request.ok());
        auto client = std::make_shared<TVXCoreClient>(session);
        Awaited<TVXServiceResult<SDKSessionResponse>> done;
        client->send(std::move(request).value(), done.handler());
        auto result = done.wait();
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().description());
        target.setScenario(Json{{"/init_session", nullptr}});
        return result.value().decoded;
    }

    // Sends the four calls of the session to `baseURL`, one after the other, with the console
    // captured; the outcomes in the order ocr, qrcode, check_chip, liveness.
    static std::vector<Outcome> sendAll(Clients& clients, const std::string& baseURL, const SDKSessionResponse& session,
                                        std::string& console) {
        std::vector<Outcome> outcomes;
        const auto& id = session.sessionId;
        const auto& key = session.publicKey;
        ::testing::internal::CaptureStderr();
        {
            Awaited<TVXServiceResult<TVXOCRResponse>> done;
            clients.ocr.send(at(baseURL), "vi", "vi", kApiKey, id, "idr", bothSides(), key, done.handler());
            outcomes.push_back(outcomeOf(done));
        }
        {
            Awaited<TVXServiceResult<TVXQRCodeResponse>> done;
            clients.qr.send(at(baseURL), "vi", kApiKey, id, "079|Nguyen Van A", key, done.handler());
            outcomes.push_back(outcomeOf(done));
        }
        {
            Awaited<TVXServiceResult<TVXNFCResponse>> done;
            clients.nfc.send(at(baseURL), "vi", kApiKey, id, NFCEntity({{"dg1", std::string("YV8=")}}), key,
                             done.handler());
            outcomes.push_back(outcomeOf(done));
        }
        {
            Awaited<TVXServiceResult<TVXLivenessResponse>> done;
            clients.liveness.send(at(baseURL), "vi", kApiKey, id, photos(), true, key, done.handler());
            outcomes.push_back(outcomeOf(done));
        }
        console = ::testing::internal::GetCapturedStderr();
        return outcomes;
    }

    static inline testkit::ServiceDouble* tls_ = nullptr;
};

TEST_F(UnsealedFallback, OverHTTPSTheCallsGoUnsealedWithTheirHashes) {
    for (const auto& unusable : kUnusableKeys) {
        SCOPED_TRACE(unusable.form);
        tls_->reset();
        auto session = trustingSession();
        auto opened = open(*tls_, session, unusable.form);
        ASSERT_TRUE(opened.publicKey && !opened.publicKey->empty());
        Clients clients(session);
        std::string console;
        auto outcomes = sendAll(clients, tls_->baseURL(), opened, console);
        EXPECT_EQ(outcomes, std::vector<Outcome>(4, std::nullopt));
        // One line per call: the failed wrapping's own, nothing else.
        std::string expected;
        for (int i = 0; i < 4; ++i) expected += unusable.consoleLine;
        EXPECT_EQ(console, expected);
        EXPECT_FALSE(TVXAESKeyManager::shared().key(opened.sessionId));

        Json calls = Json::array();
        for (const auto& e : tls_->requestLog()) {
            if (e["path"] != "/init_session") calls.push_back(e);
        }
        EXPECT_EQ(testkit::violationsText(calls), "");
        ASSERT_EQ(calls.size(), 4u);
        const char* paths[] = {"/ocr", "/qrcode", "/check_chip", "/face/liveness"};
        const std::size_t hashCount[] = {2, 1, 1, 2};
        for (std::size_t i = 0; i < 4; ++i) {
            const Json& e = calls[i];
            SCOPED_TRACE(paths[i]);
            EXPECT_EQ(e["path"], paths[i]);
            EXPECT_FALSE(e["sealed"].get<bool>());
            EXPECT_FALSE(e.contains("request_key_id"));
            ASSERT_EQ(e["hash_checks"].size(), hashCount[i]);
            for (const auto& check : e["hash_checks"]) EXPECT_TRUE(check["ok"].get<bool>()) << check.dump();
            if (e.contains("parts")) {
                for (const auto& part : e["parts"]) EXPECT_NE(part["name"], "encrypt_key");
            }
        }
        // The payloads arrived as the client holds them.
        EXPECT_EQ(calls[0]["payload"]["sides"], Json::array({"Front.jpg", "Back.jpg"}));
        EXPECT_EQ(calls[1]["payload"]["qrcode"], "079|Nguyen Van A");
        EXPECT_EQ(calls[2]["payload"]["keys"], Json::array({"dg1"}));
        EXPECT_EQ(calls[3]["payload"]["media"], Json::array({"selfies", "selfies"}));
    }
}

TEST_F(UnsealedFallback, OverPlainHTTPNothingGoesAndTheConsoleSaysWhy) {
    for (const auto& unusable : kUnusableKeys) {
        SCOPED_TRACE(unusable.form);
        double_->reset();
        auto session = makeClientSession("test.plain");
        auto opened = open(*double_, session, unusable.form);
        Clients clients(session);
        std::string console;
        auto outcomes = sendAll(clients, double_->baseURL(), opened, console);
        EXPECT_EQ(outcomes, std::vector<Outcome>(4, Kind::invalidRequest));
        std::string expected;
        for (const char* call : {"ocr", "qrcode", "check_chip", "liveness"}) {
            expected += std::string(unusable.consoleLine) + "[network] " + call +
                        ": the payload could not be sealed and the service address is not https; personal data is "
                        "not sent unsealed over plain http, nothing is sent\n";
        }
        EXPECT_EQ(console, expected);
        EXPECT_EQ(log().size(), 1u);  // the session opening alone
        EXPECT_FALSE(TVXAESKeyManager::shared().key(opened.sessionId));
    }
}

TEST_F(UnsealedFallback, ARedirectCannotTakeAnUnsealedCallToPlainHTTP) {
    auto session = trustingSession();
    auto opened = open(*tls_, session, "ec");
    // The https service answers the QR call with a redirect to the same path on a plain address.
    tls_->setScenario(Json{{"/qrcode", Json{{"status", 307}, {"headers", Json{{"Location", double_->url("/qrcode")}}},
                                            {"empty", true}}}});
    QRCodeClient client(session);
    Awaited<TVXServiceResult<TVXQRCodeResponse>> done;
    ::testing::internal::CaptureStderr();
    client.send(at(tls_->baseURL()), "vi", kApiKey, opened.sessionId, "079|x", opened.publicKey, done.handler());
    auto result = done.wait();
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(tls_->requestsTo("/qrcode").size(), 1u);
    EXPECT_EQ(log().size(), 0u);  // nothing reached the plain address
}

TEST_F(UnsealedFallback, TheHTTPSServiceIsVerified) {
    // Without the run's certificate authority the double is a stranger: the call fails in the
    // handshake, before anything is sent.
    auto opened = open(*tls_, trustingSession(), "pkcs1");
    QRCodeClient client(makeClientSession("test.untrusting"));
    Awaited<TVXServiceResult<TVXQRCodeResponse>> done;
    client.send(at(tls_->baseURL()), "vi", kApiKey, opened.sessionId, "079|x", opened.publicKey, done.handler());
    auto result = done.wait();
    ASSERT_FALSE(result.ok());
    ASSERT_EQ(result.error().kind(), Kind::underlying);
    auto error = std::dynamic_pointer_cast<const platform::URLError>(result.error().underlyingError());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), platform::URLError::secureConnectionFailed);
    EXPECT_TRUE(tls_->requestsTo("/qrcode").empty());
}
