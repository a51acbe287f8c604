#pragma once
// The flow of one session: the state machine over its steps, the session result it owns, the
// step screens it shows inside the root screen, and what each finished step writes and where the
// flow goes next.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ekyc_entity.h"
#include "core/flow_step_interfaces.h"
#include "core/session_context.h"
#include "flow/flow_factory.h"
#include "flow/flow_state.h"
#include "flow/step_navigation.h"
#include "platform/observable/cancellable.h"
#include "platform/observable/subject.h"

namespace tvx {

// The root screen as the coordinator sees it.
class TVXRootVCProtocol {
public:
    virtual ~TVXRootVCProtocol() = default;
    // The child-screen embedder: add (fading in when animated), remove all.
    virtual void addChildScreen(const std::shared_ptr<platform::UIViewController>& screen, bool animated) = 0;
    virtual void removeAllChildScreens() = 0;
    virtual void configureStepNavigation(TVXStepNavigation::Flow flow, TVXStepNavigation::Step step) = 0;
    virtual void updateStepNavigation(TVXStepNavigation::Step step) = 0;
    virtual void hideStepNavigation() = 0;
    virtual std::shared_ptr<TVXStepNavigationViewProtocol> installedStepNavigationView() const = 0;
    virtual void removeScreen(const std::shared_ptr<platform::UIViewController>& screen) = 0;
    virtual void pinContainerBottom(const std::shared_ptr<platform::UIViewController>& screen) = 0;
    virtual void configureRightButton(const std::shared_ptr<platform::UIViewController>& screen) = 0;
    virtual void setScreenTitle(std::optional<std::string> title) = 0;
};

class TVXRootCoordinator : public TVXRootCoordinating, public std::enable_shared_from_this<TVXRootCoordinator> {
public:
    explicit TVXRootCoordinator(std::shared_ptr<TVXFlowFactory> factory);
    ~TVXRootCoordinator() override;

    std::weak_ptr<TVXRootVCProtocol> rootVC;

    // Every published state is handled in its own main-queue turn, in publication order, while
    // the coordinator exists. The subscription is kept in `subscriptions`.
    void bindStateDelivery();

    virtual void start(const KYCFlow& flow);
    virtual void handle(const FlowState& state);

    // TVXRootCoordinating
    std::shared_ptr<EKYCEntity> finalResult() override;
    void cleanupSections() override;
    void removeAllScreens() override;
    void clearSubscriptions() override;

    FlowContext currentContext() const { return currentContext_; }
    const platform::CurrentValueSubject<FlowState>& flowObservable() const { return flowObservable_; }
    void publish(const FlowState& state) { flowObservable_.send(state); }
    const std::shared_ptr<TVXFlowDocumentStep>& currentOCRInjection() const { return currentOCRInjection_; }
    const std::shared_ptr<TVXFlowLivenessStep>& currentLivenessInjection() const { return currentLivenessInjection_; }
    std::shared_ptr<TVXOCRViewProtocol> currentOCRVC() const { return currentOCRVC_.lock(); }
    std::shared_ptr<TVXOCRPreviewViewProtocol> currentOCRPreviewVC() const { return currentOCRPreviewVC_; }
    std::shared_ptr<TVXNFCViewProtocol> currentNFCVC() const { return currentNFCVC_.lock(); }
    std::shared_ptr<TVXLivenessViewProtocol> currentLivenessVC() const { return currentLivenessVC_.lock(); }
    std::shared_ptr<TVXLivenessFailureViewProtocol> currentLivenessFailureVC() const {
        return currentLivenessFailureVC_.lock();
    }
    std::shared_ptr<TVXQRCodeViewProtocol> currentQRCodeVC() const { return currentQRCodeVC_.lock(); }
    platform::CancellableSet& ocrCancellables() { return ocrCancellables_; }
    platform::CancellableSet& livenessCancellables() { return livenessCancellables_; }
    platform::CancellableSet& subscriptions() { return subscriptions_; }

