/*
 * Builds the chip reading error. Every constructor path ends in one private constructor, which
 * stores the case and its payload and hands the base Error a description made by keyText. The
 * payload cases have factory functions that set the text, reason and status bytes for their case.
 * keyText and caseName turn a case into readable text.
 */
#include "nfc/chip/document_reading_error.h"

#include <utility>

namespace tvx {

// Payload-free cases get empty texts and zero status bytes, so two such errors of the same kind
// compare equal.
DocumentReadingError::DocumentReadingError(Kind kind) : DocumentReadingError(kind, "", "", 0, 0) {}

DocumentReadingError::DocumentReadingError(Kind kind, std::string text, std::string reason, std::uint8_t sw1,
                                           std::uint8_t sw2)
    : Error(keyText(kind, text, reason)),
      kind_(kind),
      text_(std::move(text)),
      reason_(std::move(reason)),
      sw1_(sw1),
      sw2_(sw2) {}

// The status bytes are kept only as fields. keyText ignores them, so the description is the text
// alone.
DocumentReadingError DocumentReadingError::ResponseError(std::string text, std::uint8_t sw1, std::uint8_t sw2) {
    return DocumentReadingError(Kind::ResponseError, std::move(text), "", sw1, sw2);
}
// The step goes into text_ and the reason into reason_. With step "MSE" and reason "failed", the
// description reads PACEError (MSE) - failed.
DocumentReadingError DocumentReadingError::PACEError(std::string step, std::string reason) {
    return DocumentReadingError(Kind::PACEError, std::move(step), std::move(reason), 0, 0);
}
DocumentReadingError DocumentReadingError::InvalidDataPassed(std::string text) {
    return DocumentReadingError(Kind::InvalidDataPassed, std::move(text), "", 0, 0);
}
DocumentReadingError DocumentReadingError::NotYetSupported(std::string text) {
    return DocumentReadingError(Kind::NotYetSupported, std::move(text), "", 0, 0);
}

std::string DocumentReadingError::keyText(Kind kind, const std::string& text, const std::string& reason) {
    switch (kind) {
        case Kind::ResponseError: return text;
        case Kind::PACEError: return "PACEError (" + text + ") - " + reason;
        case Kind::InvalidDataPassed: return "Invalid data passed - " + text;
        case Kind::NotYetSupported: return "Not yet supported - " + text;
        // Every other case has no payload and is described by its name alone, e.g. BACFailed.
        default: return caseName(kind);
    }
}

const char* DocumentReadingError::caseName(Kind kind) {
    switch (kind) {
        case Kind::ResponseError: return "ResponseError";
        case Kind::PACEError: return "PACEError";
        case Kind::InvalidDataPassed: return "InvalidDataPassed";
        case Kind::NotYetSupported: return "NotYetSupported";
        case Kind::InvalidResponse: return "InvalidResponse";
        case Kind::UnexpectedError: return "UnexpectedError";
        case Kind::NFCNotSupported: return "NFCNotSupported";
        case Kind::NoConnectedTag: return "NoConnectedTag";
        case Kind::D087Malformed: return "D087Malformed";
        case Kind::InvalidResponseChecksum: return "InvalidResponseChecksum";
        case Kind::MissingMandatoryFields: return "MissingMandatoryFields";
        case Kind::CannotDecodeASN1Length: return "CannotDecodeASN1Length";
        case Kind::InvalidASN1Value: return "InvalidASN1Value";
        case Kind::UnableToProtectAPDU: return "UnableToProtectAPDU";
        case Kind::UnableToUnprotectAPDU: return "UnableToUnprotectAPDU";
        case Kind::UnsupportedDataGroup: return "UnsupportedDataGroup";
        case Kind::DataGroupNotRead: return "DataGroupNotRead";
        case Kind::UnknownTag: return "UnknownTag";
        case Kind::UnknownImageFormat: return "UnknownImageFormat";
        case Kind::NotImplemented: return "NotImplemented";
        case Kind::TagNotValid: return "TagNotValid";
        case Kind::ConnectionError: return "ConnectionError";
        case Kind::UserCanceled: return "UserCanceled";
        case Kind::InvalidMRZKey: return "InvalidMRZKey";
        case Kind::MoreThanOneTagFound: return "MoreThanOneTagFound";
        case Kind::InvalidHashAlgorithmSpecified: return "InvalidHashAlgorithmSpecified";
        case Kind::UnsupportedCipherAlgorithm: return "UnsupportedCipherAlgorithm";
        case Kind::UnsupportedMappingType: return "UnsupportedMappingType";
        case Kind::ChipAuthenticationFailed: return "ChipAuthenticationFailed";
        case Kind::BACFailed: return "BACFailed";
        case Kind::InvalidDataGroupNumber: return "InvalidDataGroupNumber";
    }
    // Reached only for a value outside the listed cases, such as one cast from an integer. It
    // falls back to the UnexpectedError name.
    return "UnexpectedError";
}

}  // namespace tvx
