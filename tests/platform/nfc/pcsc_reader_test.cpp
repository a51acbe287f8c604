// The PC/SC backend without hardware: its error mapping, GET RESPONSE chaining, a session on a
// machine without a reader, and a session over a stand-in PC/SC layer whose card is the simulated
// chip.

#include <gtest/gtest.h>

#include <PCSC/winscard.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/nfc/pcsc_reader.h"
#include "testkit/chip/chip_documents.h"
#include "testkit/chip/chip_pcsc_layer.h"

namespace tvx::platform {
namespace {

// A PC/SC status and the reader error code it must map to; 0 stands for no error.
struct Mapping {
    long status;
    int code;
};

// Several statuses share one code. A removed card, no card, a reset card and an unavailable reader
// all map to a lost tag connection.
TEST(PCSCErrors, MapToReaderErrorCodes) {
    const Mapping table[] = {
        {SCARD_S_SUCCESS, 0},
        {SCARD_W_REMOVED_CARD, NFCReaderError::readerTransceiveErrorTagConnectionLost},
        {SCARD_E_NO_SMARTCARD, NFCReaderError::readerTransceiveErrorTagConnectionLost},
        {SCARD_W_RESET_CARD, NFCReaderError::readerTransceiveErrorTagConnectionLost},
        {SCARD_E_READER_UNAVAILABLE, NFCReaderError::readerTransceiveErrorTagConnectionLost},
        {SCARD_E_TIMEOUT, NFCReaderError::readerSessionInvalidationErrorSessionTimeout},
        {SCARD_E_CANCELLED, NFCReaderError::readerSessionInvalidationErrorUserCanceled},
        {SCARD_E_NO_SERVICE, NFCReaderError::readerErrorUnsupportedFeature},
        {SCARD_E_NO_READERS_AVAILABLE, NFCReaderError::readerErrorUnsupportedFeature},
        {SCARD_E_SHARING_VIOLATION, NFCReaderError::readerSessionInvalidationErrorSystemIsBusy},
        {SCARD_W_UNRESPONSIVE_CARD, NFCReaderError::readerTransceiveErrorTagResponseError},
        {SCARD_E_PROTO_MISMATCH, NFCReaderError::readerTransceiveErrorTagResponseError},
        {SCARD_F_COMM_ERROR, NFCReaderError::readerTransceiveErrorTagResponseError},
        {SCARD_E_INSUFFICIENT_BUFFER, NFCReaderError::readerTransceiveErrorPacketTooLong},
        {SCARD_E_INVALID_HANDLE, NFCReaderError::readerTransceiveErrorTagNotConnected},
        {SCARD_E_INVALID_PARAMETER, NFCReaderError::readerErrorInvalidParameter},
        {SCARD_F_INTERNAL_ERROR, NFCReaderError::readerSessionInvalidationErrorSessionTerminatedUnexpectedly},
    };
    for (const auto& m : table) {
        EXPECT_EQ(readerErrorCodeForPCSC(m.status), m.code) << std::hex << m.status;
        auto error = std::dynamic_pointer_cast<const NFCReaderError>(readerErrorForPCSC(m.status));
        // Success gives no error object. Every other status gives an NFCReaderError whose
        // description is the PC/SC library's own text for that status.
        EXPECT_EQ(error != nullptr, m.code != 0);
        if (error) {
            EXPECT_EQ(error->code(), m.code);
            EXPECT_EQ(error->description(), pcsc_stringify_error(static_cast<LONG>(m.status)));
        }
    }
}

// Each answer ends in 61 xx, meaning xx more bytes wait. The first answer gives 1,2 and 61 03, so
// GET RESPONSE 00 C0 00 00 03 asks for three. The second gives 3,4,5 and 61 01, so one more is
// asked for. The third gives 6 and 90 00. The data is joined in order and the last status words
// are kept.
TEST(PCSCTransmit, ChainedAnswersAreFetchedWithGetResponse) {
    std::vector<Bytes> sent;
    auto transmit = [&](const Bytes& command, Bytes& answer) -> long {
        sent.push_back(command);
        if (sent.size() == 1) answer = {0x01, 0x02, 0x61, 0x03};
        if (sent.size() == 2) answer = {0x03, 0x04, 0x05, 0x61, 0x01};
        if (sent.size() == 3) answer = {0x06, 0x90, 0x00};
        return SCARD_S_SUCCESS;
    };
    auto result = transmitWithGetResponse(transmit, {0x00, 0xB0, 0x00, 0x00, 0x06});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), (ApduResponse{{1, 2, 3, 4, 5, 6}, 0x90, 0x00}));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], (Bytes{0x00, 0xC0, 0x00, 0x00, 0x03}));
    EXPECT_EQ(sent[2], (Bytes{0x00, 0xC0, 0x00, 0x00, 0x01}));
}

