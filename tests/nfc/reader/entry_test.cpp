// The read entry object: one result per read, on the main queue, whatever happens.

#include <gtest/gtest.h>

#include <random>

#include "platform/foundation/base64.h"
#include "reader_test_support.h"
#include "testkit/fixtures/chip_fixtures.h"
#include "tests/sanitized_build.h"

namespace tvx::test {
namespace {

using P = PassportError::Case;

// Resumes once, and reset rearms it for the next wait.
TEST(ReaderGuards, ContinuationGuardResumesOncePerReset) {
    ContinuationStateActor guard;
    EXPECT_TRUE(guard.tryResume());
    EXPECT_FALSE(guard.tryResume());
    guard.reset();
    EXPECT_TRUE(guard.tryResume());
}

// No reset is exercised here; every call after the first returns false.
TEST(ReaderGuards, CompletionGuardCompletesOnce) {
    CompletionStateActor guard;
    EXPECT_TRUE(guard.tryComplete());
    EXPECT_FALSE(guard.tryComplete());
    EXPECT_FALSE(guard.tryComplete());
}

// Fifty rounds of four threads raise the chance of a real race; each round must still have exactly
// one true result.
TEST(ReaderGuards, RacingCallersSeeOneWinner) {
    for (int round = 0; round < 50; ++round) {
        CompletionStateActor guard;
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) threads.emplace_back([&] { winners += guard.tryComplete() ? 1 : 0; });
        for (auto& t : threads) t.join();
        EXPECT_EQ(winners.load(), 1);
    }
}

// headerOf returns the tag and length bytes of a tag 0x91 element with n value bytes, after
// checking the total size is n plus the header size.
TEST(DocumentModelBuilding, EphemeralKeyLengthsAreEncoded) {
    auto headerOf = [](std::size_t n, std::size_t header) {
        const Bytes tlv = encodeBERTLV(0x91, Bytes(n, 0xAB));
        EXPECT_EQ(tlv.size(), n + header);
        return Bytes(tlv.begin(), tlv.begin() + static_cast<std::ptrdiff_t>(header));
    };
    // Lengths below 128 take a single byte: 65 is 0x41.
    EXPECT_EQ(headerOf(65, 2), (Bytes{0x91, 0x41}));
    // 200 needs the prefix 0x81 and one length byte, 0xC8.
    EXPECT_EQ(headerOf(200, 3), (Bytes{0x91, 0x81, 0xC8}));
    // 300 is 0x012C, so the prefix 0x82 is followed by two length bytes.
    EXPECT_EQ(headerOf(300, 4), (Bytes{0x91, 0x82, 0x01, 0x2C}));
}

TEST(DocumentModelBuilding, OnlyWhatWasReadAndParsed) {
    // Builds passport data by hand, with no chip, to test the model builder alone.
    TVXCoreNFCPassportReader::PassportData data;
    // Stored out of order, yet the available list comes out as DG1, DG2.
    data.rawDataGroups[2] = testkit::readChipFixture("dg2_jpeg.bin");
    data.rawDataGroups[1] = testkit::readChipFixture("dg1_td3.bin");
    data.rawDataGroups[11] = {0x6B, 0x03, 0x5C, 0x05, 0x00};  // does not parse
    data.rawDataGroups[3] = {0x63, 0x00};                    // never parsed here
    data.sodRawData = testkit::readChipFixture("sod_ds_p256_sha256.bin");
    data.chipAuthResult = TVXCoreNFCPassportReader::ChipAuthResult{Bytes(65, 0x04), "dg14-raw", false};
    // The builder reports parse failures on stdout, captured here to check the DG11 message.
    testing::internal::CaptureStdout();
    auto model = DocumentReaderV2::buildDocumentModel(data);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("DocumentReaderV2: Failed to parse DG11: "), std::string::npos) << out;
    // Only groups that parsed count as available: DG11 failed and DG3 was skipped.
    EXPECT_EQ(model->dataGroupsAvailable, (std::vector<DataGroupId>{DataGroupId::DG1, DataGroupId::DG2}));
    // DG1, DG2 and the security object.
    EXPECT_EQ(model->dataGroupsRead.size(), 3u);
    EXPECT_TRUE(model->dataGroupsRead.count(DataGroupId::SOD));
    EXPECT_EQ(model->dataGroupsRead.at(DataGroupId::SOD)->datagroupType(), DataGroupId::SOD);
    EXPECT_EQ(model->BACStatus, DocumentAuthenticationStatus::success);
    EXPECT_EQ(model->PACEStatus, DocumentAuthenticationStatus::notDone);
    // No active authentication took place, so the challenge and its result stay empty.
    EXPECT_TRUE(model->challenge.empty());
    EXPECT_TRUE(model->aAResult.empty());
    // An unsuccessful chip authentication still yields the field.
    EXPECT_EQ(*platform::base64Decode(model->eACCAResult), encodeBERTLV(0x91, Bytes(65, 0x04)));
}

