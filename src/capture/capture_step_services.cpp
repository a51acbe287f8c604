/*
 * Forwards each call either to a new popup service or to the current session, so the session-based
 * calls do nothing, or return no theme, when no session is current. Ending with failure while a
 * coordinator runs reads its result, cleans its sections up on the calling thread, and then
 * reports the failure on the main queue.
 */
#include "capture/capture_step_services.h"

#include "core/session_context.h"
#include "platform/dispatch/queues.h"
#include "services/popup_service.h"

namespace tvx {

void CaptureStepServices::showMessage(const std::shared_ptr<platform::UIViewController>& from,
                                      const std::string& message, std::function<void()> closed) {
    TVXPopupService().showMessage(from, message, std::move(closed));
}

void CaptureStepServices::showMessagePlain(const std::shared_ptr<platform::UIViewController>& from,
                                           const std::string& message, std::function<void()> closed) {
    TVXPopupService().showMessagePlain(from, message, std::move(closed));
}

void CaptureStepServices::showErrorAndEndSDK(const std::shared_ptr<platform::UIViewController>& from,
                                             const std::string& message) {
    TVXPopupService().showErrorAndEndSDK(from, message);
}

void CaptureStepServices::endSessionWithFailure(const std::string& message) {
    auto session = TVXSession::current();
    // With no current session, ending with failure does nothing at all.
    if (!session) return;
    if (auto coordinator = session->currentCoordinator()) {
        // The result is read before cleanupSections runs, so the report carries the state from
        // before the cleanup.
        auto result = coordinator->finalResult();
        coordinator->cleanupSections();
        // The block holds only a weak reference, so a session released before the main queue runs
        // it is not reported and is not kept alive.
        std::weak_ptr<TVXSessionContext> weak = session;
        platform::MainQueue::shared().async([weak, result, message] {
            if (auto s = weak.lock()) s->failWithEntity(result, message);
        });
    } else {
        // Without a coordinator the failure is reported right away on the calling thread, not on
        // the main queue.
        session->finishWithFailure(session->sessionInfoJSON(), message);
    }
}

void CaptureStepServices::track(const std::string& line) {
    if (auto session = TVXSession::current()) session->track(line);
}

std::optional<TEKYCThemes> CaptureStepServices::customTheme() const {
    auto session = TVXSession::current();
    // Without a current session there is no custom theme.
    return session ? session->customTheme() : std::nullopt;
}

std::shared_ptr<TVXQRCodeUsecaseProtocol> CaptureStepServices::makeQRCodeUsecase() {
    return std::make_shared<TVXQRCodeUsecase>();
}

std::shared_ptr<CaptureStepServices> CaptureStepServices::standard() { return std::make_shared<CaptureStepServices>(); }

}  // namespace tvx
