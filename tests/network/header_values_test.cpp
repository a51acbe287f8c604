// Values that travel as headers, against the service double: a session answer whose identifier
// could not be sent back safely is refused as an invalid reply and no later call goes out with
// it; and a header value with a line break or NUL never leaves the HTTP layer.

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
        {"a space", "SESSION 1"},
        {"non-ASCII letters", "phi\xc3\xaan-l\xc3\xa0m-vi\xe1\xbb\x87" "c"},
        {"4 KB long", std::string(4096, 'A')},
    };
    return table;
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

TEST_F(HeaderValues, IdentifiersMadeOfTokenCharactersUpTo256AreTaken) {
    for (const std::string& identifier : {std::string("a"), std::string("Az09!#$%&'*+-.^_`|~"), std::string(256, 'z')}) {
        SCOPED_TRACE(identifier);
        auto session = openSession("none", identifier);
        EXPECT_EQ(session.sessionId, identifier);
        const std::size_t before = log().size();
        Awaited<TVXServiceResult<TVXQRCodeResponse>> qr;
        service().qrCode("079|x", qr.handler());
        auto result = qr.wait();
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().description());
        Json entries = log(before);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]["headers"].value("session-id", ""), identifier);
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
