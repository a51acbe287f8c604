#pragma once
// The tag-reader backend for a real contactless reader through PC/SC (pcsc-lite): reading is
// available while a reader is attached; a session polls the readers for a card, connects to it
// exclusively and exchanges APDUs with SCardTransmit, fetching chained answers (61 xx) with GET
// RESPONSE. Delegate calls and tag completions arrive on the session's own serial queue.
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

class PCSCReaderBackend : public NFCTagReaderBackend {
public:
    // `readerFilter`: only readers whose name contains it (empty: all; default from
    // TVX_PCSC_READER).
    PCSCReaderBackend();
    explicit PCSCReaderBackend(std::string readerFilter);

    bool readingAvailable() const override;
    std::shared_ptr<NFCTagReaderSession> makeSession(NFCPollingOption pollingOption,
                                                     std::weak_ptr<NFCTagReaderSessionDelegate> delegate) override;

    // Names of the attached readers that pass the filter (empty when PC/SC is unavailable).
    std::vector<std::string> readerNames() const;

    // The platform's limit on a reading session.
    Duration sessionLimit = seconds(60);

private:
    std::string readerFilter_;
};

}  // namespace tvx::platform
