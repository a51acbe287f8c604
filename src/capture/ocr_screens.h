#pragma once
// The document screens: the overridable base of every document-capture screen (lifecycle
// forwarding, capture-button and retake operations, the guarded per-side request) and the
// built-in default screen (square camera area, title with side indicator, hint, photo import).

#include <memory>

#include "capture/document_step_interfaces.h"
#include "platform/observable/observable.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace tvx {

// A concrete screen must supply the camera container: the class is abstract until it does.
class TVXOCRBaseViewController : public platform::UIViewController, public TVXOCRViewProtocol {
public:
    std::shared_ptr<platform::UIViewController> toPresentable() override { return shared_from_this(); }
    std::shared_ptr<platform::UIView> cameraContainerView() override = 0;

    // The state object as the screen's operations see it (none when the flow set another kind).
    std::shared_ptr<OCRInjectionProtocol> ocrInjection() const;

    virtual void hideCaptureButton();
    virtual void showCaptureButton();
    virtual void requestAPI();
    virtual void retakeSide();
    virtual void retakeAll();
    virtual void resetPerSideRequest(TVXDocumentSide side);
    virtual void resetPerSideRequestFlags();
    virtual void requestPerSideIfNeeded(TVXDocumentSide side);

    bool didRequestFront = false;
    bool didRequestBack = false;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
};

// The side indicator shows for an identity card unless the language is Indonesian, and for a
// driving licence in Vietnamese.
bool showsSideIndicator(TVXOCRType type, EKYCLanguage language);
// The title of the document type.
std::string documentTitle(TVXOCRType type);

class TVXOCRVC : public TVXOCRBaseViewController {
public:
    std::shared_ptr<platform::UIView> cameraContainerView() override;
    void viewDidLoad() override;
    void handleChooseImage();

    const std::shared_ptr<platform::UILabel>& tilteLabel();
    const std::shared_ptr<platform::UIView>& containerSideView();
    const std::shared_ptr<platform::UILabel>& sideLabel();
    const std::shared_ptr<platform::UILabel>& descriptionLabel();
    const std::shared_ptr<platform::UIButton>& chooseImageButton();
    bool hasChooseImageButton() const { return chooseImageButton_ != nullptr; }

private:
    void setupTitle();
    void setupLayout(bool uploadAllowed);
    void bindUIState();

    std::shared_ptr<platform::UIView> cameraContainerView_;
    std::shared_ptr<platform::UILabel> tilteLabel_;
    std::shared_ptr<platform::UIView> containerSideView_;
    std::shared_ptr<platform::UILabel> sideLabel_;
    std::shared_ptr<platform::UILabel> descriptionLabel_;
    std::shared_ptr<platform::UIButton> chooseImageButton_;
    platform::CancellableSet cancellables_;
};

}  // namespace tvx
