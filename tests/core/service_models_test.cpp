// Strict decoding and the readings of the service's answers, straight from their edge cases.

#include <gtest/gtest.h>

#include <string>

#include "core/service_models.h"

using namespace tvx;

namespace {

// Exercises the decoding and reading of the service's JSON answers: the session answer with its
// nested sdk_config, error bodies, OCR, chip, QR and liveness results, and the text helpers and
// base-address resolution they lean on. Most session tests parse the answer below into a tree,
// apply one edit and check whether strict decoding still succeeds, so each edit isolates a single
// rule. The helper predicates turn a thrown JsonDecodingError into false, so tables of cases run
// to the end without stopping at the first failure. The environment test changes the process-wide
// current environment and sets production again before its last checks.
const char* kSessionAnswer = R"({
  "code": "200", "message": "ok", "session-id": "SESSION-0001-abcdefgh",
  "sdk_config": {
    "is_show_ekyc_result": true, "ekyc_flow": 2, "liveness_type": 4, "is_skip_nfc": false,
    "show_guide": 3, "show_action_step": true, "disable_liveness": false,
    "show_switch_animation": 1, "show_logo": 1, "show_switch_button": 0, "show_exit_dialog": 1,
    "scan_qr_mode": 1, "language": 1, "show_label_step": 1, "nfc_retry_limit": 3,
    "document_capture_delay": 1500, "wide_shot_devices": ["a", "b"], "limit": 5,
    "font_path": {"regular": "https://x/r.ttf", "medium": "m", "bold": "b"}
  },
  "expires_at": 1700000000
})";

// Each call parses a fresh tree, so an edit made in one case never leaks into the next.
Json sessionJson() { return json::parse(kSessionAnswer); }

// Only JsonDecodingError is caught; any other exception escapes and fails the test instead of
// reading as false.
bool decodes(const Json& j) {
    try {
        (void)json::decode<SDKSessionResponse>(j);
        return true;
    } catch (const JsonDecodingError&) {
        return false;
    }
}

// Works like decodes for any type, starting from text instead of a parsed tree.
template <class T>
bool decodesText(const std::string& text) {
    try {
        (void)json::decodeText<T>(text);
        return true;
    } catch (const JsonDecodingError&) {
        return false;
    }
}

}  // namespace

TEST(SessionResponse, DecodesTheSessionAnswerAndItsWireSpellings) {
    // The id comes from the hyphenated key session-id. The absent on_device_model_config and
    // block_screenshot read as empty and false.
    auto answer = json::decode<SDKSessionResponse>(sessionJson());
    EXPECT_EQ(answer.sessionId, "SESSION-0001-abcdefgh");
    EXPECT_EQ(answer.sdkConfig.documentCaptureDelay, 1500);
    EXPECT_EQ(answer.sdkConfig.fontPath.bold, "b");
    EXPECT_FALSE(answer.deviceModelConfig);
    EXPECT_FALSE(answer.sdkConfig.isBlockScreenshot);

    Json j = sessionJson();
    j["sdk_config"]["block_screenshot"] = true;
    j["sdk_config"]["is_block_screenshot"] = false;  // a prefixed spelling is not recognised
    EXPECT_EQ(json::decode<SDKSessionResponse>(j).sdkConfig.isBlockScreenshot, true);
}