    // The routing flags over an answer and a QR text, with the session read now.
    FlowRoutingFlags computeRoutingFlags(const std::optional<TVXOCRResponse>& response,
                                         const std::optional<std::string>& qrText) const;
    FlowRoutingInputs routingInputs() const;

    // Step outcomes.
    void handleSideRecognised(const std::shared_ptr<TVXFlowDocumentStep>& injection, const TVXOCRResponse& response,
                              const OCREntity& entity);
    void handleDocumentConfirmed(const TVXOCRResponse& response, const std::optional<OCREntity>& entity);
    void handleRetakeRequested();
    void handleQRCodeScanned(const std::string& text);
    void handleQRCodeError(const std::string& text);
    void handleNFCFlowComplete(const std::optional<TVXChipDocument>& document, const std::optional<TVXNFCResponse>& response);
    void handleLivenessComplete(const TVXLivenessResponse& response, const std::optional<LivenessObject>& media);
    void handleLivenessFailure(ErrorPtr error);
    void retryLiveness();
    void endLivenessWithMessage(const std::string& message);
    void finishFlow(std::shared_ptr<EKYCEntity> entity);
    // Ends the session with failure through the registered coordinator (or without one).
    static void endWithFailure(const std::string& message);

    // The failure text when a step ends the session without one.
    static constexpr const char* livenessEndedText = "Liveness session ended";

private:
    std::shared_ptr<TVXRootVCProtocol> root() const { return rootVC.lock(); }
    void clearContainer();
    void embed(const std::shared_ptr<TVXPresentable>& screen);
    void removeTracked(const std::shared_ptr<TVXPresentable>& screen);
    void setCurrentOCRInjection(std::shared_ptr<TVXFlowDocumentStep> injection);
    void setCurrentLivenessInjection(std::shared_ptr<TVXFlowLivenessStep> injection);

    void showDocumentStep();
    void showDocumentCamera();
    void showDocumentPreview(const std::shared_ptr<TVXFlowDocumentStep>& injection);
    void showQRCodeStep();
    void showNFCStep();
    void showLivenessStep(std::optional<LivenessType> kind);
    void showLivenessCamera(std::optional<LivenessType> kind);
    void showResultStep(std::shared_ptr<EKYCEntity> entity);
    void observePreviewTrigger(const std::shared_ptr<TVXFlowDocumentStep>& injection);
    void installPresenterHandlers(const std::shared_ptr<TVXFlowDocumentStep>& injection);
    void showPopupAfterDelay(int kind, const TVXNetworkError& error, std::weak_ptr<TVXFlowDocumentStep> injection);
    void replaceQRField(const FlowRoutingFlags& flags, const TVXOCRResponse& response);
    void routeAfterDocument();
    void removePreviewScreen();
    void removeQRCodeScreen();
    void removeNFCScreen();
    void removeLivenessScreen();
    void removeLivenessFailureScreen();
    void completeLiveness();

    std::shared_ptr<TVXFlowFactory> factory_;
    FlowContext currentContext_ = FlowContext::standalone;
    platform::CurrentValueSubject<FlowState> flowObservable_{FlowState::selectType()};
    std::shared_ptr<TVXFlowDocumentStep> currentOCRInjection_;
    platform::CancellableSet ocrCancellables_;
    std::shared_ptr<TVXFlowLivenessStep> currentLivenessInjection_;
    platform::CancellableSet livenessCancellables_;
    std::weak_ptr<TVXOCRViewProtocol> currentOCRVC_;
    // The preview holds its state object weakly; the coordinator keeps the preview while shown.
    std::shared_ptr<TVXOCRPreviewViewProtocol> currentOCRPreviewVC_;
    std::weak_ptr<TVXNFCViewProtocol> currentNFCVC_;
    std::weak_ptr<TVXLivenessViewProtocol> currentLivenessVC_;
    std::weak_ptr<TVXLivenessFailureViewProtocol> currentLivenessFailureVC_;
    std::weak_ptr<TVXQRCodeViewProtocol> currentQRCodeVC_;
    std::shared_ptr<EKYCEntity> finalResult_;
    platform::CancellableSet subscriptions_;
};

}  // namespace tvx
