/*
 * Declares the older chip error families, each an Error subclass that holds a Kind enumerator plus
 * free text. ChipReaderError also carries the two status bytes of a card response. Hosts read
 * these values through accessors. They turn an error into the coded TVXCoreNFCError through the
 * free asTVXCoreNFCError overloads, or through PACEError's member function, which also takes a
 * step name. Two of the families also get a localized description looked up in a host bundle.
 */
#pragma once
// The older chip error families, kept for hosts that still handle them, each with its
// conversion into the coded chip error. Of these only DocumentReadingError is raised (by the
// chip-file parsers); the others are raised nowhere in the system.

#include <cstdint>
#include <string>

#include "nfc/chip/chip_error.h"
#include "nfc/chip/document_reading_error.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/error.h"

namespace tvx {

// The public constructor leaves text empty and both status bytes at 0. The named factories fill in
// the text, and ResponseError also fills in the status bytes.
class ChipReaderError : public Error {
public:
    enum class Kind {
        ResponseError, InvalidDataPassed, NotYetSupported, InvalidResponse, UnexpectedError, NFCNotSupported,
        NoConnectedTag, D087Malformed, InvalidResponseChecksum, MissingMandatoryFields, CannotDecodeASN1Length,
        InvalidASN1Value, UnableToProtectAPDU, UnableToUnprotectAPDU, UnsupportedDataGroup, DataGroupNotRead,
        UnknownTag, UnknownImageFormat, NotImplemented, TagNotValid, ConnectionError, UserCanceled, InvalidMRZKey,
        MoreThanOneTagFound, InvalidHashAlgorithmSpecified,
    };
    explicit ChipReaderError(Kind kind);
    // sw1 and sw2 are the two status bytes the card returned. They are kept as given so that a
    // conversion can pass them on.
    static ChipReaderError ResponseError(std::string text, std::uint8_t sw1, std::uint8_t sw2);
    static ChipReaderError InvalidDataPassed(std::string text);
    static ChipReaderError NotYetSupported(std::string text);

    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }
    std::uint8_t sw1() const noexcept { return sw1_; }
    std::uint8_t sw2() const noexcept { return sw2_; }
    // Static, so a host can name a kind without building an error.
    static const char* caseName(Kind kind);

private:
    // Shared by the public constructor and the factories.
    ChipReaderError(Kind kind, std::string text, std::uint8_t sw1, std::uint8_t sw2);
    Kind kind_;
    std::string text_;
    // Default to 0 for every kind except those built with explicit bytes.
    std::uint8_t sw1_ = 0, sw2_ = 0;
};

class LegacyCryptoError : public Error {
public:
    enum class Kind {
        UnableToGetX509CertificateFromPKCS7, UnableToVerifyX509CertificateForSOD, VerifyAndReturnSODEncapsulatedData,
        UnableToReadECPublicKey, UnableToExtractSignedDataFromPKCS7, VerifySignedAttributes, UnableToParseASN1,
        UnableToDecryptRSASignature,
    };
    LegacyCryptoError(Kind kind, std::string text);
    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }

private:
    Kind kind_;
    std::string text_;
};

class PassiveAuthenticationError : public Error {
public:
    enum class Kind { UnableToParseSODHashes, InvalidDataGroupHash, SODMissing };
    PassiveAuthenticationError(Kind kind, std::string text);
    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }

private:
    Kind kind_;
    std::string text_;
};

class CryptoKitError : public Error {
public:
    enum class Kind {
        invalidOptionalValue, invalidKeySize, invalidSignature, keyConversionFailed, keyExportFailed, keyImportFailed,
        invalidCertificateFormat, invalidKeyFormat, keyExchangeFailed, unknownError, unsupportedCurve, notImplemented,
        invalidNonceSize, encryptionFailed, decryptionFailed, keyDerivationFailed, randomGenerationFailed,
        invalidDataFormat,
    };
    // The text may be left out, in which case it is the empty string.
    explicit CryptoKitError(Kind kind, std::string text = "");
    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }
    // Returns the base Error's description() unchanged. The header does not show that any
    // translation lookup happens here.
    std::string localizedDescription() const { return description(); }

private:
    Kind kind_;
    std::string text_;
};

class PACEError : public Error {
public:
    enum class Kind {
        keyAgreementFailed, invalidPublicKey, invalidPassword, encryptionFailed, decryptionFailed,
        macVerificationFailed, nonceDecryptionFailed, mappingFailed, tokenVerificationFailed,
    };
    explicit PACEError(Kind kind, std::string text = "");
    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }
    // A member function rather than a free overload because it takes the name of the step that
    // failed. The coded error's payload has a step field that is used when it is turned into text.
    TVXCoreNFCError asTVXCoreNFCError(const std::string& step) const;

private:
    Kind kind_;
    std::string text_;
};

// The description of the two families whose texts the host may translate: the key text looked
// up in the host's main bundle (table "Localizable"); the key itself without a translation.
std::string localizedDescription(const DocumentReadingError& error, const platform::Bundle* mainBundle);
// mainBundle is a pointer, so callers pass the host's bundle object rather than a copy.
std::string localizedDescription(const ChipReaderError& error, const platform::Bundle* mainBundle);

// There is one overload per family except PACEError, which converts through its member function.
TVXCoreNFCError asTVXCoreNFCError(const DocumentReadingError& error);
TVXCoreNFCError asTVXCoreNFCError(const ChipReaderError& error);
TVXCoreNFCError asTVXCoreNFCError(const LegacyCryptoError& error);
TVXCoreNFCError asTVXCoreNFCError(const PassiveAuthenticationError& error);
TVXCoreNFCError asTVXCoreNFCError(const CryptoKitError& error);

}  // namespace tvx
