/*
 * Turns platform NFC failures, card status words and the older CoreNFCError into the coded
 * TVXCoreNFCError, and converts back to CoreNFCError. The default mapper checks the dynamic type
 * of an ErrorPtr. A coded error passes through unchanged. A platform reader error is translated by
 * code through table A, and a platform error object from one of two domains through table B.
 * Anything else is wrapped with its original pointer kept. A two-byte status word either means
 * success or becomes a coded error, whose reason text is looked up from the status bytes. The two
 * directions between CoreNFCError and TVXCoreNFCError lose detail, so a round trip can land on a
 * different case.
 */
#include "nfc/chip/chip_error_mapping.h"

#include <cstdio>

#include "platform/nfc/tag_reader_session.h"

namespace tvx {

namespace {

using C = TVXCoreNFCError::Case;
using N = CoreNFCError::Case;

// Builds the case with no payload at all.
TVXCoreNFCError plain(C kind) { return TVXCoreNFCError(kind); }
// std::nullopt means the error carries no reason. A string, even an empty one, is kept as the
// reason.
TVXCoreNFCError reasoned(C kind, std::optional<std::string> reason) {
    return TVXCoreNFCError::withReason(kind, std::move(reason));
}
// Puts the value in the payload's number field. asCoreNFCError prints that field as a data group
// number, so 0 appears as "DG0".
TVXCoreNFCError numbered(C kind, std::int64_t number) {
    TVXCoreNFCError::Payload p;
    p.number = number;
    return TVXCoreNFCError(kind, std::move(p));
}
// Builds dataTooLarge with a default-constructed payload. Codes 105 and 402 of table A both use
// it.
TVXCoreNFCError tooLarge() {
    TVXCoreNFCError::Payload p;
    return TVXCoreNFCError(C::dataTooLarge, std::move(p));
}
// Keeps the original error pointer in the payload. asCoreNFCError later reads that error's
// description() back out for the underlying case.
TVXCoreNFCError wrapped(const ErrorPtr& error) {
    TVXCoreNFCError::Payload p;
    p.error = error;
    return TVXCoreNFCError(C::underlying, std::move(p));
}

// Table A: codes of the reader error.
TVXCoreNFCError fromReaderError(const platform::NFCReaderError& e, const ErrorPtr& original) {
    // Only the reasoned cases below use this text as their reason. For example, codes 2 to 5 all
    // become invalidRequest, each carrying the reader's own localized message.
    const std::string& text = e.localizedDescription();
    switch (e.code()) {
        case 1: return plain(C::notSupported);
        case 2:
        case 3:
        case 4:
        case 5: return reasoned(C::invalidRequest, text);
        case 6: return plain(C::sessionUnavailable);
        case 100: return plain(C::connectionLost);
        case 101: return plain(C::timeout);
        case 102: return reasoned(C::invalidResponse, text);
        // Code 103 drops the reader's text, while code 202 keeps it, even though both become
        // sessionInvalidated.
        case 103: return reasoned(C::sessionInvalidated, std::nullopt);
        case 104: return plain(C::noTagConnected);
        case 105: return tooLarge();
        case 200: return plain(C::userCanceled);
        case 201: return plain(C::timeout);
        case 202: return reasoned(C::sessionInvalidated, text);
        case 203: return plain(C::sessionUnavailable);
        case 204: return plain(C::tagNotValid);
        case 300: return reasoned(C::invalidRequest, text);
        case 400: return plain(C::tagNotValid);
        // There is no card response here, so both status bytes are 0 and only the fixed text tells
        // this case apart.
        case 401: return TVXCoreNFCError::commandFailedWith(0, 0, "Tag update failed");
        case 402: return tooLarge();
        case 403: return reasoned(C::invalidResponse, "Zero length message");
        // Wraps the ErrorPtr rather than the reader error itself, so the whole original object
        // stays reachable.
        default: return wrapped(original);
    }
}

// Table B: codes of a platform error object of the reader's domains.
TVXCoreNFCError fromErrorObject(int code, const ErrorPtr& original) {
    // The codes do not share meanings with table A. For example, code 2 is tagNotValid here but
    // invalidRequest for a reader error. No text is available, so none of these cases carries a
    // reason.
    switch (code) {
        case 1:
        case 201: return plain(C::timeout);
        case 2:
        case 4:
        case 103: return plain(C::tagNotValid);
        case 3:
        case 200: return plain(C::userCanceled);
        case 5: return plain(C::connectionLost);
        case 6: return plain(C::moreThanOneTagFound);
        case 100: return plain(C::sessionUnavailable);
        case 102: return reasoned(C::invalidResponse, std::nullopt);
        case 104: return plain(C::noTagConnected);
        case 202: return reasoned(C::sessionInvalidated, std::nullopt);
        default: return wrapped(original);
    }
}

// Four bytes hold two uppercase, zero-padded hex digits and the terminating NUL. For example, 0x6
// gives "06".
std::string hex2(std::uint8_t value) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%02X", value);
    return buffer;
}

}  // namespace

