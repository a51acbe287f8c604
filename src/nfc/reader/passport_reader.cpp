/*
 * Drives one chip read as the tag-reader session's delegate. start opens the session, the detect
 * callback checks the tags and connects, and handleConnection wraps the chip in a timed tag and
 * hands it to the read sequence. Each way a read ends passes through finish, failRead,
 * handleInvalidation or the destructor. These share completionState_, whose tryComplete lets only
 * the first of them deliver a result, so the caller's completion runs at most once. Mutable state
 * sits behind the non-recursive mutex_, and most methods copy what they need under the lock and
 * call out after releasing it.
 */
#include "nfc/reader/passport_reader.h"

#include <cstdio>
#include <iostream>

#include "platform/dispatch/queues.h"

namespace tvx {

using platform::MainQueue;
using Step = TVXCoreNFCPassportReader::ReadingStep;
using SK = Step::Kind;
using P = PassportError::Case;

namespace {
// Only idCardVN gets the ID card text; every other document type gets the passport text.
const char* byType(TVXCoreNFCDocumentType type, const char* idCard, const char* passport) {
    return type == TVXCoreNFCDocumentType::idCardVN ? idCard : passport;
}
std::string severalTagsText(TVXCoreNFCDocumentType type) {
    return byType(type, "More than one NFC tag detected. Please present only one ID card.",
                  "More than one NFC tag detected. Please present only one passport.");
}
std::string wrongTagText(TVXCoreNFCDocumentType type) {
    return byType(type, "Invalid tag type. Please use a valid ID card.", "Invalid tag type. Please use a valid passport.");
}
}  // namespace

// The constructor is private, so make_shared cannot reach it and a plain new is used. The reader
// hands weak_from_this to its session and callbacks, so it must be owned by a shared_ptr from the
// start.
std::shared_ptr<TVXCoreNFCPassportReader> TVXCoreNFCPassportReader::create(std::string mrzKey,
                                                                           TVXCoreNFCDocumentType documentType) {
    return std::shared_ptr<TVXCoreNFCPassportReader>(new TVXCoreNFCPassportReader(std::move(mrzKey), documentType));
}

TVXCoreNFCPassportReader::TVXCoreNFCPassportReader(std::string mrzKey, TVXCoreNFCDocumentType documentType)
    : mrzKey_(std::move(mrzKey)), documentType_(documentType) {}

// The destructor ends the read the way an invalidation would. If no other path has completed, the
// caller gets sessionInvalidated and then the dismissal handler on the main queue.
TVXCoreNFCPassportReader::~TVXCoreNFCPassportReader() {
    // A reader released during a read still answers its caller, and ends its session.
    closeTimers();
    // The queued block captures only these copies, never the reader, because the reader is gone by
    // the time the block runs.
    Completion completion;
    std::function<void()> dismissed;
    std::shared_ptr<platform::NFCTagReaderSession> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        completion = std::move(completion_);
        dismissed = sessionDidInvalidateHandler_;
        session = std::move(session_);
    }
    // tryComplete is reached only when a completion is set, because of the short-circuit. A reader
    // that was never started therefore leaves its completion state unused.
    if (completion && completionState_.tryComplete()) {
        MainQueue::shared().async([completion = std::move(completion), dismissed] {
            completion(ReadResult::failure(PassportError(P::sessionInvalidated)));
            if (dismissed) dismissed();
        });
    }
    // The session is told to end only after the failure has been queued.
    if (session) session->invalidateSession();
}

std::shared_ptr<platform::NFCTagReaderSession> TVXCoreNFCPassportReader::session() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return session_;
}

std::shared_ptr<TVXCoreNFCSecureMessaging> TVXCoreNFCPassportReader::secureMessaging() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return secureMessaging_;
}

void TVXCoreNFCPassportReader::setSessionDidInvalidateHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessionDidInvalidateHandler_ = std::move(handler);
}

