// The failure side of the NFC presenter: what a failed attempt or a failed submission does,
// the retry policy, the delayed error popup and the session's failure end.

#include <iostream>

#include "core/ekyc_entity.h"
#include "core/localization.h"
#include "core/session_context.h"
#include "nfc/step/nfc_error.h"
#include "nfc/step/nfc_presenter.h"
#include "platform/dispatch/queues.h"
#include "services/popup_service.h"

namespace tvx {

namespace {

using N = CoreNFCError::Case;

// Posts the task asynchronously on the main queue, so it never runs inline and the caller returns
// before it executes.
void onMain(std::function<void()> task) { platform::MainQueue::shared().async(std::move(task)); }

// Captures the storage pointer rather than the injection, so the storage lives until the deferred
// clear runs on the main queue.
void clearInProgress(const std::shared_ptr<NFCSectionInjection>& injection) {
    auto storage = injection->propertyStorage();
    onMain([storage] { storage->setInProgress(false); });
}

}  // namespace

// The kinds listed are device limits, a user cancel, tag-shape problems and MRZ key problems;
// every other kind counts as retryable, including sessionInvalidated and unknownError. Of the
// listed kinds, only noTagsDetected and moreThanOneTagFound reach applyRetryPolicy, because
// handleReadError handles the rest before its default branch.
bool NFCPresenter::isRetryable(const CoreNFCError& error) {
    switch (error.kind()) {
        case N::nfcNotAvailable:
        case N::nfcNotSupported:
        case N::userCancelled:
        case N::incompatibleiOSVersion:
        case N::tagNotValid:
        case N::unsupportedTag:
        case N::noTagsDetected:
        case N::moreThanOneTagFound:
        case N::invalidMRZKey:
        case N::mrzValidationFailed: return false;
        default: return true;
    }
}

// Falls back to 3 when there is no session, no network or no session answer. A configured limit is
// used as given, so a limit of 0 or below makes the first counted failure reach it, since the
// count is at least 1 after the increment.
std::int64_t NFCPresenter::retryLimit() {
    auto session = TVXSession::current();
    if (!session || !session->network()) return 3;
    auto answer = session->sessionAnswer();
    if (!answer) return 3;
    return answer->sdkConfig.nfcRetryLimit;
}

void NFCPresenter::handleReadError(const CoreNFCError& e) {
    auto injection = this->injection();
    if (!injection) return;
    // Cancelling is not treated as a failure: no failed state is published, no popup is shown and
    // the retry count is not touched.
    if (e.kind() == N::userCancelled) {
        clearInProgress(injection);
        injection->currentState.send(NFCSessionState::idle());
        injection->currentViewState().send(NFCViewState::idleNFC);
        return;
    }
    // Published before the switch, so subscribers see every non-cancel error as a failed state,
    // whichever branch follows.
    injection->currentState.send(NFCSessionState::failed(e));
    clearInProgress(injection);
    auto screen = presentingViewController.lock();
    std::weak_ptr<NFCPresenter> weak = weak_from_this();
    switch (e.kind()) {
        case N::nfcNotAvailable:
        case N::nfcNotSupported:
        case N::incompatibleiOSVersion:
            // In the full flow, the flow completes with no result instead of ending the session.
            if (injection->isFullFlow()) {
                injection->completeFlow(nullptr, std::nullopt);
            } else {
                endSessionWithFailure(e.kind() == N::incompatibleiOSVersion ? "iOS version incompatible with NFC"
                                                                            : "NFC not supported on this device");
            }
            return;
        case N::sessionInvalidated:
        case N::tagNotValid:
        case N::unsupportedTag:
            // Tag problems send the user back to the NFC step without counting a retry. The popup
            // falls back to the common error text when errorDescription gives none.
            injection->currentViewState().send(NFCViewState::idleNFC);
            if (screen) showErrorPopupAfterDelay(screen, errorDescription(e).value_or(localizedString("err_common")), nullptr);
            return;
        case N::invalidMRZKey:
        case N::mrzValidationFailed: {
            // An MRZ problem drops the MRZ result and the cached key, so the chip cannot be read
            // with the old key. Once the popup is dismissed, the view state moves to idleMRZ so
            // the user rescans.
            injection->setMRZResult(std::nullopt);
            auto storage = injection->propertyStorage();
            onMain([storage] { storage->clearCachedMRZKey(); });
            if (screen) {
                showErrorPopupAfterDelay(screen, localizedString("err_mrz_not_valid"), [weak] {
                    auto self = weak.lock();
                    auto injection = self ? self->injection() : nullptr;
                    if (injection) injection->currentViewState().send(NFCViewState::idleMRZ);
                });
            }
            return;
        }
        default:
            // All remaining kinds go through the retry policy on the main queue. The weak capture
            // drops the task if the presenter is gone.
            onMain([weak, e] {
                if (auto self = weak.lock()) self->applyRetryPolicy(e);
            });
            return;
    }
}

void NFCPresenter::applyRetryPolicy(const CoreNFCError& e) {
    auto injection = this->injection();
    if (!injection) return;
    auto storage = injection->propertyStorage();
    // Runs on the main queue because handleReadError schedules it there, so the flag is cleared
    // directly.
    storage->setInProgress(false);
    std::weak_ptr<NFCPresenter> weak = weak_from_this();
    if (!isRetryable(e)) {
        onMain([weak] {
            if (auto self = weak.lock()) self->finishAfterNonRetryableError();
        });
        return;
    }
    // The count is incremented before it is read. With a limit of 3, the first failure gives a
    // count of 1, which is below 3, so the NFC step returns to idle; the third failure gives 3 and
    // leads to the limit popup.
    storage->incrementRetryCount();
    const int count = storage->nfcRetryCount();
    const std::int64_t limit = retryLimit();
    onMain([weak, count, limit] {
        if (auto self = weak.lock()) self->evaluateRetry(count, limit);
    });
}

// A count below the limit re-enables the NFC step. At or above the limit, the key_nfc_error popup
// is shown and finishAfterRetryLimit runs after it is dismissed. Without a presenting screen, the
// method returns without finishing.
void NFCPresenter::evaluateRetry(int count, std::int64_t limit) {
    auto injection = this->injection();
    if (!injection) return;
    if (count < limit) {
        injection->currentViewState().send(NFCViewState::idleNFC);
        return;
    }
    const std::string text = localizedString("key_nfc_error");
    auto screen = presentingViewController.lock();
    if (!screen) return;
    std::weak_ptr<NFCPresenter> weak = weak_from_this();
    showErrorPopupAfterDelay(screen, text, [weak] {
        if (auto self = weak.lock()) self->finishAfterRetryLimit();
    });
}

// The full flow completes with no result; otherwise the session ends with the localized
// retry-limit text.
void NFCPresenter::finishAfterRetryLimit() {
    auto injection = this->injection();
    if (!injection) return;
    if (injection->isFullFlow()) {
        injection->completeFlow(nullptr, std::nullopt);
    } else {
        endSessionWithFailure(localizedString("retry_limit_reached"));
    }
}

// Same as finishAfterRetryLimit except for the fixed failure message.
void NFCPresenter::finishAfterNonRetryableError() {
    auto injection = this->injection();
    if (!injection) return;
    if (injection->isFullFlow()) {
        injection->completeFlow(nullptr, std::nullopt);
    } else {
        endSessionWithFailure("NFC: Non-retryable error");
    }
}

void NFCPresenter::handleSubmissionError(const TVXNetworkError& error) {
    auto injection = this->injection();
    if (!injection) return;
    const std::string text = error.description();
    // Every submission error is published as an unknownError failure carrying the network error's
    // description, and the view is reset to idleNFC before the end of the session is decided.
    injection->currentState.send(NFCSessionState::failed(CoreNFCError(N::unknownError, text)));
    injection->currentViewState().send(NFCViewState::idleNFC);
    std::weak_ptr<NFCPresenter> weak = weak_from_this();
    if (error.kind() == TVXNetworkError::Kind::errorTVXErrorResponse && error.errorResponse()) {
        const auto& body = *error.errorResponse();
        // An "exit" action ends the session at once, with no popup.
        if (body.action && *body.action == "exit") return endSessionWithFailure(text);
        if (body.shouldTerminateSession()) {
            // When the body asks to terminate, the popup service shows the error and ends the SDK
            // itself after 0.3 s; endSessionWithFailure is not called on this path.
            platform::MainQueue::shared().asyncAfter(0.3, [weak, text] {
                auto self = weak.lock();
                if (!self) return;
                TVXPopupService().showErrorAndEndSDK(self->presentingViewController.lock(), text);
            });
            return;
        }
    }
    // All other submission errors show the popup and then end the session with the same text once
    // it is dismissed; none of them are retried.
    auto screen = presentingViewController.lock();
    if (!screen) return;
    showErrorPopupAfterDelay(screen, text, [weak, text] {
        if (auto self = weak.lock()) self->endSessionWithFailure(text);
    });
}

void NFCPresenter::showErrorPopupAfterDelay(const std::shared_ptr<platform::UIViewController>& on,
                                            const std::string& message, std::function<void()> completion) {
    // Holds the screen weakly so the 0.3 s delay does not keep it alive. The popup's completion is
    // re-posted to the main queue, and a null completion is skipped.
    std::weak_ptr<platform::UIViewController> screen = on;
    platform::MainQueue::shared().asyncAfter(0.3, [screen, message, completion] {
        TVXPopupService().showNFCError(screen.lock(), message, [completion] {
            if (completion) onMain(completion);
        });
    });
}

// Does nothing without a session. With a coordinator, the final result is taken before
// cleanupSections runs, and the failure is reported with that entity on the main queue. Without
// one, the session finishes at once with its session-info JSON.
void NFCPresenter::endSessionWithFailure(const std::string& message) {
    auto session = TVXSession::current();
    if (!session) return;
    if (auto coordinator = session->currentCoordinator()) {
        auto result = coordinator->finalResult();
        coordinator->cleanupSections();
        std::weak_ptr<TVXSessionContext> weakSession = session;
        // The weak capture drops the report if the session is gone before the task runs.
        onMain([weakSession, result, message] {
            if (auto s = weakSession.lock()) s->failWithEntity(result, message);
        });
        return;
    }
    session->finishWithFailure(session->sessionInfoJSON(), message);
}

}  // namespace tvx
