#include "platform/nfc/pcsc_reader.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/dispatch/queues.h"

namespace tvx::platform {

int readerErrorCodeForPCSC(long status) {
    switch (static_cast<LONG>(status)) {
        case SCARD_S_SUCCESS: return 0;
        case SCARD_W_REMOVED_CARD:
        case SCARD_E_NO_SMARTCARD:
        case SCARD_W_RESET_CARD:
        case SCARD_W_UNPOWERED_CARD:
        case SCARD_E_READER_UNAVAILABLE: return NFCReaderError::readerTransceiveErrorTagConnectionLost;
        case SCARD_E_TIMEOUT: return NFCReaderError::readerSessionInvalidationErrorSessionTimeout;
        case SCARD_E_CANCELLED: return NFCReaderError::readerSessionInvalidationErrorUserCanceled;
        case SCARD_E_NO_SERVICE:
        case SCARD_E_SERVICE_STOPPED:
        case SCARD_E_NO_READERS_AVAILABLE:
        case SCARD_E_UNKNOWN_READER: return NFCReaderError::readerErrorUnsupportedFeature;
        case SCARD_E_SHARING_VIOLATION: return NFCReaderError::readerSessionInvalidationErrorSystemIsBusy;
        case SCARD_W_UNRESPONSIVE_CARD:
        case SCARD_W_UNSUPPORTED_CARD:
        case SCARD_E_PROTO_MISMATCH:
        case SCARD_E_NOT_TRANSACTED:
        case SCARD_F_COMM_ERROR: return NFCReaderError::readerTransceiveErrorTagResponseError;
        case SCARD_E_INSUFFICIENT_BUFFER: return NFCReaderError::readerTransceiveErrorPacketTooLong;
        case SCARD_E_INVALID_HANDLE: return NFCReaderError::readerTransceiveErrorTagNotConnected;
        case SCARD_E_INVALID_PARAMETER:
        case SCARD_E_INVALID_VALUE: return NFCReaderError::readerErrorInvalidParameter;
        default: return NFCReaderError::readerSessionInvalidationErrorSessionTerminatedUnexpectedly;
    }
}

ErrorPtr readerErrorForPCSC(long status) {
    const int code = readerErrorCodeForPCSC(status);
    if (code == 0) return nullptr;
    return std::make_shared<const NFCReaderError>(code, pcsc_stringify_error(static_cast<LONG>(status)));
}

Result<ApduResponse> transmitWithGetResponse(const std::function<long(const Bytes&, Bytes&)>& transmit,
                                             const Bytes& command) {
    using R = Result<ApduResponse>;
    ApduResponse response;
    Bytes next = command;
    for (int round = 0; round < 64; ++round) {
        Bytes raw;
        const long status = transmit(next, raw);
        if (status != SCARD_S_SUCCESS) return R::failure(readerErrorForPCSC(status));
        if (raw.size() < 2) {
            return R::failure(std::make_shared<const NFCReaderError>(NFCReaderError::readerTransceiveErrorTagResponseError));
        }
        response.data.insert(response.data.end(), raw.begin(), raw.end() - 2);
        response.sw1 = raw[raw.size() - 2];
        response.sw2 = raw[raw.size() - 1];
        if (response.sw1 != 0x61) return R::success(std::move(response));
        next = Bytes{0x00, 0xC0, 0x00, 0x00, response.sw2};
    }
    return R::failure(std::make_shared<const NFCReaderError>(NFCReaderError::readerTransceiveErrorRetryExceeded));
}

namespace {

std::vector<std::string> listReaders(SCARDCONTEXT context, const std::string& filter) {
    DWORD length = 0;
    std::vector<std::string> names;
    if (SCardListReaders(context, nullptr, nullptr, &length) != SCARD_S_SUCCESS || length == 0) return names;
    std::string buffer(length, '\0');
    if (SCardListReaders(context, nullptr, buffer.data(), &length) != SCARD_S_SUCCESS) return names;
    for (std::size_t pos = 0; pos < buffer.size() && buffer[pos] != '\0';) {
        std::string name(buffer.c_str() + pos);
        pos += name.size() + 1;
        if (filter.empty() || name.find(filter) != std::string::npos) names.push_back(name);
    }
    return names;
}

std::string filterFromEnvironment() {
    const char* value = std::getenv("TVX_PCSC_READER");
    return value ? value : "";
}

class PCSCSession;

// One worker for every PC/SC session: the calls block, and a session may end on it.
SerialQueue& pcscQueue() {
    static SerialQueue queue("tvx.nfc.pcsc");
    return queue;
}

class PCSCTag : public ISO7816Tag {
public:
    PCSCTag(std::weak_ptr<PCSCSession> session, std::string reader) : session_(std::move(session)), reader_(std::move(reader)) {}
    void sendCommand(const Apdu& apdu, Completion completion) override;
    const std::string& reader() const { return reader_; }

private:
    std::weak_ptr<PCSCSession> session_;
    std::string reader_;
};

class PCSCSession : public NFCTagReaderSession, public std::enable_shared_from_this<PCSCSession> {
public:
    PCSCSession(std::string filter, Duration limit, std::weak_ptr<NFCTagReaderSessionDelegate> delegate)
        : filter_(std::move(filter)), limit_(limit), delegate_(std::move(delegate)) {}

