/*
 * Drives the verification flow screen by screen. Published flow states arrive through
 * bindStateDelivery on the main queue, and handle() sets the step navigation bar and embeds each
 * step's screen in the root container. Screens and step objects report back through weakly
 * captured callbacks. These callbacks update one shared EKYCEntity, built on first use by
 * finalResult, and then publish the next state. That state is chosen by routing functions from the
 * OCR data, the QR text and the session's chip and QR settings. The flow ends through the
 * session's finishWithSuccess or endSDK.
 */
#include "flow/root_coordinator.h"

#include <iostream>

#include "core/localization.h"
#include "flow/flow_services.h"
#include "flow/flow_session.h"
#include "flow/flow_steps.h"
#include "platform/dispatch/queues.h"

namespace tvx {

using Step = TVXStepNavigation::Step;
using NavFlow = TVXStepNavigation::Flow;

namespace {

std::string boolText(bool value) { return value ? "true" : "false"; }

// These values are passed as plain ints to showPopupAfterDelay, whose switch treats any value
// other than 0 or 1 as ending the SDK.
enum PopupKind { ocrFailure = 0, ocrFailureForSide = 1, sessionTermination = 2 };

}  // namespace

TVXRootCoordinator::TVXRootCoordinator(std::shared_ptr<TVXFlowFactory> factory) : factory_(std::move(factory)) {
    // A null factory is replaced by a default one, and the factory's failure hook is routed to the
    // static endWithFailure.
    if (!factory_) factory_ = std::make_shared<TVXFlowFactory>();
    factory_->endWithFailure = [](const std::string& message) { TVXRootCoordinator::endWithFailure(message); };
}

TVXRootCoordinator::~TVXRootCoordinator() {
    // Subscriptions are cancelled first so that no sink runs against a coordinator that is being
    // destroyed.
    subscriptions_.removeAll();
    std::cout << "🧹 [Coordinator] TVXRootCoordinator deallocated\n";
}

void TVXRootCoordinator::bindStateDelivery() {
    std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
    flowObservable_
        .sink([weak](const FlowState& state) {
            // Each state is copied into a main-queue closure, and it is dropped if the coordinator
            // no longer exists when the closure runs.
            platform::MainQueue::shared().async([weak, state] {
                if (auto self = weak.lock()) self->handle(state);
            });
        })
        .store(subscriptions_);
}

// ---- session result -----------------------------------------------------------------------

std::shared_ptr<EKYCEntity> TVXRootCoordinator::finalResult() {
    // The entity is built once, on first access, from the session's client UUID (none when it is
    // empty) and the session response it has at that moment; later session changes are not copied
    // in.
    if (!finalResult_) {
        auto session = flow_session::current();
        std::string uuid = session ? session->clientUUID() : std::string();
        finalResult_ = EKYCEntity::create(uuid.empty() ? std::nullopt : std::optional<std::string>(uuid));
        if (session) {
            if (auto answer = session->sessionResponse()) finalResult_->session = *answer;
        }
    }
    return finalResult_;
}

// ---- states ---------------------------------------------------------------------------------

void TVXRootCoordinator::start(const KYCFlow& flow) {
    auto first = flowStart(flow);
    // The context is stored before publishing, so handle() reads the new context for the first
    // state.
    currentContext_ = first.context;
    publish(first.state);
}

void TVXRootCoordinator::handle(const FlowState& state) {
    auto bar = root();
    // The context is read once per state, so the selectType case's call to start does not affect
    // this pass.
    const bool full = currentContext_ == FlowContext::fullFlow;
    switch (state.kind()) {
        case FlowState::Case::selectType: {
            auto session = flow_session::current();
            start(session ? session->defaultFlow() : KYCFlow::fullFlow());
            break;
        }
        case FlowState::Case::ocr:
            if (full) {
                clearContainer();
                // In the full flow the container is cleared and the navigation flow is flow2 when
                // the chip step is enabled, otherwise flow1. Example: with NFC enabled, the bar
                // shows flow2 at the ocr step.
                if (bar) bar->configureStepNavigation(routingInputs().isNFCFlowEnabled ? NavFlow::flow2 : NavFlow::flow1, Step::ocr);
            } else if (bar) {
                bar->configureStepNavigation(NavFlow::customOCR, Step::ocr);
            }
            showDocumentStep();
            break;
        case FlowState::Case::ocrPreview:
            if (bar) bar->updateStepNavigation(Step::ocr);
            showDocumentPreview(state.injection());
            break;
        case FlowState::Case::qrCode:
            if (bar) bar->updateStepNavigation(Step::ocr);
            removePreviewScreen();
            showQRCodeStep();
            break;
        case FlowState::Case::nfc:
            if (full) {
                if (bar) bar->updateStepNavigation(Step::nfc);
                // Only the full flow cleans up and drops the document step on reaching the chip
                // step, which also cancels its preview subscription.
                if (currentOCRInjection_) {
                    std::cout << "🧹 [Coordinator] Cleaning up OCR injection before NFC transition\n";
                    currentOCRInjection_->cleanup();
                    setCurrentOCRInjection(nullptr);
                }
                removePreviewScreen();
            } else if (bar) {
                bar->configureStepNavigation(NavFlow::customNFC, Step::nfc);
            }
            showNFCStep();
            break;
        case FlowState::Case::liveness:
            if (full) {
                if (bar) bar->updateStepNavigation(Step::selfie);
                removeNFCScreen();
                removePreviewScreen();
            } else if (bar) {
                bar->configureStepNavigation(NavFlow::customLiveness, Step::selfie);
            }
            showLivenessStep(state.livenessKind());
            break;
        case FlowState::Case::result:
            if (bar) {
                bar->updateStepNavigation(Step::review);
                if (auto installed = bar->installedStepNavigationView()) installed->setBackButtonHidden(true);
            }
            removeAllScreens();
            // A result state without an entity falls back to the accumulated session result.
            showResultStep(state.entity() ? state.entity() : finalResult());
            break;
    }
}

// ---- routing --------------------------------------------------------------------------------

FlowRoutingInputs TVXRootCoordinator::routingInputs() const {
    FlowRoutingInputs inputs;
    if (auto session = flow_session::current()) {
        inputs.documentType = session->currentOcrType();
        inputs.isNFCFlowEnabled = session->isNFCFlowEnabled();
        inputs.isQRCodeScanEnabled = session->isQRCodeScanEnabled();
    }
    // Chip support comes from the device even without a session; the session-based inputs keep
    // their defaults then.
    inputs.deviceCanReadChips = flow_services::chipReadingAvailable();
    return inputs;
}

FlowRoutingFlags TVXRootCoordinator::computeRoutingFlags(const std::optional<TVXOCRResponse>& response,
                                                         const std::optional<std::string>& qrText) const {
    return tvx::computeRoutingFlags(response, qrText, routingInputs());
}

void TVXRootCoordinator::routeAfterDocument() {
    auto result = finalResult();
    auto inputs = routingInputs();
    // Routing after the document uses the accumulated OCR data and no QR text.
    publish(tvx::routeAfterDocument(tvx::computeRoutingFlags(result->ocrData, std::nullopt, inputs), inputs));
}

void TVXRootCoordinator::replaceQRField(const FlowRoutingFlags& flags, const TVXOCRResponse& response) {
    auto qr = response.qrCode();
    // The QR field is replaced only when the flags report QR text and the response actually
    // carries a QR code.
    if (!flags.hasQRText || !qr) return;
    auto result = finalResult();
    result->qrCodeData = *qr;
    if (result->ocrData) result->ocrData = result->ocrData->withUpdatedQRCode(*qr);
}

// ---- container ------------------------------------------------------------------------------

void TVXRootCoordinator::clearContainer() {
    if (auto bar = root()) {
        bar->removeAllChildScreens();
        bar->configureRightButton(nullptr);
    }
}

void TVXRootCoordinator::embed(const std::shared_ptr<TVXPresentable>& screen) {
    auto bar = root();
    if (!bar || !screen) return;
    auto vc = screen->toPresentable();
    if (!vc) return;
    // The screen is pinned and added before the right bar button is configured for it.
    bar->pinContainerBottom(vc);
    bar->addChildScreen(vc, true);
    bar->configureRightButton(vc);
}

void TVXRootCoordinator::removeTracked(const std::shared_ptr<TVXPresentable>& screen) {
    auto bar = root();
    if (!bar || !screen) return;
    // This only removes the screen from the bar; each caller resets its own pointer.
    if (auto vc = screen->toPresentable()) bar->removeScreen(vc);
}

void TVXRootCoordinator::removePreviewScreen() {
    // The preview is held through a shared pointer, while the other tracked screens are held
    // through weak pointers that must be locked.
    removeTracked(currentOCRPreviewVC_);
    currentOCRPreviewVC_.reset();
}
void TVXRootCoordinator::removeQRCodeScreen() {
    removeTracked(currentQRCodeVC_.lock());
    currentQRCodeVC_.reset();
}
void TVXRootCoordinator::removeNFCScreen() {
    removeTracked(currentNFCVC_.lock());
    currentNFCVC_.reset();
}
void TVXRootCoordinator::removeLivenessScreen() {
    removeTracked(currentLivenessVC_.lock());
    currentLivenessVC_.reset();
}
void TVXRootCoordinator::removeLivenessFailureScreen() {
    removeTracked(currentLivenessFailureVC_.lock());
    currentLivenessFailureVC_.reset();
}

void TVXRootCoordinator::removeAllScreens() {
    removeTracked(currentOCRVC_.lock());
    removeTracked(currentOCRPreviewVC_);
    removeTracked(currentQRCodeVC_.lock());
    removeTracked(currentNFCVC_.lock());
    removeTracked(currentLivenessVC_.lock());
    currentOCRVC_.reset();
    currentOCRPreviewVC_.reset();
    currentQRCodeVC_.reset();
    currentNFCVC_.reset();
    currentLivenessVC_.reset();
}

void TVXRootCoordinator::clearSubscriptions() {
    ocrCancellables_.removeAll();
    livenessCancellables_.removeAll();
}

void TVXRootCoordinator::setCurrentOCRInjection(std::shared_ptr<TVXFlowDocumentStep> injection) {
    currentOCRInjection_ = std::move(injection);
    // Clearing the document step also cancels the subscriptions stored for it.
    if (!currentOCRInjection_) ocrCancellables_.removeAll();
}

void TVXRootCoordinator::setCurrentLivenessInjection(std::shared_ptr<TVXFlowLivenessStep> injection) {
    currentLivenessInjection_ = std::move(injection);
    if (!currentLivenessInjection_) livenessCancellables_.removeAll();
}

void TVXRootCoordinator::cleanupSections() {
    if (currentOCRInjection_) {
        currentOCRInjection_->cleanup();
        setCurrentOCRInjection(nullptr);
    }
    if (currentLivenessInjection_) {
        // The liveness step is restarted before it is dropped.
        currentLivenessInjection_->restartSession();
        setCurrentLivenessInjection(nullptr);
    }
    if (auto nfc = currentNFCVC_.lock()) {
        // The chip step is only reset here; its screen is not removed.
        if (nfc->injection) nfc->injection->resetForCleanup();
    }
}

// ---- document -------------------------------------------------------------------------------

void TVXRootCoordinator::showDocumentStep() {
    auto settings = flow_session::settings();
    // The document guide is shown when showGuide is 1 or 3, or when there are no settings;
    // otherwise the camera opens directly.
    if (!settings || settings->showGuide == 1 || settings->showGuide == 3) {
        clearContainer();
        auto guide = factory_->makeOCRInstructionViewController();
        if (guide) {
            std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
            // The guide's continue action opens the camera and holds the coordinator weakly.
            guide->setDidContinueBlock([weak] {
                if (auto self = weak.lock()) self->showDocumentCamera();
            });
            embed(guide);
        }
        if (auto bar = root()) bar->setScreenTitle(std::nullopt);
        return;
    }
    showDocumentCamera();
}

void TVXRootCoordinator::showDocumentCamera() {
    clearContainer();
    auto injection = TVXFlowSteps::documentStep();
    // Without a host factory there is no document step, so the container stays cleared and empty.
    if (!injection) return;
    // The step becomes current before the observation starts, because the sink checks the current
    // step rather than the one that emitted.
    setCurrentOCRInjection(injection);
    observePreviewTrigger(injection);
    installPresenterHandlers(injection);
    auto screen = factory_->makeOCRViewController(injection);
    currentOCRVC_ = screen;
    embed(screen);
}

void TVXRootCoordinator::observePreviewTrigger(const std::shared_ptr<TVXFlowDocumentStep>& injection) {
    std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
    std::weak_ptr<TVXFlowDocumentStep> weakStep = injection;
    // Only the first emission is considered. The flag is set before the checks, so a first
    // emission that fails them is not tried again.
    auto taken = std::make_shared<bool>(false);
    injection->bothSidesCaptured()
        .sink([weak, weakStep, taken](const Unit&) {
            if (*taken) return;
            *taken = true;
            auto self = weak.lock();
            if (!self || !self->currentOCRInjection_ || !self->currentOCRInjection_->allRequiredSidesCaptured()) return;
            platform::MainQueue::shared().async([weak, weakStep] {
                auto self = weak.lock();
                auto step = weakStep.lock();
                auto session = flow_session::current();
                if (!self || !step || !session) return;
                // The preview is shown only for both-sides requests; per-side requests reach
                // routing through handleSideRecognised instead.
                if (session->scanOCRRequestType() == ScanRequestType::bothSides) self->publish(FlowState::ocrPreview(step));
            });
        })
        .store(ocrCancellables_);
}

void TVXRootCoordinator::installPresenterHandlers(const std::shared_ptr<TVXFlowDocumentStep>& injection) {
    auto presenter = injection->presenter();
    if (!presenter) return;
    std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
    std::weak_ptr<TVXFlowDocumentStep> weakStep = injection;
    presenter->onOCRSuccess = [weak, weakStep](const TVXOCRResponse& response, const OCREntity& entity) {
        auto self = weak.lock();
        auto step = weakStep.lock();
        if (self && step) self->handleSideRecognised(step, response, entity);
    };
    presenter->onOCRFailure = [weak, weakStep](const TVXNetworkError& error) {
        if (auto self = weak.lock()) self->showPopupAfterDelay(ocrFailure, error, weakStep);
    };
    presenter->onOCRFailureForSide = [weak, weakStep](const TVXNetworkError& error, TVXDocumentSide) {
        if (auto self = weak.lock()) self->showPopupAfterDelay(ocrFailureForSide, error, weakStep);
    };
    presenter->onSessionTermination = [weak, weakStep](const TVXNetworkError& error) {
        if (auto self = weak.lock()) self->showPopupAfterDelay(sessionTermination, error, weakStep);
    };
    presenter->onShouldEndSDK = [](const TVXNetworkError& error) {
        auto session = flow_session::current();
        // Without a session, or for both-sides requests, this handler does nothing.
        if (!session || session->scanOCRRequestType() == ScanRequestType::bothSides) return;
        endWithFailure(error.description());
    };
}

void TVXRootCoordinator::showPopupAfterDelay(int kind, const TVXNetworkError& error,
                                             std::weak_ptr<TVXFlowDocumentStep> injection) {
    auto session = flow_session::current();
    // Popups appear only in per-side mode and only with a root bar. After 0.3 seconds, kind 0
    // shows the message, kind 1 also retakes the side if the step is still alive, and other kinds
    // end the SDK.
    if (!session || session->scanOCRRequestType() != ScanRequestType::perSide || !root()) return;
    const std::string message = error.description();
    platform::MainQueue::shared().asyncAfter(platform::seconds(0.3), [kind, message, injection] {
        switch (kind) {
            case ocrFailure: flow_services::showMessage(message, nullptr); break;
            case ocrFailureForSide:
                flow_services::showMessage(message, nullptr);
                if (auto step = injection.lock()) step->retakeSide();
                break;
            default: flow_services::showErrorAndEndSDK(message); break;
        }
    });
}

void TVXRootCoordinator::handleSideRecognised(const std::shared_ptr<TVXFlowDocumentStep>& injection,
                                              const TVXOCRResponse& response, const OCREntity&) {
    auto result = finalResult();
    // Each recognised side is merged into the accumulated OCR data, and the first response is
    // taken as it is.
    result->ocrData = result->ocrData ? result->ocrData->mergingWith(response) : response;
    auto session = flow_session::current();
    // For both-sides requests only the merge happens here, and the preview path takes over.
    // Per-side requests wait until every required side is captured.
    if (!session || session->scanOCRRequestType() == ScanRequestType::bothSides) return;
    if (!injection->allRequiredSidesCaptured()) return;
    auto front = injection->frontSideState().value();
    auto back = injection->backSideState().value();
    // A side's image is stored only when its scan state is success; otherwise it is set to null.
    result->setFrontCardImage(front.kind() == DocumentScanState::Case::success ? front.image() : nullptr);
    result->setBackCardImage(back.kind() == DocumentScanState::Case::success ? back.image() : nullptr);
    if (result->ocrData) replaceQRField(computeRoutingFlags(result->ocrData, std::nullopt), *result->ocrData);
    std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
    // Routing runs on a later main-queue turn and is skipped if the OCR data has gone by then. The
    // full flow routes onward, and any other context publishes the result.
    platform::MainQueue::shared().async([weak] {
        auto self = weak.lock();
        if (!self || !self->finalResult()->ocrData) return;
        if (self->currentContext_ == FlowContext::fullFlow) {
            self->routeAfterDocument();
        } else {
            self->publish(FlowState::result(self->finalResult()));
        }
    });
}

void TVXRootCoordinator::showDocumentPreview(const std::shared_ptr<TVXFlowDocumentStep>& injection) {
    // A preview state for a step that is no longer current is ignored.
    if (!injection || injection != currentOCRInjection_) return;
    removeTracked(currentOCRVC_.lock());
    currentOCRVC_.reset();
    clearContainer();
    auto preview = TVXFlowSteps::previewScreen(injection);
    if (!preview) return;
    std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
    preview->onOCRCompleted = [weak](const TVXOCRResponse& response, const std::optional<OCREntity>& entity) {
        if (auto self = weak.lock()) self->handleDocumentConfirmed(response, entity);
    };
    preview->onRetakeRequested = [weak] {
        if (auto self = weak.lock()) self->handleRetakeRequested();
    };
    currentOCRPreviewVC_ = preview;
    embed(preview);
}

void TVXRootCoordinator::handleDocumentConfirmed(const TVXOCRResponse& response, const std::optional<OCREntity>& entity) {
    auto result = finalResult();
    // The confirmed response replaces the merged OCR data entirely, and images are set only when
    // an entity is supplied.
    result->ocrData = response;
    if (entity) {
        result->setFrontCardImage(entity->image(TVXDocumentSide::front));
        result->setBackCardImage(entity->image(TVXDocumentSide::back));
    }
    // The standalone context publishes the result directly, without QR replacement or routing.
    if (currentContext_ == FlowContext::standalone) {
        publish(FlowState::result(result));
        return;
    }
    replaceQRField(computeRoutingFlags(response, std::nullopt), response);
    routeAfterDocument();
}

void TVXRootCoordinator::handleRetakeRequested() {
    // A retake drops the step, which cancels its subscriptions, and opens the camera with a fresh
    // step.
    if (currentOCRInjection_) currentOCRInjection_->cleanup();
    setCurrentOCRInjection(nullptr);
    showDocumentCamera();
}

// ---- QR -------------------------------------------------------------------------------------

void TVXRootCoordinator::showQRCodeStep() {
    clearContainer();
    std::optional<std::string> documentNumber;
    auto result = finalResult();
    if (result->ocrData && result->ocrData->data) {
        // The document number is the value of the first item whose key is "ID". When there is no
        // such item, it stays empty.
        for (const auto& item : *result->ocrData->data) {
            if (item.key && *item.key == "ID") {
                documentNumber = item.value;
                break;
            }
        }
    }
    std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
    auto screen = factory_->makeQRCodeViewController(
        documentNumber,
        [weak](const std::string& text) {
            if (auto self = weak.lock()) self->handleQRCodeScanned(text);
        },
        [weak](const std::string& text) {
            if (auto self = weak.lock()) self->handleQRCodeError(text);
        });
    currentQRCodeVC_ = screen;
    embed(screen);
    if (auto bar = root()) bar->setScreenTitle(localizedString("tvx_qr_code_title"));
}

void TVXRootCoordinator::handleQRCodeScanned(const std::string& text) {
    auto result = finalResult();
    result->qrCodeData = text;
    if (result->ocrData) result->ocrData = result->ocrData->withUpdatedQRCode(text);
    removeQRCodeScreen();
    // Routing after the QR step uses the scanned text.
    publish(tvx::routeAfterQRCode(computeRoutingFlags(result->ocrData, text)));
}

void TVXRootCoordinator::handleQRCodeError(const std::string&) {
    std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
    // On a QR error, the stored QR data is cleared on a later main-queue turn and the OCR QR field
    // is set to an empty string. No state is published, so the screen stays.
    platform::MainQueue::shared().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto result = self->finalResult();
        result->qrCodeData.reset();
        if (result->ocrData) result->ocrData = result->ocrData->withUpdatedQRCode("");
    });
}

