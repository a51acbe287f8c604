/*
 * Holds the shared rules for answer codes and text: which codes count as success, when a session
 * ends, which messages carry content, and how server text is filtered. The filters decode text to
 * Unicode scalars through service_text, test each scalar and encode back to UTF-8. The error
 * answer types are decoded here too.
 */
#include "core/service_conventions.h"


#include "core/service_text.h"
#include "platform/foundation/utf8.h"

namespace tvx {

namespace st = service_text;

bool isSuccessCode(const std::optional<std::string>& code) {
    // An absent code counts as success. The match is exact, so " 0" or "00" fail.
    if (!code) return true;
    return *code == "200" || *code == "0" || code->empty();
}

bool terminatesSession(const std::optional<std::string>& action, const std::optional<std::string>& code) {
    // Either condition alone ends the session, for example action "exit" with code "0".
    return (action && *action == "exit") || (code && *code == "403");
}

namespace {
// Expects text that is already trimmed. "N/A" and "NA" are rejected in any letter case, while
// "n.a" is kept.
bool meaningful(const std::string& trimmedText) {
    if (trimmedText.empty()) return false;
    std::string lower = st::lower(trimmedText);
    return lower != "n/a" && lower != "na";
}

// Keeps the scalars `keep` accepts, folds white-space runs into one space, trims spaces.
template <class Keep>
std::string filtered(std::string_view text, Keep keep) {
    std::string kept;
    kept.reserve(text.size());
    for (char32_t c : st::decode(text)) {
        if (keep(c)) platform::appendUtf8(kept, c);
    }
    // "\s+" of the platform's regular expressions: the kept white space is spaces and tabs.
    std::vector<char32_t> folded;
    bool inSpace = false;
    for (char32_t c : st::decode(kept)) {
        if (st::isSpace(c)) {
            if (!inSpace) folded.push_back(U' ');
            inSpace = true;
        } else {
            folded.push_back(c);
            inSpace = false;
        }
    }
    // Folding leaves at most one space at each end, which this trims. For example, sanitized("a \t
    // b!") keeps every scalar, folds " \t " into one space and returns "a b!".
    std::size_t b = 0, e = folded.size();
    while (b < e && st::isSpace(folded[b])) ++b;
    while (e > b && st::isSpace(folded[e - 1])) --e;
    return st::encode(std::vector<char32_t>(folded.begin() + static_cast<std::ptrdiff_t>(b),
                                            folded.begin() + static_cast<std::ptrdiff_t>(e)));
}
}  // namespace

std::optional<std::string> firstMeaningfulMessage(const std::optional<std::string>& candidate,
                                                  const std::optional<std::string>& fallback) {
    // The candidate wins if its trimmed text is meaningful. For example, " N/A " with fallback "
    // Try again " gives "Try again".
    for (const auto* text : {&candidate, &fallback}) {
        if (!*text) continue;
        std::string t = st::trimmed(**text);
        if (meaningful(t)) return t;
    }
    return std::nullopt;
}

bool isValidValue(std::string_view text) { return meaningful(st::trimmed(text)); }

std::string sanitized(std::string_view text) {
    static constexpr std::u32string_view punctuation = U".,;:!?-_()[]{}@#$%^&*+=/<>'`~|\\\"";
    return filtered(text, [](char32_t c) {
        return st::isLetterMarkOrNumber(c) || st::isSpace(c) ||
               punctuation.find(c) != std::u32string_view::npos;
    });
}

std::string alphanumericOnly(std::string_view text) {
    // For example, "a-b  c" drops '-' and folds the two spaces, giving "ab c".
    return filtered(text, [](char32_t c) { return st::isLetterMarkOrNumber(c) || st::isSpace(c); });
}

std::string cleanedServerText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto scalars = st::decode(text);
    for (std::size_t i = 0; i < scalars.size();) {
        char32_t c = scalars[i];
        // Any run of two or more z or Z, mixed case included, is dropped whole, while a lone z is
        // kept. For example, "abzZc d." gives "abc d", since '.' is also dropped. Tabs are
        // dropped, and spaces are neither folded nor trimmed.
        if (c == U'z' || c == U'Z') {
            std::size_t j = i;
            while (j < scalars.size() && (scalars[j] == U'z' || scalars[j] == U'Z')) ++j;
            if (j - i >= 2) {
                i = j;
                continue;
            }
        }
        if (st::isLetterMarkOrNumber(c) || c == U' ') platform::appendUtf8(out, c);
        ++i;
    }
    return out;
}

void to_json(Json& j, const TVXErrorDetail& v) {
    json::put(j, "loc", v.loc);
    json::put(j, "msg", v.msg);
    json::put(j, "type", v.type);
}
void from_json(const Json& j, TVXErrorDetail& v) {
    v.loc = json::optional<std::vector<std::string>>(j, "loc");
    v.msg = json::optional<std::string>(j, "msg");
    v.type = json::optional<std::string>(j, "type");
}

void to_json(Json& j, const TVXErrorResponse& v) {
    json::put(j, "code", v.code);
    json::put(j, "errorCode", v.errorCode);
    json::put(j, "message", v.message);
    json::put(j, "errorMessage", v.errorMessage);
    json::put(j, "action", v.action);
    json::put(j, "detail", v.detail);
}
void from_json(const Json& j, TVXErrorResponse& v) {
    v.code = json::optional<std::string>(j, "code");
    v.errorCode = json::optional<std::string>(j, "errorCode");
    v.message = json::optional<std::string>(j, "message");
    v.errorMessage = json::optional<std::string>(j, "errorMessage");
    v.action = json::optional<std::string>(j, "action");
    v.detail = json::optional<std::vector<TVXErrorDetail>>(j, "detail");
    // rawJSON and httpCode are not read from the body. Resetting them keeps a reused object from
    // carrying values from an earlier decode.
    v.rawJSON.reset();
    v.httpCode.reset();
}

}  // namespace tvx