    ~PCSCSession() override {
        if (context_) {
            if (card_) SCardDisconnect(card_, SCARD_LEAVE_CARD);
            SCardReleaseContext(context_);
        }
    }

    void setAlertMessage(const std::string& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        alert_ = message;
    }
    std::string alertMessage() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return alert_;
    }

    void beginSession() override {
        std::weak_ptr<PCSCSession> weak = weak_from_this();
        pcscQueue().async([weak] {
            if (auto self = weak.lock()) self->run();
        });
    }

    void connect(const NFCTag& tag, std::function<void(ErrorPtr)> completion) override {
        auto pcscTag = std::dynamic_pointer_cast<PCSCTag>(tag.iso7816);
        std::weak_ptr<PCSCSession> weak = weak_from_this();
        pcscQueue().async([weak, pcscTag, completion = std::move(completion)] {
            auto self = weak.lock();
            if (!self) return;
            if (!pcscTag || self->ended_) {
                return completion(std::make_shared<const NFCReaderError>(NFCReaderError::readerTransceiveErrorSessionInvalidated));
            }
            DWORD protocol = 0;
            const LONG rv = SCardConnect(self->context_, pcscTag->reader().c_str(), SCARD_SHARE_EXCLUSIVE,
                                         SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &self->card_, &protocol);
            self->protocol_ = protocol;
            completion(readerErrorForPCSC(rv));
        });
    }

    void invalidateSession() override { end(NFCReaderError::readerSessionInvalidationErrorUserCanceled); }
    void invalidateSession(const std::string&) override { end(NFCReaderError::readerSessionInvalidationErrorUserCanceled); }

