/*
 * Connects the reader-session interface to PC/SC smart-card readers through pcsc-lite.
 * `PCSCLiteLayer` wraps the library calls behind `PCSCLayer`. Each `PCSCSession` runs its blocking
 * calls in order on its own `PCSCWorker` thread: polling readers for a card, connecting, and
 * sending APDUs for the `PCSCTag`s it reports. The handles, the in-call flag and the session's end
 * are shared under `mutex_`. When `end` catches a call still blocked, the old worker is given up
 * and the call's handles go to `leftToCall_`, so that whichever side finishes last releases them.
 * `transmitWithGetResponse` gathers chained responses, and the two status mappers turn PC/SC
 * results into `NFCReaderError` codes.
 */
#include "platform/nfc/pcsc_reader.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tvx::platform {

// Success gives 0; any status not listed here is reported as an unexpected session termination.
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

// Null on success; otherwise the mapped code, with pcsc-lite's text for the status as the message.
ErrorPtr readerErrorForPCSC(long status) {
    const int code = readerErrorCodeForPCSC(status);
    if (code == 0) return nullptr;
    return std::make_shared<const NFCReaderError>(code, pcsc_stringify_error(static_cast<LONG>(status)));
}

// Sends `command`, then keeps appending each reply's data, everything but the last two bytes,
// while SW1 is 61. In that case a GET RESPONSE is sent asking for SW2 bytes; for example, a reply
// ending 61 10 is followed by 00 C0 00 00 10. The status bytes returned are those of the last
// reply. After 64 rounds it fails with a retry error.
Result<ApduResponse> transmitWithGetResponse(const std::function<long(const Bytes&, Bytes&)>& transmit,
                                             const Bytes& command) {
    using R = Result<ApduResponse>;
    ApduResponse response;
    Bytes next = command;
    for (int round = 0; round < 64; ++round) {
        Bytes raw;
        const long status = transmit(next, raw);
        if (status != SCARD_S_SUCCESS) return R::failure(readerErrorForPCSC(status));
        // A reply shorter than two bytes has no status word.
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

using Handle = PCSCLayer::Handle;

// pcsc-lite's calls.
class PCSCLiteLayer final : public PCSCLayer {
public:
    long establishContext(Handle& context) override {
        SCARDCONTEXT made = 0;
        const LONG rv = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &made);
        context = static_cast<Handle>(made);
        return rv;
    }
    long releaseContext(Handle context) override { return SCardReleaseContext(static_cast<SCARDCONTEXT>(context)); }
    long cancel(Handle context) override { return SCardCancel(static_cast<SCARDCONTEXT>(context)); }

    // Asks once for the buffer length, then fills it. The result is NUL-separated names ended by
    // an empty one, which stops the loop. A zero length leaves `names` empty.
    long listReaders(Handle context, std::vector<std::string>& names) override {
        names.clear();
        DWORD length = 0;
        LONG rv = SCardListReaders(static_cast<SCARDCONTEXT>(context), nullptr, nullptr, &length);
        if (rv != SCARD_S_SUCCESS || length == 0) return rv;
        std::string buffer(length, '\0');
        rv = SCardListReaders(static_cast<SCARDCONTEXT>(context), nullptr, buffer.data(), &length);
        if (rv != SCARD_S_SUCCESS) return rv;
        for (std::size_t pos = 0; pos < buffer.size() && buffer[pos] != '\0';) {
            std::string name(buffer.c_str() + pos);
            pos += name.size() + 1;
            names.push_back(std::move(name));
        }
        return rv;
    }

    // Every reader starts from SCARD_STATE_UNAWARE, so no state is carried between calls. Presence
    // comes from each reader's event state and is filled in even when the call fails.
    long getStatusChange(Handle context, unsigned long timeoutMs, const std::vector<std::string>& readers,
                         std::vector<bool>& cardPresent) override {
        std::vector<SCARD_READERSTATE> states(readers.size());
        for (std::size_t i = 0; i < readers.size(); ++i) {
            states[i] = SCARD_READERSTATE{};
            states[i].szReader = readers[i].c_str();
            states[i].dwCurrentState = SCARD_STATE_UNAWARE;
        }
        const LONG rv = SCardGetStatusChange(static_cast<SCARDCONTEXT>(context), static_cast<DWORD>(timeoutMs),
                                             states.data(), static_cast<DWORD>(states.size()));
        cardPresent.assign(readers.size(), false);
        for (std::size_t i = 0; i < states.size(); ++i) cardPresent[i] = (states[i].dwEventState & SCARD_STATE_PRESENT) != 0;
        return rv;
    }

    // Exclusive access with either T=0 or T=1; the protocol actually chosen is handed back for
    // `transmit`.
    long connect(Handle context, const std::string& reader, Handle& card, unsigned long& protocol) override {
        SCARDHANDLE made = 0;
        DWORD active = 0;
        const LONG rv = SCardConnect(static_cast<SCARDCONTEXT>(context), reader.c_str(), SCARD_SHARE_EXCLUSIVE,
                                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &made, &active);
        card = static_cast<Handle>(made);
        protocol = active;
        return rv;
    }
    long disconnect(Handle card) override { return SCardDisconnect(static_cast<SCARDHANDLE>(card), SCARD_LEAVE_CARD); }

    long transmit(Handle card, unsigned long protocol, const Bytes& command, Bytes& answer) override {
        const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        // Room for the largest extended response, 65536 data bytes plus the two status bytes; the
        // buffer is cut to the real length, or emptied on failure.
        answer.assign(65538, 0);
        DWORD length = static_cast<DWORD>(answer.size());
        const LONG rv = SCardTransmit(static_cast<SCARDHANDLE>(card), pci, command.data(),
                                      static_cast<DWORD>(command.size()), nullptr, answer.data(), &length);
        answer.resize(rv == SCARD_S_SUCCESS ? length : 0);
        return rv;
    }
};

// Keeps names containing `filter` as a substring, or all names when it is empty. A failed listing
// is returned as an empty list, the same as no readers.
std::vector<std::string> listReaders(PCSCLayer& layer, Handle context, const std::string& filter) {
    std::vector<std::string> all;
    std::vector<std::string> names;
    if (layer.listReaders(context, all) != SCARD_S_SUCCESS) return names;
    for (auto& name : all) {
        if (filter.empty() || name.find(filter) != std::string::npos) names.push_back(std::move(name));
    }
    return names;
}

// An unset variable gives the empty filter, which matches every reader.
std::string filterFromEnvironment() {
    const char* value = std::getenv("TVX_PCSC_READER");
    return value ? value : "";
}

ErrorPtr sessionInvalidated() {
    return std::make_shared<const NFCReaderError>(NFCReaderError::readerTransceiveErrorSessionInvalidated);
}

// A thread that runs a session's PC/SC work, one task at a time, in order. Its state is shared
// with the thread, so the thread can outlive the handle: a handle given up (`abandon`) or
// dropped while a task runs leaves the thread to end by itself once that task is over; an idle
// one is joined, so no worker outlives the process's end.
class PCSCWorker {
public:
    using Task = std::function<void()>;

    PCSCWorker() : state_(std::make_shared<State>()) {
        // The thread holds its own reference to the state, so the state lives as long as the
        // thread even after this object is gone.
        thread_ = std::thread([state = state_] { run(*state); });
    }

    ~PCSCWorker() {
        bool busy = false;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->stopping = true;
            busy = state_->busy || state_->abandoned;
        }
        state_->cv.notify_all();
        // An idle thread only finishes what is queued (tasks of a session that is gone, which
        // answer at once) and ends.
        if (busy || thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }

    PCSCWorker(const PCSCWorker&) = delete;
    PCSCWorker& operator=(const PCSCWorker&) = delete;

    void async(Task task) {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->tasks.push_back(std::move(task));
        }
        state_->cv.notify_all();
    }

    // Takes no more tasks and hands back those waiting; the task running now is left to finish
    // on this thread whenever it does, and the thread then ends.
    std::deque<Task> abandon() {
        std::deque<Task> waiting;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->abandoned = true;
            waiting.swap(state_->tasks);
        }
        state_->cv.notify_all();
        return waiting;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Task> tasks;
        bool busy = false;
        bool stopping = false;
        bool abandoned = false;
    };

    static void run(State& state) {
        std::unique_lock<std::mutex> lock(state.mutex);
        for (;;) {
            // Wakes for a new task, a stop or an abandon. When stopping, queued tasks still run,
            // and the loop ends only once the queue is empty.
            state.cv.wait(lock, [&] { return state.abandoned || state.stopping || !state.tasks.empty(); });
            if (state.abandoned || state.tasks.empty()) return;
            Task task = std::move(state.tasks.front());
            state.tasks.pop_front();
            // Set for the length of the task, which runs without the lock; the destructor reads it
            // to choose between join and detach.
            state.busy = true;
            lock.unlock();
            task();
            task = nullptr;  // what it held may end the session, and with it this worker's handle
            lock.lock();
            state.busy = false;
        }
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

class PCSCSession;

class PCSCTag : public ISO7816Tag {
public:
    // Holds the session weakly, so a tag kept by a caller does not keep the session alive.
    PCSCTag(std::weak_ptr<PCSCSession> session, std::string reader) : session_(std::move(session)), reader_(std::move(reader)) {}
    void sendCommand(const Apdu& apdu, Completion completion) override;
    const std::string& reader() const { return reader_; }

private:
    std::weak_ptr<PCSCSession> session_;
    std::string reader_;
};

class PCSCSession : public NFCTagReaderSession, public std::enable_shared_from_this<PCSCSession> {
public:
    PCSCSession(std::shared_ptr<PCSCLayer> layer, std::string filter, Duration limit,
                std::weak_ptr<NFCTagReaderSessionDelegate> delegate)
        : layer_(std::move(layer)),
          filter_(std::move(filter)),
          limit_(limit),
          delegate_(std::move(delegate)),
          worker_(std::make_unique<PCSCWorker>()) {}

    // Releases only the handles the session still owns; `end` zeroes those it passes to a running
    // call, so they are not released twice.
    ~PCSCSession() override {
        if (card_) layer_->disconnect(card_);
        if (context_) layer_->releaseContext(context_);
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
        // Posted with a weak pointer, so a session dropped before the worker gets to it starts
        // nothing.
        post([weak] {
            if (auto self = weak.lock()) self->run();
        });
    }

    void connect(const NFCTag& tag, std::function<void(ErrorPtr)> completion) override {
        auto pcscTag = std::dynamic_pointer_cast<PCSCTag>(tag.iso7816);
        std::weak_ptr<PCSCSession> weak = weak_from_this();
        // Shared so that either the posted task or `end`, through `ifLeft`, can answer; `answer`
        // takes the callback out as it calls it, so it cannot run a second time.
        auto once = std::make_shared<std::function<void(ErrorPtr)>>(std::move(completion));
        post([weak, pcscTag, once] {
            auto self = weak.lock();
            auto answer = [once](ErrorPtr error) { std::exchange(*once, nullptr)(std::move(error)); };
            // A tag that did not come from this backend, or a session that has ended, is answered
            // as invalidated. `ifLeft` answers the same way if the session ends while the connect
            // blocks.
            auto call = self && pcscTag ? self->enterCall([answer] { answer(sessionInvalidated()); }) : std::nullopt;
            if (!call) return answer(sessionInvalidated());
            Handle card = 0;
            unsigned long protocol = 0;
            const long rv = self->layer_->connect(call->context, pcscTag->reader(), card, protocol);
            // False when the session ended during the connect: the caller was already answered,
            // and `leaveCall` disconnects the card just made.
            if (!self->leaveCall(rv == SCARD_S_SUCCESS ? card : 0)) return;
            if (rv == SCARD_S_SUCCESS) {
                std::lock_guard<std::mutex> lock(self->mutex_);
                self->card_ = card;
                self->protocol_ = protocol;
            }
            answer(readerErrorForPCSC(rv));
        });
    }

    void invalidateSession() override { end(NFCReaderError::readerSessionInvalidationErrorUserCanceled); }
    void invalidateSession(const std::string&) override { end(NFCReaderError::readerSessionInvalidationErrorUserCanceled); }

    void transmit(const Apdu& apdu, ISO7816Tag::Completion completion) {
        std::weak_ptr<PCSCSession> weak = weak_from_this();
        auto once = std::make_shared<ISO7816Tag::Completion>(std::move(completion));
        post([weak, apdu, once] {
            auto self = weak.lock();
            auto answer = [once](Result<ApduResponse> r) { std::exchange(*once, nullptr)(std::move(r)); };
            auto invalidated = [answer] { answer(Result<ApduResponse>::failure(sessionInvalidated())); };
            // Needs a connected card; without one, or after the end, the command fails at once as
            // invalidated.
            auto call = self ? self->enterCall(invalidated, true) : std::nullopt;
            if (!call) return invalidated();
            auto send = [&](const Bytes& command, Bytes& raw) -> long {
                if (self->ended_) return SCARD_E_CANCELLED;  // left to itself: no further exchange
                return self->layer_->transmit(call->card, call->protocol, command, raw);
            };
            auto result = transmitWithGetResponse(send, apdu.bytes());
            // When the session ended mid-exchange, its caller has already been answered through
            // `invalidated`.
            if (!self->leaveCall()) return;
            answer(std::move(result));
        });
    }

private:
    // What a running call works with.
    struct Call {
        // A copy of the handles taken under `mutex_`, so a blocking call runs without holding the
        // lock.
        Handle context = 0;
        Handle card = 0;
        unsigned long protocol = 0;
    };

    // Under `mutex_` because `end` can swap `worker_` from another thread.
    void post(PCSCWorker::Task task) {
        std::lock_guard<std::mutex> lock(mutex_);
        worker_->async(std::move(task));
    }

    // Before a call that may block: none when the session has ended (or, with `needsCard`, is not
    // connected). `ifLeft` answers the call's caller should the session end while the call runs.
    std::optional<Call> enterCall(std::function<void()> ifLeft = {}, bool needsCard = false) {
        // At most one call is in progress at a time, because only the session's worker thread
        // enters calls. `ifLeft_` is kept until `leaveCall` or `end` takes it.
        std::lock_guard<std::mutex> lock(mutex_);
        if (ended_ || (needsCard && !card_)) return std::nullopt;
        inCall_ = true;
        ifLeft_ = std::move(ifLeft);
        return Call{context_, card_, protocol_};
    }

    // After the call: true when its result is still the session's. Otherwise the session ended
    // during the call and left it the context and the card, which it releases here together with
    // `madeCard`, a card handle the call itself made.
    bool leaveCall(Handle madeCard = 0) {
        std::optional<Call> left;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Still set means `end` did not take this call over, so the session keeps its handles.
            if (inCall_) {
                inCall_ = false;
                ifLeft_ = nullptr;
                return true;
            }
            left = std::exchange(leftToCall_, std::nullopt);
        }
        if (madeCard) layer_->disconnect(madeCard);
        if (left && left->card) layer_->disconnect(left->card);
        if (left && left->context) layer_->releaseContext(left->context);
        return false;
    }

    // Polls the readers until a card is present, the session ends or its time runs out.
    void run() {
        Handle context = 0;
        // Each session gets its own context, stored in `context_` so `end` can cancel calls on it.
        const long rv = layer_->establishContext(context);
        if (rv != SCARD_S_SUCCESS) return finish(readerErrorCodeForPCSC(rv));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            context_ = context;
        }
        if (auto d = delegate_.lock()) d->tagReaderSessionDidBecomeActive(*this);
        const auto clock = Clock::current();
        // The time limit counts from the start of polling.
        const Duration deadline = clock->now() + limit_;
        for (;;) {
            // Listed again on every round, so readers plugged in or removed during the session are
            // seen; having none ends the session as unsupported.
            const auto readers = listReaders(*layer_, context, filter_);
            if (readers.empty()) return finish(NFCReaderError::readerErrorUnsupportedFeature);
            std::vector<bool> present;
            if (!enterCall()) return;  // ended: the end's own report follows
            // Waits at most 250 ms, so the deadline is checked at least that often; a timeout
            // status is a normal empty round.
            const long status = layer_->getStatusChange(context, 250, readers, present);
            if (!leaveCall()) return;
            // Checked again because `end` can run right after `leaveCall` returns.
            if (ended_) return;  // the end's own report follows
            if (status != SCARD_S_SUCCESS && status != SCARD_E_TIMEOUT) return finish(readerErrorCodeForPCSC(status));
            std::vector<NFCTag> tags;
            for (std::size_t i = 0; i < readers.size(); ++i) {
                if (!present[i]) continue;
                NFCTag tag;
                tag.kind = NFCTag::Kind::iso7816;
                // Each tag holds only a weak link back to the session and the reader's name, which
                // also serves as its identifier.
                tag.iso7816 = std::make_shared<PCSCTag>(weak_from_this(), readers[i]);
                tag.identifier = readers[i];
                tags.push_back(std::move(tag));
            }
            if (!tags.empty()) {
                // Polling stops once cards are reported; the session stays open for `connect` and
                // `transmit` until it is ended.
                if (auto d = delegate_.lock()) d->tagReaderSessionDidDetect(*this, std::move(tags));
                return;
            }
            if (clock->now() >= deadline) return finish(NFCReaderError::readerSessionInvalidationErrorSessionTimeout);
        }
    }

    void end(int code) {
        int expected = 0;
        // Only the first end counts; a later one, with any code, does nothing.
        if (!endCode_.compare_exchange_strong(expected, code)) return;
        std::function<void()> answerLeftCall;
        std::unique_ptr<PCSCWorker> givenUp;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            // Cancels a wait on the context, such as the status poll, so that call can return.
            if (context_) layer_->cancel(context_);
            if (inCall_) {
                // The running call may never return: it keeps this worker, the context and the
                // card, and whatever it returns reaches no one. The session's last work, and its
                // end, go to a new worker.
                inCall_ = false;
                answerLeftCall = std::exchange(ifLeft_, nullptr);
                leftToCall_ = Call{std::exchange(context_, 0), std::exchange(card_, 0), protocol_};
                auto waiting = worker_->abandon();
                givenUp = std::exchange(worker_, std::make_unique<PCSCWorker>());
                // Tasks that were queued behind the blocked call keep their order on the new
                // worker.
                for (auto& task : waiting) worker_->async(std::move(task));
            }
        }
        // Dropped outside the lock; the old worker is marked abandoned, so its destructor detaches
        // rather than waiting.
        givenUp.reset();
        std::weak_ptr<PCSCSession> weak = weak_from_this();
        // The left call's caller is answered before the session reports its end.
        post([weak, answerLeftCall] {
            if (answerLeftCall) answerLeftCall();
            if (auto self = weak.lock()) self->finish(self->endCode_.load());
        });
    }

    // The one invalidation report of the session.
    void finish(int code) {
        // Only the first call reports, whether it comes from `run`'s failures and timeout or from
        // `end`.
        if (reported_.exchange(true)) return;
        Handle card = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            card = std::exchange(card_, 0);
        }
        // The card is disconnected here; the context stays until the destructor or `leaveCall`
        // releases it.
        if (card) layer_->disconnect(card);
        if (auto d = delegate_.lock()) d->tagReaderSessionDidInvalidateWithError(*this, std::make_shared<const NFCReaderError>(code));
    }

    const std::shared_ptr<PCSCLayer> layer_;
    const std::string filter_;
    const Duration limit_;
    const std::weak_ptr<NFCTagReaderSessionDelegate> delegate_;
    mutable std::mutex mutex_;
    std::string alert_;
    std::unique_ptr<PCSCWorker> worker_;
    Handle context_ = 0;
    Handle card_ = 0;
    unsigned long protocol_ = 0;
    // Read without the lock by the polling loop and by `transmit`'s send step.
    std::atomic<bool> ended_{false};  // set under mutex_
    bool inCall_ = false;
    std::function<void()> ifLeft_;
    std::optional<Call> leftToCall_;
    // Zero means the session has not ended; `end` sets it only from zero.
    std::atomic<int> endCode_{0};
    std::atomic<bool> reported_{false};
};