// The handlers are stored first, and any error override from an earlier attempt is cleared. The
// custom message is kept for updateStep.
void TVXCoreNFCPassportReader::start(std::optional<std::string> initialMessage, ProgressHandler progressHandler,
                                     Completion completion) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        completion_ = std::move(completion);
        progressHandler_ = std::move(progressHandler);
        pendingErrorOverride_.reset();
        initialCustomMessage_ = initialMessage;
    }
    std::shared_ptr<platform::NFCTagReaderSession> session;
    if (platform::tagReaderSessionReadingAvailable()) {
        session = platform::makeTagReaderSession(platform::NFCPollingOption::iso14443, weak_from_this());
    }
    // With no session, the completion is taken back and run at once on the calling thread.
    // tryComplete still guards it, so no later ending can answer a second time.
    if (!session) {
        Completion done;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done = std::move(completion_);
        }
        if (done && completionState_.tryComplete()) done(ReadResult::failure(PassportError(P::nfcNotAvailable)));
        return;
    }
    ProgressHandler progress;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session_ = session;
        progress = progressHandler_;
    }
    // A caller's initial message replaces the readyToScan text. updateStep keeps that replacement
    // when the session later reports itself active.
    session->setAlertMessage(initialMessage ? *initialMessage : stepMessage(Step::of(SK::readyToScan), documentType_));
    if (progress) progress(Step::of(SK::readyToScan));
    // session_ and the sheet text are in place before beginSession, so delegate callbacks that
    // follow find the session.
    session->beginSession();
}

// For example, readingDataMessage(2, 5) gives "Reading data (2/5)...".
std::string TVXCoreNFCPassportReader::readingDataMessage(int current, int total) {
    return "Reading data (" + std::to_string(current) + "/" + std::to_string(total) + ")...";
}

// A failed step shows "Error: " followed by its own short text. readingDataGroup shows its counts.
// A kind outside the switch yields an empty string.
std::string TVXCoreNFCPassportReader::stepMessage(const ReadingStep& step, TVXCoreNFCDocumentType type) {
    switch (step.kind) {
        case SK::readyToScan: return byType(type, "Hold your ID card near the device", "Hold your passport near the device");
        case SK::connecting: return byType(type, "Connecting to ID card...", "Connecting to passport...");
        case SK::authenticating: return byType(type, "Authenticating ID card...", "Authenticating passport...");
        case SK::readingSOD: return "Reading security data...";
        case SK::verifying: return byType(type, "Verifying ID card...", "Verifying passport...");
        case SK::completed: return byType(type, "ID card read successfully!", "Passport read successfully!");
        case SK::failed: return "Error: " + step.text;
        case SK::readingDataGroup: return readingDataMessage(step.current, step.total);
    }
    return {};
}

void TVXCoreNFCPassportReader::setAlert(const std::string& text) {
    if (auto s = session()) s->setAlertMessage(text);
}

// The copies are used after the lock is released, so a progress handler that calls back into the
// reader cannot block on mutex_.
void TVXCoreNFCPassportReader::updateStep(const ReadingStep& step) {
    std::shared_ptr<platform::NFCTagReaderSession> session;
    ProgressHandler progress;
    std::optional<std::string> initial;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session = session_;
        progress = progressHandler_;
        initial = initialCustomMessage_;
    }
    if (session) {
        // Only readyToScan uses the caller's custom message; every other step shows its standard
        // text.
        session->setAlertMessage(step.kind == SK::readyToScan && initial ? *initial : stepMessage(step, documentType_));
    }
    if (progress) progress(step);
}

