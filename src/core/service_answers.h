/*
 * Declares the answer types of four session calls as plain structs of optional fields, each with
 * free to_json and from_json functions and an equality operator. The recognition, chip and
 * liveness answers derive from TVXResponseProtocol and override isSuccess, reading their codes
 * through isSuccessCode. The QR answer stands alone with its own isQRCodeSuccess rule. Recognition
 * data is a list of key, name and value entries reached through valueForKey and the named
 * accessors. The liveness answer nests one liveness record and one face-match record and forwards
 * their fields.
 */
#pragma once
// The answers of the session calls: document recognition, chip check, QR and liveness.
// Every key is optional (absent or null); a present value of another JSON type fails the whole
// answer; unknown keys are ignored; encoding leaves absent fields out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/service_conventions.h"
#include "platform/json/json.h"

namespace tvx {

// ---- document recognition -----------------------------------------------------------------

struct TVXOCRData {
    // key selects the entry in valueForKey. The other four fields are free text, and score is held
    // as a string rather than a number.
    std::optional<std::string> key;
    std::optional<std::string> name;
    std::optional<std::string> value;
    std::optional<std::string> score;
    std::optional<std::string> locale;

    TVXOCRData() = default;
    // A call with five optional arguments picks this overload. The four-argument overload takes
    // plain strings for key, name and value, so it always fills them.
    TVXOCRData(std::optional<std::string> key, std::optional<std::string> name, std::optional<std::string> value,
               std::optional<std::string> score, std::optional<std::string> locale)
        : key(std::move(key)), name(std::move(name)), value(std::move(value)), score(std::move(score)),
          locale(std::move(locale)) {}
    // The locale is "vn".
    TVXOCRData(std::string key, std::string name, std::string value, std::optional<std::string> score)
        : key(std::move(key)), name(std::move(name)), value(std::move(value)), score(std::move(score)),
          locale("vn") {}

    // The defaulted equality compares all five fields and treats an absent field as different from
    // a present empty one.
    friend bool operator==(const TVXOCRData&, const TVXOCRData&) = default;
};
void to_json(Json& j, const TVXOCRData& v);
void from_json(const Json& j, TVXOCRData& v);

struct TVXOCRResponse final : TVXResponseProtocol {
    std::optional<std::string> code;
    std::optional<std::string> message;
    std::optional<std::string> action;
    // allData and valueForKey search the three lists in this order, so an entry in data shadows
    // one with the same key in the other two.
    std::optional<std::vector<TVXOCRData>> data;
    std::optional<std::vector<TVXOCRData>> total_data;
    std::optional<std::vector<TVXOCRData>> warning_data;
    // errorCode and errorMessage are fallbacks: isSuccess and the two Value accessors read them
    // only when code or message is absent.
    std::optional<std::string> errorCode;
    std::optional<std::string> errorMessage;

    // Every field of the default answer is absent, so isSuccess returns true for it.
    TVXOCRResponse() = default;
    // code and errorCode "0", empty messages, no action.
    TVXOCRResponse(std::vector<TVXOCRData> data, std::optional<std::vector<TVXOCRData>> totalData,
                   std::optional<std::vector<TVXOCRData>> warningData);
    // code and errorCode the first text, message and errorMessage the second.
    TVXOCRResponse(std::string errorCode, std::string errorMessage);

    // data, then total_data, then warning_data.
    std::vector<TVXOCRData> allData() const;
    // The value of the first entry of allData() whose key is exactly `key`.
    std::optional<std::string> valueForKey(std::string_view key) const;

    // Keys match exactly and case-sensitively, so "QRcode" differs from "QRCode" and "Date of
    // birth" differs from "Date Of Birth".
    std::optional<std::string> qrCode() const { return valueForKey("QRcode"); }
    std::optional<std::string> idNumber() const { return valueForKey("ID"); }
    std::optional<std::string> fullName() const { return valueForKey("Name"); }
    std::optional<std::string> dateOfBirth() const { return valueForKey("Date of birth"); }
    std::optional<std::string> expiredDate() const { return valueForKey("Expired Date"); }
    std::optional<std::string> sex() const { return valueForKey("Sex"); }
    std::optional<std::string> nationality() const { return valueForKey("Nationality"); }
    std::optional<std::string> mrzCode() const { return valueForKey("MRZ"); }
    std::optional<std::string> documentType() const { return valueForKey("Type"); }
    std::optional<std::string> address() const { return valueForKey("Address"); }
    std::optional<std::string> placeOfBirth() const { return valueForKey("Place of birth"); }
    std::optional<std::string> issueDate() const { return valueForKey("Issue Date"); }
    std::optional<std::string> issueLocation() const { return valueForKey("Issue Location"); }
    std::optional<std::string> province() const { return valueForKey("Province"); }
    std::optional<std::string> district() const { return valueForKey("District"); }
    std::optional<std::string> ward() const { return valueForKey("Ward"); }
    std::optional<std::string> street() const { return valueForKey("Street"); }

