/*
 * Builds the English text, stable numeric code and classification of each TVXCoreNFCError case.
 * The text is rendered once, in the constructor, from the case and its payload, and handed to the
 * Error base, so errorDescription returns that stored string. The code is derived on demand from
 * the case's position in the enum. errorUserInfo gathers the description, the code and the
 * optional reason and suggestion into one map.
 */
#include "nfc/chip/chip_error.h"

#include <cstdio>

namespace tvx {

namespace {

using C = TVXCoreNFCError::Case;

// Appends ": reason" only when a reason is present; "Failed to connect to NFC tag" with reason
// "timeout" becomes "Failed to connect to NFC tag: timeout".
std::string withReason(const char* base, const std::optional<std::string>& reason) {
    std::string text = base;
    if (reason) text += ": " + *reason;
    return text;
}

std::string describe(C kind, const TVXCoreNFCError::Payload& p) {
    // Cases whose text always shows the reason use this. When the reason is absent they print
    // nothing after their separator, whereas withReason drops the separator as well.
    const std::string text = p.reason.value_or("");
    switch (kind) {
        case C::notSupported: return "NFC is not supported on this device";
        case C::sessionUnavailable: return "NFC session is unavailable";
        case C::timeout: return "NFC session timed out";
        case C::userCanceled: return "NFC session was canceled by user";
        case C::sessionInvalidated: return withReason("NFC session was invalidated", p.reason);
        case C::noTagConnected: return "No NFC tag connected";
        case C::tagNotValid: return "Detected tag is not valid for this operation";
        case C::moreThanOneTagFound: return "More than one NFC tag was detected";
        case C::connectionLost: return "NFC tag connection was lost";
        case C::connectionFailed: return withReason("Failed to connect to NFC tag", p.reason);
        case C::bacFailed: return withReason("BAC authentication failed", p.reason);
        // With step "Mapping" and no reason this yields "PACE authentication failed at step
        // 'Mapping': ".
        case C::paceFailed: return "PACE authentication failed at step '" + p.step + "': " + text;
        case C::chipAuthenticationFailed: return "Chip authentication failed";
        case C::invalidMRZKey: return "Invalid MRZ key provided";
        case C::authenticationRequired: return "Authentication required but not performed";
        case C::activeAuthenticationNotSupported: return "Active Authentication is not supported by this document";
        case C::activeAuthenticationFailed: return withReason("Active Authentication failed", p.reason);
        case C::commandFailed:
            // Uses the description field, not reason: status bytes 6A 82 with description "File
            // not found" give "Command failed (SW1=6A SW2=82): File not found".
            return withReason(("Command failed (" + formatStatusWord(p.sw1, p.sw2) + ")").c_str(), p.description);
        case C::invalidResponse: return withReason("Invalid response from tag", p.reason);
        case C::invalidResponseChecksum: return "Response checksum verification failed";
        case C::dataGroupNotFound: return "Data group " + std::to_string(p.number) + " not found";
        case C::dataGroupHashMismatch: return "Data group " + std::to_string(p.number) + " hash verification failed";
        case C::unsupportedDataGroup: return "Data group " + std::to_string(p.number) + " is not supported";
        case C::invalidDataGroupNumber: return "Invalid data group number: " + std::to_string(p.number);
        case C::sodNotFound: return "Security Object Document (SOD) not found";
        case C::sodParsingFailed: return withReason("Failed to parse SOD", p.reason);
        case C::sodSignatureInvalid: return "SOD signature verification failed";
        case C::sodCertificateInvalid: return withReason("SOD certificate verification failed", p.reason);
        case C::sodHashVerificationFailed: return "SOD hash verification failed";
        case C::secureMessagingProtectFailed: return withReason("Failed to protect APDU", p.reason);
        case C::secureMessagingUnprotectFailed: return withReason("Failed to unprotect response", p.reason);
        case C::secureMessagingMACFailed: return "Secure messaging MAC verification failed";
        case C::do87Malformed: return "DO'87 encrypted data object is malformed";
        case C::missingMandatoryFields: return "Missing mandatory fields in secure messaging";
        case C::asn1DecodingFailed: return withReason("ASN.1 decoding failed", p.reason);
        case C::asn1InvalidValue: return withReason("Invalid ASN.1 value", p.reason);
        case C::asn1UnknownTag: {
            char buffer[8];
            // "0x", two hex digits and the terminator fit the 8-byte buffer; tag 0x30 prints as
            // "0x30".
            std::snprintf(buffer, sizeof buffer, "0x%02X", p.tag);
            return std::string("Unknown ASN.1 tag: ") + buffer;
        }
        case C::unsupportedCipherAlgorithm: return "Unsupported cipher algorithm: " + text;
        case C::unsupportedHashAlgorithm: return "Unsupported hash algorithm: " + text;
        case C::unsupportedMappingType: return "Unsupported mapping type: " + text;
        case C::encryptionFailed: return withReason("Encryption failed", p.reason);
        case C::decryptionFailed: return withReason("Decryption failed", p.reason);
        case C::keyDerivationFailed: return withReason("Key derivation failed", p.reason);
        case C::invalidKeyFormat: return withReason("Invalid key format", p.reason);
        case C::unknownImageFormat: return "Unknown or unsupported image format";
        case C::invalidData: return "Invalid data: " + text;
        case C::dataTooLarge:
            return "Data too large (expected max: " + std::to_string(p.number) + ", actual: " + std::to_string(p.actual) +
                   ")";
        case C::notImplemented: return "Feature not implemented: " + text;
        case C::notYetSupported: return "Not yet supported: " + text;
        case C::invalidRequest: return "Invalid request: " + text;
        case C::unexpectedError: return withReason("Unexpected error", p.reason);
        // An underlying case with no wrapped error gets an empty description.
        case C::underlying: return p.error ? p.error->description() : std::string();
    }
    // Reached only for a raw case value outside the enum.
    return {};
}

// Area (1-11) and position within it, from the order of the cases.
std::pair<int, int> areaAndPosition(C kind) {
    // Holds the number of cases in each of the enum's 11 commented groups, in order. They sum to
    // 52, the number of cases, and must change whenever a case is added or moved, or every later
    // code shifts.
    static const int areaSizes[] = {5, 5, 7, 3, 4, 5, 5, 3, 7, 3, 5};
    int index = static_cast<int>(kind);
    // Subtracts whole groups until the index falls inside one. commandFailed has index 17:
    // 17−5=12, 12−5=7, 7−7=0, so it lands in group 4 at position 1.
    for (int area = 0; area < 11; ++area) {
        if (index < areaSizes[area]) return {area + 1, index + 1};
        index -= areaSizes[area];
    }
    // Only an index past all 52 cases gets here.
    return {11, 5};
}

}  // namespace

std::string formatStatusWord(std::uint8_t sw1, std::uint8_t sw2) {
    char buffer[24];
    // Prints two upper-case hex digits per byte, so 0x90, 0x00 gives "SW1=90 SW2=00".
    std::snprintf(buffer, sizeof buffer, "SW1=%02X SW2=%02X", sw1, sw2);
    return buffer;
}

TVXCoreNFCError::TVXCoreNFCError(Case kind) : TVXCoreNFCError(kind, Payload()) {}

// The base is built first, so describe reads the caller's payload before that payload is moved
// into the member.
TVXCoreNFCError::TVXCoreNFCError(Case kind, Payload payload)
    : Error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

std::string TVXCoreNFCError::errorCode() const {
    auto [area, position] = areaAndPosition(kind_);
    // Group 4, position 1 gives "NFC_401". underlying, at index 51, is group 11, position 5 and
    // gives "NFC_1105". Equality compares these strings, so two values of the same case are equal
    // whatever their payloads.
    return "NFC_" + std::to_string(area * 100 + position);
}

// Only seven cases have a failure reason; every other case yields nothing.
std::optional<std::string> TVXCoreNFCError::failureReason() const {
    switch (kind_) {
        case C::timeout: return "The operation took too long to complete";
        case C::connectionLost: return "The device was moved too far from the passport";
        case C::bacFailed: return "The MRZ key may be incorrect or the chip may not support BAC";
        case C::paceFailed: return "The CAN/MRZ may be incorrect or the chip may not support PACE";
        case C::invalidMRZKey: return "The MRZ data (document number, date of birth, expiry date) is incorrect";
        case C::dataGroupHashMismatch: return "The data on the chip may have been tampered with";
        case C::sodSignatureInvalid: return "The passport signature could not be verified";
        default: return std::nullopt;
    }
}

std::optional<std::string> TVXCoreNFCError::recoverySuggestion() const {
    // bacFailed and invalidMRZKey share one suggestion; any case not listed yields nothing.
    switch (kind_) {
        case C::notSupported: return "This device does not support NFC passport reading";
        case C::timeout: return "Ensure the passport is positioned correctly and try again";
        case C::userCanceled: return "Tap 'Start Reading' to try again";
        case C::moreThanOneTagFound: return "Please present only one passport at a time";
        case C::connectionLost: return "Keep the device close to the passport and try again";
        case C::bacFailed:
        case C::invalidMRZKey: return "Please verify the document number, date of birth, and expiry date from the MRZ";
        default: return std::nullopt;
    }
}

// True only for the five session and tag failures listed; any other case, user cancellation
// included, is not retryable.
bool TVXCoreNFCError::isRetryable() const {
    return kind_ == C::sessionInvalidated || kind_ == C::connectionFailed || kind_ == C::timeout ||
           kind_ == C::noTagConnected || kind_ == C::connectionLost;
}

// timeout and connectionLost count both as retryable above and as user-actionable here.
bool TVXCoreNFCError::isUserActionable() const {
    return kind_ == C::bacFailed || kind_ == C::paceFailed || kind_ == C::timeout || kind_ == C::userCanceled ||
           kind_ == C::moreThanOneTagFound || kind_ == C::connectionLost || kind_ == C::invalidMRZKey;
}

// Marks as critical only the failed checks on group hashes, on the security object's certificate,
// signature and hashes, and on secure-messaging MACs.
bool TVXCoreNFCError::isCritical() const {
    return kind_ == C::dataGroupHashMismatch || kind_ == C::sodCertificateInvalid || kind_ == C::sodSignatureInvalid ||
           kind_ == C::sodHashVerificationFailed || kind_ == C::secureMessagingMACFailed;
}

std::map<std::string, std::string> TVXCoreNFCError::errorUserInfo() const {
    // The description and the code are always present. The other two keys are added only when
    // their optional values exist, so the map holds two to four entries.
    std::map<std::string, std::string> info{{"NSLocalizedDescription", errorDescription()}, {"errorCode", errorCode()}};
    if (auto r = failureReason()) info["NSLocalizedFailureReason"] = *r;
    if (auto s = recoverySuggestion()) info["NSLocalizedRecoverySuggestion"] = *s;
    return info;
}

}  // namespace tvx
