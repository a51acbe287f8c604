// The session result as a host receives it: JSON key order, escaping, absent keys, strict
// decoding, read back by an independent parser (Python's json module).
#include "core/ekyc_entity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/ui/ui_image.h"
#include "tests/platform/foundation/temp_folder.h"

namespace tvx {
namespace {

// Builds a session answer where only the code varies. "200" reads as success and, in the summary
// table, "0" as failure. The other fields give the JSON and round-trip tests something to carry.
SDKSessionResponse sessionAnswer(std::string code = "200") {
    SDKSessionResponse s;
    s.code = std::move(code);
    s.message = "OK";
    s.sessionId = "sess/42";
    s.sdkConfig.fontPath = {"https://cdn.example/r.ttf", "m", "b"};
    s.expiresAt = 1700000000;
    return s;
}

// One ID field with a confidence, which is enough to make the document part present and non-empty
// in the written JSON.
TVXOCRResponse documentAnswer() {
    TVXOCRResponse r;
    r.code = "200";
    r.data = std::vector<TVXOCRData>{TVXOCRData("ID", "ID", "001234567890", std::optional<std::string>("0.99"))};
    return r;
}

// With withFaceMatch false the answer has no face-match part at all, which the standalone-liveness
// check at the end relies on. The liveness part always carries code "200".
TVXLivenessResponse livenessAnswer(std::optional<std::string> isLive, std::optional<std::string> isMatch,
                                   std::optional<std::string> similarity, bool withFaceMatch = true) {
    TVXLivenessResponse r;
    r.code = "200";
    TVXLivenessData live;
    live.code = "200";
    live.isLive = std::move(isLive);
    r.liveness = live;
    if (withFaceMatch) {
        TVXFaceMatchData match;
        match.isMatch = std::move(isMatch);
        match.similarity = std::move(similarity);
        r.faceMatch = match;
    }
    return r;
}

// Runs Python's json module over `text` and returns what the script prints.
std::string python(const std::string& text, const std::string& script) {
    // Each call gets its own temporary folder, so the input and script files of different calls
    // never collide.
    TempFolder folder;
    auto input = folder.path / "in.json";
    auto program = folder.path / "read.py";
    std::ofstream(input) << text;
    // The script always starts by loading the JSON file into d; the caller's lines only read from
    // d and print.
    std::ofstream(program) << "import json, sys\nd = json.load(open(sys.argv[1]))\n" << script << "\n";
    // Relies on an interpreter at /usr/bin/python3. If popen fails, the returned marker text
    // simply fails the caller's comparison.
    std::string command = "/usr/bin/python3 " + program.string() + " " + input.string();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Encodes to a JSON value first and then to text, the same path a host receives.
std::string write(const EKYCEntity& e) { return json::write(json::encode(e)); }

TEST(EKYCEntityJson, EmptyAndClientOnly) {
    // Every part is optional and an absent part writes no key, so an entity with nothing set
    // writes an empty object.
    EXPECT_EQ(write(EKYCEntity(std::nullopt)), "{}");
    // The writer escapes the slash as \/, which JSON allows and any parser reads back as a plain
    // slash.
    EXPECT_EQ(write(EKYCEntity(std::string("C1/2"))), R"({"clientUUID":"C1\/2"})");
}

TEST(EKYCEntityJson, KeyOrderEscapingAndPythonReadBack) {
    // The chip dictionary also carries a qrcode entry; the Python check below shows it does not
    // land inside rawData.
    TVXAnyDictionary chip{{"dg1", std::string("QUJD")}, {"sod", std::string("U09E")}, {"qrcode", std::string("0/1")}};
    // The sixth argument, the chip check answer, is left absent, so verifyData must not appear at
    // all.
    EKYCEntity e(std::string("CLIENT-1"), sessionAnswer(), PhotosData(std::nullopt, "/c/f.jpg", std::nullopt, std::nullopt, std::nullopt),
                 documentAnswer(), CodableNFCData(chip), std::nullopt, livenessAnswer("true", "true", "87.5"),
                 std::string("QR/text"));
    std::string text = write(e);
    // Set in reverse order on purpose: the writer keeps the declared order, not the setting order.
    EXPECT_EQ(text.find("{\"clientUUID\":\"CLIENT-1\",\"session\":{"), 0u) << text;
    EXPECT_NE(text.find(R"("photos":{"front_image":"\/c\/f.jpg"})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("qrCodeData":"QR\/text"})"), std::string::npos) << text;
    EXPECT_EQ(text.find("verifyData"), std::string::npos);  // absent: no key, no null
    // No optional field is written as null anywhere in the text.
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_EQ(text.find("\"id\""), std::string::npos);  // the record's id is never written

    // Python keeps object keys in document order, so the key list checks the writer's order
    // independently. The other values prove the escaped slashes decode back to plain ones and that
    // similarity stays a string.
    std::string seen = python(text,
                              "print(json.dumps([list(d.keys()), d['session']['session-id'], "
                              "d['photos']['front_image'], d['nfcData']['rawData'], d['qrCodeData'], "
                              "d['liveData']['face_match']['similarity']]))");
    // Seven keys, with verifyData missing. json.dumps writes "/" unescaped and uses ", "
    // separators, which explains the layout of the expected text.
    EXPECT_EQ(seen,
              R"([["clientUUID", "session", "photos", "ocrData", "nfcData", "liveData", "qrCodeData"], "sess/42", )"
              R"("/c/f.jpg", {"dg1": "QUJD", "sod": "U09E"}, "QR/text", "87.5"])");
}

TEST(EKYCEntityJson, RoundTripGivesEqualFieldsAndANewIdentity) {
    // Every part is set here, including a default chip check answer and liveness with no
    // face-match values, so every field goes through encode and decode.
    auto original = std::make_shared<EKYCEntity>(std::string("C"), sessionAnswer(), PhotosData("b", "f", "p", "s", "v"),
                                                 documentAnswer(), CodableNFCData(TVXAnyDictionary{{"dg2", std::string("x")}}),
                                                 TVXNFCResponse(), livenessAnswer("n/a", std::nullopt, std::nullopt),
                                                 std::string("qr"));
    auto decoded = EKYCEntity::decodeText(write(*original));
    EXPECT_EQ(decoded->clientUUID(), original->clientUUID());
    EXPECT_EQ(decoded->session, original->session);
    EXPECT_EQ(decoded->photos, original->photos);
    EXPECT_EQ(decoded->ocrData, original->ocrData);
    EXPECT_EQ(decoded->nfcData, original->nfcData);
    EXPECT_EQ(decoded->verifyData, original->verifyData);
    EXPECT_EQ(decoded->liveData, original->liveData);
    EXPECT_EQ(decoded->qrCodeData, original->qrCodeData);
    // Equality between records compares identity, not fields. The id is never written, so the
    // decoded record gets a new one and differs from the original even though every field matches.
    EXPECT_FALSE(*decoded == *original);
    EXPECT_TRUE(*original == *original);
    // Because the id is not written, re-encoding the decoded record gives exactly the same text.
    EXPECT_EQ(write(*decoded), write(*original));
}

TEST(EKYCEntityJson, DecodingIsAllOrNothing) {
    // A null value reads as absent and an unknown key is ignored; neither is an error.
    auto nullQR = EKYCEntity::decodeText(R"({"qrCodeData": null, "unknown": [1, 2]})");
    EXPECT_FALSE(nullQR->qrCodeData);
    // Each text must fail as a whole. The third has a valid qrCodeData, but is_live is a boolean
    // where a string is expected, and the decode still throws instead of keeping the good part.
    const char* bad[] = {
        R"({"photos": "not an object"})",
        R"({"clientUUID": 12})",
        R"({"qrCodeData": "x", "liveData": {"liveness": {"is_live": true}}})",
        R"({"nfcData": {"faceImage": {"mWidth": "300"}}})",
        R"({"session": {"code": "200"}})",  // required keys of the session answer are missing
        R"([1, 2])",
        R"(not json)",
    };
    for (const char* text : bad) EXPECT_THROW(EKYCEntity::decodeText(text), JsonDecodingError) << text;
}

TEST(EKYCEntityType, RawValues) {
    // The raw value is the display text and matching is exact, so lower-case "combined" gives no
    // type.
    EXPECT_EQ(EKYCEntity::makeEntityType("Combined Results"), EKYCEntity::EKYCEntityType::combined);
    EXPECT_FALSE(EKYCEntity::makeEntityType("combined"));
    EXPECT_EQ(EKYCEntity::iconName(EKYCEntity::EKYCEntityType::nfc), "wave.3.right");
}

// Only session, ocrData, verifyData and liveData count toward the four parts; nfcData or photos
// alone leave the record empty. One counted part names the type and two or more make it combined.
// Steps list Ocr, NFC (from verifyData) and Selfie in that fixed order, with Review after them,
// but a session alone adds no step.
TEST(EKYCEntitySummary, Table) {
    using T = EKYCEntity::EKYCEntityType;
    struct Case {
        const char* name;
        std::function<void(EKYCEntity&)> fill;
        T type;
        int count;
        bool success;
        std::vector<std::string> steps;
    };
    // Session code "200" succeeds and "0" fails. A chip check or document answer with no codes, or
    // with an empty code, counts as success, while "500" in errorCode fails. One failing part, as
    // in the last case, makes the whole result fail.
    const Case cases[] = {
        {"nothing", [](EKYCEntity&) {}, T::empty, 0, false, {}},
        {"only chip data", [](EKYCEntity& e) { e.nfcData = CodableNFCData(TVXAnyDictionary{}); }, T::empty, 0, false, {}},
        {"only photos", [](EKYCEntity& e) { e.photos = PhotosData(); }, T::empty, 0, false, {}},
        {"session 200", [](EKYCEntity& e) { e.session = sessionAnswer(); }, T::session, 1, true, {}},
        {"session 0", [](EKYCEntity& e) { e.session = sessionAnswer("0"); }, T::session, 1, false, {}},
        {"only chip check", [](EKYCEntity& e) { e.verifyData = TVXNFCResponse(); }, T::nfc, 1, true, {"NFC", "Review"}},
        {"chip check empty code",
         [](EKYCEntity& e) {
             e.verifyData = TVXNFCResponse();
             e.verifyData->errorCode = "";
         },
         T::nfc, 1, true, {"NFC", "Review"}},
        {"document 500 in errorCode",
         [](EKYCEntity& e) {
             e.ocrData = TVXOCRResponse();
             e.ocrData->errorCode = "500";
         },
         T::ocr, 1, false, {"Ocr", "Review"}},
        {"document without codes", [](EKYCEntity& e) { e.ocrData = TVXOCRResponse(); }, T::ocr, 1, true, {"Ocr", "Review"}},
        {"session and document",
         [](EKYCEntity& e) {
             e.session = sessionAnswer();
             e.ocrData = documentAnswer();
         },
         T::combined, 2, true, {"Ocr", "Review"}},
        {"liveness only", [](EKYCEntity& e) { e.liveData = livenessAnswer("true", "true", "90"); }, T::liveness, 1, true,
         {"Selfie", "Review"}},
        {"all four, session 0",
         [](EKYCEntity& e) {
             e.session = sessionAnswer("0");
             e.ocrData = documentAnswer();
             e.verifyData = TVXNFCResponse();
             e.liveData = livenessAnswer("true", "true", "90");
         },
         T::combined, 4, false, {"Ocr", "NFC", "Selfie", "Review"}},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty record with no clientUUID, so only the filled parts
        // count.
        EKYCEntity e(std::nullopt);
        c.fill(e);
        EXPECT_EQ(e.entityType(), c.type) << c.name;
        EXPECT_EQ(e.responseCount(), c.count) << c.name;
        EXPECT_EQ(e.isSuccess(), c.success) << c.name;
        EXPECT_EQ(e.progressText(), std::to_string(c.count) + "/4 completed") << c.name;
        // Each counted part adds a quarter: two parts, as in "session and document", give 0.5 and
        // "2/4 completed".
        EXPECT_FLOAT_EQ(e.progress(), 0.25f * c.count) << c.name;
        std::vector<std::string> titles;
        for (const auto& s : e.progressSteps()) {
            titles.push_back(s.title);
            EXPECT_TRUE(s.isCompleted);
        }
        EXPECT_EQ(titles, c.steps) << c.name;
        // The current step equals the number of listed steps, for example 4 for Ocr, NFC, Selfie
        // and Review.
        EXPECT_EQ(e.currentStep(), static_cast<int>(c.steps.size())) << c.name;
        EXPECT_EQ(e.isComplete(), c.count == 4) << c.name;
        EXPECT_EQ(e.isEmpty(), c.count == 0) << c.name;
    }
}

TEST(EKYCEntitySummary, LivenessVerdictCountsAFailedCheckAsFailure) {
    EKYCEntity e(std::nullopt);
    e.liveData = livenessAnswer("false", "true", "90");
    // Set after building because the helper always gives the liveness part code "200".
    e.liveData->liveness->code = "422";  // the liveness check failed, the face matched
    EXPECT_FALSE(e.isSuccess());
    // Without a face-match part only the liveness verdict decides, and isLive "true" with code
    // "200" counts as success.
    e.liveData = livenessAnswer("true", std::nullopt, std::nullopt, false);  // standalone liveness
    EXPECT_TRUE(e.isSuccess());
}

}  // namespace
}  // namespace tvx
