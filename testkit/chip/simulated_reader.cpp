/*
 * Simulates an NFC tag reader over a simulated chip, and every event is delivered on the main
 * queue. The backend makes each session with a fresh chip and a copy of its script. beginSession
 * schedules activation, detection and the optional user cancel and time-out. Detection hands the
 * delegate SimulatedTag objects. Each sendCommand first asks the session's commandAllowed, then
 * passes the APDU to the chip and splits off the status bytes. connect must succeed before
 * commands get through, and end, which every way of ending passes through, runs once and reports
 * invalidation on a later turn.
 */
#include "testkit/chip/simulated_reader.h"

#include "platform/dispatch/queues.h"

namespace tvx::testkit {

using platform::MainQueue;
using platform::NFCReaderError;

// ---- tag ----

SimulatedTag::SimulatedTag(std::shared_ptr<SimulatedChip> chip, std::weak_ptr<SimulatedSession> session)
    : chip_(std::move(chip)), session_(std::move(session)) {}

void SimulatedTag::sendCommand(const platform::Apdu& apdu, Completion completion) {
    // sent_ is counted before the check, so commandAllowed sees a 1-based count. With
    // dropAfterCommands 2, commands 1 and 2 reach the chip and the third fails with connection
    // lost. Rejected commands are counted too.
    ++sent_;
    auto session = session_.lock();
    ErrorPtr error;
    platform::Duration delay{0};
    // A tag whose session no longer exists answers every command with session invalidated.
    if (!session) {
        error = std::make_shared<const NFCReaderError>(NFCReaderError::readerTransceiveErrorSessionInvalidated);
    } else if (!session->commandAllowed(sent_, error)) {
        // error set by the session
    } else {
        delay = session->answerDelay();
    }
    // The result starts as failure(error) and is replaced only when no error was set, so a
    // rejected command never reaches the chip.
    Result<platform::ApduResponse> result = Result<platform::ApduResponse>::failure(error);
    if (!error) {
        const Bytes raw = chip_->process(apdu.bytes());
        platform::ApduResponse response;
        // The chip's answer ends with the two status bytes. For a 5-byte answer, data is the first
        // 3 bytes, sw1 is byte 4 and sw2 is byte 5.
        response.data.assign(raw.begin(), raw.end() - 2);
        response.sw1 = raw[raw.size() - 2];
        response.sw2 = raw[raw.size() - 1];
        result = Result<platform::ApduResponse>::success(std::move(response));
    }
    // Delivery always goes through the main queue, even with no delay, so the completion never
    // runs inside sendCommand itself.
    auto deliver = [completion = std::move(completion), result = std::move(result)]() mutable { completion(std::move(result)); };
    if (delay.count() > 0) {
        MainQueue::shared().asyncAfter(delay, std::move(deliver));
    } else {
        MainQueue::shared().async(std::move(deliver));
    }
}

// ---- session ----

SimulatedSession::SimulatedSession(SimulatedReaderBackend& backend,
                                   std::weak_ptr<platform::NFCTagReaderSessionDelegate> delegate)
    : script_(backend.script), chip_(backend.chip), delegate_(std::move(delegate)) {}

void SimulatedSession::setAlertMessage(const std::string& message) { alerts_.push_back(message); }
std::string SimulatedSession::alertMessage() const { return alerts_.empty() ? std::string() : alerts_.back(); }

void SimulatedSession::beginSession() {
    // Each queued block captures only a weak reference, so scheduled events do not keep a
    // discarded session alive and do nothing once it is gone.
    std::weak_ptr<SimulatedSession> weak = weak_from_this();
    MainQueue::shared().async([weak] {
        auto self = weak.lock();
        // Activation is not reported when the session ended before this block's turn.
        if (!self || self->invalidated_) return;
        if (auto d = self->delegate_.lock()) d->tagReaderSessionDidBecomeActive(*self);
    });
    MainQueue::shared().asyncAfter(script_.detectDelay, [weak] {
        if (auto self = weak.lock()) self->detect(self->script_.presented);
    });
    // Cancel and time-out both go through endBySystem. Whichever fires first ends the session, and
    // the later one does nothing because end returns once invalidated_ is set.
    if (script_.userCancelAt) {
        MainQueue::shared().asyncAfter(*script_.userCancelAt, [weak] {
            if (auto self = weak.lock()) self->endBySystem(NFCReaderError::readerSessionInvalidationErrorUserCanceled);
        });
    }
    if (script_.sessionTimeout) {
        MainQueue::shared().asyncAfter(*script_.sessionTimeout, [weak] {
            if (auto self = weak.lock()) self->endBySystem(NFCReaderError::readerSessionInvalidationErrorSessionTimeout);
        });
    }
}

void SimulatedSession::presentChip() { detect(SessionScript::Presented::chip); }

void SimulatedSession::detect(SessionScript::Presented presented) {
    // detected_ is set only past the nothing check, so a script that presents nothing leaves the
    // session free to detect later through presentChip.
    if (invalidated_ || detected_) return;
    using Presented = SessionScript::Presented;
    if (presented == Presented::nothing) return;  // the user presents nothing (yet)
    detected_ = true;
    std::weak_ptr<SimulatedSession> weak = weak_from_this();
    std::vector<platform::NFCTag> tags;
    auto chipTag = [&] {
        platform::NFCTag tag;
        tag.kind = platform::NFCTag::Kind::iso7816;
        // Each tag holds the session weakly and shares the session's chip, so the two tags of
        // twoTags talk to the same chip.
        tag.iso7816 = std::make_shared<SimulatedTag>(chip_, weak);
        tag.identifier = "simulated chip";
        return tag;
    };
    switch (presented) {
        case Presented::chip: tags.push_back(chipTag()); break;
        case Presented::twoTags:
            tags.push_back(chipTag());
            tags.push_back(chipTag());
            break;
        case Presented::otherKind: {
            platform::NFCTag tag;
            // The MIFARE tag is given no iso7816 interface object.
            tag.kind = platform::NFCTag::Kind::miFare;
            tag.identifier = "simulated MIFARE tag";
            tags.push_back(tag);
            break;
        }
        // none marks the session as detected and reports an empty tag list, whereas nothing
        // returned earlier without reporting.
        case Presented::none:
        case Presented::nothing: break;
    }
    if (auto d = delegate_.lock()) d->tagReaderSessionDidDetect(*this, std::move(tags));
}

void SimulatedSession::connect(const platform::NFCTag&, std::function<void(ErrorPtr)> completion) {
    // The tag argument is ignored: the script's connectError decides, and an ended session
    // overrides it with session invalidated. connected_ is set at once, while the completion runs
    // on a later main-queue turn.
    ErrorPtr error = script_.connectError;
    if (invalidated_) error = std::make_shared<const NFCReaderError>(NFCReaderError::readerTransceiveErrorSessionInvalidated);
    if (!error) connected_ = true;
    MainQueue::shared().async([completion = std::move(completion), error] { completion(error); });
}

void SimulatedSession::invalidateSession() {
    // Every call is counted, including calls after the session already ended, whose end call then
    // does nothing.
    ++invalidationCalls_;
    end(NFCReaderError::readerSessionInvalidationErrorUserCanceled);
}

void SimulatedSession::invalidateSession(const std::string& errorMessage) {
    ++invalidationCalls_;
    // Only a message given while the session is still live is kept, and a later call does not
    // overwrite it.
    if (!invalidated_) invalidationMessage_ = errorMessage;
    // The platform reports an invalidation asked for by the application as a user cancel.
    end(NFCReaderError::readerSessionInvalidationErrorUserCanceled);
}

void SimulatedSession::endBySystem(int code) { end(code); }

void SimulatedSession::end(int code) {
    // The first call fixes the reported code. Clearing connected_ makes later commands fail.
    if (invalidated_) return;
    invalidated_ = true;
    connected_ = false;
    std::weak_ptr<SimulatedSession> weak = weak_from_this();
    auto delegate = delegate_;
    // The delegate is notified on a later turn, and only if both the session and the delegate
    // still exist then.
    MainQueue::shared().async([weak, delegate, code] {
        auto self = weak.lock();
        auto d = delegate.lock();
        if (self && d) d->tagReaderSessionDidInvalidateWithError(*self, std::make_shared<const NFCReaderError>(code));
    });
}

bool SimulatedSession::commandAllowed(int sent, ErrorPtr& error) {
    // Checks run in order: an ended session, then the scripted user cancel, then a lost or
    // never-made connection. A negative limit disables its check. With userCancelAfterCommands 0,
    // the first command ends the session and itself fails as session invalidated.
    if (invalidated_) {
        error = std::make_shared<const NFCReaderError>(NFCReaderError::readerTransceiveErrorSessionInvalidated);
        return false;
    }
    if (script_.userCancelAfterCommands >= 0 && sent > script_.userCancelAfterCommands) {
        endBySystem(NFCReaderError::readerSessionInvalidationErrorUserCanceled);
        error = std::make_shared<const NFCReaderError>(NFCReaderError::readerTransceiveErrorSessionInvalidated);
        return false;
    }
    // A lost connection does not end the session. connected_ stays false, so later commands also
    // fail with connection lost unless connect succeeds again.
    if (!connected_ || (script_.dropAfterCommands >= 0 && sent > script_.dropAfterCommands)) {
        connected_ = false;
        error = std::make_shared<const NFCReaderError>(NFCReaderError::readerTransceiveErrorTagConnectionLost);
        return false;
    }
    return true;
}

platform::Duration SimulatedSession::answerDelay() {
    // The script function is called once per command, so a test can vary the delay from one answer
    // to the next.
    return script_.answerDelay ? script_.answerDelay() : platform::Duration{0};
}

// ---- backend ----

SimulatedReaderBackend::SimulatedReaderBackend(SimulatedChip::Configuration chip)
    : chipConfiguration(std::move(chip)) {}

std::shared_ptr<platform::NFCTagReaderSession> SimulatedReaderBackend::makeSession(
    platform::NFCPollingOption, std::weak_ptr<platform::NFCTagReaderSessionDelegate> delegate) {
    // Each session gets a fresh chip built from chipConfiguration, which replaces chip. The
    // session copies script when it is constructed, so later edits to script affect only later
    // sessions.
    chip = std::make_shared<SimulatedChip>(chipConfiguration);
    auto session = std::make_shared<SimulatedSession>(*this, std::move(delegate));
    // Holding every session here keeps them alive, so the weak references in tags and queued
    // blocks keep resolving for the backend's lifetime.
    sessions.push_back(session);
    return session;
}

}  // namespace tvx::testkit
