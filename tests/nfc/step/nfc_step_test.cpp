// The NFC step's state object and presenter against the simulated chip and the service double:
// creation, the submission after both the stored read and the dismissed sheet, the retry policy
// and the submission failures.

#include <gtest/gtest.h>

#include "nfc/reader/passport_error.h"
#include "nfc/step/nfc_error.h"
#include "platform/nfc/tag_reader_session.h"
#include "tests/nfc/step/step_fixture.h"

namespace tvx {
namespace {

using testing::NFCStepTest;
using testing::specimenMRZ;
using V = NFCViewState;
using S = NFCSessionState::Case;

MRZResult withoutExpiry() {
    auto mrz = specimenMRZ();
    mrz.expiryDate.reset();
    return mrz;
}

// Creation alone decides the mode and first view state: any MRZ marks the full flow, but only one
// with an expiry date starts at idleNFC, and an expected document number exists exactly when an
// MRZ was given.
TEST_F(NFCStepTest, CreationDecidesModeAndFirstViewState) {
    struct Case {
        const char* name;
        std::optional<MRZResult> mrz;
        bool fullFlow;
        V view;
    } cases[] = {
        {"no MRZ", std::nullopt, false, V::idleMRZ},
        {"MRZ without expiry", withoutExpiry(), true, V::idleMRZ},
        {"ready MRZ", specimenMRZ(), true, V::idleNFC},
    };
    for (const auto& c : cases) {
        // Only the MRZ differs between cases; the second argument stays empty, and every case must
        // start with an idle session.
        auto injection = NFCSectionInjection::create(c.mrz, std::nullopt);
        EXPECT_EQ(injection->isFullFlow(), c.fullFlow) << c.name;
        EXPECT_EQ(injection->currentViewState().value(), c.view) << c.name;
        EXPECT_EQ(injection->currentNFCState(), NFCSessionState::idle()) << c.name;
        EXPECT_EQ(injection->expectedDocumentNumber().has_value(), c.mrz.has_value()) << c.name;
    }
    // Two failed states compare equal even when their error kinds differ, so equality tells only
    // the case apart; idle and reading are different cases and so differ.
    EXPECT_EQ(NFCSessionState::failed(CoreNFCError(CoreNFCError::Case::tagNotValid)),
              NFCSessionState::failed(CoreNFCError(CoreNFCError::Case::sessionTimeout)));
    EXPECT_FALSE(NFCSessionState::idle() == NFCSessionState::reading());
}

// Retry count, cached key and QR text are all set before the reset so that each has to be cleared
// by it.
TEST_F(NFCStepTest, CoordinatorResetReturnsToAFreshAttempt) {
    openServiceSession();
    makeStep(specimenMRZ(), std::string("1|2|3|4|5"));
    auto firstReader = step->documentReaderV2;
    step->propertyStorage()->incrementRetryCount();
    step->propertyStorage()->setCachedMRZKey("KEY");
    runFor(0.1);
    // The reset drops the MRZ and builds a new documentReaderV2, yet isFullFlow stays true, so the
    // mode kept from creation does not follow the current MRZ.
    step->resetForCleanup();
    runFor(0.1);
    auto storage = step->propertyStorage();
    EXPECT_FALSE(step->mrzResult());
    EXPECT_NE(step->documentReaderV2, firstReader);
    EXPECT_FALSE(storage->qrCodeFromScan());
    EXPECT_FALSE(storage->cachedMRZKey());
    EXPECT_EQ(storage->nfcRetryCount(), 0);
    EXPECT_EQ(step->currentViewState().value(), V::idleMRZ);
    EXPECT_TRUE(step->isFullFlow());
}

// Accepting a scan moves the view to idleNFC. The read session starts about 200 ms later without a
// tap, and the QR text given to makeStep comes back in the chip data under "qrcode". Afterwards
// the state is completed, the view is back at idleMRZ and the in-progress flag is clear.
TEST_F(NFCStepTest, AcceptedScanReadsOnceAfter200msAndSubmitsOnce) {
    openServiceSession();
    makeStep(std::nullopt, std::string("QR-TEXT"));
    double accepted = 0, sessionMade = 0;
    // Records only the first time idleNFC is shown, because the view goes back to idleMRZ after
    // completion and could show idleNFC again.
    step->currentViewState().sink([&](const V& v) {
        if (v == V::idleNFC && accepted == 0) accepted = now();
    }).store(cancellables);
    presenter->handleMRZResult(specimenMRZ());
    ASSERT_TRUE(waitFor([&] {
        if (!reader->sessions.empty() && sessionMade == 0) sessionMade = now();
        return completions > 0 || failure.has_value();
    }));
    EXPECT_EQ(reader->sessions.size(), 1u);
    // With a 60 ms tolerance, a scan accepted at t = 1.00 s must open its session between 1.14 s
    // and 1.26 s.
    EXPECT_NEAR(sessionMade - accepted, 0.2, 0.06);
    ASSERT_EQ(completions, 1);
    ASSERT_TRUE(completedDocument && completedDocument->chipData);
    EXPECT_EQ(std::any_cast<std::string>(completedDocument->chipData->at("qrcode")), "QR-TEXT");
    EXPECT_EQ(double_->requestsTo("/check_chip").size(), 1u);
    EXPECT_EQ(step->currentNFCState(), NFCSessionState::completed());
    EXPECT_EQ(step->currentViewState().value(), V::idleMRZ);
    EXPECT_FALSE(step->propertyStorage()->isNFCInProgress());
    // Two more seconds of running must bring no late second check request.
    runFor(2);
    EXPECT_EQ(double_->requestsTo("/check_chip").size(), 1u);
}

// The second tap comes while the first read is still in progress, so it must not open another
// session or submit again.
TEST_F(NFCStepTest, DoubleTapStartsOneRead) {
    openServiceSession();
    makeStep(std::nullopt);
    step->setMRZResult(specimenMRZ());
    presenter->handleNFCTap();
    presenter->handleNFCTap();
    ASSERT_TRUE(waitFor([&] { return completions > 0 || failure.has_value(); }));
    EXPECT_EQ(reader->sessions.size(), 1u);
    EXPECT_EQ(completions, 1);
}

TEST_F(NFCStepTest, TapWithoutAReadyMRZDoesNothing) {
    makeStep(std::nullopt);
    // Neither an absent MRZ nor one without an expiry date lets a tap start a session, even after
    // a full second of running.
    for (auto mrz : {std::optional<MRZResult>(), std::optional<MRZResult>(withoutExpiry())}) {
        step->setMRZResult(mrz);
        presenter->handleNFCTap();
        runFor(1);
        EXPECT_TRUE(reader->sessions.empty());
        EXPECT_EQ(step->currentNFCState(), NFCSessionState::idle());
    }
}

// In the full flow, the number recognised at creation must match the rescanned specimen
// (L898902C3). The cases show that letter case, hyphens and spaces do not break a match, and that
// an empty expected number accepts any scan. A different number shows a popup, clears the MRZ and
// starts no session.
TEST_F(NFCStepTest, RescanInTheFullFlowMustCarryTheSameDocumentNumber) {
    struct Case {
        const char* expected;
        bool accepted;
    } cases[] = {{"L898902C3", true}, {"l8989-02 c3", true}, {"", true}, {"X12345678", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each accepted case submits a check, so the service double and its session are renewed
        // for every case.
        double_->reset();
        openServiceSession();
        auto recognised = specimenMRZ();
        recognised.documentNumber = c.expected;
        makeStep(recognised);
        // Clears the MRZ given at creation while keeping its document number as the expected one,
        // so the rescan is the only MRZ the step holds.
        step->setMRZResult(std::nullopt);
        const auto sessionsBefore = reader->sessions.size();
        presenter->handleMRZResult(specimenMRZ());
        if (c.accepted) {
            EXPECT_EQ(step->currentViewState().value(), V::idleNFC);
            EXPECT_TRUE(waitFor([&] { return completions > 0; }));
            // completions is reset here because continue skips the rest of the loop body.
            completions = 0;
            continue;
        }
        auto popup = closeShownPopup(1);
        ASSERT_TRUE(popup);
        EXPECT_EQ(*popup, localizedString("cannot_verify_card_info"));
        EXPECT_FALSE(step->mrzResult());
        EXPECT_EQ(step->currentViewState().value(), V::idleMRZ);
        EXPECT_EQ(reader->sessions.size(), sessionsBefore);
    }
}

// The chip data goes to the service once both the read is stored and the sheet has gone,
// whichever comes last.
TEST_F(NFCStepTest, SubmissionWaitsForReadAndDismissalInEitherOrder) {
    // Runs once with the read stored first and once with the sheet gone first. Both orders must
    // lead to exactly one submission.
    for (bool dismissalFirst : {false, true}) {
        SCOPED_TRACE(dismissalFirst ? "dismissal first" : "read first");
        double_->reset();
        openServiceSession();
        completions = 0;
        makeStep(std::nullopt);
        step->setMRZResult(specimenMRZ());
        if (dismissalFirst) {
            // The sheet goes while the chip is still being read; the later system call is dropped.
            step->sessionDismissalHandler = nullptr;
            // The dismissal is sent as soon as the state becomes reading, so it is guaranteed to
            // arrive before the read is stored.
            step->currentState.sink([this](const NFCSessionState& s) {
                if (s.kind() == S::reading) presenter->handleSessionDismissal();
            }).store(cancellables);
        }
        presenter->handleNFCTap();
        ASSERT_TRUE(waitFor([&] { return completions > 0 || failure.has_value(); }));
        // The first completion may come from the first event, so two more seconds show whether the
        // later event triggers a second submission.
        runFor(2);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(double_->requestsTo("/check_chip").size(), 1u);
        EXPECT_TRUE(reader->sessions.back()->isInvalidated());
        // Drops the sink so the next iteration's step is not dismissed by this subscription.
        cancellables.removeAll();
    }
}

// A scripted user cancel after three chip commands ends the read. No check request is sent, no
// document model is stored, and the state returns to idle.
TEST_F(NFCStepTest, FailedReadLeavesNothingToSubmit) {
    openServiceSession();
    makeStep(std::nullopt);
    reader->script.userCancelAfterCommands = 3;
    step->setMRZResult(specimenMRZ());
    presenter->handleNFCTap();
    ASSERT_TRUE(waitFor([&] { return reader->sessions.size() == 1 && reader->sessions[0]->isInvalidated(); }));
    runFor(2);
    EXPECT_EQ(double_->requestsTo("/check_chip").size(), 0u);
    EXPECT_FALSE(presenter->resultStorage.documentModel());
    EXPECT_EQ(step->currentNFCState(), NFCSessionState::idle());
}

// Attempts against the simulated chip until the step ends or the taps run out.
struct RetryCase {
    // Names the scenario in the trace output.
    const char* name;
    std::function<void(testkit::SimulatedReaderBackend&)> setup;
    // The retry limit handed to openServiceSession for the session.
    std::int64_t limit;
    // The number of attempts to try at most; the loop stops early once the step has ended.
    int taps;
    std::vector<std::string> popups;      // in order
    std::optional<std::string> failure;   // the standalone end's text
    // The step's retry count once the attempts are over.
    int retryCount;
    V view;
    // The number of reader sessions expected to have been opened.
    std::size_t sessions;
};

// Three dropped connections with a limit of 3 give one popup, shown only when the limit is
// reached, then the end. Limit 0 still allows one attempt and ends with the count at 1, so the
// limit is checked after counting. Cancels and a wrong key are never counted. Without a reader the
// step ends with no session at all.
TEST_F(NFCStepTest, RetryPolicy) {
    using testkit::SessionScript;
    const RetryCase cases[] = {
        {"connection lost, counted up to the limit", [](auto& r) { r.script.dropAfterCommands = 4; }, 3, 3,
         {localizedString("key_nfc_error")}, localizedString("retry_limit_reached"), 3, V::idleNFC, 3},
        {"limit 1", [](auto& r) { r.script.dropAfterCommands = 4; }, 1, 1, {localizedString("key_nfc_error")},
         localizedString("retry_limit_reached"), 1, V::idleNFC, 1},
        {"limit 0", [](auto& r) { r.script.dropAfterCommands = 4; }, 0, 1, {localizedString("key_nfc_error")},
         localizedString("retry_limit_reached"), 1, V::idleNFC, 1},
        {"two counted below the limit", [](auto& r) { r.script.dropAfterCommands = 4; }, 3, 2, {}, std::nullopt, 2,
         V::idleNFC, 2},
        {"time-out is counted", [](auto& r) { r.script.presented = SessionScript::Presented::nothing; }, 3, 1, {},
         std::nullopt, 1, V::idleNFC, 1},
        {"user cancel never counts", [](auto& r) { r.script.userCancelAfterCommands = 2; }, 1, 4, {}, std::nullopt, 0,
         V::idleNFC, 4},
        {"wrong key asks for a new MRZ", [](auto& r) { r.chipConfiguration.mrzKey = testkit::kCardMRZKey; }, 1, 1,
         {localizedString("err_mrz_not_valid")}, std::nullopt, 0, V::idleMRZ, 1},
        {"no reader", [](auto& r) { r.available = false; }, 3, 1, {}, std::string("NFC not supported on this device"), 0,
         V::idleMRZ, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double_->reset();
        failure.reset();
        openServiceSession(c.limit);
        // A fresh simulated backend is installed for each case so that one case's script or
        // availability cannot carry into the next.
        reader = std::make_shared<testkit::SimulatedReaderBackend>(testkit::passportChip());
        c.setup(*reader);
        platform::NFCTagReaderBackend::setCurrent(reader);
        makeStep(std::nullopt);
        presenter->handleMRZResult(specimenMRZ());  // reads 200 ms later
        std::vector<std::string> popups;
        // Tap 0 uses the automatic read started by the accepted scan; later attempts need an
        // explicit tap.
        for (int tap = 0; tap < c.taps && !failure; ++tap) {
            if (tap > 0) presenter->handleNFCTap();
            // Before attempt n there are already n sessions, so the wait needs one more session
            // (or an unavailable reader, which opens none) and the step out of reading.
            const std::size_t before = tap;
            ASSERT_TRUE(waitFor([&] {
                return (reader->sessions.size() > before || !reader->available) &&
                       !step->propertyStorage()->isNFCInProgress() &&
                       step->currentNFCState().kind() != S::reading;
            }, 90)) << "tap " << tap;
            // Gives any popup time to appear, then closes and records each popup in turn until
            // none is left.
            runFor(0.5);
            while (auto text = closeShownPopup(0.5)) popups.push_back(*text);
            // A wrong key clears the MRZ: the user scans again before the next tap.
            if (!step->mrzResult()) step->setMRZResult(specimenMRZ());
        }
        runFor(1);
        EXPECT_EQ(popups, c.popups);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(step->propertyStorage()->nfcRetryCount(), c.retryCount);
        // An ended step is no longer expected to show a particular view state, so the view is
        // checked only when the step did not end.
        if (!c.failure) {
            EXPECT_EQ(step->currentViewState().value(), c.view);
        }
        EXPECT_EQ(reader->sessions.size(), c.sessions);
        EXPECT_EQ(double_->requestsTo("/check_chip").size(), 0u);
        // Waits until cleanup is over and nothing is presented, so the next case starts on a clear
        // host; the result is deliberately not asserted.
        waitFor([&] { return !session->isCleaningUp() && !host->presentedViewController(); }, 5);
    }
}

// Two cards, no card or a card of another kind: the sheet names the problem and ends, the step
// goes back to idle as after a cancel (nothing counted, no popup, no end even with a retry limit
// of 1), and the next tap with the right card reads the chip and submits it.
TEST_F(NFCStepTest, DetectionProblemsReturnToIdleAndTheNextAttemptReads) {
    using Presented = testkit::SessionScript::Presented;
    // sheet is the message the reader session is expected to end with.
    struct Case {
        const char* name;
        Presented presented;
        const char* sheet;
    } cases[] = {
        {"two cards", Presented::twoTags, "More than one NFC tag detected. Please present only one ID card."},
        {"no card", Presented::none, "No tags detected"},
        {"wrong card", Presented::otherKind, "Invalid tag type. Please use a valid ID card."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double_->reset();
        failure.reset();
        completions = 0;
        // A limit of 1 means that one counted failure would end the step, so a step that goes on
        // shows these problems are not counted.
        openServiceSession(1);
        reader = std::make_shared<testkit::SimulatedReaderBackend>(testkit::passportChip());
        reader->script.presented = c.presented;
        platform::NFCTagReaderBackend::setCurrent(reader);
        makeStep(std::nullopt);
        presenter->handleMRZResult(specimenMRZ());
        ASSERT_TRUE(waitFor([&] {
            return reader->sessions.size() == 1 && reader->sessions[0]->isInvalidated() &&
                   !step->propertyStorage()->isNFCInProgress() && step->currentNFCState().kind() != S::reading;
        }));
        EXPECT_FALSE(closeShownPopup(1));
        EXPECT_EQ(reader->sessions[0]->invalidationMessage(), std::string(c.sheet));
        EXPECT_EQ(step->currentNFCState(), NFCSessionState::idle());
        EXPECT_EQ(step->currentViewState().value(), V::idleNFC);
        EXPECT_EQ(step->propertyStorage()->nfcRetryCount(), 0);
        EXPECT_FALSE(failure);
        EXPECT_EQ(completions, 0);

        // The second attempt finds a readable chip, which makes it the second session and the
        // first submission.
        reader->script.presented = Presented::chip;
        presenter->handleNFCTap();
        ASSERT_TRUE(waitFor([&] { return completions > 0 || failure.has_value(); }));
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(failure);
        ASSERT_TRUE(completedDocument && completedDocument->chipData);
        EXPECT_EQ(reader->sessions.size(), 2u);
        EXPECT_EQ(double_->requestsTo("/check_chip").size(), 1u);
        EXPECT_EQ(step->currentNFCState(), NFCSessionState::completed());
        waitFor([&] { return !session->isCleaningUp() && !host->presentedViewController(); }, 5);
    }
}

// Each case scripts the /check_chip answer. The exit preset ends without a popup; the others show
// a popup whose text equals the end's text. A failed submission is never counted as a chip retry.
TEST_F(NFCStepTest, SubmissionFailures) {
    struct Case {
        const char* name;
        Json scenario;
        bool popupFirst;
        bool failed;
    } cases[] = {
        {"action exit ends at once", Json{{"status", 400}, {"preset", "terminate_exit"}}, false, true},
        {"403 shows the error and ends", Json{{"status", 403}, {"preset", "terminate_403"}}, true, true},
        {"transport failure shows the error then ends", Json{{"drop", true}}, true, true},
        {"service error shows the error then ends", Json{{"status", 400}, {"preset", "service_error"}}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double_->reset();
        failure.reset();
        completions = 0;
        openServiceSession();
        double_->setScenario(Json{{"/check_chip", c.scenario}});
        makeStep(std::nullopt);
        presenter->handleMRZResult(specimenMRZ());
        // Waits for the single check to be sent and for the step to leave its in-progress state
        // before looking for a popup.
        ASSERT_TRUE(waitFor([&] { return double_->requestsTo("/check_chip").size() == 1 && !step->propertyStorage()->isNFCInProgress(); }));
        auto popup = closeShownPopup(1);
        EXPECT_EQ(popup.has_value(), c.popupFirst);
        // The end can come after the popup has been closed, so it is waited for separately for up
        // to 5 s.
        ASSERT_TRUE(waitFor([&] { return failure.has_value(); }, 5));
        if (popup) {
            EXPECT_EQ(*popup, *failure);
        }
        EXPECT_EQ(completions, 0);
        EXPECT_EQ(step->currentNFCState().kind(), S::failed);
        EXPECT_EQ(step->propertyStorage()->nfcRetryCount(), 0);
        waitFor([&] { return !session->isCleaningUp() && !host->presentedViewController(); }, 5);
    }
}

// Reader, passport and platform errors map to CoreNFCError kinds. The same code 6 gives
// moreThanOneTagFound only in the "NFCError" domain and unknownError otherwise, with the
// description kept as the text. A CoreNFCError keeps its own kind.
TEST(NFCErrorTexts, MappingAndTexts) {
    using N = CoreNFCError::Case;
    struct Case {
        ErrorPtr error;
        N kind;
    } cases[] = {
        {makeError<PassportError>(PassportError::Case::authenticationFailed), N::invalidMRZKey},
        {makeError<PassportError>(PassportError::Case::userCanceled), N::userCancelled},
        {makeError<platform::NFCReaderError>(204), N::sessionActive},
        {makeError<platform::NFCReaderError>(101), N::retryExceeded},
        {makeError<platform::ErrorObject>("NFCError", 101, "x"), N::unknownError},
        {makeError<platform::ErrorObject>("NFCError", 6, "x"), N::moreThanOneTagFound},
        {makeError<platform::ErrorObject>("Other", 6, "x"), N::unknownError},
        {makeError<CoreNFCError>(N::bacFailed), N::bacFailed},
    };
    for (const auto& c : cases) EXPECT_EQ(NFCErrorMapper::map(c.error).kind(), c.kind) << c.error->description();
    EXPECT_EQ(NFCErrorMapper::map(makeError<platform::ErrorObject>("Other", 6, "boom")).text(), "boom");
    // A user cancel has no text to show. An unknown error shows the common message instead of its
    // detail. A chip response error shows the specific-problem text, and two such responses
    // compare equal only when both status bytes match.
    EXPECT_FALSE(errorDescription(CoreNFCError(N::userCancelled)));
    EXPECT_EQ(errorDescription(CoreNFCError(N::unknownError, "secret detail")), localizedString("err_common"));
    EXPECT_EQ(errorDescription(CoreNFCError::apduErrorResponse(0x69, 0x82)), localizedString("err_specific_problem"));
    EXPECT_EQ(CoreNFCError::apduErrorResponse(0x69, 0x82), CoreNFCError::apduErrorResponse(0x69, 0x82));
    EXPECT_FALSE(CoreNFCError::apduErrorResponse(0x69, 0x82) == CoreNFCError::apduErrorResponse(0x69, 0x85));
}

}  // namespace
}  // namespace tvx