    // A list that is present but empty counts as none, the same as an absent list.
    bool hasTotalData() const { return total_data && !total_data->empty(); }
    bool hasWarnings() const { return warning_data && !warning_data->empty(); }

    // For example, code absent with errorCode "500" fails, while code "" with errorCode "500"
    // succeeds because the present code is used.
    bool isSuccess() const override { return isSuccessCode(code ? code : errorCode); }
    std::optional<std::string> errorCodeValue() const { return code ? code : errorCode; }
    std::optional<std::string> errorMessageValue() const { return message ? message : errorMessage; }

    // Scalars come from this answer when present and from other otherwise. Each list is this
    // answer's entries followed by other's.
    TVXOCRResponse mergingWith(const TVXOCRResponse& other) const;
    // Returns a copy in which the "QRcode" entries of data are replaced by a single entry holding
    // text. This answer is left unchanged.
    TVXOCRResponse withUpdatedQRCode(const std::string& text) const;

    // This equality is written by hand, so a new field must be added here as well as to to_json
    // and from_json.
    friend bool operator==(const TVXOCRResponse& a, const TVXOCRResponse& b) {
        return a.code == b.code && a.message == b.message && a.action == b.action && a.data == b.data &&
               a.total_data == b.total_data && a.warning_data == b.warning_data && a.errorCode == b.errorCode &&
               a.errorMessage == b.errorMessage;
    }
};
void to_json(Json& j, const TVXOCRResponse& v);
void from_json(const Json& j, TVXOCRResponse& v);

// ---- chip check -----------------------------------------------------------------------------

struct TVXNFCData {
    std::optional<std::string> key;
    std::optional<std::string> name;
    std::optional<std::string> value;
    std::optional<std::string> score;
    std::optional<std::string> locale;

    friend bool operator==(const TVXNFCData&, const TVXNFCData&) = default;
};
void to_json(Json& j, const TVXNFCData& v);
void from_json(const Json& j, TVXNFCData& v);

struct TVXNFCResponse final : TVXResponseProtocol {
    std::optional<std::string> errorCode;
    std::optional<std::string> errorMessage;
    std::optional<std::string> action;
    // valid and verifyCode are decoded but isSuccess ignores them. A JSON string in either one
    // fails the whole decode.
    std::optional<bool> valid;
    std::optional<std::int64_t> verifyCode;
    std::optional<std::string> verifyMessage;
    std::optional<std::string> rarRequestId;  // "rar_request_id"
    std::optional<std::vector<TVXNFCData>> data;

    TVXNFCResponse() = default;
    TVXNFCResponse(std::optional<std::string> errorCode, std::optional<std::string> errorMessage,
                   std::optional<std::string> action, std::optional<bool> valid, std::optional<std::int64_t> verifyCode,
                   std::optional<std::string> verifyMessage, std::optional<std::string> rarRequestId,
                   std::optional<std::vector<TVXNFCData>> data)
        : errorCode(std::move(errorCode)), errorMessage(std::move(errorMessage)), action(std::move(action)),
          valid(valid), verifyCode(verifyCode), verifyMessage(std::move(verifyMessage)),
          rarRequestId(std::move(rarRequestId)), data(std::move(data)) {}

    // Only errorCode decides: absent, "0", "200" or "" succeed whatever valid says.
    bool isSuccess() const override { return isSuccessCode(errorCode); }
    std::optional<std::string> errorCodeValue() const { return errorCode; }
    std::optional<std::string> errorMessageValue() const { return errorMessage; }

    friend bool operator==(const TVXNFCResponse& a, const TVXNFCResponse& b) {
        return a.errorCode == b.errorCode && a.errorMessage == b.errorMessage && a.action == b.action &&
               a.valid == b.valid && a.verifyCode == b.verifyCode && a.verifyMessage == b.verifyMessage &&
               a.rarRequestId == b.rarRequestId && a.data == b.data;
    }
};
void to_json(Json& j, const TVXNFCResponse& v);
void from_json(const Json& j, TVXNFCResponse& v);

// ---- QR ---------------------------------------------------------------------------------------

struct TVXQRCodeResponse {
    // The QR answer carries both pairs like the recognition answer, but the preference is
    // reversed: errorCode and errorMessage are read first.
    std::optional<std::string> errorCode;
    std::optional<std::string> errorMessage;
    std::optional<std::string> action;
    std::optional<std::string> code;
    std::optional<std::string> message;

    // errorCode, else code: successful when absent, "0" or "" ("200" is not a success here).
    bool isQRCodeSuccess() const;
    // This uses the same precedence as isQRCodeSuccess, so the reported code is the one the check
    // used.
    std::optional<std::string> errorCodeValue() const { return errorCode ? errorCode : code; }
    std::optional<std::string> errorMessageValue() const { return errorMessage ? errorMessage : message; }