TEST_F(SimulatedReadTest, ReleasingTheEntryDuringAReadFailsIt) {
    // Each chip answer takes 0.1 s of simulated time, so the read is still running after the loop
    // below.
    install(testkit::passportChip())->script.answerDelay = [] { return platform::seconds(0.1); };
    auto entry = DocumentReaderV2::create(TVXCoreNFCDocumentType::idCardVN);
    int calls = 0;
    ErrorPtr error;
    entry->readDocument(testkit::kPassportMRZKey, nullptr, [&](Result<std::shared_ptr<DocumentModel>> r) {
        ++calls;
        if (!r.ok()) error = r.error();
    });
    auto& main = platform::MainQueue::shared();
    // Ten turns of 0.25 s advance 2.5 s of main-queue time and run whatever is due, and the
    // completion must still not have arrived.
    for (int i = 0; i < 10; ++i) {
        main.advance(platform::seconds(0.25));
        main.drain();
    }
    ASSERT_EQ(calls, 0);
    // Releasing the entry in the middle of the read must still produce exactly one completion.
    entry.reset();
    pumpUntil([&] { return calls > 0; });
    // Pumps two more turns to catch any second completion.
    pumpUntil([] { return false; }, 2);
    ASSERT_EQ(calls, 1);
    auto coded = std::dynamic_pointer_cast<const TVXCoreNFCError>(error);
    ASSERT_TRUE(coded);
    // The read ends as unexpectedError with no reason, and the NFC session is invalidated.
    EXPECT_EQ(coded->kind(), TVXCoreNFCError::Case::unexpectedError);
    EXPECT_FALSE(coded->payload().reason);
    EXPECT_TRUE(session()->isInvalidated());
}

TEST_F(SimulatedReadTest, ANewReadEndsThePendingOne) {
    install(testkit::passportChip())->script.answerDelay = [] { return platform::seconds(0.1); };
    auto entry = DocumentReaderV2::create(TVXCoreNFCDocumentType::idCardVN);
    std::vector<std::string> first, second;
    // record returns a completion that appends "model", the passport error's textual form, or any
    // other error's description to the given vector, which must outlive the read.
    auto record = [](std::vector<std::string>& into) {
        return [&into](Result<std::shared_ptr<DocumentModel>> r) {
            auto e = r.ok() ? std::nullopt : passportError(r.error());
            into.push_back(r.ok() ? "model" : e ? e->textualForm() : r.error()->description());
        };
    };
    entry->readDocument(testkit::kPassportMRZKey, nullptr, record(first));
    // One simulated second in, the first read is still underway when the second one starts.
    platform::MainQueue::shared().advance(platform::seconds(1));
    platform::MainQueue::shared().drain();
    entry->readDocument(testkit::kPassportMRZKey, nullptr, record(second));
    pumpUntil([&] { return !second.empty(); });
    pumpUntil([] { return false; }, 2);
    // The first read ends as sessionInvalidated, and the second reads the chip through.
    EXPECT_EQ(first, std::vector<std::string>{"sessionInvalidated"});
    EXPECT_EQ(second, std::vector<std::string>{"model"});
}

// Many reads with random answer delays and a fault at a random command: each read completes
// exactly once, on the main queue, and the dismissal handler follows the completion.
TEST_F(SimulatedReadTest, CompletesExactlyOnceUnderRandomFaults) {
    // The fixed seed means a failing run number can be reproduced.
    std::mt19937 random(20261214);
    const auto base = testkit::passportChip();
    // Each run is a whole read with its cryptography; sanitizer builds run fewer to stay quick.
    constexpr int runs = sanitizedBuild ? 40 : 150;
    int successes = 0;
    for (int run = 0; run < runs; ++run) {
        // Each run copies the base configuration, so faults from earlier runs do not accumulate.
        auto chip = base;
        auto& b = *install(chip);
        // Fault draws of 6 and 7 reach the default branch, so about a quarter of runs inject
        // nothing.
        std::uniform_int_distribution<int> command(1, 160), fault(0, 7);
        std::uniform_int_distribution<int> delayMs(0, 40);
        // The lambda captures the generator by reference and the distribution by value, hence
        // mutable; delays range from 0 to 40 ms.
        b.script.answerDelay = [&random, delayMs]() mutable { return platform::seconds(delayMs(random) / 1000.0); };
        switch (fault(random)) {
            case 0: b.script.dropAfterCommands = command(random); break;
            case 1: b.chipConfiguration.faults.badResponseMacAtCommand = command(random); break;
            case 2: b.script.userCancelAfterCommands = command(random); break;
            // Between 0.27 s and 3.45 s after the start.
            case 3: b.script.userCancelAt = platform::seconds(0.25 + command(random) / 50.0); break;
            // Between 0.525 s and 4.5 s.
            case 4: b.script.sessionTimeout = platform::seconds(0.5 + command(random) / 40.0); break;
            case 5: b.chipConfiguration.faults.refuseChipAuthentication = true; break;
            default: break;  // no fault
        }
        auto entry = DocumentReaderV2::create(TVXCoreNFCDocumentType::idCardVN);
        int completions = 0, dismissals = 0;
        bool onMain = true, orderKept = true;
        // orderKept turns false if the dismissal arrives before the completion.
        entry->sessionDidDismissHandler = [&] {
            ++dismissals;
            orderKept = orderKept && completions == 1;
        };
        entry->readDocument(testkit::kPassportMRZKey, nullptr, [&](Result<std::shared_ptr<DocumentModel>> r) {
            ++completions;
            onMain = onMain && platform::MainQueue::shared().isCurrent();
            successes += r.ok() ? 1 : 0;
        });
        // stdout is captured only to keep logs out of the test output.
        testing::internal::CaptureStdout();
        // Waits up to 90 turns for both events, then one more turn to catch late duplicates.
        pumpUntil([&] { return completions > 0 && dismissals > 0; }, 90);
        pumpUntil([] { return false; }, 1);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(completions, 1) << "run " << run;
        EXPECT_EQ(dismissals, 1) << "run " << run;
        EXPECT_TRUE(onMain);
        EXPECT_TRUE(orderKept) << "run " << run;
        // Clears the main queue so leftover work cannot reach the next run's counters.
        platform::MainQueue::shared().reset();
    }
    // Both outcomes must occur across the runs.
    EXPECT_GT(successes, 0);
    EXPECT_LT(successes, runs);
}

}  // namespace
}  // namespace tvx::test
