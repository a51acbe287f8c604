#pragma once
// The tag-reader backend over the simulated chip. Everything is delivered on the main queue,
// timed by the process clock, so a test with a virtual clock drives a whole read by draining
// and advancing the main queue.

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/nfc/tag_reader_session.h"
#include "testkit/chip/simulated_chip.h"

namespace tvx::testkit {

class SimulatedReaderBackend;
class SimulatedSession;

// The tag a session detects: the chip, through its ISO 7816 interface.
class SimulatedTag : public platform::ISO7816Tag, public std::enable_shared_from_this<SimulatedTag> {
public:
    SimulatedTag(std::shared_ptr<SimulatedChip> chip, std::weak_ptr<SimulatedSession> session);
    void sendCommand(const platform::Apdu& apdu, Completion completion) override;

    std::shared_ptr<SimulatedChip> chip() const { return chip_; }
    int commandsSent() const { return sent_; }

private:
    std::shared_ptr<SimulatedChip> chip_;
    std::weak_ptr<SimulatedSession> session_;
    int sent_ = 0;
};

struct SessionScript {
    enum class Presented { chip, twoTags, otherKind, none, nothing };
    Presented presented = Presented::chip;
    platform::Duration detectDelay = platform::seconds(0.5);
    ErrorPtr connectError;                                     // connection fails with this
    int dropAfterCommands = -1;                          // connection lost after n commands
    int userCancelAfterCommands = -1;                    // user taps cancel after n commands
    std::optional<platform::Duration> userCancelAt;      // or at this time after begin
    std::optional<platform::Duration> sessionTimeout = platform::seconds(60);  // none: no limit
    // Delay before each answer (default none: the next main-queue turn).
    std::function<platform::Duration()> answerDelay;
};

class SimulatedSession : public platform::NFCTagReaderSession, public std::enable_shared_from_this<SimulatedSession> {
public:
    SimulatedSession(SimulatedReaderBackend& backend, std::weak_ptr<platform::NFCTagReaderSessionDelegate> delegate);

    void setAlertMessage(const std::string& message) override;
    std::string alertMessage() const override;
    void beginSession() override;
    void connect(const platform::NFCTag& tag, std::function<void(ErrorPtr)> completion) override;
    void invalidateSession() override;
    void invalidateSession(const std::string& errorMessage) override;

    // What the sheet showed, in order, and how the session ended.
    const std::vector<std::string>& alertHistory() const { return alerts_; }
    std::optional<std::string> invalidationMessage() const { return invalidationMessage_; }
    bool isInvalidated() const { return invalidated_; }
    int invalidationCalls() const { return invalidationCalls_; }
    const SessionScript& script() const { return script_; }

    // Ends the session as the platform would (user cancel 200, time-out 201, …).
    void endBySystem(int readerErrorCode);
    // The user holds the chip to the reader now (for a script that presents nothing by itself);
    // a session detects once, and not after it has ended.
    void presentChip();
    // Called by the tag for every command.
    bool commandAllowed(int sent, ErrorPtr& error);
    platform::Duration answerDelay();

private:
    void end(int code);
    void detect(SessionScript::Presented presented);
    SessionScript script_;
    std::shared_ptr<SimulatedChip> chip_;
    std::weak_ptr<platform::NFCTagReaderSessionDelegate> delegate_;
    std::vector<std::string> alerts_;
    std::optional<std::string> invalidationMessage_;
    bool invalidated_ = false;
    bool connected_ = false;
    bool detected_ = false;
    int invalidationCalls_ = 0;
};

class SimulatedReaderBackend : public platform::NFCTagReaderBackend {
public:
    explicit SimulatedReaderBackend(SimulatedChip::Configuration chip);

    bool readingAvailable() const override { return available; }
    std::shared_ptr<platform::NFCTagReaderSession> makeSession(platform::NFCPollingOption pollingOption,
                                                              std::weak_ptr<platform::NFCTagReaderSessionDelegate> delegate) override;

    bool available = true;
    SessionScript script;
    SimulatedChip::Configuration chipConfiguration;

    // The chip of the latest session (a fresh chip per session) and the sessions made.
    std::shared_ptr<SimulatedChip> chip;
    std::vector<std::shared_ptr<SimulatedSession>> sessions;
};

}  // namespace tvx::testkit