TEST(SessionResponse, StrictDecodingTable) {
    // Each case names one edit applied to a fresh copy of the answer and whether decoding must
    // still succeed afterwards.
    struct Case {
        const char* name;
        void (*edit)(Json&);
        bool decodes;
    };
    // Missing required fields fail, including limit, font_path and bold. A boolean sent as 1
    // fails. An integer accepts 2.0 but rejects 2.5 and a string, while expires_at takes a
    // fraction. Optional fields accept null but not a wrong type. A device config holding only
    // blur fails, and so does one whose brightness is a string. Unknown keys are ignored at any
    // level.
    const Case cases[] = {
        {"as sent", [](Json&) {}, true},
        {"sdk_config without limit", [](Json& j) { j["sdk_config"].erase("limit"); }, false},
        {"sdk_config without font_path", [](Json& j) { j["sdk_config"].erase("font_path"); }, false},
        {"font_path without bold", [](Json& j) { j["sdk_config"]["font_path"].erase("bold"); }, false},
        {"is_show_ekyc_result as 1", [](Json& j) { j["sdk_config"]["is_show_ekyc_result"] = 1; }, false},
        {"ekyc_flow as string", [](Json& j) { j["sdk_config"]["ekyc_flow"] = "1"; }, false},
        {"ekyc_flow as 2.0", [](Json& j) { j["sdk_config"]["ekyc_flow"] = 2.0; }, true},
        {"ekyc_flow as 2.5", [](Json& j) { j["sdk_config"]["ekyc_flow"] = 2.5; }, false},
        {"session-id missing", [](Json& j) { j.erase("session-id"); }, false},
        {"session_id instead", [](Json& j) { j["session_id"] = j["session-id"]; j.erase("session-id"); }, false},
        {"code as number", [](Json& j) { j["code"] = 200; }, false},
        {"code null", [](Json& j) { j["code"] = nullptr; }, false},
        {"expires_at fractional", [](Json& j) { j["expires_at"] = 1.5; }, true},
        {"public_key null", [](Json& j) { j["public_key"] = nullptr; }, true},
        {"public_key number", [](Json& j) { j["public_key"] = 1; }, false},
        {"device config null", [](Json& j) { j["on_device_model_config"] = nullptr; }, true},
        {"device config partial",
         [](Json& j) { j["on_device_model_config"] = Json{{"blur", true}}; }, false},
        {"device config brightness string",
         [](Json& j) {
             j["on_device_model_config"] = Json{{"blur", true}, {"detection", true}, {"face_quality", true},
                                                 {"eye_closed", false}, {"brightness", "3"}};
         },
         false},
        {"unknown keys", [](Json& j) { j["extra"] = Json::array(); j["sdk_config"]["x"] = 1; }, true},
        {"wide_shot_devices with a number", [](Json& j) { j["sdk_config"]["wide_shot_devices"] = {1}; }, false},
        {"is_upload_image as string", [](Json& j) { j["sdk_config"]["is_upload_image"] = "true"; }, false},
    };
    // Streaming the case name makes a failing row identify itself in the test output.
    for (const auto& c : cases) {
        Json j = sessionJson();
        c.edit(j);
        EXPECT_EQ(decodes(j), c.decodes) << c.name;
    }
}

