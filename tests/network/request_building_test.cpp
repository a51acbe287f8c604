// What each call puts on the wire before it is sent: address and path, header precedence, trace
// values, and the bodies of the JSON and multipart calls.

#include <gtest/gtest.h>

#include <set>

#include "core/image_codec.h"
#include "network/multipart.h"
#include "network/network_service.h"
#include "network/ocr_provider.h"
#include "network/providers.h"
#include "network/sealing.h"
#include "platform/foundation/base64.h"
#include "platform/ui/ui_image.h"

using namespace tvx;

namespace {

// Wraps the three optional parts into one endpoint configuration, so each case can leave the
// address, the path or the headers unset; the cases below show an unset address falling back to
// the current environment's address and an unset path falling back to the call's own path.
std::optional<TVXEndpointConfig> config(std::optional<std::string> base, std::optional<std::string> path,
                                        std::optional<TVXHeaders> headers = std::nullopt) {
    return TVXEndpointConfig(std::move(base), std::move(path), std::move(headers));
}

// Builds a QR-code call with language "vi", identifier "api-key" and session
// "SESSION-0001-abcdefgh", the exact values the header and hash checks below compare against. The
// text defaults to "A/B" so that the escaping of "/" shows up in the hash. An unset public key is
// passed through as it is.
QRCodeProvider qr(std::optional<TVXEndpointConfig> c, std::optional<std::string> publicKey = std::nullopt,
                  std::string text = "A/B") {
    return QRCodeProvider::qrCode({std::move(c), "vi", "api-key", "SESSION-0001-abcdefgh", std::move(text),
                                   std::move(publicKey)});
}

// Parses the request body as JSON; it dereferences httpBody, so use it only on requests that carry
// a body.
Json bodyJSON(const platform::URLRequest& r) { return json::parse(platform::stringOf(*r.httpBody)); }

// Yields the base64 of a DER public key in SubjectPublicKeyInfo form, which is what "-pubout
// -outform DER" writes. "base64 -w0" keeps it on one line.
std::string spkiKey() {
    // A fixed RSA-2048 public key would do; make one with OpenSSL's command line once.
    static const std::string key = [] {
        // The static lambda runs once per process, so every test in the run shares one key. It
        // needs openssl and base64 on the PATH; their error output is thrown away.
        std::string out;
        FILE* pipe = ::popen("openssl genrsa 2048 2>/dev/null | openssl rsa -pubout -outform DER 2>/dev/null | base64 -w0", "r");
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
        ::pclose(pipe);
        return out;
    }();
    return key;
}

}  // namespace

