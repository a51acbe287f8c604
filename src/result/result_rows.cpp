// The verification rows and the data section of the result screens.

#include "result/result_rows.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "core/document_types.h"
#include "core/ekyc_entity.h"
#include "core/localization.h"
#include "core/resource_provider.h"
#include "core/session_context.h"
#include "platform/foundation/unicode.h"

namespace tvx {

// Success and failure map to fixed system colours. Normal uses the host's primary text colour,
// falling back to the platform label colour when there is no provider or the provider has no
// colour.
platform::UIColor color(TVXResultStatusColor status) {
    switch (status) {
        case TVXResultStatusColor::success: return platform::UIColor::systemGreen();
        case TVXResultStatusColor::failure: return platform::UIColor::systemRed();
        case TVXResultStatusColor::normal: break;
    }
    if (auto colors = TVXResources::colors()) {
        if (auto c = colors->textPrimaryColor()) return *c;
    }
    return platform::UIColor::label();
}

namespace {

const char* trueFalse(bool value) { return value ? "TRUE" : "FALSE"; }

// Face-match rows depend on a document photo, front or back, being present.
bool hasDocumentImage(const EKYCEntity& model) { return model.frontCardImage() || model.backCardImage(); }

// Adds the row when the text is present (empty texts included).
void addPresent(std::vector<TVXResultRow>& rows, const char* title, const std::optional<std::string>& value) {
    if (value) rows.emplace_back(title, *value);
}
// Adds the row when the text is present and not empty.
void addNonEmpty(std::vector<TVXResultRow>& rows, const char* title, const std::optional<std::string>& value) {
    if (value && !value->empty()) rows.emplace_back(title, *value);
}

// One element of a recognised or chip-verified field list.
struct FieldElement {
    // The fields are references into a list element, so an instance lives only for the addField
    // call that receives it.
    const std::optional<std::string>& key;
    const std::optional<std::string>& name;
    const std::optional<std::string>& value;
};

// Skips elements with no value or an empty value, and those whose lowercased key matches one of
// the two excluded keys. The title prefers the name, then the key, then "Unknown", with a colon
// added. For example, key "dob" with no name and value "X" gives the row ("dob:", "X").
void addField(std::vector<TVXResultRow>& rows, const FieldElement& element) {
    if (!element.value || element.value->empty()) return;
    if (element.key) {
        const std::string lower = platform::unicode::lowercased(*element.key);
        if (lower == "type" || lower == "lo\xE1\xBA\xA1i") return;
    }
    std::string title = element.name ? *element.name : element.key ? *element.key : std::string("Unknown");
    rows.emplace_back(title + ":", *element.value);
}

std::string verdict(bool value) { return localizedString(value ? "tvx_true" : "false"); }

}  // namespace

// Rows follow a fixed order, and texts that are present but empty still produce rows. The
// face-match group appears only when the entity has a document image.
std::vector<TVXResultRow> livenessDataRows(const std::shared_ptr<EKYCEntity>& model) {
    std::vector<TVXResultRow> rows;
    if (!model || !model->liveData) return rows;
    const auto& reply = *model->liveData;
    addPresent(rows, "Code:", reply.code);
    addPresent(rows, "Message:", reply.message);
    // Optional booleans become the literal text TRUE or FALSE.
    if (reply.isCompleteSession) rows.emplace_back("Complete Session:", trueFalse(*reply.isCompleteSession));
    if (reply.liveness) {
        const auto& live = *reply.liveness;
        addPresent(rows, "Is Live:", live.isLive);
        addPresent(rows, "Spoof Probability:", live.spoofProb);
        addPresent(rows, "Is Deepfake:", live.isDeepfake);
        addPresent(rows, "Deepfake Probability:", live.deepfakeProb);
        addPresent(rows, "Need Review:", live.needToReview);
        addPresent(rows, "Warning:", live.warning);
    }
    if (hasDocumentImage(*model) && reply.faceMatch) {
        const auto& match = *reply.faceMatch;
        addPresent(rows, "Face Match:", match.isMatch);
        addPresent(rows, "Similarity:", match.similarity);
        addPresent(rows, "Face Match Warning:", match.warning);
    }
    addPresent(rows, "internal URL:", reply.publicUrl);
    addPresent(rows, "Video URL:", reply.videoFaceUrl);
    addPresent(rows, "Compared Face URL:", reply.comparedFaceUrl);
    return rows;
}

// Unlike the liveness rows, empty texts are skipped here.
std::vector<TVXResultRow> nfcDataRows(const std::shared_ptr<EKYCEntity>& model) {
    std::vector<TVXResultRow> rows;
    if (!model || !model->verifyData) return rows;
    const auto& reply = *model->verifyData;
    addNonEmpty(rows, "Error Code:", reply.errorCode);
    addNonEmpty(rows, "Error Message:", reply.errorMessage);
    if (reply.valid) rows.emplace_back("Valid:", trueFalse(*reply.valid));
    if (reply.verifyCode) rows.emplace_back("Verify Code:", std::to_string(*reply.verifyCode));
    addNonEmpty(rows, "Verify Message:", reply.verifyMessage);
    addNonEmpty(rows, "Request ID:", reply.rarRequestId);
    return rows;
}

// When the verification list exists, it is used alone, even if empty. Only otherwise are the OCR
// lists read, in the order data, total_data, warning_data, with absent lists skipped.
std::vector<TVXResultRow> ocrDataRows(const std::shared_ptr<EKYCEntity>& model) {
    std::vector<TVXResultRow> rows;
    if (!model) return rows;
    if (model->verifyData && model->verifyData->data) {
        for (const auto& e : *model->verifyData->data) addField(rows, {e.key, e.name, e.value});
        return rows;
    }
    if (!model->ocrData) return rows;
    for (const auto* list : {&model->ocrData->data, &model->ocrData->total_data, &model->ocrData->warning_data}) {
        if (!*list) continue;
        for (const auto& e : **list) addField(rows, {e.key, e.name, e.value});
    }
    return rows;
}

// from_chars rejects a leading plus, so one plus is stripped; a second sign after it is refused.
std::optional<double> parseSimilarity(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // A leading plus sign is accepted as the platform's number parsing does; blanks are not.
    const bool plus = first != last && *first == '+';
    if (plus) ++first;
    if (first == last || (plus && (*first == '+' || *first == '-'))) return std::nullopt;
    double value = 0;
    // The whole text must be consumed. "87.5" and "+87.5" give 87.5, while " 87.5", "87.5%", ""
    // and "+-1" give nullopt. "inf" and "nan" parse but are refused by the finiteness check.
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || end != last) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Uses fixed notation with two decimals plus a percent sign: 87.456 becomes "87.46%" and 90
// becomes "90.00%". A finite double in this form needs far fewer than 512 characters.
std::string formatSimilarity(double score) {
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, score, std::chars_format::fixed, 2);
    if (ec != std::errc()) return "%";
    return std::string(buffer, end) + "%";
}

