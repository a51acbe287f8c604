#pragma once
// Sending a built request and judging its reply: opening a sealed reply, strict decoding into the
// call's answer type, the service's ways of saying "no", and exactly one outcome per call.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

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
class TVXClient : public std::enable_shared_from_this<TVXClient> {
public:
    virtual ~TVXClient() = default;
    virtual std::shared_ptr<platform::URLSession> session() const = 0;
};

namespace reply {

// The reply bytes read as one JSON document: UTF-8, or UTF-16 recognised by its byte-order mark or
// zero-byte pattern; none when they are not JSON or an object names a key twice. `isUtf8` is what the caller found for the same bytes.
std::optional<Json> document(ByteView data, bool isUtf8);
// The body of a non-2xx reply that is not the service's error body; `text` is the reply as UTF-8
// text, none when it is not valid UTF-8.
TVXErrorResponse statusErrorBody(int statusCode, std::optional<std::string_view> text);
// The service's error body in a reply, when it decodes and says something: a code that is not a
// success code, a message or details.
std::optional<TVXErrorResponse> meaningfulErrorBody(const Json& document);
// The "detail"-only error body, when `document` is one.
std::optional<std::string> genericErrorDetail(const Json& document);
// True when a value the service hands out can be sent back as a header value as it is: at most
// 8 KiB of visible ASCII (0x21-0x7E) and spaces between them (none first or last, where a
// header line would lose them). A line break, NUL, any other control character, DEL or a byte
// outside ASCII makes it unsafe.
bool isHeaderSafeText(std::string_view value);
// True when every value of the answer that later calls send as a header is header-safe. The
// session answer's identifier is the one such value; an answer that fails is not taken.
template <class T>
bool carriesOnlyHeaderSafeValues(const T& decoded) {
    if constexpr (std::is_same_v<T, SDKSessionResponse>) {
        return isHeaderSafeText(decoded.sessionId);
    } else {
        (void)decoded;
        return true;
    }
}

template <class T>
std::optional<TVXErrorResponse> validate(const T& decoded, const Json& decodedDocument, const std::string& rawText,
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
    if (auto detail = genericErrorDetail(decodedDocument)) return body("GENERIC_ERROR", *detail, std::nullopt);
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
    // The reply is checked for UTF-8 once, in place.
    const std::string_view received8(reinterpret_cast<const char*>(data.data()), data.size());
    const bool isUtf8 = platform::isValidUtf8(received8);

    // The reply's text: as received, or as opened when it was sealed and opens.
    std::optional<std::string> opened;
    if (replyKey && !replyKey->empty()) {
        if (!isUtf8) return R::failure(TVXNetworkError::decodingFailed());
        opened = detail::openedText(std::string(received8), *replyKey);
    }
    const std::optional<Json> decodedDocument = opened ? json::tryParseUniqueKeys(*opened) : document(data, isUtf8);
    std::string rawText = opened ? *opened : isUtf8 ? std::string(received8) : std::string("{}");
    const std::optional<std::string_view> replyText =
        opened ? std::optional<std::string_view>(*opened) : isUtf8 ? std::optional<std::string_view>(received8) : std::nullopt;

    std::optional<T> decoded;
    if (decodedDocument) {
        try {
            decoded = json::decode<T>(*decodedDocument);
        } catch (const JsonDecodingError&) {
        }
    }
    // An answer whose values would break the headers of later calls is read as one that does
    // not decode.
    if (decoded && !carriesOnlyHeaderSafeValues(*decoded)) decoded.reset();
    const bool is2xx = status >= 200 && status <= 299;
    if (decoded) {
        if (auto error = validate(*decoded, *decodedDocument, rawText, status)) {
            return R::failure(TVXNetworkError::errorTVXErrorResponse(std::move(*error)));
        }
        if (is2xx) return R::success(TVXResponseWithJSON<T>{std::move(*decoded), std::move(rawText), status});
        // A non-2xx reply is a failure even when it decodes: the service's error body when the
        // reply (opened, when sealed) carries one, else the status error.
        if (auto body = meaningfulErrorBody(*decodedDocument)) {
            body->rawJSON = rawText;
            body->httpCode = status;
            return R::failure(TVXNetworkError::errorTVXErrorResponse(std::move(*body)));
        }
        return R::failure(TVXNetworkError::errorTVXErrorResponse(statusErrorBody(status, replyText)));
    }
    if (is2xx) return R::failure(TVXNetworkError::decodingFailed());
    // The service's error body, read from the reply as opened when it was sealed: the sealed
    // text itself is never shown.
    const std::optional<Json> errorDocument = opened ? decodedDocument : document(data, isUtf8);
    if (errorDocument) {
        try {
            return R::failure(TVXNetworkError::errorTVXErrorResponse(json::decode<TVXErrorResponse>(*errorDocument)));
        } catch (const JsonDecodingError&) {
        }
    }
    return R::failure(TVXNetworkError::errorTVXErrorResponse(statusErrorBody(status, replyText)));
}

// Sends the request on the client's session and delivers the outcome of reply handling, on the
// session's delegate queue. `afterReply` runs before the completion (the session key is removed there).
// The send holds the client (and with it its session) until the completion has run, so a caller
// may let go of the client while the call is in flight.
template <class T>
void send(const TVXClient& client, platform::URLRequest request, std::optional<std::string> replyKey,
          TVXServiceCompletion<T> completion, std::function<void()> afterReply = nullptr) {
    auto session = client.session();
    auto task = session->dataTask(
        std::move(request), [held = client.weak_from_this().lock(), session, replyKey = std::move(replyKey),
                             completion = std::move(completion),
                             afterReply = std::move(afterReply)](platform::URLTaskResult received) {
            auto outcome = reply::handle<T>(received, replyKey);
            if (afterReply) afterReply();
            completion(std::move(outcome));
        });
    task->resume();
}

}  // namespace tvx