// Drives QR requests through a table of configured addresses and paths under the production
// environment, then checks that the development environment changes the default address.
TEST(RequestBuilding, AddressAndPathTable) {
    setCurrentEnvironment(TVXEnvironment::production);
    struct Case {
        std::optional<std::string> base;
        std::optional<std::string> path;
        std::optional<std::string> url;
    };
    // Read up front because the environment is production while the table runs; the unset-address
    // case expects this address joined with "/qrcode".
    const std::string prod = TVXServiceEnvironmentURLs::production().qrCodeBaseURL;
    // Traced rules: with no path, "/qrcode" is appended; slashes at the join collapse to one
    // ("…8080/" + "//x" gives "…8080/x"), and a trailing one is dropped ("/x/" gives "/x"); a
    // query in the base moves after the joined path ("a?q=1" + "b" gives "a/b?q=1"). The last
    // three cases (an unclosed bracket host, a space in the host, a port that is not a number)
    // have no address and must fail.
    const Case cases[] = {
        {"http://127.0.0.1:8080/api/v1", std::nullopt, "http://127.0.0.1:8080/api/v1/qrcode"},
        {"http://127.0.0.1:8080/api/v1/", "ocr", "http://127.0.0.1:8080/api/v1/ocr"},
        {"http://127.0.0.1:8080", "/x/", "http://127.0.0.1:8080/x"},
        {"http://127.0.0.1:8080/", "//x", "http://127.0.0.1:8080/x"},
        {"http://127.0.0.1:8080/a?q=1", "b", "http://127.0.0.1:8080/a/b?q=1"},
        {std::nullopt, std::nullopt, prod + "/qrcode"},
        {"", std::nullopt, "/qrcode"},  // an empty configured base is used as it is
        {"http://[::1", std::nullopt, std::nullopt},
        {"http://exa mple", std::nullopt, std::nullopt},
        {"http://127.0.0.1:port", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = qr(config(c.base, c.path)).urlRequest();
        // A case with no expected address must fail with invalidRequest rather than yield a
        // request.
        if (!c.url) {
            ASSERT_FALSE(r.ok()) << c.base.value_or("-");
            EXPECT_EQ(r.error().kind(), TVXNetworkError::Kind::invalidRequest);
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.base.value_or("-");
        EXPECT_EQ(r.value().url, *c.url);
        // Every request built here is a POST with a 60-second time-out, whatever the address.
        EXPECT_EQ(r.value().httpMethod, "POST");
        EXPECT_EQ(r.value().timeoutInterval, 60);
    }
    // The environment is process-wide state, so it is set back to production afterwards for the
    // tests that follow.
    setCurrentEnvironment(TVXEnvironment::development);
    EXPECT_EQ(qr(std::nullopt).urlRequest().value().url, TVXServiceEnvironmentURLs::development().qrCodeBaseURL + "/qrcode");
    setCurrentEnvironment(TVXEnvironment::production);
}

// Endpoint headers sit on top of the call's own headers, except Content-Type: "device-type" and
// "lang" survive, "text/plain" is replaced by the JSON type, and the SDK version, transaction type
// and session come from the provider.
TEST(RequestBuilding, HeadersAndTraceValues) {
    auto r = qr(config("http://127.0.0.1:1", std::nullopt,
                       TVXHeaders{{"device-type", "host"}, {"Content-Type", "text/plain"}, {"lang", "en"}}))
                 .urlRequest()
                 .value();
    EXPECT_EQ(r.value("device-type"), "host");
    EXPECT_EQ(r.value("sdk-version"), "4.1.0");
    EXPECT_EQ(r.value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.value("lang"), "en");
    EXPECT_EQ(r.value("trans-type"), "REGISTER_EID");
    EXPECT_EQ(r.value("session-id"), "SESSION-0001-abcdefgh");

    // Fifty separate requests each get a trace value of 36 characters, drawn only from digits,
    // uppercase A–F and dashes, and all fifty differ, so the value is made fresh for each request.
    std::set<std::string> traces;
    for (int i = 0; i < 50; ++i) {
        auto trace = *qr(config("http://127.0.0.1:1", std::nullopt)).urlRequest().value().value("x-sdk-trace-values");
        ASSERT_EQ(trace.size(), 36u);
        for (char c : trace) ASSERT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << trace;
        traces.insert(trace);
    }
    EXPECT_EQ(traces.size(), 50u);
}

// Host-wide headers set on the service are merged under each endpoint's own headers.
TEST(RequestBuilding, HostHeadersUnderEndpointHeaders) {
    auto service = TVXNetworkService::make("k");
    // Before any common headers are set and with no endpoint configuration, nothing is produced.
    EXPECT_FALSE(service->applyCommonHeaders(std::nullopt));
    service->setCommonHeaders({{"X-Host", "h"}, {"X-Both", "host"}});
    // With common headers but no configuration, a configuration holding only those headers comes
    // back, with no address.
    auto fromNone = service->applyCommonHeaders(std::nullopt);
    ASSERT_TRUE(fromNone);
    EXPECT_FALSE(fromNone->baseURL);
    EXPECT_EQ(fromNone->customHeaders->at("X-Host"), "h");
    // On a clash ("X-Both") the endpoint's value wins; keys only the host set ("X-Host") are still
    // added; the endpoint's address "b" is kept.
    auto merged = service->applyCommonHeaders(config("b", "p", TVXHeaders{{"X-Both", "endpoint"}}));
    EXPECT_EQ(merged->customHeaders->at("X-Both"), "endpoint");
    EXPECT_EQ(merged->customHeaders->at("X-Host"), "h");
    EXPECT_EQ(merged->baseURL, "b");

    // With no address given, every one of the five endpoint configurations is still present, each
    // without an address of its own.
    auto five = service->applyBaseURL(std::nullopt);
    EXPECT_TRUE(five.coreConfig && five.ocrConfig && five.livenessConfig && five.nfcConfig && five.qrCodeConfig);
    EXPECT_FALSE(five.ocrConfig->baseURL);
}

TEST(RequestBuilding, QRBodiesPlainAndSealed) {
    // The key store is a process-wide singleton; it is emptied so that keys left by earlier tests
    // cannot answer the lookups here.
    TVXAESKeyManager::shared().removeAll();
    // An empty public key means no sealing: the body has exactly two fields, the QR text and its
    // hash.
    auto plain = bodyJSON(qr(config("http://127.0.0.1:1", std::nullopt), std::string("")).urlRequest().value());
    EXPECT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain["qrcode"], "A/B");
    // The hash is over the QR JSON as the client writes it, with "/" as "\/".
    EXPECT_EQ(plain["qrcode_hash"], *fileHash("api-key", platform::bytesOf(R"({"qrcode":"A\/B"})")));

    // With a real key the body has three fields. The request key is stored under the session
    // identifier and reported by sealKey(), and "data" opens with it to the same QR JSON that the
    // plain form hashes.
    auto provider = qr(config("http://127.0.0.1:1", std::nullopt), spkiKey());
    auto sealed = bodyJSON(provider.urlRequest().value());
    ASSERT_EQ(sealed.size(), 3u);
    EXPECT_TRUE(sealed.contains("encrypt_key"));
    auto key = TVXAESKeyManager::shared().key("SESSION-0001-abcdefgh");
    ASSERT_TRUE(key);
    EXPECT_EQ(provider.sealKey(), key);
    EXPECT_EQ(openAESGCM(sealed["data"].get<std::string>(), *key), R"({"qrcode":"A\/B"})");
    TVXAESKeyManager::shared().removeAll();

    // Valid base64 of bytes that are not a key: wrapping fails with one line on stderr, and
    // sealingFailed() reports it.
    auto broken = qr(config("http://127.0.0.1:1", std::nullopt), platform::base64Encode(platform::bytesOf("no key")));
    ::testing::internal::CaptureStderr();
    auto unsealed = bodyJSON(broken.urlRequest().value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "RSA Encryption error: not an RSA public key\n");
    EXPECT_TRUE(broken.sealingFailed());
    // The key cannot be wrapped: the QR text goes in the clear beside its hash, and the key taken
    // stays stored to read the reply.
    EXPECT_EQ(unsealed, plain);
    // The key that was taken is still in the store under the session and matches sealKey(), so it
    // is removed explicitly.
    EXPECT_EQ(broken.sealKey(), TVXAESKeyManager::shared().key("SESSION-0001-abcdefgh"));
    EXPECT_TRUE(broken.sealKey());
    TVXAESKeyManager::shared().removeAll();
}

// NFC chip bodies: an image face is written as a base64 JPEG, and the body's hash covers the body
// without the hash field.
TEST(RequestBuilding, ChipBodies) {
    TVXAESKeyManager::shared().removeAll();
    auto face = platform::UIImage::filled(8, 8, platform::UIColor(1, 0, 0, 1));
    TVXAnyDictionary chip = {{"dg1", std::string("YV8=")}, {"face", TVXImage(face)}, {"qrcode", std::string("q")}};
    auto provider = NFCProvider::checkChip({config("http://127.0.0.1:1", std::nullopt), "en", "api-key", "S-abcdefgh",
                                            NFCEntity(chip), std::nullopt});
    auto r = provider.urlRequest().value();
    EXPECT_EQ(r.value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.value("Accept"), "application/json");
    auto body = bodyJSON(r);
    auto jpeg = platform::base64Decode(body["face"].get<std::string>());
    ASSERT_TRUE(jpeg);
    // 0xFF 0xD8 are the JPEG start-of-image marker bytes, which is enough to show the image went
    // through the JPEG encoder.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    // Copy the body, drop "files_hash" and write it back out with the same JSON writer; the hash
    // must match that text exactly, so it covers every other field as written.
    Json chipJSON = body;
    chipJSON.erase("files_hash");
    EXPECT_EQ(body["files_hash"], *fileHash("api-key", platform::bytesOf(json::write(chipJSON))));

    // A face given as text goes unchanged; a value of another kind is left out.
    TVXAnyDictionary textFace = {{"face", std::string("QUJD")}, {"dg2", std::string("x")}};
    auto asText = bodyJSON(NFCProvider::checkChip({config("http://127.0.0.1:1", std::nullopt), "en", "k", "S-abcdefgh",
                                                    NFCEntity(textFace), std::nullopt})
                               .urlRequest()
                               .value());
    EXPECT_EQ(asText["face"], "QUJD");
    // A face given as the number 7 is neither an image nor text, so the "face" field is left out
    // and "dg2" still goes.
    TVXAnyDictionary numberFace = {{"face", 7}, {"dg2", std::string("x")}};
    auto dropped = bodyJSON(NFCProvider::checkChip({config("http://127.0.0.1:1", std::nullopt), "en", "k", "S-abcdefgh",
                                                     NFCEntity(numberFace), std::nullopt})
                                .urlRequest()
                                .value());
    EXPECT_FALSE(dropped.contains("face"));

    // A value JSON cannot hold: nothing may go out.
    struct Opaque {};
    // The request's own result is thrown away; the test checks only that the provider records
    // sealingFailed() for a value JSON cannot write.
    TVXAnyDictionary opaque = {{"dg1", Opaque{}}};
    auto unwritable = NFCProvider::checkChip(
        {config("http://127.0.0.1:1", std::nullopt), "en", "k", "S-abcdefgh", NFCEntity(opaque), std::nullopt});
    (void)unwritable.urlRequest();
    EXPECT_TRUE(unwritable.sealingFailed());

    // Sealing the text-face entity: the opened payload lists "dg2" before "face", although the
    // dictionary was built with face first.
    auto sealedProvider = NFCProvider::checkChip({config("http://127.0.0.1:1", std::nullopt), "en", "api-key",
                                                  "S-abcdefgh", NFCEntity(textFace), spkiKey()});
    auto sealed = bodyJSON(sealedProvider.urlRequest().value());
    EXPECT_EQ(sealed.size(), 3u);
    EXPECT_EQ(openAESGCM(sealed["data"].get<std::string>(), *sealedProvider.sealKey()), R"({"dg2":"x","face":"QUJD"})");
    TVXAESKeyManager::shared().removeAll();
}

TEST(RequestBuilding, DocumentHeadersAndSides) {
    auto image = TVXImage(platform::UIImage::filled(16, 16, platform::UIColor(0, 0, 1, 1)));
    // The boundary is fixed at "BOUNDARY" so the multipart Content-Type can be compared exactly;
    // custom headers, when given, go into the endpoint configuration.
    auto build = [&](TVXDocumentImages images, std::string type, std::optional<TVXHeaders> custom = std::nullopt) {
        auto p = OCRProvider::ocr({config("http://127.0.0.1:1", std::nullopt, std::move(custom)), "fil", "fil", "k",
                                   "S-abcdefgh", std::move(type), std::move(images), std::nullopt, "BOUNDARY"});
        return p.urlRequest().value();
    };
    auto body = [](const platform::URLRequest& r) { return platform::stringOf(*r.httpBody); };

    // With only the back given, the "side-type" header still reads "front", while the file part is
    // named Back.jpg. "mobie" and "country" come from the provider's fixed values and the language
    // given.
    auto backOnly = build({{TVXDocumentSide::back, image}}, "idr");
    EXPECT_EQ(backOnly.value("side-type"), "front");
    EXPECT_NE(body(backOnly).find("filename=\"Back.jpg\""), std::string::npos);
    EXPECT_EQ(backOnly.value("mobie"), "true");
    EXPECT_EQ(backOnly.value("country"), "fil");
    EXPECT_EQ(backOnly.value("Content-Type"), "multipart/form-data; boundary=BOUNDARY");

    // With both sides there is no side-type header, and the Front.jpg part comes before the
    // Back.jpg part in the body.
    auto both = build({{TVXDocumentSide::back, image}, {TVXDocumentSide::front, image}}, "idr");
    EXPECT_FALSE(both.value("side-type"));
    EXPECT_LT(body(both).find("Front.jpg"), body(both).find("Back.jpg"));

    // A type containing "passport" ("my-passport-x") drops the back image. With the type
    // "passport" and only a back image given, Back.jpg is still sent.
    auto passport = build({{TVXDocumentSide::front, image}, {TVXDocumentSide::back, image}}, "my-passport-x");
    EXPECT_FALSE(passport.value("side-type"));
    EXPECT_EQ(body(passport).find("Back.jpg"), std::string::npos);
    EXPECT_NE(body(build({{TVXDocumentSide::back, image}}, "passport")).find("Back.jpg"), std::string::npos);

    // Endpoint headers override both the computed side-type and the multipart Content-Type.
    auto custom = build({{TVXDocumentSide::front, image}}, "idr",
                        TVXHeaders{{"side-type", "back"}, {"Content-Type", "multipart/form-data; boundary=HOST"}});
    EXPECT_EQ(custom.value("side-type"), "back");
    EXPECT_EQ(custom.value("Content-Type"), "multipart/form-data; boundary=HOST");
}

TEST(RequestBuilding, ADocumentSideThatCannotBeSealedGoesAsItsPlainJPEG) {
    // Two small byte strings that begin with the JPEG marker stand for the sides, so the expected
    // plain parts can be built by hand.
    const Bytes front = platform::bytesOf("\xFF\xD8" "front");
    const Bytes back = platform::bytesOf("\xFF\xD8" "back");
    const std::map<TVXDocumentSide, TVXEncodedSide> sides = {{TVXDocumentSide::front, encodeSide(front, "k")},
                                                             {TVXDocumentSide::back, encodeSide(back, "k")}};
    // Builds the expected body by hand: an optional "encrypt_key" field first, then each side as a
    // "files" part followed by its "files_hash" field, front before back, then the closing
    // delimiter.
    auto expected = [&](const std::optional<std::string>& encryptedKey) {
        MultipartFormBody form("B");
        if (encryptedKey) form.appendField("encrypt_key", *encryptedKey);
        form.appendFile("files", "Front.jpg", "image/jpeg", front);
        form.appendField("files_hash", sides.at(TVXDocumentSide::front).hash);
        form.appendFile("files", "Back.jpg", "image/jpeg", back);
        form.appendField("files_hash", sides.at(TVXDocumentSide::back).hash);
        return form.finish();
    };
    // A key of 29 bytes seals nothing (AES takes 16, 24 or 32): each side goes plain, once noted.
    bool unsealed = false;
    ::testing::internal::CaptureStderr();
    // A 29-byte key: the wrapped-key field still leads the body, each side goes as its plain JPEG
    // with its hash, and the flag is set. The stderr message is captured only to keep it off the
    // output.
    EXPECT_EQ(writeOCRBody("B", std::string("wrapped"), sides, std::string(29, 'k'), &unsealed), expected("wrapped"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(unsealed);
    // Without a key the same sides are plain by design, and nothing is noted.
    unsealed = false;
    // With neither a wrapped key nor a key, there is no "encrypt_key" field and the flag stays
    // false.
    EXPECT_EQ(writeOCRBody("B", std::nullopt, sides, std::nullopt, &unsealed), expected(std::nullopt));
    EXPECT_FALSE(unsealed);
}

TEST(RequestBuilding, LivenessAddressesAndHeaders) {
    // The video path does not exist, yet every request below is still built; only hasMedia() at
    // the end shows that nothing can be read.
    auto entity = LivenessObject::passiveVideoLiveness({"/nonexistent/video.mp4", 3});
    auto make = [&](bool full, std::optional<TVXEndpointConfig> c) {
        return LivenessProvider::verify({std::move(c), "vi", "k", "S-abcdefgh", entity, full, std::nullopt, "B"});
    };
    setCurrentEnvironment(TVXEnvironment::development);
    // With no configuration, the standalone flow uses the standalone address plus
    // "/dmp/liveness/v3", and the full flow uses the environment's liveness address plus
    // "/face/liveness".
    EXPECT_EQ(make(false, std::nullopt).urlRequest().value().url, standaloneLivenessBaseURL() + "/dmp/liveness/v3");
    EXPECT_EQ(make(true, std::nullopt).urlRequest().value().url,
              TVXServiceEnvironmentURLs::development().livenessBaseURL + "/face/liveness");
    setCurrentEnvironment(TVXEnvironment::production);
    // A configured path "/v" replaces the call's own path, and the endpoint's "face-scan-mode" of
    // "9" replaces the default.
    auto r = make(false, config("http://127.0.0.1:1", "/v", TVXHeaders{{"face-scan-mode", "9"}})).urlRequest().value();
    EXPECT_EQ(r.url, "http://127.0.0.1:1/v");
    EXPECT_EQ(r.value("face-scan-mode"), "9");
    // Liveness calls carry "TRANSACTION" as their transaction type, where the QR call carries
    // "REGISTER_EID".
    EXPECT_EQ(r.value("trans-type"), "TRANSACTION");
    // With no endpoint header, the full flow's face-scan-mode defaults to "1".
    EXPECT_EQ(make(true, std::nullopt).urlRequest().value().value("face-scan-mode"), "1");
    EXPECT_FALSE(make(true, std::nullopt).hasMedia());  // its video cannot be read
}