TEST(SessionResponse, ReencodingLeavesAbsentOptionalsOutAndKeepsKeys) {
    auto answer = json::decode<SDKSessionResponse>(sessionJson());
    // Re-encoding leaves out the optional fields that were absent on input instead of writing
    // null, and keeps wire spellings such as session-id.
    std::string text = json::write(json::encode(answer));
    for (const char* absent : {"\"action\"", "\"public_key\"", "\"on_device_model_config\"", "\"show_nfc_position\"",
                               "\"mobile_name\"", "\"enable_tracing\"", "\"block_screenshot\"", "\"is_upload_image\""}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
    EXPECT_NE(text.find(R"("session-id":"SESSION-0001-abcdefgh")"), std::string::npos);
    EXPECT_NE(text.find(R"("expires_at":1700000000)"), std::string::npos);
    // The writer escapes forward slashes, so the font address appears as https:\/\/x\/r.ttf in the
    // text.
    EXPECT_NE(text.find(R"("regular":"https:\/\/x\/r.ttf")"), std::string::npos);
    // Writing and parsing again gives a value equal to the first decode.
    EXPECT_EQ(json::decode<SDKSessionResponse>(json::parse(text)), answer);

    Json j = sessionJson();
    // Once present, the optional device config and block_screenshot are written back. Brightness
    // keeps its fraction 0.3, and a false value is not dropped.
    j["on_device_model_config"] = Json{{"blur", true}, {"detection", false}, {"face_quality", true},
                                       {"eye_closed", false}, {"brightness", 0.3}};
    j["sdk_config"]["block_screenshot"] = false;
    auto withConfig = json::decode<SDKSessionResponse>(j);
    std::string again = json::write(json::encode(withConfig));
    // The closing brace right after 0.3 shows brightness is the last key written inside the device
    // config.
    EXPECT_NE(again.find(R"("brightness":0.3})"), std::string::npos) << again;
    EXPECT_NE(again.find(R"("block_screenshot":false)"), std::string::npos);
}

TEST(ServiceConventions, SuccessCodesAndTermination) {
    using O = std::optional<std::string>;
    // A missing code counts as success, and so do exactly 200, 0 and the empty string. Matching is
    // exact, so padding, a leading zero, 201 or text all fail.
    EXPECT_TRUE(isSuccessCode(std::nullopt));
    for (const char* ok : {"200", "0", ""}) EXPECT_TRUE(isSuccessCode(O(ok))) << ok;
    for (const char* bad : {" 0", "00", "201", "OK"}) EXPECT_FALSE(isSuccessCode(O(bad))) << bad;

    // Termination needs action spelled exactly exit or code exactly 403. Case or whitespace
    // differences do not match, and two absent values do not terminate.
    EXPECT_TRUE(terminatesSession(O("exit"), std::nullopt));
    EXPECT_TRUE(terminatesSession(std::nullopt, O("403")));
    EXPECT_FALSE(terminatesSession(O("EXIT"), O(" 403")));
    EXPECT_FALSE(terminatesSession(std::nullopt, std::nullopt));

    const O fallback("Server Error. Please, try again later.");
    // firstMeaningfulMessage trims the candidate and falls back when what remains is empty or a
    // placeholder such as na or NA. An absent fallback is returned as nullopt.
    EXPECT_EQ(firstMeaningfulMessage(O("na"), fallback), fallback);
    EXPECT_EQ(firstMeaningfulMessage(O(" "), std::nullopt), std::nullopt);
    EXPECT_EQ(firstMeaningfulMessage(O("  Closed\n"), fallback), O("Closed"));
    EXPECT_EQ(firstMeaningfulMessage(O(" NA "), fallback), fallback);
}

TEST(ServiceConventions, ErrorBodyDecodingAndReadings) {
    // errorMessage wins over message for display. rawJSON and httpCode stay empty when decoding,
    // since the body has nothing for them.
    auto body = json::decodeText<TVXErrorResponse>(R"({"code":"403","message":"a","errorMessage":"b"})");
    EXPECT_TRUE(body.shouldTerminateSession());
    EXPECT_EQ(body.displayMessage(), "b");
    EXPECT_FALSE(body.rawJSON);
    EXPECT_FALSE(body.httpCode);

    // An errorCode of 500 next to code 403 cancels the termination, and action must be lowercase
    // exit.
    EXPECT_FALSE(json::decodeText<TVXErrorResponse>(R"({"code":"403","errorCode":"500"})").shouldTerminateSession());
    EXPECT_FALSE(json::decodeText<TVXErrorResponse>(R"({"action":"EXIT"})").shouldTerminateSession());
    EXPECT_TRUE(json::decodeText<TVXErrorResponse>(R"({"action":"exit"})").shouldTerminateSession());
    // code must be a JSON string, and detail must be an array of objects, not text. A null code is
    // accepted.
    EXPECT_FALSE(decodesText<TVXErrorResponse>(R"({"code":403})"));
    EXPECT_FALSE(decodesText<TVXErrorResponse>(R"({"detail":"text"})"));
    EXPECT_TRUE(decodesText<TVXErrorResponse>(R"({"detail":[{"loc":["body"],"msg":"m","type":"t"}],"code":null})"));

    // Without errorMessage, the message field is what gets displayed.
    EXPECT_EQ(json::decodeText<TVXErrorResponse>(R"({"message":"a"})").displayMessage(), "a");
    // terminationMessage reads errorMessage first. When that is a padded N/A it yields nothing
    // rather than falling back to message, while a lone message is trimmed.
    EXPECT_FALSE(json::decodeText<TVXErrorResponse>(R"({"errorMessage":"  N/A ","message":"x"})").terminationMessage());
    EXPECT_EQ(json::decodeText<TVXErrorResponse>(R"({"message":"  Closed\n"})").terminationMessage(), "Closed");

    // rawJSON and httpCode are not encoded even once set. The keys come out in the order code,
    // message, errorMessage.
    body.rawJSON = "{}";
    body.httpCode = 500;
    EXPECT_EQ(json::write(json::encode(body)), R"({"code":"403","message":"a","errorMessage":"b"})");
}

TEST(ServiceConventions, TextUtilities) {
    // isValidValue rejects empty text and n/a in any case, padded or even without the slash. A dot
    // in n.a makes it valid.
    for (const char* bad : {" n/a ", "N/A", "nA", ""}) EXPECT_FALSE(isValidValue(bad)) << bad;
    EXPECT_TRUE(isValidValue("n.a"));
    // The ends are trimmed and the inner tab becomes a single space, while the escaped character
    // after A and the newline are removed; the escaped letters inside the name are kept.
    EXPECT_EQ(sanitized("  Nguy\xe1\xbb\x85n\tV\xc4\x83n  A\xe2\x9c\x93\n"), "Nguy\xe1\xbb\x85n V\xc4\x83n A");
    // A newline between letters is removed outright rather than replaced by a space.
    EXPECT_EQ(sanitized("a\nb"), "ab");
    // alphanumericOnly keeps letters, digits and spaces, so the dot and the slash disappear.
    EXPECT_EQ(alphanumericOnly("No. 12/3"), "No 123");
    // Quotes, backslashes and braces pass through sanitized unchanged.
    EXPECT_EQ(sanitized("x \"q\" \\ {ok}"), "x \"q\" \\ {ok}");
    // cleanedServerText drops punctuation, tabs and newlines without inserting spaces. It also
    // removes runs of two or more z or Z in any mix of case, while a single z stays, e.g. fizz
    // becomes fi but zebra is untouched.
    const std::pair<const char*, const char*> cleaned[] = {
        {"Bad, request!", "Bad request"},
        {"fizz buzZz z", "fi bu z"},
        {"AbcZZZdef, 12!", "Abcdef 12"},
        {"zebra", "zebra"},
        {"Căn cước\tcông dân\n", "Căn cướccông dân"},
    };
    for (const auto& [text, expected] : cleaned) EXPECT_EQ(cleanedServerText(text), expected) << text;
}

TEST(NetworkError, DescriptionsAndTests) {
    // Builds the error body from text, so each row reads like the server's answer.
    auto body = [](const char* text) { return json::decodeText<TVXErrorResponse>(text); };
    // The description is the cleaned message: the comma and exclamation mark go, giving Bad
    // request, and the colon goes from HTTP Error: 502.
    EXPECT_EQ(TVXNetworkError::errorTVXErrorResponse(body(R"({"message":"Bad, request!"})")).description(),
              "Bad request");
    // An empty body, or one whose message and errorMessage are both empty, falls back to the fixed
    // unknown-error text.
    EXPECT_EQ(TVXNetworkError::errorTVXErrorResponse(body("{}")).description(), "Unknown error from server");
    EXPECT_EQ(TVXNetworkError::errorTVXErrorResponse(body(R"({"message":"","errorMessage":""})")).description(),
              "Unknown error from server");
    EXPECT_EQ(TVXNetworkError::errorTVXErrorResponse(body(R"({"message":"HTTP Error: 502"})")).description(),
              "HTTP Error 502");
    // An empty errorMessage is the choice: message is not used then.
    EXPECT_EQ(TVXNetworkError::errorTVXErrorResponse(body(R"({"message":"m","errorMessage":""})")).description(),
              "Unknown error from server");
    // Each detail msg is joined in order and errorMessage is appended after them, with no
    // separator between the pieces.
    EXPECT_EQ(TVXNetworkError::errorTVXErrorResponse(
                  body(R"({"detail":[{"msg":"first"},{"msg":"second"}],"errorMessage":"third"})"))
                  .description(),
              "firstsecondthird");
    EXPECT_EQ(TVXNetworkError::missingSessionId().description(), "Missing session ID.");
    EXPECT_EQ(TVXNetworkError::invalidRequest().description(), "Invalid request. Please, check your parameters.");
    EXPECT_EQ(TVXNetworkError::decodingFailed().description(), "Decoding failed. Please, check your parameters.");
    EXPECT_EQ(TVXNetworkError::notAllowed().description(), "Not Allowed");
    // unknown ignores its own text and reports the generic server error. underlying passes the
    // wrapped error's text on with its final period removed.
    EXPECT_EQ(TVXNetworkError::unknown("No data received.").description(), "Server Error. Please, try again later.");
    EXPECT_EQ(TVXNetworkError::underlying(makeError<Error>("The request timed out.")).description(),
              "The request timed out");

    // isSessionTermination follows the body's rules: a bare 403 ends the session unless errorCode
    // 500 accompanies it. shouldEndSDKImmediately needs action exactly exit, so case or a leading
    // space defeats it.
    EXPECT_TRUE(TVXNetworkError::errorTVXErrorResponse(body(R"({"code":"403"})")).isSessionTermination());
    EXPECT_FALSE(
        TVXNetworkError::errorTVXErrorResponse(body(R"({"code":"403","errorCode":"500"})")).isSessionTermination());
    EXPECT_FALSE(TVXNetworkError::errorTVXErrorResponse(body(R"({"action":"EXIT"})")).shouldEndSDKImmediately());
    EXPECT_FALSE(TVXNetworkError::errorTVXErrorResponse(body(R"({"action":" exit"})")).shouldEndSDKImmediately());
    EXPECT_TRUE(TVXNetworkError::errorTVXErrorResponse(body(R"({"action":"exit"})")).shouldEndSDKImmediately());
    EXPECT_FALSE(TVXNetworkError::missingSessionId().isSessionTermination());
}

TEST(OCRResponse, DecodingAndNamedFields) {
    // Strict OCR decoding: a numeric score fails, so does a numeric code, and so does data given
    // as an object instead of an array. Null data with unknown keys is accepted.
    EXPECT_FALSE(decodesText<TVXOCRResponse>(R"({"data":[{"key":"ID","score":0.9}]})"));
    EXPECT_FALSE(decodesText<TVXOCRResponse>(R"({"code":200})"));
    EXPECT_FALSE(decodesText<TVXOCRResponse>(R"({"data":{"key":"ID"}})"));
    EXPECT_TRUE(decodesText<TVXOCRResponse>(R"({"data":null,"x":1})"));

    auto r = json::decodeText<TVXOCRResponse>(
        R"({"data":[{"key":"id","value":"lower"},{"key":"QR Code","value":"q"}],
            "total_data":[{"key":"Name","value":"A"}],"warning_data":[{"key":"ID","value":"W"}]})");
    // The key ID is matched exactly, so lowercase id is skipped. With no ID in data or total_data,
    // warning_data still supplies W.
    EXPECT_EQ(r.idNumber(), "W");
    EXPECT_EQ(r.fullName(), "A");
    // QR Code with a space is not the QR key, so qrCode is empty.
    EXPECT_FALSE(r.qrCode());
    EXPECT_TRUE(r.hasTotalData());

    auto both = json::decodeText<TVXOCRResponse>(
        R"({"data":[{"key":"ID","value":"D"},{"key":"QRcode"},{"key":"QRcode","value":"late"}],
            "total_data":[{"key":"ID","value":"T"}],"warning_data":[]})");
    // data is searched before total_data, so D wins over T.
    EXPECT_EQ(both.idNumber(), "D");
    // Only the first QRcode entry is read. It has no value, so the later entry holding late is
    // never reached.
    EXPECT_FALSE(both.qrCode());
    // An empty warnings array and an absent one both mean no warnings.
    EXPECT_FALSE(both.hasWarnings());
    EXPECT_FALSE(TVXOCRResponse().hasWarnings());
}

