/*
 * Checks the logging gate of the chip module, its byte and ASN.1-length helpers, its SHA digests,
 * and the description texts of DocumentReadingError. The logging tests capture stdout with gtest's
 * internal capture hooks and change the static Log::minimumLevel; the fixture sets it back
 * afterwards. The other tests are plain free-function checks with no shared state.
 */
#include "nfc/chip/chip_log.h"

#include <gtest/gtest.h>

#include "nfc/chip/document_reading_error.h"

namespace tvx {
namespace {

class LogTest : public ::testing::Test {
protected:
    // Log::minimumLevel is process-wide, so each LogTest leaves it at 2 and later tests do not
    // depend on the order in which tests run.
    void TearDown() override { Log::minimumLevel = 2; }
};

TEST_F(LogTest, LevelBelowMinimumPrintsNothingAndIsNotBuilt) {
    bool built = false;
    testing::internal::CaptureStdout();
    // The message is built by a lambda. Level 1 is below the minimum here, so the lambda must
    // never run, and the built flag checks that.
    Log::log(1, [&] {
        built = true;
        return std::string("DG Found - []");
    });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(built);
}

TEST_F(LogTest, PrintsOneQuotedTimestampedLine) {
    Log::minimumLevel = 1;
    testing::internal::CaptureStdout();
    Log::log(1, [] { return std::string("DG Found - [\"DG1\"]"); });
    const std::string out = testing::internal::GetCapturedStdout();
    // Needed before the substr below, which reads the last two characters.
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.front(), '"');
    EXPECT_EQ(out.substr(out.size() - 2), "\"\n");
    // Quotes inside the message come out as backslash-quote in the printed line, and the timestamp
    // comes before the " - " separator.
    EXPECT_NE(out.find(" - DG Found - [\\\"DG1\\\"]"), std::string::npos) << out;
}

TEST_F(LogTest, LevelFiveIsNeverPrinted) {
    Log::minimumLevel = 0;
    testing::internal::CaptureStdout();
    Log::log(5, [] { return std::string("x"); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

using Pair = std::pair<std::int64_t, std::int64_t>;

// Each result is (decoded length, bytes consumed): 0x7F gives (127, 1), 0x81 0x80 gives (128, 2),
// and 0x82 0x01 0x00 gives (256, 3). The bare 0x80, the three-byte long form, the truncated long
// forms and empty input must all throw CannotDecodeASN1Length.
TEST(DecodeASN1Length, AcceptedAndRejectedForms) {
    EXPECT_EQ(decodeASN1Length(Bytes{0x7F}), (Pair{127, 1}));
    EXPECT_EQ(decodeASN1Length(Bytes{0x81, 0x80}), (Pair{128, 2}));
    EXPECT_EQ(decodeASN1Length(Bytes{0x82, 0x01, 0x00}), (Pair{256, 3}));
    for (const Bytes& bad : {Bytes{0x80}, Bytes{0x83, 0, 0, 1}, Bytes{0x81}, Bytes{0x82, 0x01}, Bytes{}}) {
        try {
            decodeASN1Length(bad);
            // This line is reached only when nothing was thrown, and the hex output names the case
            // that failed.
            ADD_FAILURE() << platform::toHex(bad);
        } catch (const DocumentReadingError& e) {
            EXPECT_EQ(e.kind(), DocumentReadingError::Kind::CannotDecodeASN1Length);
            EXPECT_EQ(e.description(), "CannotDecodeASN1Length");
        }
    }
}

// Bytes are read most significant first, so 00 00 01 00 gives 256.
TEST(ByteHelpers, BigEndianValues) {
    EXPECT_EQ(sliceToInt(Bytes{0x5F, 0x1F}), 0x5F1Fu);
    EXPECT_EQ(bytesToInt(Bytes{0x00, 0x00, 0x01, 0x00}), 256);
    EXPECT_EQ(byteToInt(0xFF), 255);
}

TEST(Digests, EmptyInputGivesStandardDigests) {
    EXPECT_EQ(platform::toHex(sha1Digest({})), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(platform::toHex(sha224Digest({})), "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f");
    EXPECT_EQ(platform::toHex(sha256Digest({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha384Digest({}).size(), 48u);
    EXPECT_EQ(sha512Digest({}).size(), 64u);
}

TEST(DocumentReadingErrorText, KeyTexts) {
    EXPECT_EQ(DocumentReadingError::PACEError("MSE", "bad").description(), "PACEError (MSE) - bad");
    EXPECT_EQ(DocumentReadingError::InvalidDataPassed("x").description(), "Invalid data passed - x");
    EXPECT_EQ(DocumentReadingError::NotYetSupported("y").description(), "Not yet supported - y");
    EXPECT_EQ(DocumentReadingError(DocumentReadingError::Kind::D087Malformed).description(), "D087Malformed");
}

}  // namespace
}  // namespace tvx
