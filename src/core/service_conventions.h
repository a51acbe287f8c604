#pragma once
// What every answer of the verification service shares: the success test of a service code, the
// session-termination test, the error body the service sends on failure, and a few text helpers
// offered to the host.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"

namespace tvx {

// Absent, "200", "0" and "" are success codes; anything else (compared exactly) is not.
bool isSuccessCode(const std::optional<std::string>& code);
// True when the action is exactly "exit" or the code exactly "403".
bool terminatesSession(const std::optional<std::string>& action, const std::optional<std::string>& code);
// The first of candidate and fallback that, trimmed of spaces and line breaks, is not empty and
// is not "n/a" or "na" in any letter case; returned trimmed.
std::optional<std::string> firstMeaningfulMessage(const std::optional<std::string>& candidate,
                                                  const std::optional<std::string>& fallback);

// Text helpers for the host.
bool isValidValue(std::string_view text);
std::string sanitized(std::string_view text);
std::string alphanumericOnly(std::string_view text);

// The server-text cleaner: drops runs of two or more "z"/"Z", then keeps only letters, marks,
// digits and U+0020.
std::string cleanedServerText(std::string_view text);

// Answers that can say whether the call succeeded.
class TVXResponseProtocol {
public:
    virtual ~TVXResponseProtocol() = default;
    virtual bool isSuccess() const = 0;
    bool hasError() const { return !isSuccess(); }
};

// Answers that can ask the client to end the session: an `action` field and the code and
// message values the termination test reads.
template <class T>
concept TVXSessionTerminationValidating = requires(const T& answer) {
    { answer.action } -> std::convertible_to<std::optional<std::string>>;
    { answer.errorCodeValue() } -> std::convertible_to<std::optional<std::string>>;
    { answer.errorMessageValue() } -> std::convertible_to<std::optional<std::string>>;
};

struct TVXErrorDetail {
    std::optional<std::vector<std::string>> loc;
    std::optional<std::string> msg;
    std::optional<std::string> type;

    friend bool operator==(const TVXErrorDetail&, const TVXErrorDetail&) = default;
};
void to_json(Json& j, const TVXErrorDetail& v);
void from_json(const Json& j, TVXErrorDetail& v);

// The service's error body. rawJSON and httpCode are filled by reply handling, never coded.
struct TVXErrorResponse {
    std::optional<std::string> code;
    std::optional<std::string> errorCode;
    std::optional<std::string> message;
    std::optional<std::string> errorMessage;
    std::optional<std::string> action;
    std::optional<std::vector<TVXErrorDetail>> detail;
    std::optional<std::string> rawJSON;
    std::optional<int> httpCode;

    std::optional<std::string> displayMessage() const { return errorMessage ? errorMessage : message; }
    std::optional<std::string> errorCodeUnified() const { return errorCode ? errorCode : code; }
    bool shouldTerminateSession() const { return terminatesSession(action, errorCodeUnified()); }
    std::optional<std::string> terminationMessage() const {
        return firstMeaningfulMessage(displayMessage(), std::nullopt);
    }

    friend bool operator==(const TVXErrorResponse&, const TVXErrorResponse&) = default;
};
void to_json(Json& j, const TVXErrorResponse& v);
void from_json(const Json& j, TVXErrorResponse& v);

// A successful call: the decoded answer, the reply text (opened when it was sealed) and the
// HTTP status.
template <class T>
struct TVXResponseWithJSON {
    T decoded;
    std::string rawJSON;
    int httpCode = 0;
};

}  // namespace tvx