// ---- chip -----------------------------------------------------------------------------------

void TVXRootCoordinator::showNFCStep() {
    auto result = finalResult();
    std::optional<MRZResult> mrz;
    // An MRZ is derived only in the full flow with OCR data present, so a standalone chip step
    // starts without one.
    if (currentContext_ == FlowContext::fullFlow && result->ocrData) mrz = MRZResult::from(*result->ocrData);
    clearContainer();
    std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
    auto screen = factory_->makeNFCViewController(
        mrz, result->qrCodeData,
        [weak](const std::optional<TVXChipDocument>& document, const std::optional<TVXNFCResponse>& response) {
            if (auto self = weak.lock()) self->handleNFCFlowComplete(document, response);
        });
    currentNFCVC_ = screen;
    embed(screen);
    if (auto bar = root()) bar->setScreenTitle(std::nullopt);
}

void TVXRootCoordinator::handleNFCFlowComplete(const std::optional<TVXChipDocument>& document,
                                               const std::optional<TVXNFCResponse>& response) {
    auto result = finalResult();
    if (document) {
        if (document->additionalImage) result->setHeaderImage(document->additionalImage);
        if (document->chipData) result->nfcData = CodableNFCData(*document->chipData);
    }
    if (!document || !document->chipData) std::cout << "   ❌ No chipData received from NFC\n";
    if (response) result->verifyData = *response;
    // The full flow continues to liveness with no explicit kind, and any other context goes to the
    // result.
    publish(currentContext_ == FlowContext::fullFlow ? FlowState::liveness(std::nullopt) : FlowState::result(result));
}

