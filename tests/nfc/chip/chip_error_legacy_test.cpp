// The older error families: texts and conversions into the coded chip error.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "nfc/chip/chip_error_legacy.h"

namespace tvx {
namespace {

using C = TVXCoreNFCError::Case;
using D = DocumentReadingError::Kind;

// Without a bundle, the text is the kind's own name. With a bundle, a matching key in
// Localizable.strings replaces that name, and a kind without an entry keeps its name. An error
// that carries its own text, such as InvalidDataPassed, keeps that text.
TEST(LegacyErrors, ReadingErrorTextsAndTranslation) {
    DocumentReadingError error(D::CannotDecodeASN1Length);
    EXPECT_EQ(localizedDescription(error, nullptr), "CannotDecodeASN1Length");
    EXPECT_EQ(DocumentReadingError::PACEError("MSE", "bad").description(), "PACEError (MSE) - bad");

    // The process id makes the directory name distinct for each test process, so concurrent runs
    // do not share one strings file.
    const auto dir = std::filesystem::temp_directory_path() / ("tvx-legacy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "Localizable.strings");
        out << "\"CannotDecodeASN1Length\" = \"The length could not be read\";\n";
    }
    auto bundle = platform::Bundle::open(dir);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(localizedDescription(error, bundle.get()), "The length could not be read");
    EXPECT_EQ(localizedDescription(DocumentReadingError(D::TagNotValid), bundle.get()), "TagNotValid");
    EXPECT_EQ(localizedDescription(ChipReaderError::InvalidDataPassed("x"), bundle.get()), "Invalid data passed - x");
    std::filesystem::remove_all(dir);
}

TEST(LegacyErrors, ReadingErrorsConvert) {
    // BACFailed converts to invalidMRZKey rather than to a BAC case, and ResponseError converts to
    // commandFailed with its status words kept.
    const std::pair<DocumentReadingError, C> table[] = {
        {DocumentReadingError::ResponseError("r", 0x6A, 0x82), C::commandFailed},
        {DocumentReadingError::PACEError("s", "r"), C::paceFailed},
        {DocumentReadingError::InvalidDataPassed("x"), C::invalidData},
        {DocumentReadingError::NotYetSupported("x"), C::notYetSupported},
        {DocumentReadingError(D::NFCNotSupported), C::notSupported},
        {DocumentReadingError(D::D087Malformed), C::do87Malformed},
        {DocumentReadingError(D::CannotDecodeASN1Length), C::asn1DecodingFailed},
        {DocumentReadingError(D::UnableToUnprotectAPDU), C::secureMessagingUnprotectFailed},
        {DocumentReadingError(D::DataGroupNotRead), C::dataGroupNotFound},
        {DocumentReadingError(D::UnknownTag), C::asn1UnknownTag},
        {DocumentReadingError(D::NotImplemented), C::notImplemented},
        {DocumentReadingError(D::ConnectionError), C::connectionFailed},
        {DocumentReadingError(D::InvalidHashAlgorithmSpecified), C::unsupportedHashAlgorithm},
        {DocumentReadingError(D::ChipAuthenticationFailed), C::chipAuthenticationFailed},
        {DocumentReadingError(D::BACFailed), C::invalidMRZKey},
        {DocumentReadingError(D::InvalidDataGroupNumber), C::invalidDataGroupNumber},
    };
    for (const auto& [error, expected] : table) EXPECT_EQ(asTVXCoreNFCError(error).kind(), expected) << error.description();
    // The legacy text becomes the coded error's description and is appended after the formatted
    // status words.
    EXPECT_EQ(asTVXCoreNFCError(DocumentReadingError::ResponseError("r", 0x6A, 0x82)).errorDescription(),
              "Command failed (SW1=6A SW2=82): r");
    // NotImplemented carries no text, so the reason is filled with Unknown.
    EXPECT_EQ(asTVXCoreNFCError(DocumentReadingError(D::NotImplemented)).errorDescription(), "Feature not implemented: Unknown");
    EXPECT_EQ(asTVXCoreNFCError(ChipReaderError(ChipReaderError::Kind::UserCanceled)).kind(), C::userCanceled);
    // The status words of a ChipReaderError response are carried into the payload, here SW2 = 2.
    EXPECT_EQ(asTVXCoreNFCError(ChipReaderError::ResponseError("t", 1, 2)).payload().sw2, 2);
    EXPECT_EQ(asTVXCoreNFCError(ChipReaderError(ChipReaderError::Kind::InvalidHashAlgorithmSpecified)).kind(),
              C::unsupportedHashAlgorithm);
}

// Each legacy crypto and passive-authentication kind wraps its argument in a fixed phrase.
// Conversion picks a coded case whose text shows that argument as the reason. For example, a
// failed SOD certificate check becomes sodCertificateInvalid with reason t.
TEST(LegacyErrors, CryptoAndPassiveAuthentication) {
    using L = LegacyCryptoError::Kind;
    EXPECT_EQ(LegacyCryptoError(L::UnableToParseASN1, "x").description(), "Unable to parse ASN1 x!");
    EXPECT_EQ(LegacyCryptoError(L::UnableToGetX509CertificateFromPKCS7, "x").description(),
              "Unable to read the SOD PKCS7 Certificate. x");
    EXPECT_EQ(asTVXCoreNFCError(LegacyCryptoError(L::UnableToVerifyX509CertificateForSOD, "t")).errorDescription(),
              "SOD certificate verification failed: t");
    EXPECT_EQ(asTVXCoreNFCError(LegacyCryptoError(L::VerifySignedAttributes, "t")).kind(), C::sodSignatureInvalid);
    EXPECT_EQ(asTVXCoreNFCError(LegacyCryptoError(L::UnableToDecryptRSASignature, "t")).errorDescription(), "Decryption failed: t");
    using A = PassiveAuthenticationError::Kind;
    EXPECT_EQ(PassiveAuthenticationError(A::SODMissing, "x").description(), "DataGroup SOD not present or not read x!");
    EXPECT_EQ(asTVXCoreNFCError(PassiveAuthenticationError(A::InvalidDataGroupHash, "x")).kind(), C::dataGroupHashMismatch);
    EXPECT_EQ(asTVXCoreNFCError(PassiveAuthenticationError(A::UnableToParseSODHashes, "x")).errorDescription(),
              "Failed to parse SOD: x");
    using K = CryptoKitError::Kind;
    EXPECT_EQ(CryptoKitError(K::invalidOptionalValue, "v").localizedDescription(), "Invalid optional value: v");
    // CryptoKitError conversions use the kind's own text as the reason. encryptionFailed converts
    // to a bare Encryption failed with no suffix.
    EXPECT_EQ(asTVXCoreNFCError(CryptoKitError(K::keyExchangeFailed)).errorDescription(), "Key derivation failed: Key exchange failed");
    EXPECT_EQ(asTVXCoreNFCError(CryptoKitError(K::unsupportedCurve)).errorDescription(),
              "Unsupported cipher algorithm: Unsupported curve");
    EXPECT_EQ(asTVXCoreNFCError(CryptoKitError(K::encryptionFailed)).errorDescription(), "Encryption failed");
}

// The step passed to asTVXCoreNFCError is used for keyAgreementFailed, while mappingFailed ignores
// it and reports Point Mapping. The reason is the raw text no, not the full description.
TEST(LegacyErrors, PACEConversionKeepsOrReplacesTheStep) {
    using K = PACEError::Kind;
    EXPECT_EQ(PACEError(K::keyAgreementFailed, "no").description(), "ECDH key agreement failed: no");
    EXPECT_EQ(PACEError(K::keyAgreementFailed, "no").asTVXCoreNFCError("MSE").errorDescription(),
              "PACE authentication failed at step 'MSE': no");
    EXPECT_EQ(PACEError(K::mappingFailed).asTVXCoreNFCError("anything").payload().step, "Point Mapping");
    // Password and MAC failures do not become paceFailed at all: they map to invalidMRZKey and
    // secureMessagingMACFailed.
    EXPECT_EQ(PACEError(K::invalidPassword).asTVXCoreNFCError("s").kind(), C::invalidMRZKey);
    EXPECT_EQ(PACEError(K::macVerificationFailed).asTVXCoreNFCError("s").kind(), C::secureMessagingMACFailed);
}

}  // namespace
}  // namespace tvx