    void transmit(const Apdu& apdu, ISO7816Tag::Completion completion) {
        std::weak_ptr<PCSCSession> weak = weak_from_this();
        pcscQueue().async([weak, apdu, completion = std::move(completion)] {
            auto self = weak.lock();
            if (!self || self->ended_ || !self->card_) {
                return completion(Result<ApduResponse>::failure(
                    std::make_shared<const NFCReaderError>(NFCReaderError::readerTransceiveErrorSessionInvalidated)));
            }
            const SCARD_IO_REQUEST* pci = self->protocol_ == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
            auto send = [&](const Bytes& command, Bytes& answer) -> long {
                answer.assign(65538, 0);
                DWORD length = static_cast<DWORD>(answer.size());
                const LONG rv = SCardTransmit(self->card_, pci, command.data(), static_cast<DWORD>(command.size()),
                                              nullptr, answer.data(), &length);
                answer.resize(rv == SCARD_S_SUCCESS ? length : 0);
                return rv;
            };
            completion(transmitWithGetResponse(send, apdu.bytes()));
        });
    }

private:
    // Polls the readers until a card is present, the session ends or its time runs out.
    void run() {
        SCARDCONTEXT context = 0;
        LONG rv = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
        if (rv != SCARD_S_SUCCESS) return finish(readerErrorCodeForPCSC(rv));
        context_ = context;
        if (auto d = delegate_.lock()) d->tagReaderSessionDidBecomeActive(*this);
        const auto clock = Clock::current();
        const Duration deadline = clock->now() + limit_;
        while (!ended_) {
            const auto readers = listReaders(context_, filter_);
            if (readers.empty()) return finish(NFCReaderError::readerErrorUnsupportedFeature);
            std::vector<SCARD_READERSTATE> states(readers.size());
            for (std::size_t i = 0; i < readers.size(); ++i) {
                states[i] = SCARD_READERSTATE{};
                states[i].szReader = readers[i].c_str();
                states[i].dwCurrentState = SCARD_STATE_UNAWARE;
            }
            rv = SCardGetStatusChange(context_, 250, states.data(), static_cast<DWORD>(states.size()));
            if (ended_) break;
            if (rv == SCARD_E_CANCELLED) break;
            if (rv != SCARD_S_SUCCESS && rv != SCARD_E_TIMEOUT) return finish(readerErrorCodeForPCSC(rv));
            std::vector<NFCTag> tags;
            for (std::size_t i = 0; i < states.size(); ++i) {
                if (states[i].dwEventState & SCARD_STATE_PRESENT) {
                    NFCTag tag;
                    tag.kind = NFCTag::Kind::iso7816;
                    tag.iso7816 = std::make_shared<PCSCTag>(weak_from_this(), readers[i]);
                    tag.identifier = readers[i];
                    tags.push_back(std::move(tag));
                }
            }
            if (!tags.empty()) {
                if (auto d = delegate_.lock()) d->tagReaderSessionDidDetect(*this, std::move(tags));
                return;
            }
            if (clock->now() >= deadline) return finish(NFCReaderError::readerSessionInvalidationErrorSessionTimeout);
        }
        finish(endCode_.load());
    }

    void end(int code) {
        int expected = 0;
        if (!endCode_.compare_exchange_strong(expected, code)) return;
        ended_ = true;
        if (context_) SCardCancel(context_);
        std::weak_ptr<PCSCSession> weak = weak_from_this();
        pcscQueue().async([weak] {
            if (auto self = weak.lock()) self->finish(self->endCode_.load());
        });
    }

    // The one invalidation report of the session.
    void finish(int code) {
        if (reported_) return;
        reported_ = true;
        ended_ = true;
        if (card_) {
            SCardDisconnect(card_, SCARD_LEAVE_CARD);
            card_ = 0;
        }
        if (auto d = delegate_.lock()) d->tagReaderSessionDidInvalidateWithError(*this, std::make_shared<const NFCReaderError>(code));
    }

    std::string filter_;
    Duration limit_;
    std::weak_ptr<NFCTagReaderSessionDelegate> delegate_;
    mutable std::mutex mutex_;
    std::string alert_;
    std::atomic<SCARDCONTEXT> context_{0};
    SCARDHANDLE card_ = 0;
    DWORD protocol_ = 0;
    std::atomic<bool> ended_{false};
    std::atomic<int> endCode_{0};
    bool reported_ = false;  // touched on the queue only
};

void PCSCTag::sendCommand(const Apdu& apdu, Completion completion) {
    auto session = session_.lock();
    if (!session) {
        return completion(Result<ApduResponse>::failure(
            std::make_shared<const NFCReaderError>(NFCReaderError::readerTransceiveErrorSessionInvalidated)));
    }
    session->transmit(apdu, std::move(completion));
}

}  // namespace

PCSCReaderBackend::PCSCReaderBackend() : readerFilter_(filterFromEnvironment()) {}
PCSCReaderBackend::PCSCReaderBackend(std::string readerFilter) : readerFilter_(std::move(readerFilter)) {}

std::vector<std::string> PCSCReaderBackend::readerNames() const {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return {};
    auto names = listReaders(context, readerFilter_);
    SCardReleaseContext(context);
    return names;
}

bool PCSCReaderBackend::readingAvailable() const { return !readerNames().empty(); }

std::shared_ptr<NFCTagReaderSession> PCSCReaderBackend::makeSession(NFCPollingOption,
                                                                    std::weak_ptr<NFCTagReaderSessionDelegate> delegate) {
    return std::make_shared<PCSCSession>(readerFilter_, sessionLimit, std::move(delegate));
}

}  // namespace tvx::platform