// A transport failure comes back as an NFCReaderError instead of an answer.
TEST(PCSCTransmit, FailuresBecomeReaderErrors) {
    auto removed = [](const Bytes&, Bytes&) -> long { return SCARD_W_REMOVED_CARD; };
    auto result = transmitWithGetResponse(removed, {0x00, 0x84, 0x00, 0x00, 0x08});
    ASSERT_FALSE(result.ok());
    auto error = std::dynamic_pointer_cast<const NFCReaderError>(result.error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NFCReaderError::readerTransceiveErrorTagConnectionLost);

    // One byte is too short to hold both status words, so the result fails.
    auto truncated = [](const Bytes&, Bytes& answer) -> long {
        answer = {0x90};
        return SCARD_S_SUCCESS;
    };
    auto cut = transmitWithGetResponse(truncated, {0x00, 0x84, 0x00, 0x00, 0x08});
    ASSERT_FALSE(cut.ok());

    // Every answer asks for one more byte. The chain never completes, yet the call must still
    // return a failure.
    auto endless = [](const Bytes&, Bytes& answer) -> long {
        answer = {0x00, 0x61, 0x01};
        return SCARD_S_SUCCESS;
    };
    EXPECT_FALSE(transmitWithGetResponse(endless, {0x00, 0xB0, 0x00, 0x00, 0x01}).ok());
}

// Keeps the invalidation error under the lock and wakes the test waiting on cv.
class Recorder : public NFCTagReaderSessionDelegate {
public:
    void tagReaderSessionDidBecomeActive(NFCTagReaderSession&) override {}
    void tagReaderSessionDidDetect(NFCTagReaderSession&, std::vector<NFCTag>) override {}
    void tagReaderSessionDidInvalidateWithError(NFCTagReaderSession&, ErrorPtr error) override {
        std::lock_guard<std::mutex> lock(mutex);
        ended = std::dynamic_pointer_cast<const NFCReaderError>(error);
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::shared_ptr<const NFCReaderError> ended;
};

TEST(PCSCBackend, WithoutAReaderReadingIsUnavailable) {
    // Without a layer argument the backend goes to the machine's PC/SC, so the test only runs
    // where no reader is attached.
    PCSCReaderBackend backend("");
    if (!backend.readerNames().empty()) GTEST_SKIP() << "a PC/SC reader is attached";
    EXPECT_FALSE(backend.readingAvailable());

    auto recorder = std::make_shared<Recorder>();
    auto session = backend.makeSession(NFCPollingOption::iso14443, recorder);
    session->setAlertMessage("Hold your ID card near the device");
    EXPECT_EQ(session->alertMessage(), "Hold your ID card near the device");
    // The end comes through the delegate, so the test waits up to ten seconds for it. With no
    // reader, the end is reported as an unsupported feature.
    session->beginSession();
    std::unique_lock<std::mutex> lock(recorder->mutex);
    ASSERT_TRUE(recorder->cv.wait_for(lock, std::chrono::seconds(10), [&] { return recorder->ended != nullptr; }));
    EXPECT_EQ(recorder->ended->code(), NFCReaderError::readerErrorUnsupportedFeature);
}

// Everything a session tells, from whichever thread it tells it.
class SessionLog : public NFCTagReaderSessionDelegate {
public:
    void tagReaderSessionDidBecomeActive(NFCTagReaderSession&) override {}
    void tagReaderSessionDidDetect(NFCTagReaderSession&, std::vector<NFCTag> found) override {
        std::lock_guard<std::mutex> lock(mutex);
        tags = std::move(found);
        cv.notify_all();
    }
    void tagReaderSessionDidInvalidateWithError(NFCTagReaderSession&, ErrorPtr error) override {
        std::lock_guard<std::mutex> lock(mutex);
        invalidations.push_back(std::dynamic_pointer_cast<const NFCReaderError>(error));
        cv.notify_all();
    }
    // Waits up to 60 s, checking the condition under the lock each time a delegate method or a
    // callback notifies.
    template <class Condition>
    bool waitFor(Condition condition) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), condition);
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<NFCTag> tags;
    std::vector<std::shared_ptr<const NFCReaderError>> invalidations;
    // An empty optional means the connect callback has not run yet. A null error inside it means
    // the connection succeeded.
    std::optional<ErrorPtr> connected;
    std::vector<Result<ApduResponse>> answers;
};