TEST(OCRResponse, SuccessMergeAndQRUpdate) {
    // code 200 is success, an errorCode such as E01 fails it, and a default answer counts as
    // success.
    EXPECT_TRUE(json::decodeText<TVXOCRResponse>(R"({"code":"200"})").isSuccess());
    EXPECT_FALSE(json::decodeText<TVXOCRResponse>(R"({"errorCode":"E01"})").isSuccess());
    EXPECT_TRUE(TVXOCRResponse().isSuccess());
    // The two-argument constructor fills errorCode and the message, which the value accessors then
    // return.
    TVXOCRResponse failed("E1", "failed");
    EXPECT_FALSE(failed.isSuccess());
    EXPECT_TRUE(failed.hasError());
    EXPECT_EQ(failed.errorCodeValue(), "E1");
    EXPECT_EQ(failed.errorMessageValue(), "failed");

    TVXOCRResponse a, b;
    a.code = "0";
    b.code = "1";
    // mergingWith keeps the receiver's code and takes the other's only when its own is absent.
    EXPECT_EQ(a.mergingWith(b).code, "0");
    EXPECT_EQ(TVXOCRResponse().mergingWith(b).code, "1");
    // Merging two defaults yields three lists that are present but empty.
    auto empty = TVXOCRResponse().mergingWith(TVXOCRResponse());
    ASSERT_TRUE(empty.data && empty.total_data && empty.warning_data);
    EXPECT_TRUE(empty.data->empty());

    // With no QR entry, withUpdatedQRCode adds a full one, with score written as the string 1.0
    // and locale vn.
    auto one = TVXOCRResponse().withUpdatedQRCode("Q");
    ASSERT_EQ(one.data->size(), 1u);
    EXPECT_EQ(json::write(json::encode((*one.data)[0])),
              R"({"key":"QRcode","name":"QR Code","value":"Q","score":"1.0","locale":"vn"})");
    auto two = json::decodeText<TVXOCRResponse>(
        R"({"data":[{"key":"QRcode","value":"1"},{"key":"ID","value":"x"},{"key":"QRcode","value":"2"}],
            "total_data":[{"key":"QRcode","value":"T"}]})");
    // The two QRcode entries in data collapse into one holding the new value, so three entries
    // become two. total_data keeps its single entry.
    auto updated = two.withUpdatedQRCode("new");
    EXPECT_EQ(updated.data->size(), 2u);
    EXPECT_EQ(updated.total_data->size(), 1u);
    EXPECT_EQ(updated.qrCode(), "new");
}

