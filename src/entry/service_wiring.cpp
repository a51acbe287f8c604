// The running session's shared services behind the flow's service hooks: the framework's popup,
// the overlay and loading services, the bottom sheet, the font service, the screen protection and
// the platform's answer on chip reading. The hooks' own defaults stay in force wherever this
// wiring is not installed (tests that do not go through the entry object).

#include "entry/service_wiring.h"

#include "capture/document_step_environment.h"
#include "capture/ocr_preview_vc.h"
#include "capture/ocr_screens.h"
#include "capture/ocr_section_injection.h"
#include "capture/qr_code_section.h"
#include "capture/qr_screens.h"
#include "flow/flow_factory.h"
#include "flow/flow_services.h"
#include "flow/flow_steps.h"
#include "flow/root_coordinator.h"
#include "liveness/liveness_camera_vc.h"
#include "liveness/liveness_failure_vc.h"
#include "liveness/liveness_injection.h"
#include "liveness/liveness_screens.h"
#include "network/usecases.h"
#include "nfc/step/nfc_injection.h"
#include "nfc/step/nfc_presenter.h"
#include "nfc/step/nfc_vc.h"
#include "platform/nfc/tag_reader_session.h"
#include "result/result_vc.h"
#include "services/bottom_sheet_service.h"
#include "services/font_service.h"
#include "services/overlay_service.h"
#include "services/popup_service.h"
#include "services/screen_protection_service.h"
#include "services/session_bridge.h"