TEST(PCSCBackend, ASessionEndedDuringAHungCallEndsAtOnceAndTheCallsReturnReachesNoOne) {
    auto layer = std::make_shared<testkit::ChipPCSCLayer>(testkit::passportChip());
    PCSCReaderBackend backend("", layer);
    EXPECT_TRUE(backend.readingAvailable());
    auto log = std::make_shared<SessionLog>();
    auto session = backend.makeSession(NFCPollingOption::iso14443, log);
    session->beginSession();
    ASSERT_TRUE(log->waitFor([&] { return log->tags.size() == 1; }));
    const NFCTag tag = log->tags.front();
    session->connect(tag, [log](ErrorPtr error) {
        std::lock_guard<std::mutex> lock(log->mutex);
        log->connected = error;
        log->cv.notify_all();
    });
    ASSERT_TRUE(log->waitFor([&] { return log->connected.has_value(); }));
    ASSERT_EQ(*log->connected, nullptr);

    // The next transmit blocks inside the layer until release. The test waits for the layer's
    // record to show it holding before going on.
    layer->holdNextTransmit();
    // A SELECT command built from raw bytes; fromBytes must succeed for the dereference.
    Apdu select = *Apdu::fromBytes(Bytes{0x00, 0xA4, 0x04, 0x0C, 0x07, 0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01});
    tag.iso7816->sendCommand(select, [log](Result<ApduResponse> answer) {
        std::lock_guard<std::mutex> lock(log->mutex);
        log->answers.push_back(std::move(answer));
        log->cv.notify_all();
    });
    ASSERT_TRUE(layer->waitFor([](const testkit::ChipPCSCLayer::Record& r) { return r.holding; }, seconds(60)));

    // Ended while the call hangs: the command is answered and the session reports its end, both
    // at once.
    session->invalidateSession();
    // The refused command and the invalidation must both arrive while the transmit is still held,
    // so neither of them waits on the hung call.
    ASSERT_TRUE(log->waitFor([&] { return log->answers.size() == 1 && log->invalidations.size() == 1; }));
    ASSERT_FALSE(log->answers[0].ok());
    auto refused = std::dynamic_pointer_cast<const NFCReaderError>(log->answers[0].error());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), NFCReaderError::readerTransceiveErrorSessionInvalidated);
    // Invalidating from the app is reported as a user cancel.
    EXPECT_EQ(log->invalidations[0]->code(), NFCReaderError::readerSessionInvalidationErrorUserCanceled);
    const auto hung = layer->record();
    // The context of the held call is among the contexts the session cancelled.
    EXPECT_TRUE(hung.cancelledContexts.count(*hung.heldContext));

    // The call returns: it lets go of its card and context, and no one hears of it.
    layer->release();
    ASSERT_TRUE(layer->waitFor(
        [&](const testkit::ChipPCSCLayer::Record& r) {
            return r.heldReturned && r.connectedCards.empty() && r.openContexts.empty();
        },
        seconds(60)));
    // With the session destroyed, the counts still show one answer and one invalidation: the late
    // return reached no one.
    session.reset();
    std::lock_guard<std::mutex> lock(log->mutex);
    EXPECT_EQ(log->answers.size(), 1u);
    EXPECT_EQ(log->invalidations.size(), 1u);
}

}  // namespace
}  // namespace tvx::platform
