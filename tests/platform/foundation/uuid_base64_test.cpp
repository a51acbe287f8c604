/*
 * Tests UUID generation, printing and parsing, and then Base64 encoding with both strict and
 * lenient decoding. Random UUIDs print as 36 upper-case hex characters with hyphens and must parse
 * back to equal values; parsing accepts either case but only that exact shape. Base64 is checked
 * against the standard vectors, every byte value, random round trips, and malformed text that the
 * strict decoder must refuse.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/crypto/digest.h"
#include "platform/foundation/base64.h"
#include "platform/foundation/uuid.h"

using namespace tvx;
using namespace tvx::platform;

TEST(UUID, RandomIdentifiersAreVersion4UpperCaseAndDistinct) {
    std::set<std::string> seen;
    // If any of the 200 draws repeats, the set ends up smaller and the check after the loop fails.
    for (int i = 0; i < 200; ++i) {
        UUID id;
        std::string text = id.uuidString();
        // ASSERT ends the test on a wrong length, so the indexes below are never read out of
        // bounds.
        ASSERT_EQ(text.size(), 36u);
        // Positions 8 and 13 are the first two hyphens; position 14 starts the third group and
        // position 19 starts the fourth.
        EXPECT_EQ(text[8], '-');
        EXPECT_EQ(text[13], '-');
        EXPECT_EQ(text[14], '4');  // version
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);  // variant
        for (char c : text) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << text;
        seen.insert(text);
        EXPECT_EQ(UUID::fromString(text), id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(UUID, ParsesEitherCaseAndRefusesOtherShapes) {
    auto id = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(id);
    // Lower-case input prints back in upper case.
    EXPECT_EQ(id->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Refused: an empty string, no hyphens, one hex digit too few or too many, a non-hex letter, a
    // wrong separator, and braces in place of the first and last digits.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                            "E621E1F8-C36C+495A-93FC-0C247A3E6E5F", "{621E1F8-C36C-495A-93FC-0C247A3E6E5}"}) {
        EXPECT_FALSE(UUID::fromString(bad)) << bad;
    }
    // The same UUID parsed from text in different case must hash the same.
    EXPECT_EQ(std::hash<UUID>{}(*id), std::hash<UUID>{}(*UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")));
}

TEST(Base64, EncodesTheStandardVectors) {
    // RFC 4648, section 10.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(std::string_view(plain)), encoded);
        auto decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(stringOf(*decoded), plain);
    }
    // Encoding all 256 byte values uses every 6-bit group, so '+' and '/' must appear, and no line
    // breaks are added.
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    std::string text = base64Encode(all);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find('+'), std::string::npos);
    EXPECT_NE(text.find('/'), std::string::npos);
    // Lengths 0 to 39 cover every remainder modulo 3, so each padding form is round-tripped.
    for (std::size_t n = 0; n < 40; ++n) {
        Bytes data = randomBytes(n);
        EXPECT_EQ(base64Decode(base64Encode(data)), data);
    }
}

TEST(Base64, StrictDecodingRefusesAnythingButPaddedStandardText) {
    // Refused: missing or extra padding, whitespace, '-' and '_', padding at the start or in the
    // middle, and characters after the padding.
    for (const char* bad : {"Zg", "Zg=", "Zm9", "Zm9v\n", " Zm9v", "Zm9v YmFy", "Zm-v", "Zm_v", "Z===", "=Zm9",
                            "Zg==Zg==", "Zm=v", "Zg=a", "Zm9vYg==="}) {
        EXPECT_FALSE(base64Decode(bad)) << bad;
    }
    // Unused bits in the last group are ignored.
    EXPECT_EQ(base64Decode("Zh=="), bytesOf("f"));
}

TEST(Base64, IgnoreUnknownCharactersSkipsLineBreaksAndJunk) {
    // The single field turns on skipping of characters outside the Base64 alphabet.
    Base64DecodingOptions lenient{true};
    EXPECT_EQ(base64Decode("Zm9v\r\nYmFy", lenient), bytesOf("foobar"));
    // The space, '-' and '*' are skipped, but padding is still required.
    EXPECT_EQ(base64Decode("Zm 9v-Y*g==", lenient), bytesOf("foob"));
    // Skipping characters does not make up for missing padding, so five data characters are still
    // refused.
    EXPECT_FALSE(base64Decode("Zm9vY", lenient));
}