// ---- CoreNFCError ----

CoreNFCError::CoreNFCError(Case kind) : CoreNFCError(kind, "", 0, 0) {}
// Both short constructors delegate to the full one with empty text and zero status bytes.
CoreNFCError::CoreNFCError(Case kind, std::string text) : CoreNFCError(kind, std::move(text), 0, 0) {}
CoreNFCError CoreNFCError::apduErrorResponse(std::uint8_t sw1, std::uint8_t sw2) {
    return CoreNFCError(Case::apduErrorResponse, "", sw1, sw2);
}

CoreNFCError::CoreNFCError(Case kind, std::string text, std::uint8_t sw1, std::uint8_t sw2)
    : kind_(kind), text_(std::move(text)), sw1_(sw1), sw2_(sw2) {
    // The base Error is built first without arguments and then overwritten here, once the fields
    // textualForm reads have been set. Doing this earlier would describe unset fields.
    static_cast<Error&>(*this) = Error(textualForm());
}

// The return after the switch covers values outside the enumerators, which the switch does not
// handle.
const char* CoreNFCError::caseName(Case kind) {
    switch (kind) {
        case N::tagConnectionFailed: return "tagConnectionFailed";
        case N::authenticationFailed: return "authenticationFailed";
        case N::readingFailed: return "readingFailed";
        case N::dataGroupReadFailed: return "dataGroupReadFailed";
        case N::apduErrorResponse: return "apduErrorResponse";
        case N::connectionError: return "connectionError";
        case N::unknownError: return "unknownError";
        case N::nfcNotAvailable: return "nfcNotAvailable";
        case N::nfcNotSupported: return "nfcNotSupported";
        case N::sessionActive: return "sessionActive";
        case N::sessionTimeout: return "sessionTimeout";
        case N::userCancelled: return "userCancelled";
        case N::sessionInvalidated: return "sessionInvalidated";
        case N::incompatibleiOSVersion: return "incompatibleiOSVersion";
        case N::tagConnectionLost: return "tagConnectionLost";
        case N::tagNotConnected: return "tagNotConnected";
        case N::tagResponseError: return "tagResponseError";
        case N::tagNotValid: return "tagNotValid";
        case N::unsupportedTag: return "unsupportedTag";
        case N::noTagsDetected: return "noTagsDetected";
        case N::moreThanOneTagFound: return "moreThanOneTagFound";
        case N::bacFailed: return "bacFailed";
        case N::invalidMRZKey: return "invalidMRZKey";
        case N::mrzValidationFailed: return "mrzValidationFailed";
        case N::keyDerivationFailed: return "keyDerivationFailed";
        case N::securityStatusNotSatisfied: return "securityStatusNotSatisfied";
        case N::paceNotSupported: return "paceNotSupported";
        case N::parsingFailed: return "parsingFailed";
        case N::invalidDataGroup: return "invalidDataGroup";
        case N::applicationSelectionFailed: return "applicationSelectionFailed";
        case N::apduTransmissionFailed: return "apduTransmissionFailed";
        case N::retryExceeded: return "retryExceeded";
        case N::invalidParameters: return "invalidParameters";
    }
    return "unknownError";
}

std::string CoreNFCError::textualForm() const {
    std::string out = caseName(kind_);
    // Status bytes print in decimal. For example, sw1 0x6A and sw2 0x82 give
    // "apduErrorResponse(sw1: 106, sw2: 130)".
    if (kind_ == N::apduErrorResponse) {
        out += "(sw1: " + std::to_string(sw1_) + ", sw2: " + std::to_string(sw2_) + ")";
    } else if (static_cast<int>(kind_) <= static_cast<int>(N::unknownError)) {
        out += "(\"" + text_ + "\")";
    }
    return out;
}

// ---- default mapper ----

