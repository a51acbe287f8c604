// Values that travel as headers, against the service double: a session identifier of visible
// ASCII and inner spaces (base64, signed tokens of some kilobytes) is taken and sent back as it
// is; one that could not be sent back safely is refused as an invalid reply and no later call
// goes out with it; and a header value with a line break or NUL never leaves the HTTP layer.

#include "service_fixture.h"

using namespace tvx;
using namespace tvx::testing;
using Kind = TVXNetworkError::Kind;

namespace {

struct HostileIdentifier {
    const char* name;
    std::string identifier;
};

const std::vector<HostileIdentifier>& hostileIdentifiers() {
    static const std::vector<HostileIdentifier> table = {
        {"CR LF and a header of its own", "SESSION-1\r\nX-Injected: yes"},
        {"a lone LF", "SESSION-1\nX-Injected: yes"},
        {"NUL", std::string("SESSION-1\0tail", 14)},
        {"a tab", "SESSION\t1"},
        {"DEL", "SESSION-1\x7f"},
        {"non-ASCII letters", "phi\xc3\xaan-l\xc3\xa0m-vi\xe1\xbb\x87" "c"},
        {"a leading space", " SESSION-1"},
        {"a trailing space", "SESSION-1 "},
        {"one byte over 8 KiB", std::string(8 * 1024 + 1, 'A')},
    };
    return table;
}

// A signed token as services hand them out: three base64url parts, about 4 KB in all.
std::string signedToken() {
    std::string payload;
    for (int i = 0; payload.size() < 4000; ++i) payload += "eyJzdWIiOiJ1c2VyLSIsImkiOj" + std::to_string(i % 10);
    return "eyJhbGciOiJSUzI1NiJ9." + payload + ".c2lnbmF0dXJlLXBhcnQ_-";
}

}  // namespace

class HeaderValues : public ServiceDoubleTest {};

TEST_F(HeaderValues, ASessionIdentifierThatIsNotHeaderSafeIsRefusedAndNothingIsSentWithIt) {
    for (const auto& [name, identifier] : hostileIdentifiers()) {
        SCOPED_TRACE(name);
        double_->reset();
        double_->setScenario(Json{{"/init_session", Json{{"session_id", identifier}}}});
        Awaited<TVXServiceResult<SDKSessionResponse>> open;
        service().initSDKAsync(open.handler());
        auto opened = open.wait();
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().kind(), Kind::decodingFailed);
        EXPECT_EQ(opened.error().description(), "Decoding failed. Please, check your parameters.");
        EXPECT_FALSE(service().sessionAnswer());

        // The double did hand out that identifier; the client keeps none, so a session call
        // fails before anything goes out.
        Json entries = log();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].value("session_id", ""), identifier);
        Awaited<TVXServiceResult<TVXQRCodeResponse>> qr;
        service().qrCode("079|x", qr.handler());
        EXPECT_EQ(qr.wait().error().kind(), Kind::missingSessionId);
        EXPECT_EQ(log().size(), 1u);
    }
}

TEST_F(HeaderValues, IdentifiersAServiceMaySendAreTakenAndSentBackAsTheyAre) {
    struct Taken {
        const char* name;
        std::string identifier;
        const char* publicKey;  // the session's key form: sealed calls tie their key to the identifier
    };
    const Taken cases[] = {
        {"one letter", "a", "none"},
        {"every token mark", "Az09!#$%&'*+-.^_`|~", "none"},
        {"base64", "3q2+7wAB/x8QZm9vYmFy+/==", "none"},
        {"base64, sealed calls", "dGhlIHNlc3Npb24gaWQ/Pz8+Pj4=", "pkcs1"},
        {"every visible ASCII character and inner spaces", "!\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~ next  word",
         "none"},
        {"a signed token of about 4 KB", signedToken(), "pkcs1"},
        {"exactly 8 KiB", std::string(8 * 1024, 'z'), "none"},
    };
    for (const auto& [name, identifier, publicKey] : cases) {
        SCOPED_TRACE(name);
        double_->reset();
        auto session = openSession(publicKey, identifier);
        EXPECT_EQ(session.sessionId, identifier);
        const std::size_t before = log().size();
        Awaited<TVXServiceResult<TVXQRCodeResponse>> qr;
        service().qrCode("079|x", qr.handler());
        auto result = qr.wait();
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().description());
        Json entries = log(before);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]["headers"].value("session-id", ""), identifier);
        EXPECT_EQ(entries[0].value("sealed", false), std::string(publicKey) == "pkcs1");
        EXPECT_EQ(testkit::violationsText(entries), "");
    }
}

TEST_F(HeaderValues, TheHTTPLayerSendsNoRequestWithALineBreakOrNULInAHeaderValue) {
    // Straight to a client, past the reply check: the HTTP layer itself refuses, for the
    // identifier and for a host's own header alike.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"session-id", "SESSION-1\r\nX-Injected: yes"},
        {"session-id", "SESSION-1\rX"},
        {"session-id", "SESSION-1\nX"},
        {"session-id", std::string("SESSION-1\0X", 11)},
        {"x-host-header", "value\r\nX-Injected: yes"},
    };
    auto client = std::make_shared<QRCodeClient>(makeClientSession("test.header-values"));
    for (const auto& [header, value] : cases) {
        SCOPED_TRACE(header + ": " + ::testing::PrintToString(value));
        double_->reset();
        const bool inIdentifier = header == "session-id";
        TVXEndpointConfig config(double_->baseURL(), std::nullopt,
                                 inIdentifier ? std::nullopt
                                              : std::optional<TVXHeaders>(TVXHeaders{{header, value}}));
        Awaited<TVXServiceResult<TVXQRCodeResponse>> done;
        client->send(config, "vi", kApiKey, inIdentifier ? value : "SESSION-1", "079|x", std::nullopt, done.handler());
        auto result = done.wait();
        ASSERT_FALSE(result.ok());
        ASSERT_EQ(result.error().kind(), Kind::underlying);
        EXPECT_EQ(result.error().underlyingError()->description(),
                  "A header value holds a line break or a NUL character.");
        EXPECT_EQ(done.count(), 1);
        EXPECT_EQ(log().size(), 0u);
    }
}