// Several cases share one text; for example, connectionFailed, connectionLost and tagNotConnected
// all read "NFC tag connection lost". Only nfcError shows its number, and only moreThanOneTag
// depends on the document type.
std::string TVXCoreNFCPassportReader::errorMessage(const PassportError& error) const {
    switch (error.kind()) {
        case P::dataGroupNotFound: return "Data group missing";
        case P::commandFailed: return "NFC command failed";
        case P::nfcError: return "NFC error (" + std::to_string(error.number()) + ")";
        case P::unknownError: return "NFC read failed";
        case P::nfcNotAvailable:
        case P::missingEntitlement: return "NFC not available";
        case P::connectionFailed:
        case P::connectionLost:
        case P::tagNotConnected: return "NFC tag connection lost";
        case P::sessionInvalidated: return "NFC session ended";
        case P::userCanceled: return "NFC session canceled";
        case P::sessionTimeout: return "NFC session timed out";
        case P::tagNotValid:
        case P::unsupportedTag: return "Invalid or unsupported NFC tag";
        case P::tagResponseError: return "NFC tag not responding";
        case P::moreThanOneTag: return severalTagsText(documentType_);
        case P::authenticationFailed: return "Authentication failed";
        case P::invalidSOD:
        case P::sodVerificationFailed:
        case P::sodNotFound: return "Unable to read security data";
        case P::invalidMRZ: return "Invalid MRZ data";
        case P::dataTooLarge: return "NFC data too large";
    }
    return "NFC read failed";
}

// ---- session delegate ----

void TVXCoreNFCPassportReader::tagReaderSessionDidBecomeActive(platform::NFCTagReaderSession&) {
    updateStep(Step::of(SK::readyToScan));
}

void TVXCoreNFCPassportReader::tagReaderSessionDidDetect(platform::NFCTagReaderSession& session,
                                                         std::vector<platform::NFCTag> tags) {
    // Detection failures only end the session with their text on the sheet; the caller then
    // receives the platform's invalidation, which reports a session ended by us as a user cancel,
    // so the user simply presents the document again.
    auto reject = [&](const char* stepText, const std::string& message) {
        updateStep(Step::failed(stepText));
        session.invalidateSession(message);
    };
    if (tags.size() >= 2) return reject("More than one tag detected", severalTagsText(documentType_));
    if (tags.empty()) return reject("No tags detected", "No tags detected");
    const platform::NFCTag& tag = tags.front();
    // Only an ISO 7816 tag that carries its interface object is read. A tag of that kind without
    // the object is rejected like any other kind.
    if (tag.kind != platform::NFCTag::Kind::iso7816 || !tag.iso7816) {
        return reject("Invalid tag type", wrongTagText(documentType_));
    }
    updateStep(Step::of(SK::connecting));
    // The connect callback holds the reader weakly and the chip interface strongly. If the reader
    // is gone when the connection answers, the answer is dropped.
    std::weak_ptr<TVXCoreNFCPassportReader> weak = weak_from_this();
    Tag chip = tag.iso7816;
    session.connect(tag, [weak, chip](ErrorPtr error) {
        if (auto self = weak.lock()) self->handleConnection(std::move(error), chip);
    });
}

void TVXCoreNFCPassportReader::handleConnection(ErrorPtr error, const Tag& tag) {
    if (!error) {
        // From here the read has a time limit of its own and each command one, whatever the
        // backend: a chip that answers slowly, or not at all, ends the read as timed out.
        auto timed =
            TVXCoreNFCTimedTag::start(tag, platform::seconds(readTimeLimit), platform::seconds(commandTimeLimit));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            timedTag_ = timed;
        }
        return readPassport(timed);
    }
    // A connection failure is mapped with duringConnect set and stored as the override. The
    // invalidation that follows then reports this error instead of what the platform's own
    // invalidation error would map to.
    PassportError mapped = mapToPassportError(error, true);
    const std::string message = errorMessage(mapped);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pendingErrorOverride_ = mapped;
    }
    updateStep(Step::failed(message));
    // Ending the session leads to tagReaderSessionDidInvalidateWithError, and that path delivers
    // the result.
    if (auto s = session()) s->invalidateSession(message);
}