TVXCoreNFCError TVXCoreNFCDefaultErrorMapper::map(const ErrorPtr& error) const {
    // A null error becomes unexpectedError with no reason rather than being wrapped.
    if (!error) return reasoned(C::unexpectedError, std::nullopt);
    // An error that is already coded is returned as a copy, so mapping it again changes nothing.
    if (auto coded = std::dynamic_pointer_cast<const TVXCoreNFCError>(error)) return *coded;
    if (auto reader = std::dynamic_pointer_cast<const platform::NFCReaderError>(error)) {
        return fromReaderError(*reader, error);
    }
    if (auto object = std::dynamic_pointer_cast<const platform::ErrorObject>(error)) {
        // Error objects from any other domain fall through to be wrapped, even if their code
        // matches table B.
        if (object->domain() == "NFCError" || object->domain() == "com.apple.CoreNFC") {
            return fromErrorObject(object->code(), error);
        }
    }
    return wrapped(error);
}

// Each call builds a fresh default mapper, so the mapping keeps no state between calls.
TVXCoreNFCError asTVXCoreNFCError(const ErrorPtr& error) { return TVXCoreNFCDefaultErrorMapper().map(error); }

std::string TVXCoreNFCDefaultErrorMapper::interpretStatusWords(std::uint8_t sw1, std::uint8_t sw2) {
    // For sw1 0x62 to 0x66 any sw2 gets the same text. The other cases need a listed sw2, and a
    // `break` falls through to the generic unknown text. For example, 0x90 0x01 gives "Unknown
    // status: SW1=90 SW2=01".
    switch (sw1) {
        case 0x90:
            if (sw2 == 0x00) return "Success";
            break;
        case 0x62: return "Warning: State of non-volatile memory unchanged";
        case 0x63: return "Warning: State of non-volatile memory changed";
        case 0x64: return "Execution error: State of non-volatile memory unchanged";
        case 0x65: return "Execution error: State of non-volatile memory changed";
        case 0x66: return "Security error";
        case 0x67:
            if (sw2 == 0x00) return "Wrong length";
            break;
        case 0x68:
            if (sw2 == 0x00) return "Functions in CLA not supported";
            if (sw2 == 0x81) return "Logical channel not supported";
            if (sw2 == 0x82) return "Secure messaging not supported";
            break;
        case 0x69:
            switch (sw2) {
                case 0x81: return "Command incompatible with file structure";
                case 0x82: return "Security status not satisfied";
                case 0x83: return "Authentication method blocked";
                case 0x84: return "Referenced data invalidated";
                case 0x85: return "Conditions of use not satisfied";
                case 0x86: return "Command not allowed (no current EF)";
                case 0x87: return "Expected SM data objects missing";
                case 0x88: return "SM data objects incorrect";
                default: break;
            }
            break;
        case 0x6A:
            switch (sw2) {
                case 0x80: return "Incorrect parameters in command data field";
                case 0x81: return "Function not supported";
                case 0x82: return "File not found";
                case 0x83: return "Record not found";
                case 0x84: return "Not enough memory space";
                case 0x85: return "Lc inconsistent with TLV structure";
                case 0x86: return "Incorrect parameters P1-P2";
                case 0x87: return "Lc inconsistent with P1-P2";
                case 0x88: return "Referenced data not found";
                default: break;
            }
            break;
        case 0x6B:
            if (sw2 == 0x00) return "Wrong parameters P1-P2";
            break;
        // Here sw2 is the length the card expects, printed in decimal. For example, 0x6C 0x10
        // gives "Wrong length Le, expected 16".
        case 0x6C: return "Wrong length Le, expected " + std::to_string(sw2);
        case 0x6D:
            if (sw2 == 0x00) return "Instruction code not supported or invalid";
            break;
        case 0x6E:
            if (sw2 == 0x00) return "Class not supported";
            break;
        case 0x6F:
            if (sw2 == 0x00) return "No precise diagnosis";
            break;
        default: break;
    }
    return "Unknown status: SW1=" + hex2(sw1) + " SW2=" + hex2(sw2);
}

