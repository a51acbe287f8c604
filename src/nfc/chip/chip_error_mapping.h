#pragma once
// Conversions into the coded chip error: the default mapper for reader errors and platform
// error objects, the ISO/IEC 7816-4 status-word texts and rule, and the two conversions
// between the coded error and the NFC step's error `CoreNFCError`.

#include <cstdint>
#include <optional>
#include <string>

#include "nfc/chip/chip_error.h"
#include "platform/foundation/error.h"

namespace tvx {

// The NFC step's error. Its cases and payloads live here, beside the conversions that produce
// them; the user texts (localized, looked up by key) belong to the step.
class CoreNFCError : public Error {
public:
    enum class Case {
        tagConnectionFailed, authenticationFailed, readingFailed, dataGroupReadFailed, apduErrorResponse,
        connectionError, unknownError,
        nfcNotAvailable, nfcNotSupported, sessionActive, sessionTimeout, userCancelled, sessionInvalidated,
        incompatibleiOSVersion, tagConnectionLost, tagNotConnected, tagResponseError, tagNotValid, unsupportedTag,
        noTagsDetected, moreThanOneTagFound, bacFailed, invalidMRZKey, mrzValidationFailed, keyDerivationFailed,
        securityStatusNotSatisfied, paceNotSupported, parsingFailed, invalidDataGroup, applicationSelectionFailed,
        apduTransmissionFailed, retryExceeded, invalidParameters,
    };

    explicit CoreNFCError(Case kind);
    // The text payload of the first seven cases.
    CoreNFCError(Case kind, std::string text);
    static CoreNFCError apduErrorResponse(std::uint8_t sw1, std::uint8_t sw2);

    Case kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }
    std::uint8_t sw1() const noexcept { return sw1_; }
    std::uint8_t sw2() const noexcept { return sw2_; }

    // The case name with its payload in parentheses, e.g. `unknownError("x")`.
    std::string textualForm() const;
    static const char* caseName(Case kind);

    // Same case and equal payloads.
    friend bool operator==(const CoreNFCError& a, const CoreNFCError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.sw1_ == b.sw1_ && a.sw2_ == b.sw2_;
    }

private:
    CoreNFCError(Case kind, std::string text, std::uint8_t sw1, std::uint8_t sw2);
    Case kind_;
    std::string text_;
    std::uint8_t sw1_ = 0;
    std::uint8_t sw2_ = 0;
};

class TVXCoreNFCErrorMapping {
public:
    virtual ~TVXCoreNFCErrorMapping() = default;
    virtual TVXCoreNFCError map(const ErrorPtr& error) const = 0;
};

class TVXCoreNFCDefaultErrorMapper : public TVXCoreNFCErrorMapping {
public:
    // A coded error unchanged; a reader error by its code; a platform error object of the
    // domains "NFCError" / "com.apple.CoreNFC" by its code; anything else as `underlying`.
    TVXCoreNFCError map(const ErrorPtr& error) const override;

    static std::string interpretStatusWords(std::uint8_t sw1, std::uint8_t sw2);
    static std::optional<TVXCoreNFCError> errorFromStatusWords(std::uint8_t sw1, std::uint8_t sw2);
};

// `map` of the default mapper.
TVXCoreNFCError asTVXCoreNFCError(const ErrorPtr& error);

CoreNFCError asCoreNFCError(const TVXCoreNFCError& error);
TVXCoreNFCError asTVXCoreNFCError(const CoreNFCError& error);

}  // namespace tvx