namespace tvx {

namespace {

// Installs `value` into `hook` unless a host or a test has already put its own there.
template <class Hook, class Value>
void fill(Hook& hook, Value&& value) {
    if (!hook) hook = std::forward<Value>(value);
}

TVXBottomSheetType sheetType(int kind) {
    switch (kind) {
        case 0: return TVXBottomSheetType::livenessFlow;
        case 1: return TVXBottomSheetType::nfcFlow;
        case 2: return TVXBottomSheetType::ocrFlow;
        default: return TVXBottomSheetType::general;
    }
}

TVXBackConfirmationAction backAction(BottomSheetAction action) {
    return action == BottomSheetAction::cancel ? TVXBackConfirmationAction::cancel
                                               : TVXBackConfirmationAction::continueFlow;
}

}  // namespace

void installSharedServiceHooks() {
    using Hooks = TVXFlowServices;

    // Message dialogs: a popup service of their own each, as every caller of the service has.
    // The service completes also when no screen can show the dialog, so `closed` always runs once.
    fill(Hooks::showClosableMessage,
         [](Hooks::ScreenPtr from, const std::string& message, std::function<void()> closed) {
             TVXPopupService().showClosableMessage(from, message, std::move(closed));
         });
    fill(Hooks::showMessage, [](const std::string& message, std::function<void()> closed) {
        TVXPopupService().showMessage(nullptr, message, std::move(closed));
    });
    fill(Hooks::showErrorAndEndSDK,
         [](const std::string& message) { TVXPopupService().showErrorAndEndSDK(nullptr, message); });

    fill(Hooks::hideLoading, [] { TVXLoadingService::shared().hide(); });
    fill(Hooks::hideProcessingOverlay, [] { TVXOverlayService::shared()->hideOverlay(); });

    fill(Hooks::showBackConfirmation, [](int kind, std::shared_ptr<platform::UIView> in,
                                         std::function<void(TVXBackConfirmationAction)> completion) {
        TVXBottomSheetService::shared()->showBackConfirmation(
            sheetType(kind), std::move(in), [completion](BottomSheetAction action) {
                if (completion) completion(backAction(action));
            });
    });
    fill(Hooks::bottomSheetVisibility,
         [] { return TVXBottomSheetService::shared()->isShowingBottomSheet.eraseToAnyPublisher(); });

    fill(Hooks::font, [](TVXFontWeight weight, double size) { return TVXFontService::font(weight, size); });
    fill(Hooks::configureFonts, [](const TVXFontPath& paths) { TVXFontService::configureFonts(paths); });
    fill(Hooks::clearFontConfiguration, [] { TVXFontService::clearFontConfiguration(); });

    fill(Hooks::isProtectionActive, [] { return TVXScreenProtectionService::shared()->isProtectionActive; });
    fill(Hooks::enableScreenProtection, [](std::shared_ptr<platform::UIWindow> window) {
        TVXScreenProtectionService::shared()->enable(std::move(window));
    });
    fill(Hooks::disableScreenProtection, [] { TVXScreenProtectionService::shared()->disable(); });
    fill(Hooks::clearProtectionFlag, [] { TVXScreenProtectionService::shared()->isProtectionActive = false; });

    // The platform is asked once per process; the answer is kept.
    fill(Hooks::chipReadingAvailable, [] {
        static const bool available = platform::tagReaderSessionReadingAvailable();
        return available;
    });

    // The alert service waits for the running flow's root screen to leave its window.
    fill(TVXSessionBridge::flowRootScreen, []() -> std::shared_ptr<platform::UIViewController> {
        auto session = TVXSession::current();
        auto coordinator = session ? std::dynamic_pointer_cast<TVXRootCoordinator>(session->currentCoordinator()) : nullptr;
        if (!coordinator) return nullptr;
        return std::dynamic_pointer_cast<platform::UIViewController>(coordinator->rootVC.lock());
    });
}

void installBuiltInStepMakers() {
    fill(TVXFlowSteps::makeDocumentStep, []() -> std::shared_ptr<TVXFlowDocumentStep> {
        return OCRSectionInjection::create(std::make_shared<TVXDocumentStepEnvironment>());
    });
    fill(TVXFlowSteps::makeOCRScreen, []() -> std::shared_ptr<TVXOCRViewProtocol> { return std::make_shared<TVXOCRVC>(); });
    fill(TVXFlowSteps::makePreviewScreen,
         [](std::shared_ptr<TVXFlowDocumentStep> step) -> std::shared_ptr<TVXOCRPreviewViewProtocol> {
             return std::make_shared<TVXPreviewOCRVC>(std::dynamic_pointer_cast<OCRSectionInjection>(step));
         });
    fill(TVXFlowSteps::makeQRCodeStep,
         []() -> std::shared_ptr<TVXFlowQRCodeStep> { return std::make_shared<QRCodeSectionInjection>(); });
    fill(TVXFlowSteps::makeQRCodeScreen,
         []() -> std::shared_ptr<TVXQRCodeViewProtocol> { return std::make_shared<TVXQRCodeVC>(); });
    fill(TVXFlowSteps::makeLivenessStep, [](LivenessType kind, bool isFullFlow) -> std::shared_ptr<TVXFlowLivenessStep> {
        auto step = TVXLivenessInjection::create(kind, isFullFlow);
        step->makeCameraViewController = TVXLivenessCameraViewController::factory();
        return step;
    });
    fill(TVXFlowSteps::makeLivenessScreen,
         []() -> std::shared_ptr<TVXLivenessViewProtocol> { return std::make_shared<TVXLivenessVC>(); });
    fill(TVXFlowSteps::makeLivenessFailureScreen,
         []() -> std::shared_ptr<TVXLivenessFailureViewProtocol> { return std::make_shared<TVXLivenessFailureVC>(); });
    fill(TVXFlowSteps::isLivenessScreen, [](const platform::UIViewController& screen) {
        return dynamic_cast<const TVXLivenessVC*>(&screen) != nullptr;
    });
    // The liveness screens' instruction screen: the host's, else the built-in one.
    fill(TVXLivenessBaseViewController::makeInstructionScreen,
         [] { return TVXFlowFactory().makeLivenessInstructionViewController(); });
    fill(TVXFlowSteps::makeNFCStep,
         [](std::optional<MRZResult> mrz, std::optional<std::string> qrCode) -> std::shared_ptr<TVXFlowNFCStep> {
             auto step = NFCSectionInjection::create(std::move(mrz), std::move(qrCode));
             step->presenter = NFCPresenter::create(step, std::make_shared<TVXNFCUsecase>());
             return step;
         });
    fill(TVXFlowSteps::makeNFCScreen, []() -> std::shared_ptr<TVXNFCViewProtocol> { return std::make_shared<TVXNFCVC>(); });
    fill(TVXFlowSteps::makeResultScreen,
         []() -> std::shared_ptr<TVXResultViewProtocol> { return std::make_shared<TVXResultCollectionVC>(); });
}

}  // namespace tvx
