#pragma once
// The tag-reader session as the chip reader drives it: a process-wide backend tells whether
// tag reading is available and creates sessions; a session shows an alert text, begins
// polling, reports detected tags to its delegate, connects to one of them and ends with or
// without an error message. Every session ends with exactly one invalidation call to its
// delegate, carrying the reason as a reader error.
//
// Backends: the simulated chip of the test kit, and PC/SC for a real contactless reader.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/nfc/iso7816_tag.h"

namespace tvx::platform {

// An error of the tag reader, with the platform's numeric code.
class NFCReaderError : public Error {
public:
    // Codes as the platform numbers them.
    enum Code : int {
        readerErrorUnsupportedFeature = 1,
        readerErrorSecurityViolation = 2,
        readerErrorInvalidParameter = 3,
        readerErrorInvalidParameterLength = 4,
        readerErrorParameterOutOfBound = 5,
        readerErrorRadioDisabled = 6,
        readerTransceiveErrorTagConnectionLost = 100,
        readerTransceiveErrorRetryExceeded = 101,
        readerTransceiveErrorTagResponseError = 102,
        readerTransceiveErrorSessionInvalidated = 103,
        readerTransceiveErrorTagNotConnected = 104,
        readerTransceiveErrorPacketTooLong = 105,
        readerSessionInvalidationErrorUserCanceled = 200,
        readerSessionInvalidationErrorSessionTimeout = 201,
        readerSessionInvalidationErrorSessionTerminatedUnexpectedly = 202,
        readerSessionInvalidationErrorSystemIsBusy = 203,
        readerSessionInvalidationErrorFirstNDEFTagRead = 204,
        tagCommandConfigurationErrorInvalidParameters = 300,
        ndefReaderSessionErrorTagNotWritable = 400,
        ndefReaderSessionErrorTagUpdateFailure = 401,
        ndefReaderSessionErrorTagSizeTooSmall = 402,
        ndefReaderSessionErrorZeroLengthMessage = 403,
    };

    // The description defaults to the platform's text for the code.
    explicit NFCReaderError(int code);
    NFCReaderError(int code, std::string localizedDescription);

    int code() const noexcept { return code_; }
    const std::string& localizedDescription() const noexcept { return description(); }
    static std::string defaultDescription(int code);

private:
    int code_;
};

// A platform error object: a domain, a code and a description. The reader's mappers know the
// domains "NFCError" and "com.apple.CoreNFC".
class ErrorObject : public Error {
public:
    ErrorObject(std::string domain, int code, std::string localizedDescription)
        : Error(std::move(localizedDescription)), domain_(std::move(domain)), code_(code) {}
    const std::string& domain() const noexcept { return domain_; }
    int code() const noexcept { return code_; }
    const std::string& localizedDescription() const noexcept { return description(); }

private:
    std::string domain_;
    int code_;
};

// A tag the session detected. Only ISO 7816 tags can be connected to for chip reading.
struct NFCTag {
    enum class Kind { iso7816, miFare, feliCa, iso15693 };
    Kind kind = Kind::iso7816;
    // Present for ISO 7816 tags.
    std::shared_ptr<ISO7816Tag> iso7816;
    // Backend's identity of the tag (a reader name, a simulated tag's number).
    std::string identifier;
};

enum class NFCPollingOption : std::uint8_t { iso14443 = 1, iso15693 = 2, iso18092 = 4 };

class NFCTagReaderSession;

// Delegate calls arrive on the session's delegate queue (the backend chooses it).
class NFCTagReaderSessionDelegate {
public:
    virtual ~NFCTagReaderSessionDelegate() = default;
    virtual void tagReaderSessionDidBecomeActive(NFCTagReaderSession& session) = 0;
    // The last call of a session; `error` is a NFCReaderError.
    virtual void tagReaderSessionDidInvalidateWithError(NFCTagReaderSession& session, ErrorPtr error) = 0;
    virtual void tagReaderSessionDidDetect(NFCTagReaderSession& session, std::vector<NFCTag> tags) = 0;
};

class NFCTagReaderSession {
public:
    virtual ~NFCTagReaderSession() = default;

    virtual void setAlertMessage(const std::string& message) = 0;
    virtual std::string alertMessage() const = 0;
    virtual void beginSession() = 0;
    // Connects to a detected tag; `completion` runs once on the delegate queue, with an error
    // when the connection failed.
    virtual void connect(const NFCTag& tag, std::function<void(ErrorPtr)> completion) = 0;
    // Ends the session; the delegate then receives its invalidation call.
    virtual void invalidateSession() = 0;
    virtual void invalidateSession(const std::string& errorMessage) = 0;
};

// Where sessions come from. The process has one current backend (none by default: tag
// reading is then unavailable).
class NFCTagReaderBackend {
public:
    virtual ~NFCTagReaderBackend() = default;
    virtual bool readingAvailable() const = 0;
    virtual std::shared_ptr<NFCTagReaderSession> makeSession(NFCPollingOption pollingOption,
                                                            std::weak_ptr<NFCTagReaderSessionDelegate> delegate) = 0;

    static std::shared_ptr<NFCTagReaderBackend> current();
    static void setCurrent(std::shared_ptr<NFCTagReaderBackend> backend);
};

// The class property and constructor the reader uses, answered by the current backend.
bool tagReaderSessionReadingAvailable();
std::shared_ptr<NFCTagReaderSession> makeTagReaderSession(NFCPollingOption pollingOption,
                                                          std::weak_ptr<NFCTagReaderSessionDelegate> delegate);

}  // namespace tvx::platform
