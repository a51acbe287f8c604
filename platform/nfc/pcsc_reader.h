#pragma once
// The tag-reader backend for a real contactless reader through PC/SC (pcsc-lite): reading is
// available while a reader is attached; a session polls the readers for a card, connects to it
// exclusively and exchanges APDUs with SCardTransmit, fetching chained answers (61 xx) with GET
// RESPONSE. Delegate calls and tag completions arrive on the session's own worker thread.
//
// A PC/SC call may never return (a reader or driver that hangs). A session that ends while one of
// its calls is running leaves that call to itself: the call keeps the worker thread, the context
// (cancelled) and the card handle, releases them if it ever returns, and its answer goes nowhere;
// the session reports its end from a new worker, and every later session has a context and a
// worker of its own.
//
// Point a host at a reader with NFCTagReaderBackend::setCurrent(std::make_shared<PCSCReaderBackend>()),
// optionally naming the reader (a substring of its PC/SC name) in TVX_PCSC_READER.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/nfc/tag_reader_session.h"

namespace tvx::platform {

// The reader error a PC/SC status code stands for (codes of NFCReaderError), with the PC/SC
// text as description; none for success.
ErrorPtr readerErrorForPCSC(long status);
// The NFCReaderError code alone.
int readerErrorCodeForPCSC(long status);

// Sends `command` with `transmit` and, while the card answers 61 xx, fetches the rest with GET
// RESPONSE (00 C0 00 00 xx), joining the data. `transmit` returns a PC/SC status and fills the
// raw answer (data ‖ SW1 SW2).
Result<ApduResponse> transmitWithGetResponse(const std::function<long(const Bytes&, Bytes&)>& transmit,
                                             const Bytes& command);

// The few PC/SC calls a session makes, so that sessions run over pcsc-lite or over a stand-in.
// Statuses are PC/SC codes (SCARD_S_SUCCESS, SCARD_E_…); handles are the layer's own. Every call
// but `cancel` may block; `cancel` may be called from any thread while another call of the same
// context is blocked.
class PCSCLayer {
public:
    using Handle = std::int64_t;

    virtual ~PCSCLayer() = default;
    virtual long establishContext(Handle& context) = 0;
    virtual long releaseContext(Handle context) = 0;
    // Makes a status wait of the context return with SCARD_E_CANCELLED.
    virtual long cancel(Handle context) = 0;
    // Names of the attached readers.
    virtual long listReaders(Handle context, std::vector<std::string>& names) = 0;
    // Waits up to `timeoutMs` for the readers' state; `cardPresent[i]` tells whether `readers[i]`
    // holds a card.
    virtual long getStatusChange(Handle context, unsigned long timeoutMs, const std::vector<std::string>& readers,
                                 std::vector<bool>& cardPresent) = 0;
    // Connects exclusively with T=0 or T=1; fills the card handle and the protocol in use.
    virtual long connect(Handle context, const std::string& reader, Handle& card, unsigned long& protocol) = 0;
    virtual long disconnect(Handle card) = 0;
    // Sends `command` and fills the raw answer (data ‖ SW1 SW2).
    virtual long transmit(Handle card, unsigned long protocol, const Bytes& command, Bytes& answer) = 0;

    // pcsc-lite.
    static std::shared_ptr<PCSCLayer> system();
};

class PCSCReaderBackend : public NFCTagReaderBackend {
public:
    // `readerFilter`: only readers whose name contains it (empty: all; default from
    // TVX_PCSC_READER). `layer`: the PC/SC calls (default pcsc-lite).
    PCSCReaderBackend();
    explicit PCSCReaderBackend(std::string readerFilter, std::shared_ptr<PCSCLayer> layer = PCSCLayer::system());

    bool readingAvailable() const override;
    std::shared_ptr<NFCTagReaderSession> makeSession(NFCPollingOption pollingOption,
                                                     std::weak_ptr<NFCTagReaderSessionDelegate> delegate) override;

    // Names of the attached readers that pass the filter (empty when PC/SC is unavailable).
    std::vector<std::string> readerNames() const;

    // The platform's limit on a reading session.
    Duration sessionLimit = seconds(60);

private:
    std::string readerFilter_;
    std::shared_ptr<PCSCLayer> layer_;
};

}  // namespace tvx::platform
