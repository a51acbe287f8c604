// Reads through the PC/SC backend over a stand-in PC/SC layer whose card is the simulated chip:
// a call that hangs in the reader ends its read as timed out and holds neither the next read
// nor the process.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nfc/reader/document_reader.h"
#include "nfc/reader/passport_reader.h"
#include "platform/dispatch/queues.h"
#include "platform/nfc/pcsc_reader.h"
#include "testkit/chip/chip_documents.h"
#include "testkit/chip/chip_pcsc_layer.h"
#include "testkit/virtual_time.h"

namespace tvx::test {
namespace {

using Record = testkit::ChipPCSCLayer::Record;

class PCSCReadTest : public testkit::VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        layer = std::make_shared<testkit::ChipPCSCLayer>(testkit::passportChip());
        platform::NFCTagReaderBackend::setCurrent(std::make_shared<platform::PCSCReaderBackend>("", layer));
    }
    void TearDown() override {
        platform::NFCTagReaderBackend::setCurrent(nullptr);
        VirtualTimeTest::TearDown();
    }

    // What a read has told its caller, in order, on the main queue.
    struct Read {
        std::shared_ptr<DocumentReaderV2> entry;
        std::vector<std::string> events;
        ErrorPtr error;
        std::shared_ptr<DocumentModel> model;
    };

    static std::shared_ptr<Read> startRead() {
        auto read = std::make_shared<Read>();
        read->entry = DocumentReaderV2::create(TVXCoreNFCDocumentType::passport);
        Read* r = read.get();
        read->entry->sessionDidDismissHandler = [r] { r->events.push_back("dismissed"); };
        read->entry->readDocument(testkit::kPassportMRZKey, nullptr, [r](Result<std::shared_ptr<DocumentModel>> result) {
            r->events.push_back(result.ok() ? "model" : "error");
            if (result.ok()) {
                r->model = result.value();
            } else {
                r->error = result.error();
            }
        });
        return read;
    }

    // The main queue is pumped while the PC/SC workers run; the guard only bounds a failing test.
    static bool pumpUntil(const std::function<bool()>& done) {
        return platform::MainQueue::shared().runUntil(done, platform::seconds(60));
    }

    // The first read's first command hangs in the reader; its command limit ends the read.
    std::shared_ptr<Read> readThatHangs() {
        layer->holdNextTransmit();
        auto read = startRead();
        EXPECT_TRUE(pumpUntil([&] { return layer->record().holding; }));
        platform::MainQueue::shared().advance(platform::seconds(TVXCoreNFCPassportReader::commandTimeLimit));
        EXPECT_TRUE(pumpUntil([&] { return read->events.size() >= 2; }));
        EXPECT_EQ(read->events, (std::vector<std::string>{"error", "dismissed"}));
        auto error = std::dynamic_pointer_cast<const PassportError>(read->error);
        EXPECT_TRUE(error && error->kind() == PassportError::Case::sessionTimeout)
            << (read->error ? read->error->description() : "no error");
        return read;
    }

    std::shared_ptr<testkit::ChipPCSCLayer> layer;
};

TEST_F(PCSCReadTest, AHungCallHoldsNotTheNextReadAndReachesNoOneWhenItReturns) {
    auto first = readThatHangs();
    // The hung call keeps its context (cancelled) and its card until it returns.
    const Record hung = layer->record();
    ASSERT_TRUE(hung.holding && hung.heldCard && hung.heldContext);
    EXPECT_TRUE(hung.cancelledContexts.count(*hung.heldContext));
    EXPECT_TRUE(hung.openContexts.count(*hung.heldContext));
    EXPECT_TRUE(hung.connectedCards.count(*hung.heldCard));

    auto second = startRead();
    ASSERT_TRUE(pumpUntil([&] { return second->events.size() >= 2; }));
    EXPECT_EQ(second->events, (std::vector<std::string>{"model", "dismissed"}));
    ASSERT_TRUE(second->model) << second->error->description();
    EXPECT_EQ(second->model->documentNumber(), "L898902C3");
    const Record read = layer->record();
    EXPECT_TRUE(read.holding);
    EXPECT_NE(read.openContexts, hung.openContexts);  // the second read had a context of its own

    // The hung call returns: it lets go of its card and context, and nothing else happens.
    layer->release();
    ASSERT_TRUE(layer->waitFor(
        [&](const Record& r) {
            return r.heldReturned && !r.connectedCards.count(*hung.heldCard) && !r.openContexts.count(*hung.heldContext);
        },
        platform::seconds(60)));
    platform::MainQueue::shared().drain();
    EXPECT_EQ(first->events, (std::vector<std::string>{"error", "dismissed"}));
    EXPECT_EQ(second->events, (std::vector<std::string>{"model", "dismissed"}));
    EXPECT_EQ(layer->record().transmits, read.transmits);  // no exchange follows the hung one

    // The readers, their sessions and the workers go; a third read still works.
    first.reset();
    second.reset();
    auto third = startRead();
    ASSERT_TRUE(pumpUntil([&] { return third->events.size() >= 2; }));
    EXPECT_EQ(third->events, (std::vector<std::string>{"model", "dismissed"}));
}

// The call never returns before the test ends: the process still ends (its worker is not waited
// for), and the readers go without waiting for it either.
TEST_F(PCSCReadTest, ACallThatNeverReturnsHoldsNotTheProcess) {
    auto first = readThatHangs();
    first.reset();
    auto second = startRead();
    ASSERT_TRUE(pumpUntil([&] { return second->events.size() >= 2; }));
    EXPECT_EQ(second->events, (std::vector<std::string>{"model", "dismissed"}));
    EXPECT_TRUE(layer->record().holding);
}

}  // namespace
}  // namespace tvx::test