TEST(ChipAndQRResponses, DecodingAndSuccessRules) {
    // Chip answers: valid false alone, or errorCode 200, still count as success. verifyCode must
    // be a number, valid a boolean and errorCode a string.
    EXPECT_TRUE(json::decodeText<TVXNFCResponse>(R"({"valid":false})").isSuccess());
    EXPECT_TRUE(json::decodeText<TVXNFCResponse>(R"({"errorCode":"200"})").isSuccess());
    EXPECT_FALSE(decodesText<TVXNFCResponse>(R"({"verifyCode":"12"})"));
    EXPECT_FALSE(decodesText<TVXNFCResponse>(R"({"valid":"true"})"));
    EXPECT_FALSE(decodesText<TVXNFCResponse>(R"({"errorCode":0})"));
    // The request id is read only from the snake_case key rar_request_id, so the camelCase
    // spelling is ignored.
    EXPECT_FALSE(json::decodeText<TVXNFCResponse>(R"({"rarRequestId":"r"})").rarRequestId);
    auto nfc = json::decodeText<TVXNFCResponse>(R"({"rar_request_id":"r","verifyCode":7,"data":[{"key":"k"}]})");
    // Encoding keeps the snake_case key and writes verifyCode, rar_request_id and data in that
    // order.
    EXPECT_EQ(json::write(json::encode(nfc)), R"({"verifyCode":7,"rar_request_id":"r","data":[{"key":"k"}]})");

    EXPECT_FALSE(json::decodeText<TVXQRCodeResponse>(R"({"code":"200"})").isQRCodeSuccess());
    EXPECT_TRUE(json::decodeText<TVXQRCodeResponse>(R"({"errorCode":"0","code":"200"})").isQRCodeSuccess());
    EXPECT_TRUE(json::decodeText<TVXQRCodeResponse>("{}").isQRCodeSuccess());
    // With no errorMessage in the body, errorMessageValue returns the message field.
    EXPECT_EQ(json::decodeText<TVXQRCodeResponse>(R"({"message":"Invalid QR"})").errorMessageValue(), "Invalid QR");
    // These compile-time checks show the session-termination concept is met by the QR and OCR
    // answers but not by the session answer or the error body.
    static_assert(TVXSessionTerminationValidating<TVXQRCodeResponse>);
    static_assert(TVXSessionTerminationValidating<TVXOCRResponse>);
    static_assert(!TVXSessionTerminationValidating<SDKSessionResponse>);
    static_assert(!TVXSessionTerminationValidating<TVXErrorResponse>);
}

