/*
 * Declares the chip reading error: a case from a fixed list plus an optional text, reason and
 * status-byte payload. Its description is built from these at construction.
 */
#pragma once
// The error the chip-file parsers and the length decoder throw.

#include <cstdint>
#include <string>

#include "platform/foundation/error.h"

namespace tvx {

class DocumentReadingError : public Error {
public:
    // The first four cases carry a payload and are made through the static factories. The rest use
    // the one-argument constructor.
    enum class Kind {
        ResponseError, PACEError, InvalidDataPassed, NotYetSupported, InvalidResponse, UnexpectedError,
        NFCNotSupported, NoConnectedTag, D087Malformed, InvalidResponseChecksum, MissingMandatoryFields,
        CannotDecodeASN1Length, InvalidASN1Value, UnableToProtectAPDU, UnableToUnprotectAPDU,
        UnsupportedDataGroup, DataGroupNotRead, UnknownTag, UnknownImageFormat, NotImplemented, TagNotValid,
        ConnectionError, UserCanceled, InvalidMRZKey, MoreThanOneTagFound, InvalidHashAlgorithmSpecified,
        UnsupportedCipherAlgorithm, UnsupportedMappingType, ChipAuthenticationFailed, BACFailed,
        InvalidDataGroupNumber,
    };

    // A case without payload.
    explicit DocumentReadingError(Kind kind);

    static DocumentReadingError ResponseError(std::string text, std::uint8_t sw1, std::uint8_t sw2);
    static DocumentReadingError PACEError(std::string step, std::string reason);
    static DocumentReadingError InvalidDataPassed(std::string text);
    static DocumentReadingError NotYetSupported(std::string text);

    Kind kind() const noexcept { return kind_; }
    // The text payload (ResponseError, InvalidDataPassed, NotYetSupported; the step of PACEError).
    const std::string& text() const noexcept { return text_; }
    const std::string& reason() const noexcept { return reason_; }
    std::uint8_t sw1() const noexcept { return sw1_; }
    std::uint8_t sw2() const noexcept { return sw2_; }

    // The key text the description is made of: the case name for payload-free cases.
    static std::string keyText(Kind kind, const std::string& text, const std::string& reason);
    static const char* caseName(Kind kind);

    // All payload fields are compared, so two ResponseError values with the same text but
    // different status bytes are not equal.
    bool operator==(const DocumentReadingError& other) const {
        return kind_ == other.kind_ && text_ == other.text_ && reason_ == other.reason_ && sw1_ == other.sw1_ &&
               sw2_ == other.sw2_;
    }

private:
    // Private, so a payload can be attached only through the factories, which pair each payload
    // with its own case.
    DocumentReadingError(Kind kind, std::string text, std::string reason, std::uint8_t sw1, std::uint8_t sw2);
    Kind kind_;
    std::string text_;
    std::string reason_;
    // Set only by ResponseError; they stay 0 for every other case.
    std::uint8_t sw1_ = 0;
    std::uint8_t sw2_ = 0;
};

}  // namespace tvx