// ---- liveness -------------------------------------------------------------------------------

void TVXRootCoordinator::showLivenessStep(std::optional<LivenessType> kind) {
    auto settings = flow_session::settings();
    // The selfie guide is shown when showGuide is 2 or 3, or when there are no settings.
    if (!settings || settings->showGuide == 2 || settings->showGuide == 3) {
        clearContainer();
        auto guide = factory_->makeLivenessInstructionViewController();
        if (guide) {
            std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
            guide->setDidContinueBlock([weak, kind] {
                if (auto self = weak.lock()) self->showLivenessCamera(kind);
            });
            embed(guide);
        }
        if (auto bar = root()) bar->setScreenTitle(std::nullopt);
        return;
    }
    showLivenessCamera(kind);
}

void TVXRootCoordinator::showLivenessCamera(std::optional<LivenessType> kind) {
    clearContainer();
    auto session = flow_session::current();
    // An explicit kind is used as given and marks the step as not full-flow. Without one, the
    // session's type is used (static photo capture without a session) and the step is full-flow.
    // Example: the state liveness(nullopt) after the chip step uses the session's type with
    // isFullFlow true.
    LivenessType type = kind ? *kind : (session ? session->sessionLivenessType() : LivenessType::staticPhotoCapture);
    auto injection = TVXFlowSteps::livenessStep(type, !kind.has_value());
    if (!injection) return;
    setCurrentLivenessInjection(injection);
    injection->setOnAPIRequestStarted(nullptr);
    std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
    auto screen = factory_->makeLivenessViewController(
        injection,
        [weak](const TVXLivenessResponse& response, const std::optional<LivenessObject>& media) {
            if (auto self = weak.lock()) self->handleLivenessComplete(response, media);
        },
        [weak](ErrorPtr error) {
            if (auto self = weak.lock()) self->handleLivenessFailure(std::move(error));
        });
    currentLivenessVC_ = screen;
    embed(screen);
}