TEST(LivenessResponse, VerdictTable) {
    struct Case {
        const char* body;
        bool success;
    };
    // In these rows success needs a top code such as 200 or absent, a liveness code of 0 or no
    // liveness part, and any isMatch that is not a false spelling. A missing face_match or an
    // empty one does not count against it. hasError is the exact negation in every row.
    const Case cases[] = {
        {R"({"code":"200","liveness":{"code":"401"}})", false},
        {R"({"code":"200","liveness":{"code":"401"},"face_match":{"isMatch":"FALSE"}})", false},
        {R"({"code":"200","liveness":{"code":"0"},"face_match":{"isMatch":"FALSE"}})", false},
        {R"({"code":"200","liveness":{"code":"0"},"face_match":{"isMatch":"true"}})", true},
        {R"({"code":"200","liveness":{"code":"0"}})", true},
        {R"({"code":"200","liveness":{"code":"0"},"face_match":{}})", true},
        {R"({"code":"500","liveness":{"code":"0"},"face_match":{"isMatch":"true"}})", false},
        {R"({})", true},
    };
    for (const auto& c : cases) {
        auto r = json::decodeText<TVXLivenessResponse>(c.body);
        EXPECT_EQ(r.isSuccess(), c.success) << c.body;
        EXPECT_EQ(r.hasError(), !c.success) << c.body;
    }
}