void TVXCoreNFCPassportReader::tagReaderSessionDidInvalidateWithError(platform::NFCTagReaderSession&, ErrorPtr error) {
    handleInvalidation(std::move(error));
}

void TVXCoreNFCPassportReader::handleInvalidation(ErrorPtr error) {
    std::function<void()> dismissed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dismissed = sessionDidInvalidateHandler_;
    }
    // When another path has already completed (for example, finish after a successful read), only
    // the dismissal handler is queued.
    if (!completionState_.tryComplete()) {
        if (dismissed) MainQueue::shared().async(dismissed);
        return;
    }
    closeTimers();
    std::optional<PassportError> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The override is taken and cleared together, so it serves one invalidation only.
        pending = std::move(pendingErrorOverride_);
        pendingErrorOverride_.reset();
    }
    // An override set by handleConnection wins. Otherwise the platform's error is mapped with
    // duringConnect false.
    PassportError mapped = pending ? *pending : mapToPassportError(error, false);
    updateStep(Step::failed(errorMessage(mapped)));
    Completion completion;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        completion = std::move(completion_);
        completion_ = nullptr;
    }
    // The completion and the dismissal handler run in one block on the main queue, so the caller
    // always sees its result before the dismissal.
    MainQueue::shared().async([completion = std::move(completion), dismissed, mapped] {
        if (completion) completion(ReadResult::failure(mapped));
        if (dismissed) dismissed();
    });
}

// Only the first ending gets past tryComplete. errorMessage, when given, becomes the session's
// closing text; without it the session ends plainly.
void TVXCoreNFCPassportReader::finish(ReadResult result, std::optional<std::string> errorMessage) {
    if (!completionState_.tryComplete()) {
        std::cout << "TVXCoreNFCPassportReader: finish() called but already completed, ignoring" << std::endl;
        return;
    }
    closeTimers();
    Completion completion;
    std::shared_ptr<platform::NFCTagReaderSession> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        completion = std::move(completion_);
        completion_ = nullptr;
        session = session_;
    }
    // The completion is queued before the session ends, so it runs before the dismissal handler.
    MainQueue::shared().async([completion = std::move(completion), result = std::move(result)]() mutable {
        if (completion) completion(std::move(result));
    });
    // Ending the session later calls handleInvalidation, whose tryComplete then fails, so that
    // path only queues the dismissal handler.
    if (session) {
        if (errorMessage) {
            session->invalidateSession(*errorMessage);
        } else {
            session->invalidateSession();
        }
    }
}

// This stops the timed tag's limits. Before a chip has connected there is no timed tag, and
// nothing happens.
void TVXCoreNFCPassportReader::closeTimers() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (timedTag_) timedTag_->close();
}

// Before a chip has connected this is always false.
bool TVXCoreNFCPassportReader::timeIsUp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timedTag_ && timedTag_->expired();
}

// A PassportError is kept as it is; any other error (from the tag, secure messaging or the
// platform) is mapped with duringConnect false. The same short text goes to the progress handler
// as a failed step and to the sheet as the closing message.
void TVXCoreNFCPassportReader::failRead(const ErrorPtr& error) {
    auto own = std::dynamic_pointer_cast<const PassportError>(error);
    PassportError mapped = own ? *own : mapToPassportError(error, false);
    const std::string message = errorMessage(mapped);
    updateStep(Step::failed(message));
    finish(ReadResult::failure(mapped), message);
}

// le is stored as given; the selects in the sequence pass 256.
platform::Apdu makeApdu(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, std::optional<Bytes> data, int le) {
    platform::Apdu apdu;
    apdu.instructionClass = 0x00;
    apdu.instructionCode = ins;
    apdu.p1Parameter = p1;
    apdu.p2Parameter = p2;
    apdu.data = std::move(data);
    apdu.expectedResponseLength = le;
    return apdu;
}

}  // namespace tvx