    friend bool operator==(const TVXQRCodeResponse& a, const TVXQRCodeResponse& b) {
        return a.errorCode == b.errorCode && a.errorMessage == b.errorMessage && a.action == b.action &&
               a.code == b.code && a.message == b.message;
    }
};
void to_json(Json& j, const TVXQRCodeResponse& v);
void from_json(const Json& j, TVXQRCodeResponse& v);

// ---- liveness -----------------------------------------------------------------------------------

struct TVXLivenessData {
    std::optional<std::string> code;
    std::optional<std::string> message;
    // Flags and probabilities are kept as strings. isLiveBool interprets isLive, and the others
    // are passed on unparsed.
    std::optional<std::string> isLive;
    std::optional<std::string> spoofProb;
    std::optional<std::string> needToReview;
    std::optional<std::string> isDeepfake;
    std::optional<std::string> deepfakeProb;
    std::optional<std::string> warning;
    std::optional<std::string> errorFrameUrl;

    // False when absent or "n/a"; otherwise true exactly for "true" (any letter case).
    bool isLiveBool() const;

    friend bool operator==(const TVXLivenessData&, const TVXLivenessData&) = default;
};
void to_json(Json& j, const TVXLivenessData& v);
void from_json(const Json& j, TVXLivenessData& v);

struct TVXFaceMatchData {
    std::optional<std::string> code;
    std::optional<std::string> message;
    // isMatch is decoded from the camel-case key "isMatch", not from an underscored name like the
    // other liveness keys.
    std::optional<std::string> isMatch;
    std::optional<std::string> similarity;
    std::optional<std::string> warning;

    // True when absent; otherwise true unless "false" (any letter case).
    bool isMatchBool() const;

    friend bool operator==(const TVXFaceMatchData&, const TVXFaceMatchData&) = default;
};
void to_json(Json& j, const TVXFaceMatchData& v);
void from_json(const Json& j, TVXFaceMatchData& v);

struct TVXLivenessResponse final : TVXResponseProtocol {
    std::optional<std::string> code;
    std::optional<std::string> message;
    std::optional<std::string> action;
    std::optional<TVXLivenessData> liveness;
    std::optional<TVXFaceMatchData> faceMatch;  // "face_match"
    std::optional<std::string> publicUrl;        // "public_url"
    std::optional<std::string> videoFaceUrl;     // "video_face_url"
    std::optional<std::string> comparedFaceUrl;  // "compared_face_url"
    std::optional<bool> isCompleteSession;       // "is_complete_session"

    TVXLivenessResponse() = default;
    TVXLivenessResponse(std::optional<std::string> code, std::optional<std::string> message,
                        std::optional<std::string> action, std::optional<TVXLivenessData> liveness,
                        std::optional<TVXFaceMatchData> faceMatch, std::optional<std::string> publicUrl,
                        std::optional<std::string> videoFaceUrl, std::optional<std::string> comparedFaceUrl,
                        std::optional<bool> isCompleteSession)
        : code(std::move(code)), message(std::move(message)), action(std::move(action)),
          liveness(std::move(liveness)), faceMatch(std::move(faceMatch)), publicUrl(std::move(publicUrl)),
          videoFaceUrl(std::move(videoFaceUrl)), comparedFaceUrl(std::move(comparedFaceUrl)),
          isCompleteSession(isCompleteSession) {}

    // The answer's own code is a success, the liveness code is a success (absent counts) and the
    // face match does not say "false" (absent counts as a match).
    bool isSuccess() const override;
    // Only the top-level code and message are reported, even when isSuccess failed because of
    // liveness or faceMatch.
    std::optional<std::string> errorCodeValue() const { return code; }
    std::optional<std::string> errorMessageValue() const { return message; }

    // Each forwarder returns nullopt both when liveness is absent and when its own field is
    // absent.
    std::optional<std::string> isLive() const { return liveness ? liveness->isLive : std::nullopt; }
    std::optional<std::string> spoofProb() const { return liveness ? liveness->spoofProb : std::nullopt; }
    std::optional<std::string> isDeepfake() const { return liveness ? liveness->isDeepfake : std::nullopt; }
    std::optional<std::string> deepfakeProb() const { return liveness ? liveness->deepfakeProb : std::nullopt; }
    std::optional<std::string> warning() const { return liveness ? liveness->warning : std::nullopt; }
    // Absent liveness gives false, unlike isMatchBool, where an absent flag counts as a match.
    bool isLiveBool() const { return liveness && liveness->isLiveBool(); }
    // An absent flag counts as an incomplete session.
    bool isSessionComplete() const { return isCompleteSession.value_or(false); }

    friend bool operator==(const TVXLivenessResponse& a, const TVXLivenessResponse& b) {
        return a.code == b.code && a.message == b.message && a.action == b.action && a.liveness == b.liveness &&
               a.faceMatch == b.faceMatch && a.publicUrl == b.publicUrl && a.videoFaceUrl == b.videoFaceUrl &&
               a.comparedFaceUrl == b.comparedFaceUrl && a.isCompleteSession == b.isCompleteSession;
    }
};
void to_json(Json& j, const TVXLivenessResponse& v);
void from_json(const Json& j, TVXLivenessResponse& v);

}  // namespace tvx
