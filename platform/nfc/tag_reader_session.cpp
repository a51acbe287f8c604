/*
 * Supplies the default text for each reader error code and keeps the process-wide current
 * tag-reader backend in one function-local slot guarded by a mutex. setCurrent replaces the slot
 * and current hands out a copy of it. The two free functions are the entry points the reader
 * calls: each fetches the current backend once and forwards to it, answering false or null when
 * none is set.
 */
#include "platform/nfc/tag_reader_session.h"

#include <mutex>

namespace tvx::platform {

// Codes outside the enum fall to the default branch, e.g. 999 gives "NFC reader error 999".
std::string NFCReaderError::defaultDescription(int code) {
    switch (code) {
        case readerErrorUnsupportedFeature: return "Feature not supported";
        case readerErrorSecurityViolation: return "Missing required entitlement";
        case readerErrorInvalidParameter: return "Invalid parameter";
        case readerErrorInvalidParameterLength: return "Invalid parameter length";
        case readerErrorParameterOutOfBound: return "Parameter out of bound";
        case readerErrorRadioDisabled: return "NFC radio is disabled";
        case readerTransceiveErrorTagConnectionLost: return "Tag connection lost";
        case readerTransceiveErrorRetryExceeded: return "Retry exceeded";
        case readerTransceiveErrorTagResponseError: return "Tag response error";
        case readerTransceiveErrorSessionInvalidated: return "Session invalidated";
        case readerTransceiveErrorTagNotConnected: return "Tag is not connected";
        case readerTransceiveErrorPacketTooLong: return "Packet length has exceeded the limit";
        case readerSessionInvalidationErrorUserCanceled: return "Session invalidated by user";
        case readerSessionInvalidationErrorSessionTimeout: return "Session timeout";
        case readerSessionInvalidationErrorSessionTerminatedUnexpectedly: return "Session terminated unexpectedly";
        case readerSessionInvalidationErrorSystemIsBusy: return "System resource unavailable";
        case readerSessionInvalidationErrorFirstNDEFTagRead: return "First NDEF tag read";
        case tagCommandConfigurationErrorInvalidParameters: return "Invalid configuration parameters";
        case ndefReaderSessionErrorTagNotWritable: return "Tag is not writable";
        case ndefReaderSessionErrorTagUpdateFailure: return "Tag update failure";
        case ndefReaderSessionErrorTagSizeTooSmall: return "Tag size too small";
        case ndefReaderSessionErrorZeroLengthMessage: return "Zero length message";
        default: return "NFC reader error " + std::to_string(code);
    }
}

// Delegates to the two-argument constructor, so the description is the platform's text for the
// code.
NFCReaderError::NFCReaderError(int code) : NFCReaderError(code, defaultDescription(code)) {}
NFCReaderError::NFCReaderError(int code, std::string localizedDescription)
    : Error(std::move(localizedDescription)), code_(code) {}

namespace {
// Function-local statics are built on first call, so the mutex and slot exist before any use
// regardless of static initialisation order.
std::mutex& backendMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<NFCTagReaderBackend>& backendSlot() {
    static std::shared_ptr<NFCTagReaderBackend> backend;
    return backend;
}
}  // namespace

// Returns a copy taken under the lock, so a caller keeps that backend alive even if setCurrent
// replaces it meanwhile.
std::shared_ptr<NFCTagReaderBackend> NFCTagReaderBackend::current() {
    std::lock_guard<std::mutex> lock(backendMutex());
    return backendSlot();
}

// Passing null clears the slot, after which reading is unavailable and no sessions are made.
void NFCTagReaderBackend::setCurrent(std::shared_ptr<NFCTagReaderBackend> backend) {
    std::lock_guard<std::mutex> lock(backendMutex());
    backendSlot() = std::move(backend);
}

// Takes one snapshot, so the null check and the call use the same backend.
bool tagReaderSessionReadingAvailable() {
    auto backend = NFCTagReaderBackend::current();
    return backend && backend->readingAvailable();
}

std::shared_ptr<NFCTagReaderSession> makeTagReaderSession(NFCPollingOption pollingOption,
                                                          std::weak_ptr<NFCTagReaderSessionDelegate> delegate) {
    auto backend = NFCTagReaderBackend::current();
    // Callers must handle a null session when no backend is set.
    if (!backend) return nullptr;
    return backend->makeSession(pollingOption, std::move(delegate));
}

}  // namespace tvx::platform