std::optional<TVXCoreNFCError> TVXCoreNFCDefaultErrorMapper::errorFromStatusWords(std::uint8_t sw1,
                                                                                  std::uint8_t sw2) {
    // Joins the two bytes into one word. For example, 0x6A and 0x82 give 0x6A82.
    const std::uint16_t sw = static_cast<std::uint16_t>(sw1 << 8 | sw2);
    switch (sw) {
        // An empty optional means success, not an error, so callers must check it before using the
        // value.
        case 0x9000: return std::nullopt;
        case 0x6987:
        case 0x6988: return plain(C::secureMessagingMACFailed);
        // Only this case keeps the interpreted text as a reason. The other specific cases drop it.
        case 0x6983: return reasoned(C::bacFailed, interpretStatusWords(sw1, sw2));
        case 0x6982: return plain(C::authenticationRequired);
        // The data group number is not known from status words alone, so 0 is stored.
        case 0x6A82: return numbered(C::dataGroupNotFound, 0);
        // Every other word, warnings included, becomes commandFailed with both bytes and their
        // interpreted text.
        default: return TVXCoreNFCError::commandFailedWith(sw1, sw2, interpretStatusWords(sw1, sw2));
    }
}

// ---- conversions with the step's error ----

CoreNFCError asCoreNFCError(const TVXCoreNFCError& error) {
    // The payload fields are read only by the cases that use them, such as reason, step, number,
    // sw1/sw2 and error. Many coded cases collapse into a single CoreNFCError kind, and a missing
    // reason falls back to the fixed text shown.
    const auto& p = error.payload();
    switch (error.kind()) {
        case C::notSupported: return CoreNFCError(N::nfcNotSupported);
        case C::sessionUnavailable: return CoreNFCError(N::nfcNotAvailable);
        case C::timeout: return CoreNFCError(N::sessionTimeout);
        case C::userCanceled: return CoreNFCError(N::userCancelled);
        case C::sessionInvalidated: return CoreNFCError(N::sessionInvalidated);
        case C::noTagConnected: return CoreNFCError(N::tagNotConnected);
        case C::tagNotValid: return CoreNFCError(N::tagNotValid);
        case C::moreThanOneTagFound: return CoreNFCError(N::moreThanOneTagFound);
        case C::connectionLost: return CoreNFCError(N::tagConnectionLost);
        case C::connectionFailed: return CoreNFCError(N::tagConnectionFailed, p.reason.value_or("Connection failed"));
        case C::bacFailed: return CoreNFCError(N::bacFailed);
        case C::paceFailed:
            // The step and the reason are put together. For example, step "mapping" with reason
            // "bad" gives "PACE failed at mapping: bad". With no reason, the text ends in ": ".
            return CoreNFCError(N::authenticationFailed, "PACE failed at " + p.step + ": " + p.reason.value_or(""));
        case C::chipAuthenticationFailed: return CoreNFCError(N::authenticationFailed, "Chip authentication failed");
        case C::invalidMRZKey: return CoreNFCError(N::invalidMRZKey);
        case C::authenticationRequired: return CoreNFCError(N::securityStatusNotSatisfied);
        case C::activeAuthenticationNotSupported:
            return CoreNFCError(N::authenticationFailed, "Active Authentication not supported");
        case C::activeAuthenticationFailed:
            return CoreNFCError(N::authenticationFailed, p.reason.value_or("Active Authentication failed"));
        case C::commandFailed: return CoreNFCError::apduErrorResponse(p.sw1, p.sw2);
        case C::invalidResponse: return CoreNFCError(N::tagResponseError);
        case C::invalidResponseChecksum: return CoreNFCError(N::readingFailed, "Invalid checksum");
        case C::dataGroupNotFound:
            // Uses the payload number. For example, 14 gives "DG14 not found".
            return CoreNFCError(N::dataGroupReadFailed, "DG" + std::to_string(p.number) + " not found");
        case C::dataGroupHashMismatch:
            return CoreNFCError(N::dataGroupReadFailed, "DG" + std::to_string(p.number) + " hash mismatch");
        case C::unsupportedDataGroup:
        case C::invalidDataGroupNumber: return CoreNFCError(N::invalidDataGroup);
        case C::sodNotFound:
        case C::sodParsingFailed:
        case C::sodSignatureInvalid:
        case C::sodCertificateInvalid:
        case C::sodHashVerificationFailed: return CoreNFCError(N::readingFailed, "SOD verification failed");
        case C::secureMessagingProtectFailed:
        case C::secureMessagingUnprotectFailed:
        case C::secureMessagingMACFailed:
        case C::do87Malformed:
        case C::missingMandatoryFields: return CoreNFCError(N::securityStatusNotSatisfied);
        case C::asn1DecodingFailed:
        case C::asn1InvalidValue:
        case C::asn1UnknownTag:
        case C::unknownImageFormat: return CoreNFCError(N::parsingFailed);
        case C::unsupportedCipherAlgorithm:
        case C::unsupportedHashAlgorithm:
        case C::unsupportedMappingType: return CoreNFCError(N::unknownError, "Unsupported algorithm");
        case C::encryptionFailed:
        case C::decryptionFailed: return CoreNFCError(N::authenticationFailed, "Encryption/decryption failed");
        case C::keyDerivationFailed:
        case C::invalidKeyFormat: return CoreNFCError(N::keyDerivationFailed);
        case C::invalidData: return CoreNFCError(N::readingFailed, p.reason.value_or(""));
        case C::dataTooLarge: return CoreNFCError(N::readingFailed, "Data too large");
        case C::notImplemented: return CoreNFCError(N::unknownError, "Not implemented: " + p.reason.value_or(""));
        case C::notYetSupported: return CoreNFCError(N::unknownError, "Not supported: " + p.reason.value_or(""));
        case C::invalidRequest: return CoreNFCError(N::invalidParameters);
        case C::unexpectedError: return CoreNFCError(N::unknownError, p.reason.value_or("Unexpected error"));
        // With no wrapped error the text is empty rather than a placeholder.
        case C::underlying: return CoreNFCError(N::unknownError, p.error ? p.error->description() : std::string());
    }
    // Only reached for a value outside the enumerators. The coded error's own description becomes
    // the text.
    return CoreNFCError(N::unknownError, error.description());
}