// Returns no rows when the entity has no liveness result, face-match result, similarity score or
// raw reply.
std::vector<TVXResultVerificationRow> buildVerificationRows(const std::shared_ptr<EKYCEntity>& model) {
    std::vector<TVXResultVerificationRow> rows;
    if (!model) return rows;
    const auto livenessResult = model->livenessResult();
    const auto faceMatchResult = model->faceMatchResult();
    const auto similarityScore = model->similarityScore();
    const auto& reply = model->liveData;
    if (!livenessResult && !faceMatchResult && !similarityScore && !reply) return rows;

    // The entity's own boolean verdict wins; the raw reply text is shown as it is only when the
    // verdict is absent.
    if (livenessResult) {
        rows.push_back({localizedString("tvx_liveness"), verdict(*livenessResult)});
    } else if (reply && reply->liveness && reply->liveness->isLive) {
        rows.push_back({localizedString("tvx_liveness"), *reply->liveness->isLive});
    }

    // Face-match and similarity rows need a document photo.
    if (hasDocumentImage(*model)) {
        const TVXFaceMatchData* match = reply && reply->faceMatch ? &*reply->faceMatch : nullptr;
        if (faceMatchResult) {
            rows.push_back({localizedString("tvx_facematch"), verdict(*faceMatchResult)});
        } else if (match && match->isMatch) {
            rows.push_back({localizedString("tvx_facematch"), *match->isMatch});
        }
        // The entity's score wins. Otherwise the reply's text is parsed, and text that fails to
        // parse gives no row.
        std::optional<double> score = similarityScore;
        if (!score && match && match->similarity) score = parseSimilarity(*match->similarity);
        if (score) rows.push_back({localizedString("tvx_similarity"), formatSimilarity(*score)});
    }

    // Only when no other row was produced does the reply's overall outcome become a single
    // coloured status row.
    if (rows.empty() && reply) {
        if (reply->isSuccess()) {
            rows.push_back({"Status", "\xE2\x9C\x93 Success", TVXResultStatusColor::success});
        } else {
            rows.push_back({"Status", "\xE2\x9C\x97 Failed", TVXResultStatusColor::failure});
        }
    }
    return rows;
}

// The first source present wins: OCR data, then the liveness reply, then the verification reply.
// With no current session the ID-card title is used.
std::optional<TVXResultDataSection> buildDataSection(const std::shared_ptr<EKYCEntity>& model) {
    if (!model) return std::nullopt;
    if (model->ocrData) {
        auto session = TVXSession::current();
        const TVXOCRType type = session ? session->currentOcrType() : TVXOCRType::idCard;
        return TVXResultDataSection{resultTitle(type), ocrDataRows(model)};
    }
    if (model->liveData) return TVXResultDataSection{"LIVENESS RESPONSE", livenessDataRows(model)};
    if (model->verifyData) return TVXResultDataSection{"NFC RESPONSE", nfcDataRows(model)};
    return std::nullopt;
}

}  // namespace tvx