void TVXRootCoordinator::handleLivenessComplete(const TVXLivenessResponse& response,
                                                const std::optional<LivenessObject>& media) {
    auto result = finalResult();
    result->updateLiveness(response);
    std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
    // Completion waits until the selfie is loaded, ignores the success flag, and finishes on the
    // main queue.
    result->loadSelfieFromEntity(media, [weak](bool) {
        platform::MainQueue::shared().async([weak] {
            if (auto self = weak.lock()) self->completeLiveness();
        });
    });
}

void TVXRootCoordinator::completeLiveness() {
    removeLivenessScreen();
    publish(FlowState::result(finalResult()));
}

void TVXRootCoordinator::handleLivenessFailure(ErrorPtr error) {
    // Without a root bar the failure is ignored, and the liveness screen stays in place.
    if (!root()) return;
    removeLivenessScreen();
    std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
    auto screen = factory_->makeLivenessFailureViewController(
        std::move(error),
        [weak] {
            if (auto self = weak.lock()) self->retryLiveness();
        },
        [weak](const std::string& message) {
            if (auto self = weak.lock()) self->endLivenessWithMessage(message);
        });
    currentLivenessFailureVC_ = screen;
    embed(screen);
    platform::MainQueue::shared().async([] { flow_services::hideProcessingOverlay(); });
}

