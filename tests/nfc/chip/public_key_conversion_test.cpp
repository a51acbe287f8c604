/*
 * Tests how ChipCryptoUtils writes DER pieces and how it parses RSA and EC public keys. Real
 * encodings come from fixture keys: the openssl command line exports them through
 * testkit::runCommand, od turns them into hex, and fromHex reads them back. These tests therefore
 * need a shell with openssl, od, tail and tr.
 */
#include "nfc/chip/public_key_conversion.h"

#include <gtest/gtest.h>

#include "testkit/fixtures/chip_fixtures.h"

namespace tvx {
namespace {

using platform::fromHex;
using platform::toHexUpper;

// Lengths below 128 take one byte. Larger lengths get 0x81 to 0x83 followed by big-endian bytes,
// so 65536 becomes 83 01 00 00. An empty bit string still carries its unused-bits byte: 03 01 00.
TEST(DerWriter, LengthsOidsAndWrappers) {
    EXPECT_EQ(toHexUpper(ChipCryptoUtils::derLength(127)), "7F");
    EXPECT_EQ(toHexUpper(ChipCryptoUtils::derLength(128)), "8180");
    EXPECT_EQ(toHexUpper(ChipCryptoUtils::derLength(256)), "820100");
    EXPECT_EQ(toHexUpper(ChipCryptoUtils::derLength(65536)), "83010000");
    EXPECT_EQ(toHexUpper(ChipCryptoUtils::derOID({1, 2, 840, 113549, 1, 1, 1})), "06092A864886F70D010101");
    EXPECT_EQ(toHexUpper(ChipCryptoUtils::rsaAlgorithmIdentifier()), "300D06092A864886F70D0101010500");
    EXPECT_EQ(toHexUpper(ChipCryptoUtils::derBitString({})), "030100");
}

TEST(IsPKCS1RSAPublicKey, Shapes) {
    // This is the smallest accepted shape: a SEQUENCE holding INTEGER 5 and INTEGER 3.
    EXPECT_TRUE(ChipCryptoUtils::isPKCS1RSAPublicKey(fromHex("3006020105020103")));
    // In order, the rejected inputs are: a non-INTEGER second element, an extra byte inside the
    // sequence, a zero-length integer, a lone tag, a five-byte length field, and a length larger
    // than the input.
    EXPECT_FALSE(ChipCryptoUtils::isPKCS1RSAPublicKey(fromHex("3006020105040103")));
    EXPECT_FALSE(ChipCryptoUtils::isPKCS1RSAPublicKey(fromHex("300702010502010300")));
    EXPECT_FALSE(ChipCryptoUtils::isPKCS1RSAPublicKey(fromHex("3006020002020103")));
    EXPECT_FALSE(ChipCryptoUtils::isPKCS1RSAPublicKey(fromHex("30")));
    EXPECT_FALSE(ChipCryptoUtils::isPKCS1RSAPublicKey(fromHex("3085FFFFFFFFFF")));
    EXPECT_FALSE(ChipCryptoUtils::isPKCS1RSAPublicKey(fromHex("3084FFFFFFFF0201")));
}

TEST(MakeRSAPublicKey, AcceptsSubjectPublicKeyInfoAndPKCS1) {
    const std::string key = testkit::chipFixturePath("aa_rsa.key");
    // od prints the DER bytes as hex, and tr removes the spaces and newlines so that fromHex can
    // read the result.
    const auto spki = testkit::runCommand("openssl pkey -in '" + key + "' -pubout -outform DER | od -An -v -tx1 | tr -d ' \\n'");
    const auto pkcs1 = testkit::runCommand("openssl rsa -in '" + key + "' -RSAPublicKey_out -outform DER 2>/dev/null | od -An -v -tx1 | tr -d ' \\n'");
    ASSERT_EQ(spki.status, 0);
    ASSERT_EQ(pkcs1.status, 0);
    const auto fromSpki = ChipCryptoUtils::makeRSAPublicKey(fromHex(spki.output));
    const auto fromPkcs1 = ChipCryptoUtils::makeRSAPublicKey(fromHex(pkcs1.output));
    // The same key read from SubjectPublicKeyInfo and from PKCS#1 must give the same modulus.
    EXPECT_EQ(fromSpki.rsaModulus(), fromPkcs1.rsaModulus());
    EXPECT_EQ(fromSpki.bits(), 1024);
    EXPECT_THROW(ChipCryptoUtils::makeRSAPublicKey(fromHex("3006020105040103")), ChipCryptoError);
}

TEST(MakeECPublicKey, PointLengthsAndRejections) {
    // tail -c 65 keeps the last 65 bytes of the P-256 SubjectPublicKeyInfo, which is the raw
    // uncompressed point. That is why the curve can be worked out from the length alone.
    const auto point = testkit::runCommand("openssl pkey -in '" + testkit::chipFixturePath("aa_p256.key") +
                                           "' -pubout -outform DER | tail -c 65 | od -An -v -tx1 | tr -d ' \\n'");
    ASSERT_EQ(point.status, 0);
    const Bytes bytes = fromHex(point.output);
    const auto key = ChipCryptoUtils::makeECPublicKey(bytes);
    EXPECT_EQ(key.curveName(), std::optional<std::string>("prime256v1"));
    EXPECT_EQ(key.ecPoint(), bytes);
    // A 64-byte point does not match any curve length, so it must fail with invalidKeyFormat.
    Bytes shorter(bytes.begin(), bytes.end() - 1);
    try {
        ChipCryptoUtils::makeECPublicKey(shorter);
        ADD_FAILURE();
    } catch (const ChipCryptoError& e) {
        EXPECT_EQ(e.kind(), ChipCryptoError::Kind::invalidKeyFormat);
    }
    Bytes offCurve = bytes;
    // Byte 40 lies inside the Y coordinate, which starts at index 33, so the altered point must
    // fail the curve check.
    offCurve[40] ^= 1;
    EXPECT_THROW(ChipCryptoUtils::makeECPublicKey(offCurve), ChipCryptoError);
}

}  // namespace
}  // namespace tvx
