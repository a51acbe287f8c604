#pragma once
// The one error of the verification-service client. Every failed service call ends in exactly one
// value of it; its description is the text users see.

#include <optional>
#include <string>

#include "core/service_conventions.h"
#include "platform/foundation/error.h"

namespace tvx {

class TVXNetworkError : public Error {
public:
    enum class Kind {
        underlying,             // the transport reported an error
        errorTVXErrorResponse,  // an error body of the service, or a reply that failed validation
        errorURLResponse,       // the reply is not an HTTP reply
        unknown,                // no reply data
        notAllowed,
        missingSessionId,
        invalidRequest,
        decodingFailed,
    };

    static TVXNetworkError underlying(ErrorPtr transportError);
    static TVXNetworkError errorTVXErrorResponse(TVXErrorResponse body);
    // `response` is a readable rendering of the reply (status and address), absent when none came.
    static TVXNetworkError errorURLResponse(std::optional<std::string> response);
    static TVXNetworkError unknown(std::optional<std::string> detail);
    static TVXNetworkError notAllowed() { return TVXNetworkError(Kind::notAllowed); }
    static TVXNetworkError missingSessionId() { return TVXNetworkError(Kind::missingSessionId); }
    static TVXNetworkError invalidRequest() { return TVXNetworkError(Kind::invalidRequest); }
    static TVXNetworkError decodingFailed() { return TVXNetworkError(Kind::decodingFailed); }

    Kind kind() const noexcept { return kind_; }

    // The error body when the case is errorTVXErrorResponse.
    const std::optional<TVXErrorResponse>& errorResponse() const noexcept { return body_; }
    // The transport error of `underlying`.
    const ErrorPtr& underlyingError() const noexcept { return transport_; }
    // The payload of errorURLResponse or unknown.
    const std::optional<std::string>& detailText() const noexcept { return detail_; }

    // errorTVXErrorResponse whose body's action is exactly "exit".
    bool shouldEndSDKImmediately() const;
    // errorTVXErrorResponse whose body's action is exactly "exit", or whose errorCode (else code)
    // is exactly "403".
    bool isSessionTermination() const;

private:
    explicit TVXNetworkError(Kind kind, std::string description = {});
    static std::string fixedText(Kind kind);

    Kind kind_;
    std::optional<TVXErrorResponse> body_;
    ErrorPtr transport_;
    std::optional<std::string> detail_;
};

}  // namespace tvx
