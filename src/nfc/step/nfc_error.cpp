/*
 * Turns any error that reaches the NFC step into a `CoreNFCError`, and a `CoreNFCError` into its
 * localized text. `map` tries the error's type in a fixed order: the step's own error, the coded
 * core error, the passport reader's error, tag reader codes, and error objects of the "NFCError"
 * domain; anything else becomes `unknownError` carrying `what()`. The helpers translate numeric
 * codes and passport kinds; codes they don't know keep their description as the payload.
 * `errorDescriptionKey` groups the cases into shared localization keys.
 */
#include "nfc/step/nfc_error.h"

#include <iostream>

#include "core/localization.h"
#include "nfc/reader/passport_error.h"
#include "platform/nfc/tag_reader_session.h"

namespace tvx {

namespace {

using N = CoreNFCError::Case;

// Tag reader codes; 203 and 204 both mean a session is already active. Any code not listed, such
// as 202, becomes `unknownError` with the reader's description.
CoreNFCError fromReaderCode(int code, const std::string& description) {
    switch (code) {
        case 100: return CoreNFCError(N::tagConnectionLost);
        case 101: return CoreNFCError(N::retryExceeded);
        case 102: return CoreNFCError(N::tagResponseError);
        case 103: return CoreNFCError(N::sessionInvalidated);
        case 200: return CoreNFCError(N::userCancelled);
        case 201: return CoreNFCError(N::sessionTimeout);
        case 203:
        case 204: return CoreNFCError(N::sessionActive);
        default: return CoreNFCError(N::unknownError, description);
    }
}

// Codes of the "NFCError" domain. Some pairs share a case: 2 and 103 are both `unsupportedTag`,
// and 3 and 200 are both `userCancelled`.
CoreNFCError fromDomainCode(int code, const std::string& description) {
    switch (code) {
        case 1: return CoreNFCError(N::sessionTimeout);
        case 2: return CoreNFCError(N::unsupportedTag);
        case 3: return CoreNFCError(N::userCancelled);
        case 4: return CoreNFCError(N::tagNotValid);
        case 5: return CoreNFCError(N::tagConnectionLost);
        case 6: return CoreNFCError(N::moreThanOneTagFound);
        case 100: return CoreNFCError(N::nfcNotAvailable);
        case 102: return CoreNFCError(N::tagResponseError);
        case 103: return CoreNFCError(N::unsupportedTag);
        case 104: return CoreNFCError(N::tagNotConnected);
        case 200: return CoreNFCError(N::userCancelled);
        case 202: return CoreNFCError(N::sessionInvalidated);
        default: return CoreNFCError(N::unknownError, description);
    }
}

// Both a failed authentication and an invalid zone become `invalidMRZKey`, so the user is shown
// the zone-not-valid text. An unknown passport error that wraps an "NFCError" object is decoded by
// that object's domain code; otherwise its text comes from the wrapped error, or from the passport
// error itself. Kinds not listed go through `asTVXCoreNFCError`.
CoreNFCError fromPassportError(const PassportError& error) {
    using P = PassportError::Case;
    switch (error.kind()) {
        case P::connectionLost: return CoreNFCError(N::tagConnectionLost);
        case P::userCanceled: return CoreNFCError(N::userCancelled);
        case P::sessionTimeout: return CoreNFCError(N::sessionTimeout);
        case P::tagNotConnected: return CoreNFCError(N::tagNotConnected);
        case P::unsupportedTag: return CoreNFCError(N::unsupportedTag);
        case P::authenticationFailed:
        case P::invalidMRZ: return CoreNFCError(N::invalidMRZKey);
        case P::unknownError: {
            const auto& wrapped = error.wrapped();
            auto object = std::dynamic_pointer_cast<const platform::ErrorObject>(wrapped);
            if (object && object->domain() == "NFCError") return fromDomainCode(object->code(), object->description());
            return CoreNFCError(N::unknownError, wrapped ? wrapped->description() : error.description());
        }
        default: return asCoreNFCError(error.asTVXCoreNFCError());
    }
}

}  // namespace

// Having no default case lets the compiler flag a new case left out of this switch; the return
// after the switch covers values outside the enumeration.
std::optional<std::string> errorDescriptionKey(CoreNFCError::Case kind) {
    switch (kind) {
        case N::tagConnectionFailed:
        case N::connectionError:
        case N::tagConnectionLost:
        case N::tagNotConnected:
        case N::apduTransmissionFailed: return "err_connection";
        case N::authenticationFailed:
        case N::bacFailed:
        case N::securityStatusNotSatisfied:
        case N::paceNotSupported:
        case N::applicationSelectionFailed: return "err_cannot_authen";
        case N::readingFailed:
        case N::dataGroupReadFailed:
        case N::apduErrorResponse:
        case N::parsingFailed:
        case N::invalidDataGroup: return "err_specific_problem";
        case N::unknownError: return "err_common";
        case N::nfcNotAvailable:
        case N::nfcNotSupported:
        case N::sessionTimeout:
        case N::sessionInvalidated:
        case N::incompatibleiOSVersion: return "err_none_nfc";
        case N::sessionActive: return "err_NFC_session_busy";
        case N::tagResponseError:
        case N::tagNotValid:
        case N::unsupportedTag:
        case N::invalidParameters: return "err_tag_not_valid";
        case N::noTagsDetected:
        case N::moreThanOneTagFound:
        case N::retryExceeded: return "err_common_problem";
        case N::invalidMRZKey:
        case N::mrzValidationFailed: return "err_mrz_not_valid";
        case N::keyDerivationFailed: return "err_authen";
        case N::userCancelled: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> errorDescription(const CoreNFCError& error) {
    auto key = errorDescriptionKey(error.kind());
    if (!key) return std::nullopt;
    return localizedString(*key);
}

// A null error gives `unknownError` with an empty payload; an error that is already a
// `CoreNFCError` is returned as is.
CoreNFCError NFCErrorMapper::map(const ErrorPtr& error) {
    if (!error) return CoreNFCError(N::unknownError, "");
    if (auto step = std::dynamic_pointer_cast<const CoreNFCError>(error)) return *step;
    return map(*error);
}

CoreNFCError NFCErrorMapper::map(const std::exception& error) {
    // Checked first, so an error that is already the step's own passes through unchanged; a
    // passport error or an "NFCError" object is logged with what it maps to.
    if (auto step = dynamic_cast<const CoreNFCError*>(&error)) return *step;
    if (auto coded = dynamic_cast<const TVXCoreNFCError*>(&error)) return asCoreNFCError(*coded);
    if (auto passport = dynamic_cast<const PassportError*>(&error)) {
        CoreNFCError mapped = fromPassportError(*passport);
        std::cout << "NFCErrorMapper: PassportError " << passport->textualForm() << " -> " << mapped.textualForm()
                  << '\n';
        return mapped;
    }
    if (auto reader = dynamic_cast<const platform::NFCReaderError*>(&error)) {
        return fromReaderCode(reader->code(), reader->description());
    }
    if (auto object = dynamic_cast<const platform::ErrorObject*>(&error); object && object->domain() == "NFCError") {
        CoreNFCError mapped = fromDomainCode(object->code(), object->description());
        std::cout << "NFCErrorMapper: NFCError domain code=" << object->code() << " -> " << mapped.textualForm() << '\n';
        return mapped;
    }
    return CoreNFCError(N::unknownError, error.what());
}

}  // namespace tvx
