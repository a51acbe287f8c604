// The chip error's codes and texts, and every conversion into and out of it, as tables.

#include <gtest/gtest.h>

#include <set>

#include "nfc/chip/chip_error_mapping.h"
#include "nfc/chip/protocol_errors.h"
#include "platform/nfc/tag_reader_session.h"

namespace tvx {
namespace {

using C = TVXCoreNFCError::Case;
using N = CoreNFCError::Case;

// Helpers that build a coded error with no payload, with an optional reason, or with only the
// number field set, so the tables stay short.
TVXCoreNFCError make(C kind) { return TVXCoreNFCError(kind); }
TVXCoreNFCError reason(C kind, std::optional<std::string> r) { return TVXCoreNFCError::withReason(kind, std::move(r)); }
TVXCoreNFCError number(C kind, std::int64_t n) {
    TVXCoreNFCError::Payload p;
    p.number = n;
    return TVXCoreNFCError(kind, p);
}

// An absent reason drops the colon suffix entirely. Status words print as two upper-case hex
// digits, so 0x6A, 0x82 gives SW1=6A SW2=82, and an ASN.1 tag of 5 prints as 0x05.
TEST(ChipErrorCodes, EdgeCases) {
    EXPECT_EQ(reason(C::sessionInvalidated, std::nullopt).errorDescription(), "NFC session was invalidated");
    EXPECT_EQ(reason(C::sessionInvalidated, "gone").errorDescription(), "NFC session was invalidated: gone");
    EXPECT_EQ(TVXCoreNFCError::commandFailedWith(0x6A, 0x82).errorDescription(), "Command failed (SW1=6A SW2=82)");
    EXPECT_EQ(TVXCoreNFCError::commandFailedWith(0x6A, 0x82, "x").errorDescription(), "Command failed (SW1=6A SW2=82): x");
    TVXCoreNFCError::Payload tag;
    tag.tag = 5;
    EXPECT_EQ(TVXCoreNFCError(C::asn1UnknownTag, tag).errorDescription(), "Unknown ASN.1 tag: 0x05");
    TVXCoreNFCError::Payload large;
    large.number = 10;
    large.actual = 12;
    EXPECT_EQ(TVXCoreNFCError(C::dataTooLarge, large).errorDescription(), "Data too large (expected max: 10, actual: 12)");
    // Equality compares the case and ignores the payload, so errors for data groups 1 and 2
    // compare equal.
    EXPECT_EQ(number(C::dataGroupHashMismatch, 1), number(C::dataGroupHashMismatch, 2));
    EXPECT_FALSE(make(C::timeout) == make(C::sessionUnavailable));
    // The user-info size depends on the case: tagNotValid gives 2 entries, while bacFailed gives 4
    // even with no reason.
    EXPECT_EQ(make(C::tagNotValid).errorUserInfo().size(), 2u);
    EXPECT_EQ(reason(C::bacFailed, std::nullopt).errorUserInfo().size(), 4u);
    EXPECT_EQ(make(C::notSupported).errorCode(), "NFC_101");
    EXPECT_EQ(make(C::connectionFailed).errorCode(), "NFC_205");
    EXPECT_EQ(make(C::unknownImageFormat).errorCode(), "NFC_1001");
    EXPECT_EQ(make(C::underlying).errorCode(), "NFC_1105");
    std::set<std::string> codes;
    // Every value from 0 through underlying is cast to the enum, which relies on the cases being
    // contiguous from zero. Getting 52 distinct codes means no two cases share a code.
    for (int k = 0; k <= static_cast<int>(C::underlying); ++k) codes.insert(make(static_cast<C>(k)).errorCode());
    EXPECT_EQ(codes.size(), 52u);
}

// One row per platform reader error code, holding the case it should map to and the expected
// payload reason (nullopt where none is set).
struct ReaderCase {
    int code;
    C expected;
    std::optional<std::string> reason;
};

TEST(DefaultErrorMapper, ReaderErrorsByCode) {
    const ReaderCase table[] = {
        {1, C::notSupported, std::nullopt},       {2, C::invalidRequest, "Missing required entitlement"},
        {5, C::invalidRequest, "Parameter out of bound"}, {6, C::sessionUnavailable, std::nullopt},
        {100, C::connectionLost, std::nullopt},   {101, C::timeout, std::nullopt},
        {102, C::invalidResponse, "Tag response error"}, {103, C::sessionInvalidated, std::nullopt},
        {104, C::noTagConnected, std::nullopt},   {105, C::dataTooLarge, std::nullopt},
        {200, C::userCanceled, std::nullopt},     {201, C::timeout, std::nullopt},
        {202, C::sessionInvalidated, "Session terminated unexpectedly"}, {203, C::sessionUnavailable, std::nullopt},
        {204, C::tagNotValid, std::nullopt},      {300, C::invalidRequest, "Invalid configuration parameters"},
        {400, C::tagNotValid, std::nullopt},      {401, C::commandFailed, std::nullopt},
        {402, C::dataTooLarge, std::nullopt},     {403, C::invalidResponse, "Zero length message"},
        {999, C::underlying, std::nullopt},
    };
    for (const auto& row : table) {
        const auto mapped = asTVXCoreNFCError(std::make_shared<const platform::NFCReaderError>(row.code));
        EXPECT_EQ(mapped.kind(), row.expected) << row.code;
        // commandFailed and underlying keep their information in other payload fields (status
        // words, description or a wrapped error), so their reason is not compared.
        if (row.expected != C::commandFailed && row.expected != C::underlying) {
            EXPECT_EQ(mapped.payload().reason, row.reason) << row.code;
        }
    }
    const auto updateFailed = asTVXCoreNFCError(std::make_shared<const platform::NFCReaderError>(401));
    // Code 401 has no status words of its own, so both print as 00, and the fixed text Tag update
    // failed becomes the description.
    EXPECT_EQ(updateFailed.errorDescription(), "Command failed (SW1=00 SW2=00): Tag update failed");
}

// Generic error objects are mapped by domain and code through their own table, separate from the
// reader-error table above. Both listed domains must give identical results. Code 7 is not in the
// table and becomes underlying.
TEST(DefaultErrorMapper, ErrorObjectsOfTheReaderDomains) {
    const std::pair<int, C> table[] = {
        {1, C::timeout},          {201, C::timeout},        {2, C::tagNotValid},         {4, C::tagNotValid},
        {103, C::tagNotValid},    {3, C::userCanceled},     {200, C::userCanceled},      {5, C::connectionLost},
        {6, C::moreThanOneTagFound}, {100, C::sessionUnavailable}, {102, C::invalidResponse}, {104, C::noTagConnected},
        {202, C::sessionInvalidated}, {7, C::underlying},
    };
    for (const char* domain : {"NFCError", "com.apple.CoreNFC"}) {
        for (const auto& [code, expected] : table) {
            auto error = std::make_shared<const platform::ErrorObject>(domain, code, "text");
            EXPECT_EQ(asTVXCoreNFCError(error).kind(), expected) << domain << " " << code;
        }
    }
    // Same code, different source: an error object 5 is a lost connection, a reader error 5 a request.
    EXPECT_EQ(asTVXCoreNFCError(std::make_shared<const platform::ErrorObject>("com.apple.CoreNFC", 5, "x")).kind(),
              C::connectionLost);
    EXPECT_EQ(asTVXCoreNFCError(std::make_shared<const platform::NFCReaderError>(5)).kind(), C::invalidRequest);
    // An unrecognised domain is not decoded at all: it becomes underlying, and the object's text
    // is shown unchanged.
    auto other = asTVXCoreNFCError(std::make_shared<const platform::ErrorObject>("Other", 5, "elsewhere"));
    EXPECT_EQ(other.kind(), C::underlying);
    EXPECT_EQ(other.errorDescription(), "elsewhere");
}

// An error that is already coded passes through with its payload intact, so the description kept
// survives.
TEST(DefaultErrorMapper, CodedErrorsAndOthers) {
    auto coded = TVXCoreNFCError::commandFailedWith(0x6A, 0x82, "kept");
    auto mapped = asTVXCoreNFCError(std::make_shared<const TVXCoreNFCError>(coded));
    EXPECT_EQ(mapped.kind(), C::commandFailed);
    EXPECT_EQ(mapped.payload().description, std::optional<std::string>("kept"));
    // An error type with no conversion is wrapped as underlying, and its own description becomes
    // the text.
    auto handler = asTVXCoreNFCError(std::make_shared<const SecureMessagingError>(SecureMessagingError::Case::macVerificationFailed));
    EXPECT_EQ(handler.kind(), C::underlying);
    EXPECT_EQ(handler.errorDescription(), SecureMessagingError(SecureMessagingError::Case::macVerificationFailed).description());
}

// Some texts need an exact pair of status words. 0x67 0x00 is Wrong length, but 0x67 0x01 falls
// through to the unknown text that prints both bytes. For 0x6C, SW2 is read as the expected Le, so
// 0x20 prints as 32.
TEST(StatusWords, Texts) {
    const std::tuple<int, int, const char*> table[] = {
        {0x90, 0x00, "Success"},
        {0x62, 0x83, "Warning: State of non-volatile memory unchanged"},
        {0x63, 0x00, "Warning: State of non-volatile memory changed"},
        {0x64, 0x00, "Execution error: State of non-volatile memory unchanged"},
        {0x65, 0x81, "Execution error: State of non-volatile memory changed"},
        {0x66, 0x00, "Security error"},
        {0x67, 0x00, "Wrong length"},
        {0x67, 0x01, "Unknown status: SW1=67 SW2=01"},
        {0x68, 0x82, "Secure messaging not supported"},
        {0x69, 0x82, "Security status not satisfied"},
        {0x69, 0x88, "SM data objects incorrect"},
        {0x6A, 0x82, "File not found"},
        {0x6A, 0x88, "Referenced data not found"},
        {0x6B, 0x00, "Wrong parameters P1-P2"},
        {0x6C, 0x20, "Wrong length Le, expected 32"},
        {0x6D, 0x00, "Instruction code not supported or invalid"},
        {0x6E, 0x00, "Class not supported"},
        {0x6F, 0x00, "No precise diagnosis"},
        {0x61, 0x10, "Unknown status: SW1=61 SW2=10"},
    };
    for (const auto& [sw1, sw2, text] : table) {
        EXPECT_EQ(TVXCoreNFCDefaultErrorMapper::interpretStatusWords(static_cast<std::uint8_t>(sw1), static_cast<std::uint8_t>(sw2)),
                  text);
    }
}

// Success (90 00) yields no error. Specific pairs map to dedicated cases, and any other pair, such
// as 6A 86, becomes commandFailed with a text for that pair as its description.
TEST(StatusWords, Errors) {
    EXPECT_FALSE(TVXCoreNFCDefaultErrorMapper::errorFromStatusWords(0x90, 0x00));
    EXPECT_EQ(TVXCoreNFCDefaultErrorMapper::errorFromStatusWords(0x69, 0x87)->kind(), C::secureMessagingMACFailed);
    EXPECT_EQ(TVXCoreNFCDefaultErrorMapper::errorFromStatusWords(0x69, 0x88)->kind(), C::secureMessagingMACFailed);
    auto blocked = *TVXCoreNFCDefaultErrorMapper::errorFromStatusWords(0x69, 0x83);
    EXPECT_EQ(blocked.kind(), C::bacFailed);
    EXPECT_EQ(blocked.payload().reason, std::optional<std::string>("Authentication method blocked"));
    // 69 82 means authentication has not been performed. This differs from 69 83 above, which
    // reports a blocked method as bacFailed.
    EXPECT_EQ(TVXCoreNFCDefaultErrorMapper::errorFromStatusWords(0x69, 0x82)->kind(), C::authenticationRequired);
    auto missing = *TVXCoreNFCDefaultErrorMapper::errorFromStatusWords(0x6A, 0x82);
    // A missing file gives dataGroupNotFound with number 0, because the status words do not
    // identify a group.
    EXPECT_EQ(missing.kind(), C::dataGroupNotFound);
    EXPECT_EQ(missing.payload().number, 0);
    auto other = *TVXCoreNFCDefaultErrorMapper::errorFromStatusWords(0x6A, 0x86);
    EXPECT_EQ(other.kind(), C::commandFailed);
    EXPECT_EQ(other.payload().description, std::optional<std::string>("Incorrect parameters P1-P2"));
}

// When a reason is present it replaces the step error's default text, as connectionFailed shows
// with and without why. unsupportedHashAlgorithm and invalidRequest drop their reason. Data-group
// numbers are formatted as DG14 or DG2.
TEST(StepConversion, IntoTheStepError) {
    const std::pair<TVXCoreNFCError, CoreNFCError> table[] = {
        {make(C::notSupported), CoreNFCError(N::nfcNotSupported)},
        {make(C::sessionUnavailable), CoreNFCError(N::nfcNotAvailable)},
        {make(C::timeout), CoreNFCError(N::sessionTimeout)},
        {make(C::userCanceled), CoreNFCError(N::userCancelled)},
        {make(C::connectionLost), CoreNFCError(N::tagConnectionLost)},
        {reason(C::connectionFailed, std::nullopt), CoreNFCError(N::tagConnectionFailed, "Connection failed")},
        {reason(C::connectionFailed, "why"), CoreNFCError(N::tagConnectionFailed, "why")},
        {make(C::chipAuthenticationFailed), CoreNFCError(N::authenticationFailed, "Chip authentication failed")},
        {make(C::authenticationRequired), CoreNFCError(N::securityStatusNotSatisfied)},
        {reason(C::activeAuthenticationFailed, std::nullopt), CoreNFCError(N::authenticationFailed, "Active Authentication failed")},
        {TVXCoreNFCError::commandFailedWith(0x69, 0x82), CoreNFCError::apduErrorResponse(0x69, 0x82)},
        {number(C::dataGroupNotFound, 14), CoreNFCError(N::dataGroupReadFailed, "DG14 not found")},
        {number(C::dataGroupHashMismatch, 2), CoreNFCError(N::dataGroupReadFailed, "DG2 hash mismatch")},
        {number(C::invalidDataGroupNumber, 0), CoreNFCError(N::invalidDataGroup)},
        {make(C::sodSignatureInvalid), CoreNFCError(N::readingFailed, "SOD verification failed")},
        {make(C::secureMessagingMACFailed), CoreNFCError(N::securityStatusNotSatisfied)},
        {make(C::asn1UnknownTag), CoreNFCError(N::parsingFailed)},
        {reason(C::unsupportedHashAlgorithm, "x"), CoreNFCError(N::unknownError, "Unsupported algorithm")},
        {reason(C::decryptionFailed, std::nullopt), CoreNFCError(N::authenticationFailed, "Encryption/decryption failed")},
        {make(C::invalidKeyFormat), CoreNFCError(N::keyDerivationFailed)},
        {reason(C::invalidData, "bad"), CoreNFCError(N::readingFailed, "bad")},
        {make(C::dataTooLarge), CoreNFCError(N::readingFailed, "Data too large")},
        {reason(C::notImplemented, "PACE"), CoreNFCError(N::unknownError, "Not implemented: PACE")},
        {reason(C::notYetSupported, "X"), CoreNFCError(N::unknownError, "Not supported: X")},
        {reason(C::invalidRequest, "r"), CoreNFCError(N::invalidParameters)},
        {reason(C::unexpectedError, std::nullopt), CoreNFCError(N::unknownError, "Unexpected error")},
    };
    // The failure message shows the source code and the target's textual form, so a failing row
    // can be identified.
    for (const auto& [from, to] : table) EXPECT_EQ(asCoreNFCError(from), to) << from.errorCode() << " → " << to.textualForm();
    TVXCoreNFCError::Payload pace;
    pace.step = "MSE";
    pace.reason = "bad";
    // PACE combines step and reason into one text: PACE failed at MSE: bad.
    EXPECT_EQ(asCoreNFCError(TVXCoreNFCError(C::paceFailed, pace)), CoreNFCError(N::authenticationFailed, "PACE failed at MSE: bad"));
    TVXCoreNFCError::Payload wrapped;
    wrapped.error = makeError<Error>("inner text");
    // An underlying error contributes the wrapped error's own text to unknownError.
    EXPECT_EQ(asCoreNFCError(TVXCoreNFCError(C::underlying, wrapped)), CoreNFCError(N::unknownError, "inner text"));
}

// The reverse mapping is many-to-one. For instance, a generic authenticationFailed becomes
// bacFailed, and both tagConnectionFailed and apduTransmissionFailed become connectionFailed.
TEST(StepConversion, OutOfTheStepError) {
    const std::pair<CoreNFCError, C> table[] = {
        {CoreNFCError(N::tagConnectionFailed, "t"), C::connectionFailed},
        {CoreNFCError(N::connectionError, "t"), C::connectionFailed},
        {CoreNFCError(N::authenticationFailed, "t"), C::bacFailed},
        {CoreNFCError(N::readingFailed, "t"), C::invalidData},
        {CoreNFCError(N::dataGroupReadFailed, "t"), C::dataGroupNotFound},
        {CoreNFCError::apduErrorResponse(1, 2), C::commandFailed},
        {CoreNFCError(N::unknownError, "t"), C::unexpectedError},
        {CoreNFCError(N::incompatibleiOSVersion), C::notSupported},
        {CoreNFCError(N::sessionActive), C::sessionUnavailable},
        {CoreNFCError(N::retryExceeded), C::timeout},
        {CoreNFCError(N::noTagsDetected), C::noTagConnected},
        {CoreNFCError(N::unsupportedTag), C::tagNotValid},
        {CoreNFCError(N::mrzValidationFailed), C::invalidMRZKey},
        {CoreNFCError(N::securityStatusNotSatisfied), C::authenticationRequired},
        {CoreNFCError(N::paceNotSupported), C::notYetSupported},
        {CoreNFCError(N::parsingFailed), C::asn1DecodingFailed},
        {CoreNFCError(N::invalidDataGroup), C::invalidDataGroupNumber},
        {CoreNFCError(N::apduTransmissionFailed), C::connectionFailed},
        {CoreNFCError(N::invalidParameters), C::invalidRequest},
    };
    for (const auto& [from, to] : table) EXPECT_EQ(asTVXCoreNFCError(from).kind(), to) << from.textualForm();
    // Application selection failure becomes a command failure with status words 6A 82 and a fixed
    // text, even though the step error itself carries no status words.
    EXPECT_EQ(asTVXCoreNFCError(CoreNFCError(N::applicationSelectionFailed)).errorDescription(),
              "Command failed (SW1=6A SW2=82): Application not found");
    // When the step error has text, that text is kept as the reason.
    EXPECT_EQ(asTVXCoreNFCError(CoreNFCError(N::readingFailed, "kept")).payload().reason, std::optional<std::string>("kept"));
    EXPECT_EQ(asTVXCoreNFCError(CoreNFCError(N::paceNotSupported)).errorDescription(), "Not yet supported: PACE not supported");
}

// The coded error's equality ignores the payload, but step errors compare both their status words
// and their text.
TEST(StepConversion, StepErrorEquality) {
    EXPECT_EQ(CoreNFCError::apduErrorResponse(0x69, 0x82), CoreNFCError::apduErrorResponse(0x69, 0x82));
    EXPECT_FALSE(CoreNFCError::apduErrorResponse(0x69, 0x82) == CoreNFCError::apduErrorResponse(0x69, 0x85));
    EXPECT_FALSE(CoreNFCError(N::readingFailed, "a") == CoreNFCError(N::readingFailed, "b"));
}

}  // namespace
}  // namespace tvx
