// Chip authentication against the simulated chip, which checks MSE:Set AT and GENERAL
// AUTHENTICATE against its own DG14 as a real chip does.

#include <gtest/gtest.h>

#include "reader_test_support.h"
#include "testkit/chip/chip_documents.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx::test {
namespace {

class ChipAuthentication : public SimulatedReadTest {
protected:
    // Basic Access Control, then chip authentication with `dg14` as the reader's DG14.
    std::optional<Result<TVXCoreNFCChipAuthHandler::ChipAuthResult>> run(testkit::SimulatedChip::Configuration chip,
                                                                          const Bytes& dg14) {
        install(std::move(chip));
        auto reader = TVXCoreNFCPassportReader::create(testkit::kPassportMRZKey, TVXCoreNFCDocumentType::passport);
        auto session = std::dynamic_pointer_cast<testkit::SimulatedSession>(
            backend->makeSession(platform::NFCPollingOption::iso14443, {}));
        session->connect(platform::NFCTag{}, [](ErrorPtr) {});
        auto tag = std::make_shared<testkit::SimulatedTag>(backend->chip, session);
        std::optional<Result<TVXCoreNFCChipAuthHandler::ChipAuthResult>> result;
        std::shared_ptr<TVXCoreNFCChipAuthHandler> handler;
        reader->selectApplication(tag, [&](VoidResult<> selected) {
            ASSERT_TRUE(selected.ok());
            reader->authenticate(tag, [&](VoidResult<> authenticated) {
                ASSERT_TRUE(authenticated.ok());
                handler = std::make_shared<TVXCoreNFCChipAuthHandler>(tag, reader->secureMessaging());
                handler->performChipAuthentication(dg14, [&](auto r) { result = std::move(r); });
            });
        });
        pumpUntil([&] { return result.has_value(); });
        return result;
    }

    std::uint16_t statusOf(std::uint8_t instruction) const {
        for (const auto& e : backend->chip->trace())
            if (e.command.instructionCode == instruction) return e.status;
        return 0;
    }
};

TEST_F(ChipAuthentication, TheProtocolDG14PublishesIsAccepted) {
    const Bytes dg14 = testkit::readChipFixture("dg14_p256_aes.bin");
    const auto result = run(testkit::passportChip(), dg14);
    ASSERT_TRUE(result && result->ok());
    EXPECT_TRUE(result->value().isSuccessful);
    EXPECT_EQ(statusOf(0x22), 0x9000);
    EXPECT_EQ(statusOf(0x86), 0x9000);
}

// The reader names another protocol than the chip's DG14: MSE:Set AT is refused, and GENERAL
// AUTHENTICATE without a protocol set is refused too.
TEST_F(ChipAuthentication, AnotherProtocolThanDG14IsRefused) {
    Bytes dg14 = testkit::readChipFixture("dg14_p256_aes.bin");
    const Bytes aes128{0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x03, 0x02, 0x02};
    auto at = std::search(dg14.begin(), dg14.end(), aes128.begin(), aes128.end());
    ASSERT_NE(at, dg14.end());
    at[9] = 0x04;
    const auto result = run(testkit::passportChip(), dg14);
    ASSERT_TRUE(result && result->ok());
    EXPECT_FALSE(result->value().isSuccessful);
    EXPECT_EQ(statusOf(0x22), 0x6A80);
    EXPECT_EQ(statusOf(0x86), 0x6985);
    EXPECT_FALSE(backend->chip->chipAuthenticated());
}

// A chip whose DG14 offers only the 3DES protocol knows no GENERAL AUTHENTICATE.
TEST_F(ChipAuthentication, TripleDESChipRefusesGeneralAuthenticate) {
    const auto result = run(testkit::passportChip3DES(), testkit::readChipFixture("dg14_p256_aes.bin"));
    ASSERT_TRUE(result && result->ok());
    EXPECT_FALSE(result->value().isSuccessful);
    EXPECT_EQ(statusOf(0x86), 0x6D00);
    // Its own protocol, through MSE:Set KAT, succeeds.
    const auto own = run(testkit::passportChip3DES(), testkit::readChipFixture("dg14_p256_3des.bin"));
    ASSERT_TRUE(own && own->ok());
    EXPECT_TRUE(own->value().isSuccessful);
    EXPECT_TRUE(backend->chip->chipAuthenticated());
}

}  // namespace
}  // namespace tvx::test
