/*
 * Gives each PassportError case its message, debug form, retry classification and TVXCoreNFCError
 * equivalent, and maps errors from other sources into PassportError. describe fixes the message at
 * construction from the number, status bytes, text or wrapped error that the factories fill in;
 * textualForm appends those values to the case name. mapToPassportError tries null, an existing
 * PassportError, platform reader codes, error objects of two NFC domains and TVXCoreNFCError in
 * turn, and wraps anything else as unknownError. The two conversions are not inverses, because
 * several cases collapse onto one.
 */
#include "nfc/reader/passport_error.h"

#include <cstdio>

#include "platform/nfc/tag_reader_session.h"

namespace tvx {

namespace {
using P = PassportError::Case;
using C = TVXCoreNFCError::Case;

// Case names as spelled by textualForm; a value outside the enumerators prints as unknownError.
const char* caseName(P kind) {
    switch (kind) {
        case P::dataGroupNotFound: return "dataGroupNotFound";
        case P::commandFailed: return "commandFailed";
        case P::nfcError: return "nfcError";
        case P::unknownError: return "unknownError";
        case P::nfcNotAvailable: return "nfcNotAvailable";
        case P::missingEntitlement: return "missingEntitlement";
        case P::connectionFailed: return "connectionFailed";
        case P::connectionLost: return "connectionLost";
        case P::sessionInvalidated: return "sessionInvalidated";
        case P::userCanceled: return "userCanceled";
        case P::sessionTimeout: return "sessionTimeout";
        case P::tagNotValid: return "tagNotValid";
        case P::tagNotConnected: return "tagNotConnected";
        case P::tagResponseError: return "tagResponseError";
        case P::unsupportedTag: return "unsupportedTag";
        case P::moreThanOneTag: return "moreThanOneTag";
        case P::authenticationFailed: return "authenticationFailed";
        case P::invalidSOD: return "invalidSOD";
        case P::sodVerificationFailed: return "sodVerificationFailed";
        case P::invalidMRZ: return "invalidMRZ";
        case P::dataTooLarge: return "dataTooLarge";
        case P::sodNotFound: return "sodNotFound";
    }
    return "unknownError";
}

// Shorthand for a TVXCoreNFCError with an optional reason text and no other payload.
TVXCoreNFCError coded(C kind, std::optional<std::string> reason = std::nullopt) {
    return TVXCoreNFCError::withReason(kind, std::move(reason));
}
}  // namespace

// Cases without a payload get zero number and status bytes, empty text and no wrapped error.
PassportError::PassportError(Case kind) : PassportError(kind, 0, 0, 0, "", nullptr) {}

// describe runs in the base initializer before the members are set, so it takes the arguments
// directly instead of reading the fields.
PassportError::PassportError(Case kind, int number, std::uint8_t sw1, std::uint8_t sw2, std::string text,
                             ErrorPtr wrapped)
    : Error(describe(kind, number, sw1, sw2, text, wrapped)),
      kind_(kind),
      number_(number),
      sw1_(sw1),
      sw2_(sw2),
      text_(std::move(text)),
      wrapped_(std::move(wrapped)) {}

PassportError PassportError::dataGroupNotFound(int number) { return PassportError(P::dataGroupNotFound, number, 0, 0, "", nullptr); }
PassportError PassportError::commandFailed(std::uint8_t sw1, std::uint8_t sw2) {
    return PassportError(P::commandFailed, 0, sw1, sw2, "", nullptr);
}
PassportError PassportError::nfcError(int code, std::string description) {
    return PassportError(P::nfcError, code, 0, 0, std::move(description), nullptr);
}
PassportError PassportError::unknownError(ErrorPtr error) { return PassportError(P::unknownError, 0, 0, 0, "", std::move(error)); }

// Only the first four cases use the arguments; every other case has fixed text, and a value
// outside the enumerators gets the generic fallback after the switch.
std::string PassportError::describe(Case kind, int number, std::uint8_t sw1, std::uint8_t sw2, const std::string& text,
                                    const ErrorPtr& wrapped) {
    switch (kind) {
        case P::dataGroupNotFound: return "Data group " + std::to_string(number) + " not found";
        case P::commandFailed: {
            char buffer[40];
            // Each status byte prints as two uppercase hex digits, so sw1 0x6A and sw2 0x82 give
            // "Command failed: SW1=6A SW2=82", which fits the 40-byte buffer.
            std::snprintf(buffer, sizeof buffer, "Command failed: SW1=%02X SW2=%02X", sw1, sw2);
            return buffer;
        }
        case P::nfcError: return "NFC Error " + std::to_string(number) + ": " + text;
        // A null wrapped error leaves the message ending in "Unknown error: ".
        case P::unknownError: return "Unknown error: " + (wrapped ? wrapped->description() : std::string());
        case P::nfcNotAvailable: return "NFC is not supported on this device";
        case P::missingEntitlement: return "Missing required NFC entitlement. Please check app configuration.";
        case P::connectionFailed: return "Failed to connect to NFC tag";
        case P::connectionLost: return "Connection to NFC tag was lost";
        case P::sessionInvalidated: return "NFC session was invalidated unexpectedly";
        case P::userCanceled: return "NFC session was canceled by user";
        case P::sessionTimeout: return "NFC session timed out";
        case P::tagNotValid: return "Invalid NFC tag";
        case P::tagNotConnected: return "NFC tag is not connected";
        case P::tagResponseError: return "NFC tag did not respond";
        case P::unsupportedTag: return "Invalid or unsupported NFC tag";
        case P::moreThanOneTag: return "More than one NFC tag detected. Please present only one passport.";
        case P::authenticationFailed: return "BAC authentication failed - check MRZ key";
        case P::invalidSOD: return "Invalid Security Object Document format";
        case P::sodVerificationFailed: return "SOD hash verification failed";
        case P::invalidMRZ: return "Invalid MRZ data in DG1";
        case P::dataTooLarge: return "Data too large to process";
        case P::sodNotFound: return "Security Object Document not found";
    }
    return "NFC read failed";
}

// Unlike describe, this prints status bytes in decimal: sw1 0x6A and sw2 0x82 give
// commandFailed(sw1: 106, sw2: 130). Cases without a payload print the bare name.
std::string PassportError::textualForm() const {
    std::string out = caseName(kind_);
    switch (kind_) {
        case P::dataGroupNotFound: return out + "(" + std::to_string(number_) + ")";
        case P::commandFailed:
            return out + "(sw1: " + std::to_string(sw1_) + ", sw2: " + std::to_string(sw2_) + ")";
        case P::nfcError: return out + "(code: " + std::to_string(number_) + ", description: \"" + text_ + "\")";
        case P::unknownError: return out + "(" + (wrapped_ ? wrapped_->description() : std::string()) + ")";
        default: return out;
    }
}

// True only for these eight connection, session and tag cases. User cancel, authentication, SOD,
// MRZ, size and availability errors are not retryable.
bool PassportError::isRetryable() const {
    switch (kind_) {
        case P::connectionFailed:
        case P::connectionLost:
        case P::sessionInvalidated:
        case P::sessionTimeout:
        case P::tagNotValid:
        case P::tagNotConnected:
        case P::tagResponseError:
        case P::unsupportedTag: return true;
        default: return false;
    }
}

// Lossy: nfcNotAvailable and missingEntitlement both become notSupported, and tagNotValid and
// unsupportedTag both become tagNotValid. nfcError becomes unexpectedError, with its code and text
// kept only in the reason.
TVXCoreNFCError PassportError::asTVXCoreNFCError() const {
    switch (kind_) {
        case P::dataGroupNotFound: {
            TVXCoreNFCError::Payload p;
            p.number = number_;
            return TVXCoreNFCError(C::dataGroupNotFound, std::move(p));
        }
        case P::commandFailed: return TVXCoreNFCError::commandFailedWith(sw1_, sw2_);
        case P::nfcError: return coded(C::unexpectedError, "NFC Error " + std::to_string(number_) + ": " + text_);
        case P::unknownError: {
            // A wrapped TVXCoreNFCError is returned as itself rather than nested; any other
            // wrapped error, including null, goes into the underlying case's payload.
            if (auto inner = std::dynamic_pointer_cast<const TVXCoreNFCError>(wrapped_)) return *inner;
            TVXCoreNFCError::Payload p;
            p.error = wrapped_;
            return TVXCoreNFCError(C::underlying, std::move(p));
        }
        case P::nfcNotAvailable:
        case P::missingEntitlement: return coded(C::notSupported);
        case P::connectionFailed: return coded(C::connectionFailed);
        case P::connectionLost: return coded(C::connectionLost);
        case P::sessionInvalidated: return coded(C::sessionInvalidated);
        case P::userCanceled: return coded(C::userCanceled);
        case P::sessionTimeout: return coded(C::timeout);
        case P::tagNotValid:
        case P::unsupportedTag: return coded(C::tagNotValid);
        case P::tagNotConnected: return coded(C::noTagConnected);
        case P::tagResponseError: return coded(C::invalidResponse);
        case P::moreThanOneTag: return coded(C::moreThanOneTagFound);
        case P::authenticationFailed: return coded(C::bacFailed, "BAC authentication failed - check MRZ key");
        case P::invalidSOD: return coded(C::sodParsingFailed, "Invalid Security Object Document format");
        case P::sodVerificationFailed: return coded(C::sodHashVerificationFailed);
        case P::invalidMRZ: return coded(C::invalidData, "Invalid MRZ data in DG1");
        case P::dataTooLarge: return TVXCoreNFCError(C::dataTooLarge, TVXCoreNFCError::Payload());
        case P::sodNotFound: return coded(C::sodNotFound);
    }
    return coded(C::unexpectedError);
}

// duringConnect only changes how error-object codes 2 and 103 in the two NFC domains are read: as
// unsupportedTag while connecting, otherwise as missingEntitlement or sessionInvalidated. A null
// error counts as an invalidated session, and a PassportError is returned unchanged.
PassportError mapToPassportError(const ErrorPtr& error, bool duringConnect) {
    if (!error) return PassportError(P::sessionInvalidated);
    if (auto own = std::dynamic_pointer_cast<const PassportError>(error)) return *own;

    if (auto reader = std::dynamic_pointer_cast<const platform::NFCReaderError>(error)) {
        // Codes without a case become nfcError carrying the code and the reader's description;
        // codes 203, 204 and 403 also become nfcError, but with their own fixed text.
        switch (reader->code()) {
            case 1:
            case 6: return PassportError(P::nfcNotAvailable);
            case 2: return PassportError(P::missingEntitlement);
            case 100: return PassportError(P::connectionLost);
            case 101:
            case 201: return PassportError(P::sessionTimeout);
            case 102: return PassportError(P::tagResponseError);
            case 103:
            case 202: return PassportError(P::sessionInvalidated);
            case 104: return PassportError(P::tagNotConnected);
            case 105:
            case 402: return PassportError(P::dataTooLarge);
            case 200: return PassportError(P::userCanceled);
            case 400:
            case 401: return PassportError(P::tagNotValid);
            case 203: return PassportError::nfcError(203, "NFC system is busy");
            case 204: return PassportError::nfcError(204, "First NDEF tag read");
            case 403: return PassportError::nfcError(403, "Zero length message");
            default: return PassportError::nfcError(reader->code(), reader->localizedDescription());
        }
    }

    if (auto object = std::dynamic_pointer_cast<const platform::ErrorObject>(error)) {
        // Error objects of any other domain fall through to the later checks and, unless one of
        // them matches, end as unknownError.
        if (object->domain() == "NFCError" || object->domain() == "com.apple.CoreNFC") {
            switch (object->code()) {
                case 1:
                case 201: return PassportError(P::sessionTimeout);
                case 2: return PassportError(duringConnect ? P::unsupportedTag : P::missingEntitlement);
                case 3:
                case 200: return PassportError(P::userCanceled);
                case 4: return PassportError(P::tagNotValid);
                case 5: return PassportError(P::connectionLost);
                case 6: return PassportError(P::moreThanOneTag);
                case 100: return PassportError(P::nfcNotAvailable);
                case 102: return PassportError(P::tagResponseError);
                case 103: return PassportError(duringConnect ? P::unsupportedTag : P::sessionInvalidated);
                case 104: return PassportError(P::tagNotConnected);
                case 202: return PassportError(P::sessionInvalidated);
                default: return PassportError::nfcError(object->code(), object->localizedDescription());
            }
        }
    }

    if (auto chip = std::dynamic_pointer_cast<const TVXCoreNFCError>(error)) {
        const auto& p = chip->payload();
        // The four SOD failure kinds collapse into sodVerificationFailed, which asTVXCoreNFCError
        // turns back into sodHashVerificationFailed for all of them. Unlisted kinds become
        // nfcError with code -1 and the chip error's description.
        switch (chip->kind()) {
            case C::sessionInvalidated: return PassportError(P::sessionInvalidated);
            case C::bacFailed: return PassportError(P::authenticationFailed);
            case C::commandFailed: return PassportError::commandFailed(p.sw1, p.sw2);
            case C::dataGroupNotFound: return PassportError::dataGroupNotFound(static_cast<int>(p.number));
            case C::sodParsingFailed:
            case C::sodCertificateInvalid:
            case C::sodSignatureInvalid:
            case C::sodHashVerificationFailed: return PassportError(P::sodVerificationFailed);
            case C::dataTooLarge: return PassportError(P::dataTooLarge);
            case C::notSupported: return PassportError(P::nfcNotAvailable);
            case C::timeout: return PassportError(P::sessionTimeout);
            case C::userCanceled: return PassportError(P::userCanceled);
            case C::noTagConnected: return PassportError(P::tagNotConnected);
            case C::tagNotValid: return PassportError(P::tagNotValid);
            case C::moreThanOneTagFound: return PassportError(P::moreThanOneTag);
            case C::connectionLost: return PassportError(P::connectionLost);
            case C::sodNotFound: return PassportError(P::sodNotFound);
            default: return PassportError::nfcError(-1, chip->description());
        }
    }
    // Anything not matched above is wrapped rather than discarded, so its description survives in
    // the message.
    return PassportError::unknownError(error);
}

}  // namespace tvx
