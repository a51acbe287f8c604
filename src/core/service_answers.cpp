/*
 * Encodes and decodes the session answers to and from Json, and implements the helpers of the
 * recognition, QR and liveness answers. Each to_json writes every field through put. Each
 * from_json reassigns every field from its key, so decoding into a reused object leaves nothing
 * from before. The recognition answer keeps its entries in three optional lists, and allData,
 * valueForKey, mergingWith and withUpdatedQRCode walk them in the fixed order data, total_data,
 * warning_data. The success checks read string codes through isSuccessCode or their own rule, and
 * read the liveness flags as lowercased text.
 */
#include "core/service_answers.h"

#include "core/service_text.h"

namespace tvx {

using json::optional;
using json::put;

namespace {
using Text = std::optional<std::string>;
using Entries = std::optional<std::vector<TVXOCRData>>;
}  // namespace

// ---- document recognition -----------------------------------------------------------------

void to_json(Json& j, const TVXOCRData& v) {
    // The JSON keys match the field names here, and from_json reads back the same five keys, so a
    // rename must change both functions.
    put(j, "key", v.key);
    put(j, "name", v.name);
    put(j, "value", v.value);
    put(j, "score", v.score);
    put(j, "locale", v.locale);
}
void from_json(const Json& j, TVXOCRData& v) {
    v.key = optional<std::string>(j, "key");
    v.name = optional<std::string>(j, "name");
    v.value = optional<std::string>(j, "value");
    v.score = optional<std::string>(j, "score");
    v.locale = optional<std::string>(j, "locale");
}

// action is left absent. data is always present, though it may be empty, while total_data and
// warning_data stay absent when passed as nullopt.
TVXOCRResponse::TVXOCRResponse(std::vector<TVXOCRData> data_, Entries totalData, Entries warningData)
    : code("0"), message(""), data(std::move(data_)), total_data(std::move(totalData)),
      warning_data(std::move(warningData)), errorCode("0"), errorMessage("") {}

// Members initialise in declaration order, so code copies errorCode_ before errorCode moves out of
// it. Putting errorCode above code in the header would leave code with a moved-from string. action
// and all three lists stay absent.
TVXOCRResponse::TVXOCRResponse(std::string errorCode_, std::string errorMessage_)
    : code(errorCode_), message(errorMessage_), errorCode(std::move(errorCode_)),
      errorMessage(std::move(errorMessage_)) {}

// Absent lists are skipped. Entries are copied and duplicate keys are kept, so the result can hold
// the same key once per list.
std::vector<TVXOCRData> TVXOCRResponse::allData() const {
    std::vector<TVXOCRData> all;
    for (const auto* list : {&data, &total_data, &warning_data}) {
        if (*list) all.insert(all.end(), (*list)->begin(), (*list)->end());
    }
    return all;
}

std::optional<std::string> TVXOCRResponse::valueForKey(std::string_view key) const {
    for (const auto* list : {&data, &total_data, &warning_data}) {
        if (!*list) continue;
        for (const auto& entry : **list) {
            // The first entry with the key ends the search even when its value is absent, so a
            // keyed entry in data with no value hides a filled one in total_data. Entries without
            // a key never match.
            if (entry.key && *entry.key == key) return entry.value;
        }
    }
    return std::nullopt;
}

TVXOCRResponse TVXOCRResponse::mergingWith(const TVXOCRResponse& other) const {
    TVXOCRResponse merged;
    // A present field wins even when it holds an empty string; only an absent one falls back to
    // other's. For example, code "" here and "0" in other gives "".
    merged.code = code ? code : other.code;
    merged.message = message ? message : other.message;
    merged.action = action ? action : other.action;
    merged.errorCode = errorCode ? errorCode : other.errorCode;
    merged.errorMessage = errorMessage ? errorMessage : other.errorMessage;
    // join always returns a vector, so each merged list is present even when both inputs are
    // absent. Two answers with no total_data merge into an empty total_data, which to_json writes
    // as an empty array and operator== tells apart from an absent one.
    auto join = [](const Entries& a, const Entries& b) {
        std::vector<TVXOCRData> out;
        if (a) out.insert(out.end(), a->begin(), a->end());
        if (b) out.insert(out.end(), b->begin(), b->end());
        return out;
    };
    merged.data = join(data, other.data);
    merged.total_data = join(total_data, other.total_data);
    merged.warning_data = join(warning_data, other.warning_data);
    return merged;
}

// Every "QRcode" entry is dropped from data only; total_data and warning_data keep theirs. Since
// valueForKey searches data first, qrCode() on the result returns text.
TVXOCRResponse TVXOCRResponse::withUpdatedQRCode(const std::string& text) const {
    std::vector<TVXOCRData> entries;
    if (data) {
        for (const auto& entry : *data) {
            if (!(entry.key && *entry.key == "QRcode")) entries.push_back(entry);
        }
    }
    // Five Text arguments select the all-optional constructor. The new entry goes last, so data
    // [ID, QRcode] becomes [ID, QRcode(text)], and an absent data becomes a one-entry list.
    entries.emplace_back(Text("QRcode"), Text("QR Code"), Text(text), Text("1.0"), Text("vn"));
    TVXOCRResponse copy = *this;
    copy.data = std::move(entries);
    return copy;
}

void to_json(Json& j, const TVXOCRResponse& v) {
    put(j, "code", v.code);
    put(j, "message", v.message);
    put(j, "action", v.action);
    put(j, "data", v.data);
    put(j, "total_data", v.total_data);
    put(j, "warning_data", v.warning_data);
    put(j, "errorCode", v.errorCode);
    put(j, "errorMessage", v.errorMessage);
}
// A missing or null key gives nullopt, so fields absent from the body are cleared rather than
// kept.
void from_json(const Json& j, TVXOCRResponse& v) {
    v.code = optional<std::string>(j, "code");
    v.message = optional<std::string>(j, "message");
    v.action = optional<std::string>(j, "action");
    v.data = optional<std::vector<TVXOCRData>>(j, "data");
    v.total_data = optional<std::vector<TVXOCRData>>(j, "total_data");
    v.warning_data = optional<std::vector<TVXOCRData>>(j, "warning_data");
    v.errorCode = optional<std::string>(j, "errorCode");
    v.errorMessage = optional<std::string>(j, "errorMessage");
}

// ---- chip check -----------------------------------------------------------------------------

void to_json(Json& j, const TVXNFCData& v) {
    put(j, "key", v.key);
    put(j, "name", v.name);
    put(j, "value", v.value);
    put(j, "score", v.score);
    put(j, "locale", v.locale);
}
void from_json(const Json& j, TVXNFCData& v) {
    v.key = optional<std::string>(j, "key");
    v.name = optional<std::string>(j, "name");
    v.value = optional<std::string>(j, "value");
    v.score = optional<std::string>(j, "score");
    v.locale = optional<std::string>(j, "locale");
}

void to_json(Json& j, const TVXNFCResponse& v) {
    put(j, "errorCode", v.errorCode);
    put(j, "errorMessage", v.errorMessage);
    put(j, "action", v.action);
    put(j, "valid", v.valid);
    put(j, "verifyCode", v.verifyCode);
    put(j, "verifyMessage", v.verifyMessage);
    put(j, "rar_request_id", v.rarRequestId);
    put(j, "data", v.data);
}
void from_json(const Json& j, TVXNFCResponse& v) {
    v.errorCode = optional<std::string>(j, "errorCode");
    v.errorMessage = optional<std::string>(j, "errorMessage");
    v.action = optional<std::string>(j, "action");
    // valid and verifyCode are read as bool and integer, so a quoted "true" or "12" here is a type
    // mismatch, unlike the string fields.
    v.valid = optional<bool>(j, "valid");
    v.verifyCode = optional<std::int64_t>(j, "verifyCode");
    v.verifyMessage = optional<std::string>(j, "verifyMessage");
    v.rarRequestId = optional<std::string>(j, "rar_request_id");
    v.data = optional<std::vector<TVXNFCData>>(j, "data");
}

// ---- QR ---------------------------------------------------------------------------------------

bool TVXQRCodeResponse::isQRCodeSuccess() const {
    // The choice is by presence, not by value: errorCode "" with code "500" is a success, because
    // the present errorCode hides code.
    const auto& value = errorCode ? errorCode : code;
    return !value || *value == "0" || value->empty();
}

void to_json(Json& j, const TVXQRCodeResponse& v) {
    put(j, "errorCode", v.errorCode);
    put(j, "errorMessage", v.errorMessage);
    put(j, "action", v.action);
    put(j, "code", v.code);
    put(j, "message", v.message);
}
void from_json(const Json& j, TVXQRCodeResponse& v) {
    v.errorCode = optional<std::string>(j, "errorCode");
    v.errorMessage = optional<std::string>(j, "errorMessage");
    v.action = optional<std::string>(j, "action");
    v.code = optional<std::string>(j, "code");
    v.message = optional<std::string>(j, "message");
}

// ---- liveness -----------------------------------------------------------------------------------

bool TVXLivenessData::isLiveBool() const {
    if (!isLive) return false;
    // Only "true" in any letter case counts; "1", "yes" or " true" with a leading space give
    // false.
    return service_text::lower(*isLive) == "true";
}

bool TVXFaceMatchData::isMatchBool() const {
    // This has the opposite default to isLiveBool: "0", "no" or "" all count as a match, and only
    // "false" in any letter case does not.
    if (!isMatch) return true;
    return service_text::lower(*isMatch) != "false";
}

bool TVXLivenessResponse::isSuccess() const {
    // is_live is not read here, so code "0", liveness code "200" and is_live "false" still pass;
    // isLiveBool reports liveness separately. The face match's own code is not checked either.
    if (!isSuccessCode(code)) return false;
    if (liveness && !isSuccessCode(liveness->code)) return false;
    return !faceMatch || faceMatch->isMatchBool();
}

void to_json(Json& j, const TVXLivenessData& v) {
    put(j, "code", v.code);
    put(j, "message", v.message);
    put(j, "warning", v.warning);
    put(j, "is_live", v.isLive);
    put(j, "spoof_prob", v.spoofProb);
    put(j, "need_to_review", v.needToReview);
    put(j, "is_deepfake", v.isDeepfake);
    put(j, "deepfake_prob", v.deepfakeProb);
    put(j, "error_frame_url", v.errorFrameUrl);
}
void from_json(const Json& j, TVXLivenessData& v) {
    v.code = optional<std::string>(j, "code");
    v.message = optional<std::string>(j, "message");
    v.warning = optional<std::string>(j, "warning");
    v.isLive = optional<std::string>(j, "is_live");
    v.spoofProb = optional<std::string>(j, "spoof_prob");
    v.needToReview = optional<std::string>(j, "need_to_review");
    v.isDeepfake = optional<std::string>(j, "is_deepfake");
    v.deepfakeProb = optional<std::string>(j, "deepfake_prob");
    v.errorFrameUrl = optional<std::string>(j, "error_frame_url");
}

void to_json(Json& j, const TVXFaceMatchData& v) {
    put(j, "code", v.code);
    put(j, "message", v.message);
    put(j, "warning", v.warning);
    // The face-match flag uses the camel-case key "isMatch", while the other liveness keys use
    // underscores.
    put(j, "isMatch", v.isMatch);
    put(j, "similarity", v.similarity);
}
void from_json(const Json& j, TVXFaceMatchData& v) {
    v.code = optional<std::string>(j, "code");
    v.message = optional<std::string>(j, "message");
    v.warning = optional<std::string>(j, "warning");
    v.isMatch = optional<std::string>(j, "isMatch");
    v.similarity = optional<std::string>(j, "similarity");
}

void to_json(Json& j, const TVXLivenessResponse& v) {
    put(j, "code", v.code);
    put(j, "message", v.message);
    put(j, "action", v.action);
    put(j, "liveness", v.liveness);
    put(j, "face_match", v.faceMatch);
    put(j, "public_url", v.publicUrl);
    put(j, "video_face_url", v.videoFaceUrl);
    put(j, "compared_face_url", v.comparedFaceUrl);
    put(j, "is_complete_session", v.isCompleteSession);
}
void from_json(const Json& j, TVXLivenessResponse& v) {
    v.code = optional<std::string>(j, "code");
    v.message = optional<std::string>(j, "message");
    v.action = optional<std::string>(j, "action");
    v.liveness = optional<TVXLivenessData>(j, "liveness");
    v.faceMatch = optional<TVXFaceMatchData>(j, "face_match");
    v.publicUrl = optional<std::string>(j, "public_url");
    v.videoFaceUrl = optional<std::string>(j, "video_face_url");
    v.comparedFaceUrl = optional<std::string>(j, "compared_face_url");
    v.isCompleteSession = optional<bool>(j, "is_complete_session");
}

}  // namespace tvx