void TVXRootCoordinator::retryLiveness() {
    if (!currentLivenessInjection_) {
        std::cout << "⚠️ [Coordinator] Cannot retry liveness: injection is nil\n";
        return;
    }
    // The old step is kept to rebuild the same setup: an explicit kind only when it was not
    // full-flow, so a full-flow retry asks the session for the type again.
    auto old = currentLivenessInjection_;
    auto result = finalResult();
    auto session = flow_session::current();
    auto network = session ? session->network() : nullptr;
    auto answer = network ? network->sessionAnswer() : std::nullopt;
    std::cout << "🔄 [Coordinator] Retrying liveness capture\n"
              << "   - Previous injection exists: true\n"
              << "   - Session exists: " << boolText(result->session.has_value()) << '\n'
              << "   - Network session ID: " << (answer ? answer->sessionId : std::string("nil")) << '\n'
              << "   - isFullFlow: " << boolText(old->isFullFlow()) << '\n'
              << "   - livenessType: " << liveness_type::title(old->livenessType()) << '\n';
    // A missing network session only produces a warning, and the retry goes ahead.
    if (!network || !network->sectionResponseUsecase()) {
        std::cout << "⚠️ [Coordinator] WARNING: Network session missing! Retry may fail.\n";
    }
    removeLivenessFailureScreen();
    removeLivenessScreen();
    // Results from the failed attempt are cleared so they cannot reach the final result.
    result->clearVerificationResults();
    result->liveData.reset();
    std::cout << "🗑️ [Coordinator] Cleared liveness data for retry\n";
    std::optional<LivenessType> kind;
    if (!old->isFullFlow()) kind = old->livenessType();
    setCurrentLivenessInjection(nullptr);
    std::cout << "🆕 [Coordinator] Creating new liveness screen for retry\n";
    showLivenessCamera(kind);
}

