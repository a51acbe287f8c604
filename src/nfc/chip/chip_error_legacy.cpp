/*
 * Converts the older error families (document-reading, chip-reader, legacy crypto, passive
 * authentication, CryptoKit and PACE errors) into TVXCoreNFCError, and gives each family its own
 * message text. A chip-reader error is first matched by case name to a document-reading case, so
 * both families go through one shared conversion; each other family has its own switch. Every
 * family's constructor renders its message into the Error base at once. localizedDescription looks
 * up the same key text in a bundle when one is given.
 */
#include "nfc/chip/chip_error_legacy.h"

namespace tvx {

namespace {

using C = TVXCoreNFCError::Case;
using D = DocumentReadingError::Kind;

// Builders for the payload shapes the conversions need: none, an optional reason, a number, and a
// PACE step with a reason.
TVXCoreNFCError plain(C kind) { return TVXCoreNFCError(kind); }
TVXCoreNFCError reasoned(C kind, std::optional<std::string> reason) { return TVXCoreNFCError::withReason(kind, std::move(reason)); }
TVXCoreNFCError numbered(C kind, std::int64_t number) {
    TVXCoreNFCError::Payload p;
    p.number = number;
    return TVXCoreNFCError(kind, std::move(p));
}
// The step goes in its own field and the reason is always set, so describe prints both.
TVXCoreNFCError pace(std::string step, std::string reason) {
    TVXCoreNFCError::Payload p;
    p.step = std::move(step);
    p.reason = std::move(reason);
    return TVXCoreNFCError(C::paceFailed, std::move(p));
}

// The conversion both reading-error families share, by case.
TVXCoreNFCError convert(D kind, const std::string& text, const std::string& reason, std::uint8_t sw1, std::uint8_t sw2) {
    // Document-reading kinds map one to one. Where no usable detail is passed, the result gets no
    // reason, a fixed "Unknown", or the number 0.
    switch (kind) {
        // The reading error's text becomes the command description and its status bytes are kept;
        // text "Read failed" with 6A 82 gives "Command failed (SW1=6A SW2=82): Read failed".
        case D::ResponseError: return TVXCoreNFCError::commandFailedWith(sw1, sw2, text);
        // Here the text serves as the PACE step name, and the separate reason serves as the
        // reason.
        case D::PACEError: return pace(text, reason);
        case D::InvalidDataPassed: return reasoned(C::invalidData, text);
        case D::NotYetSupported: return reasoned(C::notYetSupported, text);
        case D::InvalidResponse: return reasoned(C::invalidResponse, std::nullopt);
        case D::UnexpectedError: return reasoned(C::unexpectedError, std::nullopt);
        case D::NFCNotSupported: return plain(C::notSupported);
        case D::NoConnectedTag: return plain(C::noTagConnected);
        case D::D087Malformed: return plain(C::do87Malformed);
        case D::InvalidResponseChecksum: return plain(C::invalidResponseChecksum);
        case D::MissingMandatoryFields: return plain(C::missingMandatoryFields);
        case D::CannotDecodeASN1Length: return reasoned(C::asn1DecodingFailed, std::nullopt);
        case D::InvalidASN1Value: return reasoned(C::asn1InvalidValue, std::nullopt);
        case D::UnableToProtectAPDU: return reasoned(C::secureMessagingProtectFailed, std::nullopt);
        case D::UnableToUnprotectAPDU: return reasoned(C::secureMessagingUnprotectFailed, std::nullopt);
        // Data-group cases get number 0, so DataGroupNotRead, for instance, describes itself as
        // "Data group 0 not found".
        case D::UnsupportedDataGroup: return numbered(C::unsupportedDataGroup, 0);
        case D::DataGroupNotRead: return numbered(C::dataGroupNotFound, 0);
        case D::UnknownTag: {
            TVXCoreNFCError::Payload p;
            // The tag byte is 0, so the text reads "Unknown ASN.1 tag: 0x00".
            p.tag = 0;
            return TVXCoreNFCError(C::asn1UnknownTag, p);
        }
        case D::UnknownImageFormat: return plain(C::unknownImageFormat);
        case D::NotImplemented: return reasoned(C::notImplemented, "Unknown");
        case D::TagNotValid: return plain(C::tagNotValid);
        case D::ConnectionError: return reasoned(C::connectionFailed, std::nullopt);
        case D::UserCanceled: return plain(C::userCanceled);
        case D::InvalidMRZKey: return plain(C::invalidMRZKey);
        case D::MoreThanOneTagFound: return plain(C::moreThanOneTagFound);
        // These fill the required text with "Unknown", as in "Unsupported hash algorithm:
        // Unknown".
        case D::InvalidHashAlgorithmSpecified: return reasoned(C::unsupportedHashAlgorithm, "Unknown");
        case D::UnsupportedCipherAlgorithm: return reasoned(C::unsupportedCipherAlgorithm, "Unknown");
        case D::UnsupportedMappingType: return reasoned(C::unsupportedMappingType, "Unknown");
        case D::ChipAuthenticationFailed: return plain(C::chipAuthenticationFailed);
        // BACFailed becomes invalidMRZKey rather than bacFailed, so its code, text, suggestion and
        // flags are those of a wrong MRZ key.
        case D::BACFailed: return plain(C::invalidMRZKey);
        case D::InvalidDataGroupNumber: return numbered(C::invalidDataGroupNumber, 0);
    }
    // Reached only for a raw kind value outside the cases above.
    return reasoned(C::unexpectedError, std::nullopt);
}

// The reading-error case of the same name.
D sameCase(ChipReaderError::Kind kind) {
    // Matches by name because the two enums are separate types. Each raw value from 0 up to
    // InvalidDataGroupNumber is tried in turn, and a name not found in that range falls back to
    // UnexpectedError.
    const std::string name = ChipReaderError::caseName(kind);
    for (int k = 0; k <= static_cast<int>(D::InvalidDataGroupNumber); ++k) {
        if (name == DocumentReadingError::caseName(static_cast<D>(k))) return static_cast<D>(k);
    }
    return D::UnexpectedError;
}

// Without a bundle, the key itself is the displayed text; with one, the key is looked up in the
// "Localizable" table.
std::string translated(const std::string& key, const platform::Bundle* bundle) {
    return bundle ? bundle->localizedString(key, "", "Localizable") : key;
}

std::string legacyCryptoText(LegacyCryptoError::Kind kind, const std::string& t) {
    using K = LegacyCryptoError::Kind;
    // Each message is a fixed phrase with the caller's text either after a period and space or
    // before a closing "!"; UnableToParseASN1 with "DG1" gives "Unable to parse ASN1 DG1!".
    switch (kind) {
        case K::UnableToGetX509CertificateFromPKCS7: return "Unable to read the SOD PKCS7 Certificate. " + t;
        case K::UnableToVerifyX509CertificateForSOD: return "Unable to verify the SOD X509 certificate. " + t;
        case K::VerifyAndReturnSODEncapsulatedData: return "Unable to verify the SOD Datagroup hashes. " + t;
        case K::UnableToReadECPublicKey: return "Unable to read ECDSA Public key " + t + "!";
        case K::UnableToExtractSignedDataFromPKCS7: return "Unable to extract Signer data from PKCS7 " + t + "!";
        case K::VerifySignedAttributes: return "Unable to Verify the SOD SignedAttributes " + t + "!";
        case K::UnableToParseASN1: return "Unable to parse ASN1 " + t + "!";
        case K::UnableToDecryptRSASignature: return "Unable to decrypt RSA Signature " + t + "!";
    }
    // Kinds outside the switch use the bare text.
    return t;
}

std::string passiveText(PassiveAuthenticationError::Kind kind, const std::string& t) {
    using K = PassiveAuthenticationError::Kind;
    switch (kind) {
        // Uses the same two layouts: a sentence followed by the text, or the text closed by "!".
        case K::UnableToParseSODHashes: return "Unable to parse the SOD Datagroup hashes. " + t;
        case K::InvalidDataGroupHash: return "DataGroup hash not present or didn't match " + t + "!";
        case K::SODMissing: return "DataGroup SOD not present or not read " + t + "!";
    }
    return t;
}

std::string cryptoKitText(CryptoKitError::Kind kind, const std::string& t) {
    using K = CryptoKitError::Kind;
    switch (kind) {
        // Only invalidOptionalValue shows the caller's text. Every other kind has fixed wording,
        // and its text is kept only in the error's field.
        case K::invalidOptionalValue: return "Invalid optional value: " + t;
        case K::invalidKeySize: return "Invalid key size for cryptographic operation";
        case K::invalidSignature: return "Invalid signature format or verification failed";
        case K::keyConversionFailed: return "Failed to convert key format";
        case K::keyExportFailed: return "Failed to export key to required format";
        case K::keyImportFailed: return "Failed to import key from provided format";
        case K::invalidCertificateFormat: return "Invalid certificate format or structure";
        case K::invalidKeyFormat: return "Invalid key format or encoding";
        case K::keyExchangeFailed: return "Key exchange operation failed";
        case K::unknownError: return "Unknown cryptographic error occurred";
        case K::unsupportedCurve: return "Unsupported elliptic curve";
        case K::notImplemented: return "Feature not yet implemented in CryptoKit migration";
        case K::invalidNonceSize: return "Invalid nonce size for encryption operation";
        case K::encryptionFailed: return "Encryption operation failed";
        case K::decryptionFailed: return "Decryption operation failed";
        case K::keyDerivationFailed: return "Key derivation operation failed";
        case K::randomGenerationFailed: return "Failed to generate cryptographically secure random bytes";
        case K::invalidDataFormat: return "Invalid data format for cryptographic operation";
    }
    return t;
}

std::string paceText(PACEError::Kind kind, const std::string& t) {
    using K = PACEError::Kind;
    switch (kind) {
        // Only keyAgreementFailed includes the caller's text.
        case K::keyAgreementFailed: return "ECDH key agreement failed: " + t;
        case K::invalidPublicKey: return "Invalid public key format";
        case K::invalidPassword: return "Invalid password/MRZ key";
        case K::encryptionFailed: return "PACE encryption failed";
        case K::decryptionFailed: return "PACE decryption failed";
        case K::macVerificationFailed: return "MAC verification failed";
        case K::nonceDecryptionFailed: return "Failed to decrypt nonce";
        case K::mappingFailed: return "Failed to map nonce to curve point";
        case K::tokenVerificationFailed: return "Authentication token verification failed";
    }
    return t;
}

std::string chipReaderKey(ChipReaderError::Kind kind, const std::string& text) {
    using K = ChipReaderError::Kind;
    // ResponseError uses its text as it is, and the two other text-carrying kinds put a fixed
    // phrase before it. Every other kind uses its case name. This string is both the Error base
    // message and the localization key.
    switch (kind) {
        case K::ResponseError: return text;
        case K::InvalidDataPassed: return "Invalid data passed - " + text;
        case K::NotYetSupported: return "Not yet supported - " + text;
        default: return ChipReaderError::caseName(kind);
    }
}

}  // namespace

// ---- ChipReaderError ----

ChipReaderError::ChipReaderError(Kind kind) : ChipReaderError(kind, "", 0, 0) {}
// Every constructor leads here. Only ResponseError passes nonzero status bytes; the other
// factories and the kind-only constructor pass 0, 0, and the kind-only constructor also passes
// empty text.
ChipReaderError::ChipReaderError(Kind kind, std::string text, std::uint8_t sw1, std::uint8_t sw2)
    : Error(chipReaderKey(kind, text)), kind_(kind), text_(std::move(text)), sw1_(sw1), sw2_(sw2) {}
ChipReaderError ChipReaderError::ResponseError(std::string text, std::uint8_t sw1, std::uint8_t sw2) {
    return ChipReaderError(Kind::ResponseError, std::move(text), sw1, sw2);
}
ChipReaderError ChipReaderError::InvalidDataPassed(std::string text) {
    return ChipReaderError(Kind::InvalidDataPassed, std::move(text), 0, 0);
}
ChipReaderError ChipReaderError::NotYetSupported(std::string text) {
    return ChipReaderError(Kind::NotYetSupported, std::move(text), 0, 0);
}

// Indexed by raw value, so the 25 names must follow the order of the Kind declaration. These same
// names are what sameCase matches against the document-reading cases.
const char* ChipReaderError::caseName(Kind kind) {
    static const char* const names[] = {
        "ResponseError", "InvalidDataPassed", "NotYetSupported", "InvalidResponse", "UnexpectedError",
        "NFCNotSupported", "NoConnectedTag", "D087Malformed", "InvalidResponseChecksum", "MissingMandatoryFields",
        "CannotDecodeASN1Length", "InvalidASN1Value", "UnableToProtectAPDU", "UnableToUnprotectAPDU",
        "UnsupportedDataGroup", "DataGroupNotRead", "UnknownTag", "UnknownImageFormat", "NotImplemented",
        "TagNotValid", "ConnectionError", "UserCanceled", "InvalidMRZKey", "MoreThanOneTagFound",
        "InvalidHashAlgorithmSpecified",
    };
    return names[static_cast<int>(kind)];
}

// As with ChipReaderError, the message is rendered once from kind and text, and the raw text is
// kept for conversion.
LegacyCryptoError::LegacyCryptoError(Kind kind, std::string text)
    : Error(legacyCryptoText(kind, text)), kind_(kind), text_(std::move(text)) {}
PassiveAuthenticationError::PassiveAuthenticationError(Kind kind, std::string text)
    : Error(passiveText(kind, text)), kind_(kind), text_(std::move(text)) {}
CryptoKitError::CryptoKitError(Kind kind, std::string text)
    : Error(cryptoKitText(kind, text)), kind_(kind), text_(std::move(text)) {}
PACEError::PACEError(Kind kind, std::string text) : Error(paceText(kind, text)), kind_(kind), text_(std::move(text)) {}

// ---- descriptions ----

std::string localizedDescription(const DocumentReadingError& error, const platform::Bundle* mainBundle) {
    // The key comes from DocumentReadingError::keyText for the error's kind, text and reason.
    return translated(DocumentReadingError::keyText(error.kind(), error.text(), error.reason()), mainBundle);
}

std::string localizedDescription(const ChipReaderError& error, const platform::Bundle* mainBundle) {
    // Uses the same key as the error's own message, so with no bundle the result is exactly that
    // message.
    return translated(chipReaderKey(error.kind(), error.text()), mainBundle);
}

// ---- conversions ----

TVXCoreNFCError asTVXCoreNFCError(const DocumentReadingError& e) {
    // Passes on the reading error's reason as well, which only the PACEError kind uses.
    return convert(e.kind(), e.text(), e.reason(), e.sw1(), e.sw2());
}

// The reason is empty, and the status bytes are passed on, so a ResponseError still yields
// commandFailed with its status word.
TVXCoreNFCError asTVXCoreNFCError(const ChipReaderError& e) { return convert(sameCase(e.kind()), e.text(), "", e.sw1(), e.sw2()); }

TVXCoreNFCError asTVXCoreNFCError(const LegacyCryptoError& e) {
    using K = LegacyCryptoError::Kind;
    switch (e.kind()) {
        case K::UnableToGetX509CertificateFromPKCS7:
        // Both certificate failures map to sodCertificateInvalid and keep the text as reason. The
        // hash and signed-attribute failures map to plain cases and drop the text.
        case K::UnableToVerifyX509CertificateForSOD: return reasoned(C::sodCertificateInvalid, e.text());
        case K::VerifyAndReturnSODEncapsulatedData: return plain(C::sodHashVerificationFailed);
        case K::UnableToReadECPublicKey: return reasoned(C::invalidKeyFormat, e.text());
        case K::UnableToExtractSignedDataFromPKCS7: return reasoned(C::sodParsingFailed, e.text());
        case K::VerifySignedAttributes: return plain(C::sodSignatureInvalid);
        case K::UnableToParseASN1: return reasoned(C::asn1DecodingFailed, e.text());
        case K::UnableToDecryptRSASignature: return reasoned(C::decryptionFailed, e.text());
    }
    return reasoned(C::unexpectedError, std::nullopt);
}

TVXCoreNFCError asTVXCoreNFCError(const PassiveAuthenticationError& e) {
    using K = PassiveAuthenticationError::Kind;
    switch (e.kind()) {
        case K::UnableToParseSODHashes: return reasoned(C::sodParsingFailed, e.text());
        // Uses number 0 again, so the description reads "Data group 0 hash verification failed";
        // this case counts as critical.
        case K::InvalidDataGroupHash: return numbered(C::dataGroupHashMismatch, 0);
        case K::SODMissing: return plain(C::sodNotFound);
    }
    return reasoned(C::unexpectedError, std::nullopt);
}

TVXCoreNFCError asTVXCoreNFCError(const CryptoKitError& e) {
    using K = CryptoKitError::Kind;
    // Apart from invalidOptionalValue, each kind gets a fixed reason or none, so the caller's text
    // is not carried over.
    switch (e.kind()) {
        case K::invalidOptionalValue: return reasoned(C::invalidData, e.text());
        case K::invalidKeySize: return reasoned(C::invalidKeyFormat, "Invalid key size");
        case K::invalidSignature: return plain(C::sodSignatureInvalid);
        case K::keyConversionFailed: return reasoned(C::invalidKeyFormat, "Key conversion failed");
        case K::keyExportFailed: return reasoned(C::invalidKeyFormat, "Key export failed");
        case K::keyImportFailed: return reasoned(C::invalidKeyFormat, "Key import failed");
        case K::invalidCertificateFormat: return reasoned(C::sodCertificateInvalid, "Invalid certificate format");
        case K::invalidKeyFormat: return reasoned(C::invalidKeyFormat, "Invalid key format");
        case K::keyExchangeFailed: return reasoned(C::keyDerivationFailed, "Key exchange failed");
        case K::unknownError: return reasoned(C::unexpectedError, "Unknown crypto error");
        // An unsupported curve reports as "Unsupported cipher algorithm: Unsupported curve".
        case K::unsupportedCurve: return reasoned(C::unsupportedCipherAlgorithm, "Unsupported curve");
        case K::notImplemented: return reasoned(C::notImplemented, "CryptoKit migration");
        case K::invalidNonceSize: return reasoned(C::encryptionFailed, "Invalid nonce size");
        case K::encryptionFailed: return reasoned(C::encryptionFailed, std::nullopt);
        case K::decryptionFailed: return reasoned(C::decryptionFailed, std::nullopt);
        case K::keyDerivationFailed: return reasoned(C::keyDerivationFailed, std::nullopt);
        case K::randomGenerationFailed: return reasoned(C::unexpectedError, "Random generation failed");
        case K::invalidDataFormat: return reasoned(C::invalidData, "Invalid data format");
    }
    return reasoned(C::unexpectedError, std::nullopt);
}

TVXCoreNFCError PACEError::asTVXCoreNFCError(const std::string& step) const {
    // The step argument is used only by keyAgreementFailed and invalidPublicKey. The nonce,
    // mapping and token failures name their own steps.
    switch (kind_) {
        // Step "Key Agreement" with text "bad point" gives "PACE authentication failed at step
        // 'Key Agreement': bad point".
        case Kind::keyAgreementFailed: return pace(step, text_);
        case Kind::invalidPublicKey: return pace(step, "Invalid public key format");
        // A wrong password becomes invalidMRZKey, which is user-actionable and carries the MRZ
        // recovery suggestion.
        case Kind::invalidPassword: return plain(C::invalidMRZKey);
        case Kind::encryptionFailed: return reasoned(C::encryptionFailed, "PACE encryption failed");
        case Kind::decryptionFailed: return reasoned(C::decryptionFailed, "PACE decryption failed");
        // A MAC failure becomes secureMessagingMACFailed, one of the critical cases.
        case Kind::macVerificationFailed: return plain(C::secureMessagingMACFailed);
        case Kind::nonceDecryptionFailed: return pace("Nonce Decryption", "Failed to decrypt nonce");
        case Kind::mappingFailed: return pace("Point Mapping", "Failed to map nonce to curve point");
        case Kind::tokenVerificationFailed: return pace("Token Verification", "Authentication token verification failed");
    }
    return reasoned(C::unexpectedError, std::nullopt);
}

}  // namespace tvx
