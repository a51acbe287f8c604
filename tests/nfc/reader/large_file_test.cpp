// Data groups over 32 KiB, read end to end from the strict simulated chip (DO'85 for the odd
// READ BINARY, DO'87 for the even one) under triple-DES and AES secure messaging.

#include <gtest/gtest.h>

#include "reader_test_support.h"
#include "testkit/chip/chip_documents.h"
#include "testkit/chip/hostile_files.h"

namespace tvx::test {
namespace {

// A DG2 of some 40 000 bytes (its facial record holds an image of that size): its end lies
// beyond offset 32 767.
Bytes largeDG2() {
    // The JPEG start-of-image and APP0 markers are followed by 40000 filler bytes (i * 13 + 7 cut
    // to 8 bits), so the DG2 built around them reaches past offset 32767.
    Bytes image{0xFF, 0xD8, 0xFF, 0xE0};
    for (std::size_t i = 0; i < 40000; ++i) image.push_back(static_cast<std::uint8_t>(i * 13 + 7));
    return testkit::dg2WithImage(image, false);
}

// DG2 is replaced, then the security object is signed again over data groups 1, 2 and 11 to 15 so
// that its hashes match the new DG2. at() throws if the base chip lacks one of them.
testkit::SimulatedChip::Configuration chipWithLargeDG2() {
    auto chip = testkit::passportChip();
    chip.files[testkit::fileId(2)] = largeDG2();
    std::map<int, Bytes> files;
    for (int n : {1, 2, 11, 12, 13, 14, 15}) files[n] = chip.files.at(testkit::fileId(n));
    chip.files[testkit::kSODFile] = testkit::signSecurityObject(files);
    return chip;
}

// True only when a READ BINARY with the odd instruction went through secure messaging and got
// 9000.
bool usedOddReads(const testkit::SimulatedChip& chip) {
    for (const auto& e : chip.trace()) {
        if (e.command.instructionCode == 0xB1 && e.protectedBySM && e.status == 0x9000) return true;
    }
    return false;
}

class LargeFile : public SimulatedReadTest {};

// The whole read sequence: DG2 travels under the triple-DES keys of Basic Access Control.
TEST_F(LargeFile, WholeReadUnderTripleDES) {
    install(chipWithLargeDG2());
    testing::internal::CaptureStdout();
    auto outcome = read(testkit::kPassportMRZKey, TVXCoreNFCDocumentType::passport);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(outcome->model) << (outcome->error ? outcome->error->description() : "");
    // Both flags depend on the newly signed security object matching the large DG2.
    EXPECT_TRUE(outcome->model->documentDataNotTampered);
    EXPECT_TRUE(outcome->model->documentCorrectlySigned);
    EXPECT_TRUE(usedOddReads(*backend->chip));
}

// After chip authentication with an AES protocol, DG2 is read again under the AES keys.
class LargeFileAES : public LargeFile, public ::testing::WithParamInterface<std::pair<std::uint8_t, CryptoSuite>> {};

TEST_P(LargeFileAES, ReadAfterChipAuthentication) {
    const auto [protocol, suite] = GetParam();
    auto configuration = chipWithLargeDG2();
    Bytes& dg14 = configuration.files[testkit::fileId(14)];
    // In the first occurrence of this sequence in DG14, the tenth byte (at[9]) is replaced by the
    // parameter, which the instantiation pairs with the suite expected afterwards. The ASSERT
    // keeps the write from running when the sequence is absent.
    const Bytes aes128{0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x03, 0x02, 0x02};
    auto at = std::search(dg14.begin(), dg14.end(), aes128.begin(), aes128.end());
    ASSERT_NE(at, dg14.end());
    at[9] = protocol;
    // Copied after the patch, so chip authentication gets the same DG14 the chip serves.
    const Bytes dg14Bytes = dg14;
    install(configuration);

    auto reader = TVXCoreNFCPassportReader::create(testkit::kPassportMRZKey, TVXCoreNFCDocumentType::passport);
    auto session = std::dynamic_pointer_cast<testkit::SimulatedSession>(
        backend->makeSession(platform::NFCPollingOption::iso14443, {}));
    session->connect(platform::NFCTag{}, [](ErrorPtr) {});
    auto tag = std::make_shared<testkit::SimulatedTag>(backend->chip, session);

    bool done = false;
    std::optional<Bytes> bytes;
    std::string failure;
    // Held in the test's scope, not a lambda's, so the handler outlives the callback that makes
    // it.
    std::shared_ptr<TVXCoreNFCChipAuthHandler> handler;
    // Each step starts in the previous one's callback: select, BAC, chip authentication, then the
    // DG2 read. A failing ASSERT only leaves its lambda, so done stays false and the ASSERT after
    // pumping fails.
    reader->selectApplication(tag, [&](VoidResult<> selected) {
        ASSERT_TRUE(selected.ok());
        reader->authenticate(tag, [&](VoidResult<> authenticated) {
            ASSERT_TRUE(authenticated.ok());
            handler = std::make_shared<TVXCoreNFCChipAuthHandler>(tag, reader->secureMessaging());
            handler->performChipAuthentication(dg14Bytes, [&](Result<TVXCoreNFCChipAuthHandler::ChipAuthResult> r) {
                ASSERT_TRUE(r.ok() && r.value().isSuccessful);
                reader->readFile(tag, testkit::fileId(2), [&](Result<std::optional<Bytes>> file) {
                    done = true;
                    if (file.ok()) {
                        bytes = file.value();
                    } else {
                        failure = file.error()->description();
                    }
                });
            });
        });
    });
    pumpUntil([&] { return done; });
    ASSERT_TRUE(done);
    EXPECT_EQ(failure, "");
    // The session's suite must match the patched byte.
    EXPECT_EQ(reader->secureMessaging()->cryptoSuite, suite);
    EXPECT_TRUE(backend->chip->chipAuthenticated());
    EXPECT_EQ(bytes, largeDG2());
    EXPECT_TRUE(usedOddReads(*backend->chip));
}

INSTANTIATE_TEST_SUITE_P(Suites, LargeFileAES,
                         ::testing::Values(std::make_pair(std::uint8_t{0x02}, CryptoSuite::aes128),
                                           std::make_pair(std::uint8_t{0x03}, CryptoSuite::aes192),
                                           std::make_pair(std::uint8_t{0x04}, CryptoSuite::aes256)));

}  // namespace
}  // namespace tvx::test
