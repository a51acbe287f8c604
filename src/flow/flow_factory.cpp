/*
 * Builds the screens of the verification flow. Each one comes first from the host's
 * view-controller provider and otherwise from a default maker in TVXFlowSteps, or for instruction
 * screens from a built-in TVXInstructionVC. The hostScreen helper reads one provider member and
 * casts it to the wanted protocol; any miss yields null, so the caller falls back. Once a screen
 * is chosen, each method attaches its step object as "injection" and stores callbacks. Closures
 * kept on screens hold only weak references to the screen and step, and most methods return null
 * when no screen can be made.
 */
#include "flow/flow_factory.h"

#include <cxxabi.h>

#include <cstdlib>
#include <iostream>
#include <typeinfo>

#include "core/resource_provider.h"
#include "flow/flow_steps.h"
#include "flow/instruction_vc.h"
#include "platform/dispatch/queues.h"

namespace tvx {

namespace {

// Returns null when no resources are set up, so viewControllers is only read once resources exist.
std::shared_ptr<KYCViewControllerProvider> hostScreens() {
    if (!TVXResources::resource()) return nullptr;
    return TVXResources::viewControllers();
}

// The requirement argument selects which provider accessor to call. A host screen of the wrong
// type is cast to null, the same as a missing provider, so every caller treats both cases alike.
template <class Protocol>
std::shared_ptr<Protocol> hostScreen(std::shared_ptr<TVXPresentable> (KYCViewControllerProvider::*requirement)() const) {
    auto provider = hostScreens();
    if (!provider) return nullptr;
    return std::dynamic_pointer_cast<Protocol>(((*provider).*requirement)());
}

}  // namespace

// Demangles with the Itanium ABI and falls back to the raw name when demangling fails, then keeps
// only the text after the last "::". For example, "tvx::ResultVC" becomes "ResultVC".
std::string shortTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    auto cut = name.rfind("::");
    return cut == std::string::npos ? name : name.substr(cut + 2);
}

std::shared_ptr<TVXOCRInstructionViewProtocol> TVXFlowFactory::makeOCRInstructionViewController() {
    if (auto screen = hostScreen<TVXOCRInstructionViewProtocol>(&KYCViewControllerProvider::ocrInstructionViewController)) {
        return screen;
    }
    // This is the only kind of maker that never returns null, because the built-in instruction
    // screen needs no provider or maker hook.
    return std::make_shared<TVXInstructionVC>(TVXInstructionType::ocr);
}

std::shared_ptr<TVXLivenessInstructionViewProtocol> TVXFlowFactory::makeLivenessInstructionViewController() {
    if (auto screen =
            hostScreen<TVXLivenessInstructionViewProtocol>(&KYCViewControllerProvider::livenessInstructionViewController)) {
        return screen;
    }
    return std::make_shared<TVXInstructionVC>(TVXInstructionType::liveness);
}

// The injection is assigned only when a screen exists; with no host screen and no makeOCRScreen
// hook, the result is null.
std::shared_ptr<TVXOCRViewProtocol> TVXFlowFactory::makeOCRViewController(std::shared_ptr<TVXFlowDocumentStep> injection) {
    auto screen = hostScreen<TVXOCRViewProtocol>(&KYCViewControllerProvider::ocrViewController);
    if (!screen && TVXFlowSteps::makeOCRScreen) screen = TVXFlowSteps::makeOCRScreen();
    if (screen) screen->injection = std::move(injection);
    return screen;
}

std::shared_ptr<TVXLivenessViewProtocol> TVXFlowFactory::makeLivenessViewController(
    std::shared_ptr<TVXFlowLivenessStep> injection, TVXFlowLivenessStep::Completion onComplete,
    TVXFlowLivenessStep::Failure onShowFailure) {
    auto screen = hostScreen<TVXLivenessViewProtocol>(&KYCViewControllerProvider::livenessViewController);
    if (!screen && TVXFlowSteps::makeLivenessScreen) screen = TVXFlowSteps::makeLivenessScreen();
    if (screen) screen->injection = injection;
    // The handlers are set on the step even when no screen was made, so the step stays wired even
    // if the method returns null.
    if (injection) {
        injection->setOnComplete(std::move(onComplete));
        injection->setOnShowFailure(std::move(onShowFailure));
    }
    return screen;
}

std::shared_ptr<TVXLivenessFailureViewProtocol> TVXFlowFactory::makeLivenessFailureViewController(
    ErrorPtr error, std::function<void()> onRetry, std::function<void(const std::string&)> onEndSDK) {
    auto screen = hostScreen<TVXLivenessFailureViewProtocol>(&KYCViewControllerProvider::livenessFailureViewController);
    if (!screen && TVXFlowSteps::makeLivenessFailureScreen) screen = TVXFlowSteps::makeLivenessFailureScreen();
    if (screen) {
        screen->livenessError = std::move(error);
        screen->onRetry = std::move(onRetry);
        screen->onEndSDK = std::move(onEndSDK);
    }
    return screen;
}

