// The reader's error: texts, flags, its conversion into the chip error, and how other errors
// become one.

#include <gtest/gtest.h>

#include "nfc/chip/protocol_errors.h"
#include "nfc/reader/passport_reader.h"

namespace tvx {
namespace {

using P = PassportError::Case;
using C = TVXCoreNFCError::Case;
using platform::ErrorObject;
using platform::NFCReaderError;

TEST(PassportErrorMapping, ReaderErrorsByCode) {
    // Pairs of (code, expected kind). For example, 101 and 201 both mean a timeout, and 105 and
    // 402 both mean data too large.
    const std::pair<int, P> table[] = {
        {1, P::nfcNotAvailable},   {6, P::nfcNotAvailable},     {2, P::missingEntitlement}, {100, P::connectionLost},
        {101, P::sessionTimeout},  {201, P::sessionTimeout},    {102, P::tagResponseError}, {103, P::sessionInvalidated},
        {202, P::sessionInvalidated}, {104, P::tagNotConnected}, {105, P::dataTooLarge},   {402, P::dataTooLarge},
        {200, P::userCanceled},    {400, P::tagNotValid},       {401, P::tagNotValid},      {203, P::nfcError},
        {204, P::nfcError},        {403, P::nfcError},          {3, P::nfcError},           {300, P::nfcError},
    };
    for (const auto& [code, expected] : table) {
        // Both values of the connecting flag are run, so each reader-error code must map the same
        // way whether or not the session is still connecting.
        for (bool connecting : {false, true}) {
            EXPECT_EQ(mapToPassportError(std::make_shared<const NFCReaderError>(code), connecting).kind(), expected) << code;
        }
    }
    // An nfcError keeps the reader's code as its number, and for 203, 204 and 403 its text is a
    // fixed phrase.
    auto busy = mapToPassportError(std::make_shared<const NFCReaderError>(203), false);
    EXPECT_EQ(busy.number(), 203);
    EXPECT_EQ(busy.text(), "NFC system is busy");
    EXPECT_EQ(mapToPassportError(std::make_shared<const NFCReaderError>(204), false).text(), "First NDEF tag read");
    EXPECT_EQ(mapToPassportError(std::make_shared<const NFCReaderError>(403), false).text(), "Zero length message");
    // For code 3 the text is the message the error itself carries.
    auto other = mapToPassportError(std::make_shared<const NFCReaderError>(3, "bad parameter"), false);
    EXPECT_EQ(other.number(), 3);
    EXPECT_EQ(other.text(), "bad parameter");
}

TEST(PassportErrorMapping, ErrorObjectsDependOnTheConnection) {
    struct Row {
        int code;
        P reading;
        P connecting;
    };
    // Each row gives a code, its kind while reading and its kind while connecting. A number can
    // mean something different than it does for a reader error: code 1 is a timeout here but means
    // NFC not available there.
    const Row table[] = {
        {1, P::sessionTimeout, P::sessionTimeout},      {201, P::sessionTimeout, P::sessionTimeout},
        {2, P::missingEntitlement, P::unsupportedTag},  {3, P::userCanceled, P::userCanceled},
        {200, P::userCanceled, P::userCanceled},        {4, P::tagNotValid, P::tagNotValid},
        {5, P::connectionLost, P::connectionLost},      {6, P::moreThanOneTag, P::moreThanOneTag},
        {100, P::nfcNotAvailable, P::nfcNotAvailable},  {102, P::tagResponseError, P::tagResponseError},
        {103, P::sessionInvalidated, P::unsupportedTag}, {104, P::tagNotConnected, P::tagNotConnected},
        {202, P::sessionInvalidated, P::sessionInvalidated}, {7, P::nfcError, P::nfcError},
    };
    // Both domains map alike, and only codes 2 and 103 change to unsupportedTag while connecting.
    for (const char* domain : {"NFCError", "com.apple.CoreNFC"}) {
        for (const auto& row : table) {
            auto error = std::make_shared<const ErrorObject>(domain, row.code, "described");
            EXPECT_EQ(mapToPassportError(error, false).kind(), row.reading) << domain << " " << row.code;
            EXPECT_EQ(mapToPassportError(error, true).kind(), row.connecting) << domain << " " << row.code;
        }
    }
    // A domain outside both gives unknownError even with code 2 and the connecting flag set. Its
    // description puts "Unknown error: " before the message.
    auto foreign = mapToPassportError(std::make_shared<const ErrorObject>("Elsewhere", 2, "far away"), true);
    EXPECT_EQ(foreign.kind(), P::unknownError);
    EXPECT_EQ(foreign.errorDescription(), "Unknown error: far away");
}

TEST(PassportErrorMapping, ChipErrors) {
    auto coded = [](TVXCoreNFCError e) { return mapToPassportError(std::make_shared<const TVXCoreNFCError>(std::move(e)), false); };
    TVXCoreNFCError::Payload dg;
    dg.number = 7;
    EXPECT_EQ(coded(TVXCoreNFCError(C::bacFailed)).kind(), P::authenticationFailed);
    // The status bytes and the data group number (7, from the payload) survive the mapping, so
    // whole errors are compared.
    EXPECT_EQ(coded(TVXCoreNFCError::commandFailedWith(0x6A, 0x82)), PassportError::commandFailed(0x6A, 0x82));
    EXPECT_EQ(coded(TVXCoreNFCError(C::dataGroupNotFound, dg)), PassportError::dataGroupNotFound(7));
    // All four security-object failures collapse into one kind.
    for (C kind : {C::sodParsingFailed, C::sodCertificateInvalid, C::sodSignatureInvalid, C::sodHashVerificationFailed}) {
        EXPECT_EQ(coded(TVXCoreNFCError(kind)).kind(), P::sodVerificationFailed);
    }
    const std::pair<C, P> simple[] = {
        {C::sessionInvalidated, P::sessionInvalidated}, {C::dataTooLarge, P::dataTooLarge}, {C::notSupported, P::nfcNotAvailable},
        {C::timeout, P::sessionTimeout},   {C::userCanceled, P::userCanceled},     {C::noTagConnected, P::tagNotConnected},
        {C::tagNotValid, P::tagNotValid},  {C::moreThanOneTagFound, P::moreThanOneTag}, {C::connectionLost, P::connectionLost},
        {C::sodNotFound, P::sodNotFound},
    };
    for (const auto& [from, to] : simple) EXPECT_EQ(coded(TVXCoreNFCError(from)).kind(), to);
    // A chip error kind outside these tables becomes nfcError with number -1 and the chip error's
    // own text.
    auto other = coded(TVXCoreNFCError(C::chipAuthenticationFailed));
    EXPECT_EQ(other.kind(), P::nfcError);
    EXPECT_EQ(other.number(), -1);
    EXPECT_EQ(other.text(), "Chip authentication failed");
    // A secure-messaging error is not a chip error, so only the prefix is fixed; rfind at position
    // 0 checks that the description starts with it.
    auto handler = mapToPassportError(std::make_shared<const SecureMessagingError>(SecureMessagingError::Case::macVerificationFailed), false);
    EXPECT_EQ(handler.kind(), P::unknownError);
    EXPECT_EQ(handler.errorDescription().rfind("Unknown error: ", 0), 0u);
    // A PassportError passes through unchanged, even with the connecting flag set.
    EXPECT_EQ(mapToPassportError(std::make_shared<const PassportError>(PassportError::dataGroupNotFound(2)), true),
              PassportError::dataGroupNotFound(2));
}

// Each row fixes an error's description, the text the reader shows for it, and whether it may be
// retried.
TEST(PassportErrorTexts, DescriptionsFlagsAndSheetTexts) {
    struct Row {
        PassportError error;
        const char* description;
        const char* sheet;
        bool retryable;
    };
    const Row table[] = {
        {PassportError::dataGroupNotFound(2), "Data group 2 not found", "Data group missing", false},
        {PassportError::commandFailed(0x6A, 0x82), "Command failed: SW1=6A SW2=82", "NFC command failed", false},
        {PassportError::nfcError(203, "NFC system is busy"), "NFC Error 203: NFC system is busy", "NFC error (203)", false},
        {PassportError(P::nfcNotAvailable), "NFC is not supported on this device", "NFC not available", false},
        {PassportError(P::missingEntitlement), "Missing required NFC entitlement. Please check app configuration.", "NFC not available", false},
        {PassportError(P::connectionFailed), "Failed to connect to NFC tag", "NFC tag connection lost", true},
        {PassportError(P::connectionLost), "Connection to NFC tag was lost", "NFC tag connection lost", true},
        {PassportError(P::sessionInvalidated), "NFC session was invalidated unexpectedly", "NFC session ended", true},
        {PassportError(P::userCanceled), "NFC session was canceled by user", "NFC session canceled", false},
        {PassportError(P::sessionTimeout), "NFC session timed out", "NFC session timed out", true},
        {PassportError(P::tagNotValid), "Invalid NFC tag", "Invalid or unsupported NFC tag", true},
        {PassportError(P::tagNotConnected), "NFC tag is not connected", "NFC tag connection lost", true},
        {PassportError(P::tagResponseError), "NFC tag did not respond", "NFC tag not responding", true},
        {PassportError(P::unsupportedTag), "Invalid or unsupported NFC tag", "Invalid or unsupported NFC tag", true},
        {PassportError(P::moreThanOneTag), "More than one NFC tag detected. Please present only one passport.",
         "More than one NFC tag detected. Please present only one ID card.", false},
        {PassportError(P::authenticationFailed), "BAC authentication failed - check MRZ key", "Authentication failed", false},
        {PassportError(P::invalidSOD), "Invalid Security Object Document format", "Unable to read security data", false},
        {PassportError(P::sodVerificationFailed), "SOD hash verification failed", "Unable to read security data", false},
        {PassportError(P::invalidMRZ), "Invalid MRZ data in DG1", "Invalid MRZ data", false},
        {PassportError(P::dataTooLarge), "Data too large to process", "NFC data too large", false},
        {PassportError(P::sodNotFound), "Security Object Document not found", "Unable to read security data", false},
    };
    // The reader is made for an ID card, so its texts name the card where the descriptions name a
    // passport, as the more-than-one-tag row shows.
    auto card = TVXCoreNFCPassportReader::create("", TVXCoreNFCDocumentType::idCardVN);
    for (const auto& row : table) {
        EXPECT_EQ(row.error.errorDescription(), row.description) << row.error.textualForm();
        EXPECT_EQ(card->errorMessage(row.error), row.sheet) << row.error.textualForm();
        EXPECT_EQ(row.error.isRetryable(), row.retryable) << row.error.textualForm();
        // isUserCanceled holds for the userCanceled row alone.
        EXPECT_EQ(row.error.isUserCanceled(), row.error.kind() == P::userCanceled);
    }
    // An unknownError wraps another error: its description puts "Unknown error: " before the inner
    // text, and the reader shows the generic "NFC read failed".
    auto unknown = PassportError::unknownError(makeError<Error>("inner"));
    EXPECT_EQ(unknown.errorDescription(), "Unknown error: inner");
    EXPECT_EQ(card->errorMessage(unknown), "NFC read failed");
}

TEST(PassportErrorTexts, IntoTheChipError) {
    // Several kinds share one chip kind; for example, nfcNotAvailable and missingEntitlement both
    // give notSupported.
    const std::pair<PassportError, C> table[] = {
        {PassportError::dataGroupNotFound(2), C::dataGroupNotFound}, {PassportError::commandFailed(1, 2), C::commandFailed},
        {PassportError::nfcError(5, "x"), C::unexpectedError},      {PassportError(P::nfcNotAvailable), C::notSupported},
        {PassportError(P::missingEntitlement), C::notSupported},    {PassportError(P::connectionFailed), C::connectionFailed},
        {PassportError(P::sessionTimeout), C::timeout},             {PassportError(P::unsupportedTag), C::tagNotValid},
        {PassportError(P::tagNotConnected), C::noTagConnected},     {PassportError(P::tagResponseError), C::invalidResponse},
        {PassportError(P::moreThanOneTag), C::moreThanOneTagFound}, {PassportError(P::authenticationFailed), C::bacFailed},
        {PassportError(P::invalidSOD), C::sodParsingFailed},       {PassportError(P::sodVerificationFailed), C::sodHashVerificationFailed},
        {PassportError(P::invalidMRZ), C::invalidData},             {PassportError(P::dataTooLarge), C::dataTooLarge},
        {PassportError(P::sodNotFound), C::sodNotFound},
    };
    for (const auto& [from, to] : table) EXPECT_EQ(from.asTVXCoreNFCError().kind(), to) << from.textualForm();
    // The nfcError's full description travels as the chip error's reason.
    EXPECT_EQ(PassportError::nfcError(5, "x").asTVXCoreNFCError().payload().reason, std::optional<std::string>("NFC Error 5: x"));
    // The chip error's description puts its own prefix before the passport description. A command
    // failure is formatted again, with the status bytes in parentheses.
    EXPECT_EQ(PassportError(P::authenticationFailed).asTVXCoreNFCError().errorDescription(),
              "BAC authentication failed: BAC authentication failed - check MRZ key");
    EXPECT_EQ(PassportError::commandFailed(0x6A, 0x82).asTVXCoreNFCError().errorDescription(), "Command failed (SW1=6A SW2=82)");
    // An unknownError that wraps a chip error gives back that error's kind; wrapping any other
    // error gives underlying.
    auto inner = std::make_shared<const TVXCoreNFCError>(TVXCoreNFCError(C::chipAuthenticationFailed));
    EXPECT_EQ(PassportError::unknownError(inner).asTVXCoreNFCError().kind(), C::chipAuthenticationFailed);
    EXPECT_EQ(PassportError::unknownError(makeError<Error>("e")).asTVXCoreNFCError().kind(), C::underlying);
}

TEST(ReaderTexts, StepMessages) {
    using Step = TVXCoreNFCPassportReader::ReadingStep;
    using K = Step::Kind;
    const auto card = TVXCoreNFCDocumentType::idCardVN, passport = TVXCoreNFCDocumentType::passport;
    // The ready-to-scan text names the document, while the data-group progress text reads the same
    // for both types.
    EXPECT_EQ(TVXCoreNFCPassportReader::stepMessage(Step::of(K::readyToScan), passport), "Hold your passport near the device");
    EXPECT_EQ(TVXCoreNFCPassportReader::stepMessage(Step::of(K::readyToScan), card), "Hold your ID card near the device");
    EXPECT_EQ(TVXCoreNFCPassportReader::stepMessage(Step::failed("Authentication failed"), card), "Error: Authentication failed");
    EXPECT_EQ(TVXCoreNFCPassportReader::stepMessage(Step::readingDataGroup(2, 5), card), "Reading data (2/5)...");
    EXPECT_EQ(TVXCoreNFCPassportReader::stepMessage(Step::readingDataGroup(2, 5), passport), "Reading data (2/5)...");
    EXPECT_EQ(TVXCoreNFCPassportReader::stepMessage(Step::of(K::readingSOD), passport), "Reading security data...");
    EXPECT_EQ(TVXCoreNFCPassportReader::stepMessage(Step::of(K::completed), passport), "Passport read successfully!");
    // The identifier is 0x0100 plus the number taken as a plain integer: 16 gives 0x0110, and 200
    // gives 0x01C8 (256 + 200 = 456).
    EXPECT_EQ(TVXCoreNFCPassportReader::fileIdentifier(1), 0x0101);
    EXPECT_EQ(TVXCoreNFCPassportReader::fileIdentifier(16), 0x0110);
    EXPECT_EQ(TVXCoreNFCPassportReader::fileIdentifier(200), 0x01C8);
}

}  // namespace
}  // namespace tvx
