#include <gtest/gtest.h>

#include <set>

#include "nfc/chip/chip_error.h"

using tvx::TVXCoreNFCError;
using C = TVXCoreNFCError::Case;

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

    EXPECT_EQ(TVXCoreNFCError::withReason(C::bacFailed, std::string("a")), TVXCoreNFCError::withReason(C::bacFailed, std::string("b")));
    EXPECT_FALSE(TVXCoreNFCError(C::timeout) == TVXCoreNFCError(C::sessionUnavailable));
    EXPECT_EQ(TVXCoreNFCError(C::tagNotValid).errorUserInfo().size(), 2u);
    EXPECT_EQ(TVXCoreNFCError(C::bacFailed).errorUserInfo().size(), 4u);
    EXPECT_TRUE(TVXCoreNFCError(C::secureMessagingMACFailed).isCritical());
    EXPECT_TRUE(TVXCoreNFCError(C::noTagConnected).isRetryable());
    EXPECT_TRUE(TVXCoreNFCError(C::invalidMRZKey).isUserActionable());
    EXPECT_FALSE(TVXCoreNFCError(C::do87Malformed).isRetryable());
}