std::shared_ptr<TVXQRCodeViewProtocol> TVXFlowFactory::makeQRCodeViewController(
    std::optional<std::string> ocrID, std::function<void(const std::string&)> onQRCodeScanned,
    std::function<void(const std::string&)> onQRCodeError) {
    // There is no host lookup here; the screen comes only from TVXFlowSteps. A missing step
    // returns null before any screen is built, while the callbacks are still set on the step when
    // the screen is null.
    auto injection = TVXFlowSteps::qrCodeStep();
    if (!injection) return nullptr;
    injection->ocrID = std::move(ocrID);
    auto screen = TVXFlowSteps::qrCodeScreen();
    if (screen) screen->injection = injection;
    injection->onQRCodeScanned = std::move(onQRCodeScanned);
    injection->onQRCodeError = std::move(onQRCodeError);
    return screen;
}

std::shared_ptr<TVXResultViewProtocol> TVXFlowFactory::makeResultViewController(std::shared_ptr<EKYCEntity> model,
                                                                               std::function<void()> onDone) {
    auto screen = hostScreen<TVXResultViewProtocol>(&KYCViewControllerProvider::resultViewController);
    if (screen) {
        const auto& object = *screen;
        // Logs the dynamic type of the host screen, demangled and shortened.
        std::cout << "✅ Using custom result VC: " << shortTypeName(typeid(object)) << '\n';
    } else {
        std::cout << "ℹ️ Using default result VC\n";
        if (TVXFlowSteps::makeResultScreen) screen = TVXFlowSteps::makeResultScreen();
    }
    if (!screen) return nullptr;
    screen->model = std::move(model);
    std::weak_ptr<TVXResultViewProtocol> weak = screen;
    // The weak capture keeps the block from owning its own screen. After calling onDone, the block
    // resets didTapDoneBlock on the screen, so onDone is no longer reachable through it.
    screen->didTapDoneBlock = [onDone, weak] {
        if (onDone) onDone();
        if (auto self = weak.lock()) self->didTapDoneBlock = nullptr;
    };
    return screen;
}

std::shared_ptr<TVXNFCViewProtocol> TVXFlowFactory::makeNFCViewController(std::optional<MRZResult> mrzResult,
                                                                         std::optional<std::string> qrCode,
                                                                         TVXFlowNFCStep::Completion onFlowComplete) {
    auto injection = TVXFlowSteps::nfcStep(std::move(mrzResult), std::move(qrCode));
    if (!injection) return nullptr;
    injection->setOnFlowComplete(std::move(onFlowComplete));

    auto screen = hostScreen<TVXNFCViewProtocol>(&KYCViewControllerProvider::nfcViewController);
    // A host NFC screen that cannot give a presentable is dropped in favour of the default.
    if (screen && !screen->toPresentable()) {
        std::cout << "⚠️ [NFC] Custom NFC VC is not presentable. Falling back to default TVXNFCVC.\n";
        screen = nullptr;
    }
    if (!screen && TVXFlowSteps::makeNFCScreen) screen = TVXFlowSteps::makeNFCScreen();
    if (!screen) return nullptr;
    screen->injection = injection;
    // If even the chosen screen has no presentable, the step gets no presenting controller.
    auto presentable = screen->toPresentable();
    if (presentable) {
        injection->setPresentingViewController(presentable);
    } else {
        std::cout << "⚠️ [NFC] No presentable VC available. UI callbacks are skipped.\n";
    }

    std::weak_ptr<TVXFlowNFCStep> weakStep = injection;
    std::weak_ptr<TVXNFCViewProtocol> weakScreen = screen;
    // The step is checked at once, then both weak references are locked again inside the queued
    // work, since either object may be freed before the main queue runs it.
    screen->didTapMRZBlock = [weakStep, weakScreen] {
        auto step = weakStep.lock();
        if (!step) {
            std::cout << "⚠️ [NFC] Injection deallocated, cannot handle MRZ tap\n";
            return;
        }
        platform::MainQueue::shared().async([weakStep, weakScreen] {
            auto screen = weakScreen.lock();
            auto presentable = screen ? screen->toPresentable() : nullptr;
            if (!presentable) {
                std::cout << "⚠️ [NFC] PresentableVC deallocated, cannot present MRZ scanner\n";
                return;
            }
            if (auto step = weakStep.lock()) step->handleMRZTap(presentable);
        });
    };
    screen->didTapNFCBlock = [weakStep] {
        platform::MainQueue::shared().async([weakStep] {
            if (auto step = weakStep.lock()) step->handleNFCTap();
        });
    };
    // Captures a copy of endWithFailure as it is now, so later changes to it do not reach this
    // block.
    auto end = endWithFailure;
    screen->didTapSkipButton = [weakStep, end] {
        auto step = weakStep.lock();
        // In a full flow, skipping completes the flow with two empty values instead of failing. If
        // the step is gone or the flow is not full, the flow ends with a failure message.
        if (step && step->isFullFlow()) {
            if (auto complete = step->onFlowComplete()) complete(std::nullopt, std::nullopt);
            return;
        }
        if (end) end("NFC: User skipped");
    };
    return screen;
}

}  // namespace tvx