TEST(LivenessResponse, ReadingsAndCoding) {
    // isLiveBool reads True as live but yes, N/A and an unset value as not live.
    auto live = [](const char* v) {
        TVXLivenessData d;
        d.isLive = v;
        return d.isLiveBool();
    };
    EXPECT_FALSE(live("N/A"));
    EXPECT_TRUE(live("True"));
    EXPECT_FALSE(live("yes"));
    EXPECT_FALSE(TVXLivenessData().isLiveBool());
    // isMatchBool has the opposite default: only false in any case gives false, so no and an unset
    // value count as a match.
    auto match = [](const char* v) {
        TVXFaceMatchData d;
        d.isMatch = v;
        return d.isMatchBool();
    };
    EXPECT_FALSE(match("FaLsE"));
    EXPECT_TRUE(match("no"));
    EXPECT_TRUE(TVXFaceMatchData().isMatchBool());

    // is_complete_session defaults to false and must be a JSON boolean, and is_live must be a
    // string.
    EXPECT_FALSE(json::decodeText<TVXLivenessResponse>("{}").isSessionComplete());
    EXPECT_FALSE(decodesText<TVXLivenessResponse>(R"({"is_complete_session":"true"})"));
    EXPECT_FALSE(decodesText<TVXLivenessResponse>(R"({"liveness":{"is_live":true}})"));

    auto r = json::decodeText<TVXLivenessResponse>(
        R"({"is_complete_session":true,"compared_face_url":"c","face_match":{"similarity":"0.9","isMatch":"true"},
            "liveness":{"is_live":"true","code":"0"},"public_url":"p","code":"0"})");
    EXPECT_TRUE(r.isSessionComplete());
    EXPECT_TRUE(r.isLiveBool());
    // Encoding writes keys in a fixed order that differs from the input, and nested objects are
    // ordered code, is_live and isMatch, similarity.
    EXPECT_EQ(json::write(json::encode(r)),
              R"({"code":"0","liveness":{"code":"0","is_live":"true"},"face_match":{"isMatch":"true","similarity":"0.9"},)"
              R"("public_url":"p","compared_face_url":"c","is_complete_session":true})");
}

TEST(Environment, RawValuesAndBaseAddressResolution) {
    // Raw environment names match exactly, so a capitalised Production does not parse.
    EXPECT_FALSE(makeTVXEnvironment("Production"));
    EXPECT_EQ(makeTVXEnvironment("staging"), TVXEnvironment::staging);

    setCurrentEnvironment(TVXEnvironment::production);
    TVXNetworkConfiguration config;
    // An empty OCR base URL counts as unset and falls back to the current environment's address.
    // The non-empty NFC one is used as given.
    config.ocrConfig = TVXEndpointConfig(std::string(""), std::nullopt, std::nullopt);
    EXPECT_EQ(config.resolveBaseURL(TVXServiceType::ocr), TVXServiceEnvironmentURLs::production().ocrBaseURL);
    config.nfcConfig = TVXEndpointConfig(std::string("http://127.0.0.1:1"), std::nullopt, std::nullopt);
    EXPECT_EQ(config.resolveBaseURL(TVXServiceType::nfc), "http://127.0.0.1:1");
    setCurrentEnvironment(TVXEnvironment::development);
    // A service with no endpoint config follows the current environment as it changes.
    EXPECT_EQ(config.resolveBaseURL(TVXServiceType::core), TVXServiceEnvironmentURLs::development().coreBaseURL);
    setCurrentEnvironment(TVXEnvironment::production);

    // Staging and production use different core addresses, and both the staging core and the
    // standalone liveness address use HTTPS.
    EXPECT_NE(TVXServiceEnvironmentURLs::staging().coreBaseURL, TVXServiceEnvironmentURLs::production().coreBaseURL);
    EXPECT_EQ(TVXServiceEnvironmentURLs::staging().coreBaseURL.find("https://"), 0u);
    EXPECT_EQ(standaloneLivenessBaseURL().find("https://"), 0u);
}