void PCSCTag::sendCommand(const Apdu& apdu, Completion completion) {
    auto session = session_.lock();
    // A session already gone fails the command at once, on the caller's thread.
    if (!session) return completion(Result<ApduResponse>::failure(sessionInvalidated()));
    session->transmit(apdu, std::move(completion));
}

}  // namespace

std::shared_ptr<PCSCLayer> PCSCLayer::system() { return std::make_shared<PCSCLiteLayer>(); }

// The reader filter comes from TVX_PCSC_READER.
PCSCReaderBackend::PCSCReaderBackend() : PCSCReaderBackend(filterFromEnvironment()) {}
PCSCReaderBackend::PCSCReaderBackend(std::string readerFilter, std::shared_ptr<PCSCLayer> layer)
    : readerFilter_(std::move(readerFilter)), layer_(std::move(layer)) {}

// Opens a short-lived context only to list the matching readers; a context that cannot be made
// gives no names.
std::vector<std::string> PCSCReaderBackend::readerNames() const {
    Handle context = 0;
    if (layer_->establishContext(context) != SCARD_S_SUCCESS) return {};
    auto names = listReaders(*layer_, context, readerFilter_);
    layer_->releaseContext(context);
    return names;
}

// True only when a matching reader is listed at the moment of the call.
bool PCSCReaderBackend::readingAvailable() const { return !readerNames().empty(); }

std::shared_ptr<NFCTagReaderSession> PCSCReaderBackend::makeSession(NFCPollingOption,
                                                                    std::weak_ptr<NFCTagReaderSessionDelegate> delegate) {
    // Each session has its own worker thread and context; the time limit comes from
    // `sessionLimit`.
    return std::make_shared<PCSCSession>(layer_, readerFilter_, sessionLimit, std::move(delegate));
}

}  // namespace tvx::platform
