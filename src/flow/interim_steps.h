#pragma once
// Interim state objects of the steps whose own state objects are not built yet, and the two
// always-built-in screens of the document road (preview, QR entry). They keep the outcome of the
// step, send it to the verification service through the session's network service and report to
// the coordinator's handlers; a host's replacement screen drives them.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/flow_step_interfaces.h"
#include "platform/observable/subject.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace tvx {

// Sends a service call's tracking line: "success|<area>|<raw answer>" or "failed|<area>|<detail>".
void trackServiceOutcome(const std::string& area, bool success, const std::string& rawOrDescription,
                         const std::optional<std::string>& rawBody = std::nullopt);

class InterimDocumentStep : public TVXFlowDocumentStep, public std::enable_shared_from_this<InterimDocumentStep> {
public:
    InterimDocumentStep();
    platform::Publisher<Unit> bothSidesCaptured() override { return bothSides_.eraseToAnyPublisher(); }
    bool allRequiredSidesCaptured() const override;
    DocumentScanState frontSideState() const override;
    DocumentScanState backSideState() const override;
    std::shared_ptr<TVXFlowDocumentPresenter> presenter() override { return presenter_; }
    void handleCapturedImage(TVXImage image) override;
    std::optional<OCREntity> makeCapturedEntity() const override;
    void submitCapturedImages(const OCREntity& entity, std::function<void(const TVXOCRResponse&)> onSuccess,
                              std::function<void(const TVXNetworkError&)> onFailure,
                              std::function<void(const TVXNetworkError&)> onSessionTermination,
                              std::function<void(const TVXNetworkError&)> onShouldEndSDK) override;
    void retakeSide() override;
    void cleanup() override;
    bool isCleanedUp() const { return cleanedUp_; }

private:
    bool requiresBack() const;
    void sendSide(TVXDocumentSide side, TVXImage image);

    std::shared_ptr<TVXFlowDocumentPresenter> presenter_;
    platform::PassthroughSubject<Unit> bothSides_;
    DocumentScanState front_ = DocumentScanState::idle();
    DocumentScanState back_ = DocumentScanState::idle();
    bool cleanedUp_ = false;
};

class InterimLivenessStep : public TVXFlowLivenessStep, public std::enable_shared_from_this<InterimLivenessStep> {
public:
    InterimLivenessStep(LivenessType type, bool isFullFlow) : type_(type), isFullFlow_(isFullFlow) {}
    LivenessType livenessType() const override { return type_; }
    bool isFullFlow() const override { return isFullFlow_; }
    void setOnAPIRequestStarted(std::function<void()> handler) override { onAPIRequestStarted_ = std::move(handler); }
    void setOnComplete(Completion handler) override { onComplete_ = std::move(handler); }
    void setOnShowFailure(Failure handler) override { onShowFailure_ = std::move(handler); }
    void submitCapture(LivenessObject media) override;
    void restartSession() override;
    int restartCount() const { return restarts_; }

private:
    LivenessType type_;
    bool isFullFlow_;
    std::function<void()> onAPIRequestStarted_;
    Completion onComplete_;
    Failure onShowFailure_;
    int restarts_ = 0;
};

class InterimQRCodeStep : public TVXFlowQRCodeStep, public std::enable_shared_from_this<InterimQRCodeStep> {
public:
    void handleScannedText(const std::string& text) override;
};

// The document preview: continue sends both sides; retake asks for a new capture.
class InterimPreviewVC : public platform::UIViewController, public TVXOCRPreviewViewProtocol {
public:
    explicit InterimPreviewVC(std::weak_ptr<TVXFlowDocumentStep> injection) : injection_(std::move(injection)) {}
    std::shared_ptr<platform::UIViewController> toPresentable() override { return shared_from_this(); }
    void viewDidLoad() override;
    void continueTapped();
    void retakeTapped();
    const std::shared_ptr<platform::UIButton>& continueButton() const { return continueButton_; }
    const std::shared_ptr<platform::UIButton>& retakeButton() const { return retakeButton_; }

private:
    std::weak_ptr<TVXFlowDocumentStep> injection_;
    std::shared_ptr<platform::UIButton> continueButton_;
    std::shared_ptr<platform::UIButton> retakeButton_;
    bool submitting_ = false;
};

// The QR entry screen: a field for the code read from the document and a button that submits it.
class InterimQRCodeVC : public platform::UIViewController, public TVXQRCodeViewProtocol {
public:
    std::shared_ptr<platform::UIViewController> toPresentable() override { return shared_from_this(); }
    void viewDidLoad() override;
    const std::shared_ptr<platform::UITextField>& codeField() const { return codeField_; }
    const std::shared_ptr<platform::UIButton>& submitButton() const { return submitButton_; }

private:
    std::shared_ptr<platform::UITextField> codeField_;
    std::shared_ptr<platform::UIButton> submitButton_;
};

}  // namespace tvx
