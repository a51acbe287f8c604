// Every call against the local service double, sealed and plain: the double's header, layout,
// unwrap, decryption and hash checks all pass, and the key store is empty after each reply.

#include "service_fixture.h"

#include "platform/foundation/base64.h"
#include "core/image_codec.h"

using namespace tvx;
using namespace tvx::testing;

namespace {

LivenessObject activeDistance() {
    return LivenessObject::activeDistanceLiveness(
        {doubleImage("video_face.jpg"), doubleImage("compared_face.jpg"), doubleImage("public_face.jpg")});
}

std::string lastViolations(const Json& log) { return testkit::violationsText(log); }

}  // namespace

class ServiceE2E : public ServiceDoubleTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ServiceE2E, EveryCallPassesTheDoublesChecks) {
    const std::string keyForm = GetParam();
    auto session = openSession(keyForm);
    // Both key encodings, pkcs1 and spki, must produce sealed calls; only "none" leaves them
    // plain.
    const bool sealed = keyForm != "none";
    // The session answer carries a public key exactly when sealing is expected.
    EXPECT_EQ(session.publicKey.has_value(), sealed);

    // Checks the latest log entry only, so it must run right after each call: sealed flag as
    // expected, no violations, and no AES key left for the session.
    auto expectSealed = [&](const char* what) {
        Json entries = log();
        const Json& last = entries.back();
        EXPECT_EQ(last.value("sealed", false), sealed) << what << ": " << last.dump();
        EXPECT_TRUE(last.value("ok", false)) << what << ": " << lastViolations(entries);
        EXPECT_FALSE(TVXAESKeyManager::shared().key(session.sessionId)) << what;
    };

    {
        // Front and back together in one OCR call.
        Awaited<TVXServiceResult<TVXOCRResponse>> done;
        service().ocr({{TVXDocumentSide::front, image("video_face.jpg")}, {TVXDocumentSide::back, image("compared_face.jpg")}},
                      done.handler());
        auto r = done.wait();
        ASSERT_TRUE(r.ok()) << r.error().description();
        EXPECT_EQ(r.value().decoded.documentType(), "8");
        expectSealed("ocr both sides");
    }
    // Each side on its own in a single-image OCR call.
    for (auto side : {TVXDocumentSide::front, TVXDocumentSide::back}) {
        Awaited<TVXServiceResult<TVXOCRResponse>> done;
        service().ocr({{side, image("video_face.jpg")}}, done.handler());
        ASSERT_TRUE(done.wait().ok());
        expectSealed("ocr one side");
        EXPECT_EQ(log().back()["headers"].value("side-type", ""), "front");
    }
    {
        Awaited<TVXServiceResult<TVXQRCodeResponse>> done;
        service().qrCode("079123456789|123456789|Nguyen Van A|01011990|Nam|Ha Noi/HN|01012020", done.handler());
        ASSERT_TRUE(done.wait().ok());
        expectSealed("qr");
    }
    {
        // Chip fields as base64 or plain strings; the face is the base64 of a picture file's raw
        // bytes.
        TVXAnyDictionary chip = {{"com", std::string("YAIEEA==")}, {"dg1", std::string("YV8fWw==")},
                                 {"aAResult", std::string("true")}, {"challenge", std::string("AQID")},
                                 {"eACCAResult", std::string("true")},
                                 {"face", platform::base64Encode(readFile(doubleImage("public_face.jpg")))},
                                 {"qrcode", std::string("079|a/b")}};
        Awaited<TVXServiceResult<TVXNFCResponse>> done;
        service().checkChip(NFCEntity{chip}, done.handler());
        auto r = done.wait();
        ASSERT_TRUE(r.ok()) << r.error().description();
        expectSealed("chip");
    }
    {
        Awaited<TVXServiceResult<TVXLivenessResponse>> done;
        // With the third argument true, the liveness call is sealed like the others.
        service().verifyLiveness(activeDistance(), true, done.handler());
        auto r = done.wait();
        ASSERT_TRUE(r.ok()) << r.error().description();
        EXPECT_TRUE(r.value().decoded.isSuccess());
        expectSealed("liveness in the full flow");
    }
    {
        Awaited<TVXServiceResult<TVXLivenessResponse>> done;
        // With the third argument false the call goes to another path and is expected unsealed
        // whatever the key form, so the shared check is not used here.
        service().verifyLiveness(activeDistance(), false, done.handler());
        ASSERT_TRUE(done.wait().ok());
        Json entries = log();
        EXPECT_EQ(entries.back()["path"], "/dmp/liveness/v3");
        // Defaulting to true makes a missing sealed flag fail the check.
        EXPECT_FALSE(entries.back().value("sealed", true));
        EXPECT_TRUE(entries.back().value("ok", false)) << lastViolations(entries);
    }
    // Over the whole log, session opening included, no entry may report a violation.
    EXPECT_EQ(lastViolations(log()), "");
    // Setting TVX_DUMP_LOG prints the full request log to stderr, indented, for inspection.
    if (getenv("TVX_DUMP_LOG")) std::cerr << log().dump(1) << "\n";
}

// Runs the flow once per key form: two RSA encodings and no key.
INSTANTIATE_TEST_SUITE_P(KeyForms, ServiceE2E, ::testing::Values("pkcs1", "spki", "none"));
