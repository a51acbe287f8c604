#pragma once
// The chip reader's error: every failure of a read reaches the caller as one of these.

#include <cstdint>
#include <string>

#include "nfc/chip/chip_error.h"
#include "platform/foundation/error.h"

namespace tvx {

class PassportError : public Error {
public:
    enum class Case {
        dataGroupNotFound, commandFailed, nfcError, unknownError,
        nfcNotAvailable, missingEntitlement, connectionFailed, connectionLost, sessionInvalidated, userCanceled,
        sessionTimeout, tagNotValid, tagNotConnected, tagResponseError, unsupportedTag, moreThanOneTag,
        authenticationFailed, invalidSOD, sodVerificationFailed, invalidMRZ, dataTooLarge, sodNotFound,
    };

    // A case without payload.
    explicit PassportError(Case kind);
    static PassportError dataGroupNotFound(int number);
    static PassportError commandFailed(std::uint8_t sw1, std::uint8_t sw2);
    static PassportError nfcError(int code, std::string description);
    static PassportError unknownError(ErrorPtr error);

    Case kind() const noexcept { return kind_; }
    int number() const noexcept { return number_; }  // dataGroupNotFound, nfcError's code
    std::uint8_t sw1() const noexcept { return sw1_; }
    std::uint8_t sw2() const noexcept { return sw2_; }
    const std::string& text() const noexcept { return text_; }  // nfcError's description
    const ErrorPtr& wrapped() const noexcept { return wrapped_; }

    std::string errorDescription() const { return description(); }
    bool isRetryable() const;
    bool isUserCanceled() const { return kind_ == Case::userCanceled; }
    TVXCoreNFCError asTVXCoreNFCError() const;

    // The case name with any payload in parentheses, e.g. `dataGroupNotFound(2)`.
    std::string textualForm() const;

    friend bool operator==(const PassportError& a, const PassportError& b) {
        return a.kind_ == b.kind_ && a.number_ == b.number_ && a.sw1_ == b.sw1_ && a.sw2_ == b.sw2_ &&
               a.text_ == b.text_ && a.wrapped_ == b.wrapped_;
    }

private:
    PassportError(Case kind, int number, std::uint8_t sw1, std::uint8_t sw2, std::string text, ErrorPtr wrapped);
    static std::string describe(Case kind, int number, std::uint8_t sw1, std::uint8_t sw2, const std::string& text,
                                const ErrorPtr& wrapped);
    Case kind_;
    int number_ = 0;
    std::uint8_t sw1_ = 0;
    std::uint8_t sw2_ = 0;
    std::string text_;
    ErrorPtr wrapped_;
};

// Any error to the reader's error, first match wins: a reader error unchanged; a platform
// reader error or error object of the reader's domains by its code (`duringConnect` tells a
// failed connection); a coded chip error by its case; anything else as `unknownError`.
PassportError mapToPassportError(const ErrorPtr& error, bool duringConnect);

}  // namespace tvx