TVXCoreNFCError asTVXCoreNFCError(const CoreNFCError& error) {
    // The text is used only by the reasoned cases. The conversion is not the inverse of
    // asCoreNFCError. For example, paceFailed becomes authenticationFailed and comes back as
    // bacFailed, with the PACE text as its reason.
    const std::string& text = error.text();
    switch (error.kind()) {
        case N::tagConnectionFailed:
        case N::connectionError: return reasoned(C::connectionFailed, text);
        case N::authenticationFailed: return reasoned(C::bacFailed, text);
        case N::readingFailed: return reasoned(C::invalidData, text);
        // Any number the text may name is lost, and 0 is stored.
        case N::dataGroupReadFailed: return numbered(C::dataGroupNotFound, 0);
        // The two-argument form is used here, so unlike the default status-word path, no
        // interpreted text is added.
        case N::apduErrorResponse: return TVXCoreNFCError::commandFailedWith(error.sw1(), error.sw2());
        case N::unknownError: return reasoned(C::unexpectedError, text);
        case N::nfcNotAvailable:
        case N::nfcNotSupported:
        case N::incompatibleiOSVersion: return plain(C::notSupported);
        case N::sessionActive: return plain(C::sessionUnavailable);
        case N::sessionTimeout:
        case N::retryExceeded: return plain(C::timeout);
        case N::userCancelled: return plain(C::userCanceled);
        case N::sessionInvalidated: return reasoned(C::sessionInvalidated, std::nullopt);
        case N::tagConnectionLost: return plain(C::connectionLost);
        case N::tagNotConnected:
        case N::noTagsDetected: return plain(C::noTagConnected);
        case N::tagResponseError: return reasoned(C::invalidResponse, std::nullopt);
        case N::tagNotValid:
        case N::unsupportedTag: return plain(C::tagNotValid);
        case N::moreThanOneTagFound: return plain(C::moreThanOneTagFound);
        case N::bacFailed: return reasoned(C::bacFailed, std::nullopt);
        case N::invalidMRZKey:
        case N::mrzValidationFailed: return plain(C::invalidMRZKey);
        case N::keyDerivationFailed: return reasoned(C::keyDerivationFailed, std::nullopt);
        case N::securityStatusNotSatisfied: return plain(C::authenticationRequired);
        case N::paceNotSupported: return reasoned(C::notYetSupported, "PACE not supported");
        case N::parsingFailed: return reasoned(C::asn1DecodingFailed, std::nullopt);
        case N::invalidDataGroup: return numbered(C::invalidDataGroupNumber, 0);
        case N::applicationSelectionFailed:
            // Reported as status word 0x6A82, the same two bytes that errorFromStatusWords maps to
            // dataGroupNotFound.
            return TVXCoreNFCError::commandFailedWith(0x6A, 0x82, "Application not found");
        case N::apduTransmissionFailed: return reasoned(C::connectionFailed, "APDU transmission failed");
        case N::invalidParameters: return reasoned(C::invalidRequest, "Invalid parameters");
    }
    // Covers values outside the enumerators, keeping the text as the reason.
    return reasoned(C::unexpectedError, text);
}

}  // namespace tvx
