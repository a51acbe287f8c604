/*
 * Checks the coded chip error type on its own: each case's NFC_ code, its text for a payload of
 * the fields it uses, its error domain, and its user-info dictionary. It also checks equality and
 * the critical, retryable and user-actionable flags. The second test walks a table with one row
 * per case in declaration order. It builds each payload from a short tag and compares the code,
 * text and user info.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <set>

#include "nfc/chip/chip_error.h"

using tvx::TVXCoreNFCError;
using C = TVXCoreNFCError::Case;

// Codes are grouped by hundreds, from notSupported at 101 to underlying at 1105. The loop relies
// on the cases being numbered contiguously from zero up to underlying.
TEST(TVXCoreNFCError, CodesTextsAndEquality) {
    std::set<std::string> codes;
    for (int i = 0; i <= static_cast<int>(C::underlying); ++i) {
        codes.insert(TVXCoreNFCError(static_cast<C>(i)).errorCode());
    }
    EXPECT_EQ(codes.size(), 52u);
    EXPECT_EQ(TVXCoreNFCError(C::notSupported).errorCode(), "NFC_101");
    EXPECT_EQ(TVXCoreNFCError(C::noTagConnected).errorCode(), "NFC_201");
    EXPECT_EQ(TVXCoreNFCError(C::activeAuthenticationFailed).errorCode(), "NFC_307");
    EXPECT_EQ(TVXCoreNFCError(C::commandFailed).errorCode(), "NFC_401");
    EXPECT_EQ(TVXCoreNFCError(C::missingMandatoryFields).errorCode(), "NFC_705");
    EXPECT_EQ(TVXCoreNFCError(C::asn1DecodingFailed).errorCode(), "NFC_801");
    EXPECT_EQ(TVXCoreNFCError(C::keyDerivationFailed).errorCode(), "NFC_906");
    EXPECT_EQ(TVXCoreNFCError(C::unknownImageFormat).errorCode(), "NFC_1001");
    EXPECT_EQ(TVXCoreNFCError(C::underlying).errorCode(), "NFC_1105");

    // Without a reason the text stops at the base phrase; with one, the reason is appended after a
    // colon.
    EXPECT_EQ(TVXCoreNFCError(C::sessionInvalidated).errorDescription(), "NFC session was invalidated");
    EXPECT_EQ(TVXCoreNFCError::withReason(C::sessionInvalidated, std::string("x")).errorDescription(),
              "NFC session was invalidated: x");
    EXPECT_EQ(TVXCoreNFCError::commandFailedWith(0x6A, 0x82).errorDescription(), "Command failed (SW1=6A SW2=82)");
    EXPECT_EQ(TVXCoreNFCError::commandFailedWith(0x6A, 0x82, "d").errorDescription(),
              "Command failed (SW1=6A SW2=82): d");
    TVXCoreNFCError::Payload tag;
    tag.tag = 5;
    EXPECT_EQ(TVXCoreNFCError(C::asn1UnknownTag, tag).errorDescription(), "Unknown ASN.1 tag: 0x05");
    TVXCoreNFCError::Payload sizes;
    sizes.number = 10;
    sizes.actual = 12;
    EXPECT_EQ(TVXCoreNFCError(C::dataTooLarge, sizes).errorDescription(), "Data too large (expected max: 10, actual: 12)");

    // Equality ignores the reason, so two bacFailed errors with different reasons compare equal.
    EXPECT_EQ(TVXCoreNFCError::withReason(C::bacFailed, std::string("a")), TVXCoreNFCError::withReason(C::bacFailed, std::string("b")));
    EXPECT_FALSE(TVXCoreNFCError(C::timeout) == TVXCoreNFCError(C::sessionUnavailable));
    // The user-info size varies by case: 2 entries for tagNotValid, and 4 for bacFailed even
    // without a reason.
    EXPECT_EQ(TVXCoreNFCError(C::tagNotValid).errorUserInfo().size(), 2u);
    EXPECT_EQ(TVXCoreNFCError(C::bacFailed).errorUserInfo().size(), 4u);
    // One case per flag is checked, and do87Malformed is expected not to be retryable.
    EXPECT_TRUE(TVXCoreNFCError(C::secureMessagingMACFailed).isCritical());
    EXPECT_TRUE(TVXCoreNFCError(C::noTagConnected).isRetryable());
    EXPECT_TRUE(TVXCoreNFCError(C::invalidMRZKey).isUserActionable());
    EXPECT_FALSE(TVXCoreNFCError(C::do87Malformed).isRetryable());
}

// Every case: its code, the domain, and its text with a payload of its kind.
TEST(TVXCoreNFCError, EveryCodeDomainAndText) {
    // One expected row per case; the payload tag names which fields to fill before formatting.
    struct Row {
        C kind;
        const char* code;
        const char* payload;  // "" none, "r" reason, or the case's own fields
        const char* text;
    };
    const Row rows[] = {
        {C::notSupported, "NFC_101", "", "NFC is not supported on this device"},
        {C::sessionUnavailable, "NFC_102", "", "NFC session is unavailable"},
        {C::timeout, "NFC_103", "", "NFC session timed out"},
        {C::userCanceled, "NFC_104", "", "NFC session was canceled by user"},
        {C::sessionInvalidated, "NFC_105", "r", "NFC session was invalidated: r"},
        {C::noTagConnected, "NFC_201", "", "No NFC tag connected"},
        {C::tagNotValid, "NFC_202", "", "Detected tag is not valid for this operation"},
        {C::moreThanOneTagFound, "NFC_203", "", "More than one NFC tag was detected"},
        {C::connectionLost, "NFC_204", "", "NFC tag connection was lost"},
        {C::connectionFailed, "NFC_205", "r", "Failed to connect to NFC tag: r"},
        {C::bacFailed, "NFC_301", "r", "BAC authentication failed: r"},
        {C::paceFailed, "NFC_302", "pace", "PACE authentication failed at step 'mapping': r"},
        {C::chipAuthenticationFailed, "NFC_303", "", "Chip authentication failed"},
        {C::invalidMRZKey, "NFC_304", "", "Invalid MRZ key provided"},
        {C::authenticationRequired, "NFC_305", "", "Authentication required but not performed"},
        {C::activeAuthenticationNotSupported, "NFC_306", "", "Active Authentication is not supported by this document"},
        {C::activeAuthenticationFailed, "NFC_307", "r", "Active Authentication failed: r"},
        {C::commandFailed, "NFC_401", "sw", "Command failed (SW1=6A SW2=82): d"},
        {C::invalidResponse, "NFC_402", "r", "Invalid response from tag: r"},
        {C::invalidResponseChecksum, "NFC_403", "", "Response checksum verification failed"},
        {C::dataGroupNotFound, "NFC_501", "n", "Data group 7 not found"},
        {C::dataGroupHashMismatch, "NFC_502", "n", "Data group 7 hash verification failed"},
        {C::unsupportedDataGroup, "NFC_503", "n", "Data group 7 is not supported"},
        {C::invalidDataGroupNumber, "NFC_504", "n", "Invalid data group number: 7"},
        {C::sodNotFound, "NFC_601", "", "Security Object Document (SOD) not found"},
        {C::sodParsingFailed, "NFC_602", "r", "Failed to parse SOD: r"},
        {C::sodSignatureInvalid, "NFC_603", "", "SOD signature verification failed"},
        {C::sodCertificateInvalid, "NFC_604", "r", "SOD certificate verification failed: r"},
        {C::sodHashVerificationFailed, "NFC_605", "", "SOD hash verification failed"},
        {C::secureMessagingProtectFailed, "NFC_701", "r", "Failed to protect APDU: r"},
        {C::secureMessagingUnprotectFailed, "NFC_702", "r", "Failed to unprotect response: r"},
        {C::secureMessagingMACFailed, "NFC_703", "", "Secure messaging MAC verification failed"},
        {C::do87Malformed, "NFC_704", "", "DO'87 encrypted data object is malformed"},
        {C::missingMandatoryFields, "NFC_705", "", "Missing mandatory fields in secure messaging"},
        {C::asn1DecodingFailed, "NFC_801", "r", "ASN.1 decoding failed: r"},
        {C::asn1InvalidValue, "NFC_802", "r", "Invalid ASN.1 value: r"},
        {C::asn1UnknownTag, "NFC_803", "tag", "Unknown ASN.1 tag: 0xA5"},
        {C::unsupportedCipherAlgorithm, "NFC_901", "r", "Unsupported cipher algorithm: r"},
        {C::unsupportedHashAlgorithm, "NFC_902", "r", "Unsupported hash algorithm: r"},
        {C::unsupportedMappingType, "NFC_903", "r", "Unsupported mapping type: r"},
        {C::encryptionFailed, "NFC_904", "r", "Encryption failed: r"},
        {C::decryptionFailed, "NFC_905", "r", "Decryption failed: r"},
        {C::keyDerivationFailed, "NFC_906", "r", "Key derivation failed: r"},
        {C::invalidKeyFormat, "NFC_907", "r", "Invalid key format: r"},
        {C::unknownImageFormat, "NFC_1001", "", "Unknown or unsupported image format"},
        {C::invalidData, "NFC_1002", "r", "Invalid data: r"},
        {C::dataTooLarge, "NFC_1003", "sizes", "Data too large (expected max: 7, actual: 9)"},
        {C::notImplemented, "NFC_1101", "r", "Feature not implemented: r"},
        {C::notYetSupported, "NFC_1102", "r", "Not yet supported: r"},
        {C::invalidRequest, "NFC_1103", "r", "Invalid request: r"},
        {C::unexpectedError, "NFC_1104", "r", "Unexpected error: r"},
        {C::underlying, "NFC_1105", "error", "wrapped text"},
    };
    // The table must hold exactly one row per case, so adding a case without a row stops the test
    // here.
    ASSERT_EQ(std::size(rows), static_cast<std::size_t>(C::underlying) + 1);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(static_cast<std::size_t>(row.kind), i) << row.code;  // rows in declaration order
        TVXCoreNFCError::Payload payload;
        const std::string kind = row.payload;
        // A pace row sets both reason and step, which gives the text at step 'mapping': r.
        if (kind == "r" || kind == "pace") payload.reason = "r";
        if (kind == "pace") payload.step = "mapping";
        // Status words 6A 82 with description d format as SW1=6A SW2=82, followed by the
        // description after a colon.
        if (kind == "sw") {
            payload.sw1 = 0x6A;
            payload.sw2 = 0x82;
            payload.description = "d";
        }
        // A sizes row reuses number as the maximum and adds actual, giving expected max 7, actual
        // 9.
        if (kind == "n" || kind == "sizes") payload.number = 7;
        if (kind == "sizes") payload.actual = 9;
        if (kind == "tag") payload.tag = 0xA5;
        // underlying takes its whole text from the wrapped error, so the row's expected text is
        // that error's message.
        if (kind == "error") payload.error = std::make_shared<const tvx::Error>("wrapped text");
        const TVXCoreNFCError error(row.kind, payload);
        EXPECT_EQ(error.errorCode(), row.code);
        EXPECT_EQ(error.errorDescription(), row.text) << row.code;
        // The domain is a single constant, the same for every case.
        EXPECT_EQ(std::string(TVXCoreNFCError::errorDomain), "com.tvx.tavrexkit.nfc");
        const auto info = error.errorUserInfo();
        // The user info carries the code and the text under the errorCode and
        // NSLocalizedDescription keys.
        EXPECT_EQ(info.at("errorCode"), row.code);
        EXPECT_EQ(info.at("NSLocalizedDescription"), row.text) << row.code;
    }
}