void TVXRootCoordinator::endLivenessWithMessage(const std::string& message) {
    removeLivenessFailureScreen();
    platform::MainQueue::shared().async([] { flow_services::hideProcessingOverlay(); });
    // Only a non-empty message is tracked; an empty one ends the flow with the default liveness
    // text.
    if (!message.empty()) flow_session::track("failed|live|" + message);
    endWithFailure(message.empty() ? std::string(livenessEndedText) : message);
}

// ---- result and endings ---------------------------------------------------------------------

void TVXRootCoordinator::showResultStep(std::shared_ptr<EKYCEntity> entity) {
    clearContainer();
    auto settings = flow_session::settings();
    // The result screen is skipped only when settings exist and disable it; without settings, the
    // screen is shown.
    if (settings && !settings->isShowEkycResult) {
        flow_services::hideProcessingOverlay();
        finishFlow(entity);
        return;
    }
    std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
    auto screen = factory_->makeResultViewController(entity, [weak, entity] {
        if (auto self = weak.lock()) self->finishFlow(entity);
    });
    auto bar = root();
    // When the screen is embedded, the liveness step is restarted and dropped here. Otherwise the
    // flow finishes at once.
    if (bar && screen && screen->toPresentable()) {
        embed(screen);
        flow_services::hideProcessingOverlay();
        if (currentLivenessInjection_) {
            currentLivenessInjection_->restartSession();
            setCurrentLivenessInjection(nullptr);
        }
        return;
    }
    flow_services::hideProcessingOverlay();
    finishFlow(entity);
}

void TVXRootCoordinator::finishFlow(std::shared_ptr<EKYCEntity> entity) {
    auto session = flow_session::current();
    if (!session) return;
    std::weak_ptr<TVXRootCoordinator> weak = weak_from_this();
    // The sections are cleaned up only after the session reports the success back.
    session->finishWithSuccess(std::move(entity), [weak] {
        if (auto self = weak.lock()) self->cleanupSections();
    });
}

void TVXRootCoordinator::endWithFailure(const std::string& message) {
    auto session = flow_session::current();
    if (!session) return;
    // A failure always reaches the host with a text.
    session->endSDK(message.empty() ? std::string(livenessEndedText) : message);
}

}  // namespace tvx
