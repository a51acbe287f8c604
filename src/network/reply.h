#pragma once
// Sending a built request and judging its reply: opening a sealed reply, strict decoding into the
// call's answer type, the service's ways of saying "no", and exactly one outcome per call.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/network_error.h"
#include "core/service_answers.h"
#include "core/session_response.h"
#include "platform/foundation/utf8.h"
#include "platform/http/url_session.h"

namespace tvx {

template <class T>
using TVXServiceResult = Result<TVXResponseWithJSON<T>, TVXNetworkError>;
template <class T>
using TVXServiceCompletion = std::function<void(TVXServiceResult<T>)>;

// The five clients: each owns one URL session.
class TVXClient {
public:
    virtual ~TVXClient() = default;
    virtual std::shared_ptr<platform::URLSession> session() const = 0;
};

namespace reply {

// Text of reply bytes as JSON readers take it: UTF-8, or UTF-16 recognised by its byte-order mark
// or zero-byte pattern; none otherwise.
std::optional<std::string> jsonText(ByteView data);
// The body of a non-2xx reply that is not the service's error body.
TVXErrorResponse statusErrorBody(int statusCode, ByteView data);
// The service's error body in a reply, when it decodes and says something: a code that is not a
// success code, a message or details.
std::optional<TVXErrorResponse> meaningfulErrorBody(ByteView data);
// The "detail"-only error body, when `text` is one.
std::optional<std::string> genericErrorDetail(const std::string& text);

template <class T>
std::optional<TVXErrorResponse> validate(const T& decoded, const std::string& decodedText, const std::string& rawText,
                                         int statusCode) {
    auto body = [&](std::optional<std::string> code, std::optional<std::string> message,
                    std::optional<std::string> action) {
        TVXErrorResponse e;
        e.code = code;
        e.errorCode = std::move(code);
        e.message = message;
        e.errorMessage = std::move(message);
        e.action = std::move(action);
        e.rawJSON = rawText;
        e.httpCode = statusCode;
        return e;
    };
    if (auto detail = genericErrorDetail(decodedText)) return body("GENERIC_ERROR", *detail, std::nullopt);
    if constexpr (TVXSessionTerminationValidating<T>) {
        if (terminatesSession(decoded.action, decoded.errorCodeValue())) {
            return body(decoded.errorCodeValue(),
                        firstMeaningfulMessage(decoded.errorMessageValue(), "Server Error. Please, try again later."),
                        decoded.action);
        }
    }
    if constexpr (std::is_same_v<T, TVXOCRResponse>) {
        auto code = decoded.code ? decoded.code : decoded.errorCode;
        if (!isSuccessCode(code)) {
            return body(code, decoded.message ? decoded.message : decoded.errorMessage, decoded.action);
        }
    } else if constexpr (std::is_same_v<T, TVXNFCResponse>) {
        if (decoded.errorCode && !decoded.errorCode->empty() && *decoded.errorCode != "0") {
            return body(decoded.errorCode, decoded.errorMessage, decoded.action);
        }
    } else if constexpr (std::is_same_v<T, TVXQRCodeResponse>) {
        auto code = decoded.errorCode ? decoded.errorCode : decoded.code;
        if (code && *code != "0" && !code->empty()) {
            return body(decoded.errorCode, decoded.errorMessage, decoded.action);
        }
    }
    return std::nullopt;
}

// The outcome of one reply.
template <class T>
TVXServiceResult<T> handle(const platform::URLTaskResult& received, const std::optional<std::string>& replyKey);

}  // namespace reply

namespace reply::detail {
std::optional<std::string> openedText(const std::string& text, const std::string& key);
}

template <class T>
TVXServiceResult<T> reply::handle(const platform::URLTaskResult& received, const std::optional<std::string>& replyKey) {
    using R = TVXServiceResult<T>;
    if (received.error) return R::failure(TVXNetworkError::underlying(received.error));
    if (!received.data) return R::failure(TVXNetworkError::unknown("No data received."));
    if (!received.response) return R::failure(TVXNetworkError::errorURLResponse(std::nullopt));
    const Bytes& data = *received.data;
    const int status = received.response->statusCode;
    const std::string received8 = platform::stringOf(data);
    const bool isUtf8 = platform::isValidUtf8(received8);

    std::optional<std::string> decodedText;  // what is decoded
    std::string rawText;
    if (replyKey && !replyKey->empty()) {
        if (!isUtf8) return R::failure(TVXNetworkError::decodingFailed());
        if (auto opened = detail::openedText(received8, *replyKey)) {
            decodedText = *opened;
            rawText = *opened;
        } else {
            decodedText = received8;
            rawText = received8;
        }
    } else {
        rawText = isUtf8 ? received8 : std::string("{}");
        decodedText = jsonText(data);
    }

    std::optional<T> decoded;
    if (decodedText) {
        try {
            decoded = json::decodeText<T>(*decodedText);
        } catch (const JsonDecodingError&) {
        }
    }
    const bool is2xx = status >= 200 && status <= 299;
    if (decoded) {
        if (auto error = validate(*decoded, *decodedText, rawText, status)) {
            return R::failure(TVXNetworkError::errorTVXErrorResponse(std::move(*error)));
        }
        if (is2xx) return R::success(TVXResponseWithJSON<T>{std::move(*decoded), std::move(rawText), status});
        // A non-2xx reply is a failure even when it decodes: the service's error body when the
        // reply carries one, else the status error.
        if (auto body = meaningfulErrorBody(data)) {
            body->rawJSON = rawText;
            body->httpCode = status;
            return R::failure(TVXNetworkError::errorTVXErrorResponse(std::move(*body)));
        }
        return R::failure(TVXNetworkError::errorTVXErrorResponse(statusErrorBody(status, data)));
    }
    if (is2xx) return R::failure(TVXNetworkError::decodingFailed());
    if (auto text = jsonText(data)) {
        try {
            return R::failure(TVXNetworkError::errorTVXErrorResponse(json::decodeText<TVXErrorResponse>(*text)));
        } catch (const JsonDecodingError&) {
        }
    }
    return R::failure(TVXNetworkError::errorTVXErrorResponse(statusErrorBody(status, data)));
}

// Sends the request on the client's session and delivers the outcome of reply handling, on the
// session's delegate queue. `afterReply` runs before the completion (the session key is removed there).
template <class T>
void send(const TVXClient& client, platform::URLRequest request, std::optional<std::string> replyKey,
          TVXServiceCompletion<T> completion, std::function<void()> afterReply = nullptr) {
    auto task = client.session()->dataTask(
        std::move(request), [replyKey = std::move(replyKey), completion = std::move(completion),
                             afterReply = std::move(afterReply)](platform::URLTaskResult received) {
            auto outcome = reply::handle<T>(received, replyKey);
            if (afterReply) afterReply();
            completion(std::move(outcome));
        });
    task->resume();
}

}  // namespace tvx
