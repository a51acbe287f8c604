/*
 * Checks the digest helpers against known SHA-1, SHA-224 and SHA-256 results for "abc", once in a
 * single call and once through an incremental context fed in two pieces. It also checks hex
 * conversion, constant-time comparison and random byte output.
 */
#include <gtest/gtest.h>

#include "platform/crypto/digest.h"

using namespace tvx::platform;

TEST(Digest, FipsExamples) {
    struct Case {
        DigestAlgorithm alg;
        const char* hex;
    };
    // FIPS 180-4 examples for "abc".
    const Case cases[] = {
        {DigestAlgorithm::sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {DigestAlgorithm::sha224, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {DigestAlgorithm::sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    auto abc = bytesOf("abc");
    for (const auto& c : cases) {
        EXPECT_EQ(toHex(digest(c.alg, abc)), c.hex);
        DigestContext ctx(c.alg);
        // Feeding "a" and then "bc" must give the one-call digest, so each update adds to the
        // running state before finish.
        ctx.update(bytesOf("a"));
        ctx.update(bytesOf("bc"));
        EXPECT_EQ(toHex(ctx.finish()), c.hex);
    }
}

TEST(Bytes, HexRoundTripAndConstantTimeCompare) {
    EXPECT_EQ(fromHex("00 ff 10"), (tvx::Bytes{0x00, 0xff, 0x10}));
    // An odd number of digits and non-hex characters both throw, while spaces between byte pairs
    // are skipped.
    EXPECT_THROW(fromHex("0"), tvx::Error);
    EXPECT_THROW(fromHex("zz"), tvx::Error);
    EXPECT_EQ(toHexUpper(fromHex("0aff"), " "), "0A FF");
    EXPECT_TRUE(constantTimeEquals(fromHex("0102"), fromHex("0102")));
    EXPECT_FALSE(constantTimeEquals(fromHex("0102"), fromHex("0103")));
    // Inputs of different lengths compare unequal.
    EXPECT_FALSE(constantTimeEquals(fromHex("0102"), fromHex("01")));
    EXPECT_EQ(randomBytes(16).size(), 16u);
}
