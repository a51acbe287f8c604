/*
 * Gives four protocol error types their texts and their conversion to the coded chip error: secure
 * messaging, Basic Access Control, Active Authentication and Chip Authentication. Each constructor
 * builds its description once through a text helper and passes it to the base Error.
 * asTVXCoreNFCError then switches on the stored case and picks a coded case, attaching either a
 * reason text or, for failed commands, the status bytes through commandFailedWith. Several source
 * cases share one coded case, so the conversion does not keep which one it was.
 */
#include "nfc/chip/protocol_errors.h"

namespace tvx {

namespace {

using NFC = TVXCoreNFCError::Case;

// Secure messaging cases carry no status bytes, so each text is fixed.
std::string smText(SecureMessagingError::Case kind) {
    using C = SecureMessagingError::Case;
    switch (kind) {
        case C::apduCreationFailed: return "Failed to create protected APDU";
        case C::do87Malformed: return "DO'87 encrypted data object is malformed";
        case C::macVerificationFailed: return "Secure messaging MAC verification failed";
        case C::missingMandatoryFields: return "Missing mandatory fields in secure messaging";
        case C::invalidASN1: return "Invalid ASN.1 encoding in secure messaging";
        case C::decryptionFailed: return "Failed to decrypt secure messaging response";
    }
    // Reached only for a value outside the listed cases, which leaves the description empty; the
    // other helpers work the same way.
    return {};
}

// Only the two command cases include the status word; the other cases ignore sw1 and sw2.
std::string bacText(BACError::Case kind, std::uint8_t sw1, std::uint8_t sw2) {
    using C = BACError::Case;
    switch (kind) {
        case C::commandFailed: return "Command failed: " + formatStatusWord(sw1, sw2);
        case C::authenticationFailed: return "BAC authentication failed: " + formatStatusWord(sw1, sw2);
        case C::noTagConnected: return "No NFC tag connected";
        case C::invalidResponse: return "Invalid response during BAC authentication";
        case C::keyDerivationFailed: return "Failed to derive BAC keys from MRZ";
    }
    return {};
}

std::string aaText(ActiveAuthError::Case kind, std::uint8_t sw1, std::uint8_t sw2) {
    using C = ActiveAuthError::Case;
    switch (kind) {
        case C::commandFailed: return "Active Authentication command failed: " + formatStatusWord(sw1, sw2);
        case C::noTagConnected: return "No NFC tag connected";
        case C::notSupported: return "Active Authentication is not supported by this document";
        case C::emptyResponse: return "Empty response from Active Authentication";
        case C::signatureVerificationFailed: return "Active Authentication signature verification failed";
    }
    return {};
}

// Status words appear only in the three command cases: MSE:Set AT, General Authenticate and
// MSE:Set KAT.
std::string caText(ChipAuthError::Case kind, std::uint8_t sw1, std::uint8_t sw2) {
    using C = ChipAuthError::Case;
    switch (kind) {
        case C::mseSetATFailed: return "MSE:Set AT failed: " + formatStatusWord(sw1, sw2);
        case C::generalAuthenticateFailed: return "General Authenticate failed: " + formatStatusWord(sw1, sw2);
        case C::noTagConnected: return "No NFC tag connected";
        case C::notSupported: return "Chip Authentication is not supported by this document";
        case C::keyGenerationFailed: return "Failed to generate ephemeral key pair";
        case C::invalidChipPublicKey: return "Invalid chip public key";
        case C::unsupportedAlgorithm: return "Unsupported key agreement algorithm";
        case C::keyAgreementFailed: return "Key agreement failed";
        case C::keyDerivationFailed: return "Failed to derive session keys";
        case C::mseSetKATFailed: return "MSE:Set KAT failed: " + formatStatusWord(sw1, sw2);
    }
    return {};
}

}  // namespace

// Secure messaging errors store no status bytes; the case alone decides the text and the
// conversion.
SecureMessagingError::SecureMessagingError(Case kind) : Error(smText(kind)), kind_(kind) {}

TVXCoreNFCError SecureMessagingError::asTVXCoreNFCError() const {
    switch (kind_) {
        case Case::apduCreationFailed:
            // The reason repeats the text that the description holds.
            return TVXCoreNFCError::withReason(NFC::secureMessagingProtectFailed, smText(kind_));
        case Case::do87Malformed: return TVXCoreNFCError(NFC::do87Malformed);
        case Case::macVerificationFailed: return TVXCoreNFCError(NFC::secureMessagingMACFailed);
        case Case::missingMandatoryFields: return TVXCoreNFCError(NFC::missingMandatoryFields);
        case Case::invalidASN1: return TVXCoreNFCError::withReason(NFC::asn1DecodingFailed, smText(kind_));
        case Case::decryptionFailed:
            return TVXCoreNFCError::withReason(NFC::secureMessagingUnprotectFailed, smText(kind_));
    }
    // Fallback for a case value outside the enumerators.
    return TVXCoreNFCError(NFC::unexpectedError);
}

BACError::BACError(Case kind, std::uint8_t sw1, std::uint8_t sw2)
    : Error(bacText(kind, sw1, sw2)), kind_(kind), sw1_(sw1), sw2_(sw2) {}

TVXCoreNFCError BACError::asTVXCoreNFCError() const {
    switch (kind_) {
        // commandFailed passes the raw status bytes to the coded error. authenticationFailed
        // instead folds them into the reason text of bacFailed.
        case Case::commandFailed: return TVXCoreNFCError::commandFailedWith(sw1_, sw2_);
        case Case::authenticationFailed:
            return TVXCoreNFCError::withReason(NFC::bacFailed, "Authentication failed: " + formatStatusWord(sw1_, sw2_));
        case Case::noTagConnected: return TVXCoreNFCError(NFC::noTagConnected);
        // description() is the text that bacText built at construction.
        case Case::invalidResponse: return TVXCoreNFCError::withReason(NFC::invalidResponse, description());
        case Case::keyDerivationFailed: return TVXCoreNFCError::withReason(NFC::keyDerivationFailed, description());
    }
    return TVXCoreNFCError(NFC::unexpectedError);
}

ActiveAuthError::ActiveAuthError(Case kind, std::uint8_t sw1, std::uint8_t sw2)
    : Error(aaText(kind, sw1, sw2)), kind_(kind), sw1_(sw1), sw2_(sw2) {}

TVXCoreNFCError ActiveAuthError::asTVXCoreNFCError() const {
    switch (kind_) {
        case Case::commandFailed: return TVXCoreNFCError::commandFailedWith(sw1_, sw2_, "Active Authentication failed");
        // Three of the four types map noTagConnected to the same coded case, so the protocol it
        // came from is not kept.
        case Case::noTagConnected: return TVXCoreNFCError(NFC::noTagConnected);
        case Case::notSupported: return TVXCoreNFCError(NFC::activeAuthenticationNotSupported);
        case Case::emptyResponse: return TVXCoreNFCError::withReason(NFC::invalidResponse, description());
        case Case::signatureVerificationFailed:
            // The reason is a fixed short text, not the longer description.
            return TVXCoreNFCError::withReason(NFC::activeAuthenticationFailed, "Signature verification failed");
    }
    return TVXCoreNFCError(NFC::unexpectedError);
}

ChipAuthError::ChipAuthError(Case kind, std::uint8_t sw1, std::uint8_t sw2)
    : Error(caText(kind, sw1, sw2)), kind_(kind), sw1_(sw1), sw2_(sw2) {}

TVXCoreNFCError ChipAuthError::asTVXCoreNFCError() const {
    switch (kind_) {
        // Each command failure keeps its status bytes and names the command in the reason.
        case Case::mseSetATFailed: return TVXCoreNFCError::commandFailedWith(sw1_, sw2_, "MSE:Set AT failed");
        case Case::generalAuthenticateFailed:
            return TVXCoreNFCError::commandFailedWith(sw1_, sw2_, "General Authenticate failed");
        case Case::mseSetKATFailed: return TVXCoreNFCError::commandFailedWith(sw1_, sw2_, "MSE:Set KAT failed");
        case Case::noTagConnected: return TVXCoreNFCError(NFC::noTagConnected);
        // notSupported and keyAgreementFailed both become chipAuthenticationFailed without a
        // reason, so the two cannot be told apart after conversion.
        case Case::notSupported: return TVXCoreNFCError(NFC::chipAuthenticationFailed);
        case Case::keyGenerationFailed: return TVXCoreNFCError::withReason(NFC::keyDerivationFailed, description());
        case Case::invalidChipPublicKey:
            return TVXCoreNFCError::withReason(NFC::invalidData, std::string("Invalid chip public key"));
        case Case::unsupportedAlgorithm:
            // The reason names ECDH whichever algorithm was refused.
            return TVXCoreNFCError::withReason(NFC::unsupportedCipherAlgorithm, std::string("ECDH"));
        case Case::keyAgreementFailed: return TVXCoreNFCError(NFC::chipAuthenticationFailed);
        case Case::keyDerivationFailed: return TVXCoreNFCError::withReason(NFC::keyDerivationFailed, description());
    }
    return TVXCoreNFCError(NFC::unexpectedError);
}

}  // namespace tvx
