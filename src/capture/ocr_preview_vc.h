/*
 * Declares the document preview controller. It has lazily built views exposed through accessors,
 * button actions that are public so they can be driven directly, the published side on screen, and
 * flags for image caching and the one-request-at-a-time rule.
 */
#pragma once
// The document preview: both captured sides with a side switch, retake (back to capture) and
// continue (all captured sides in one recognition request; the answer goes to the coordinator).

#include <memory>

#include "capture/capture_step_services.h"
#include "capture/ocr_section_injection.h"
#include "core/flow_step_interfaces.h"
#include "platform/observable/observable.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace tvx {

class TVXPreviewOCRVC : public platform::UIViewController, public TVXOCRPreviewViewProtocol {
public:
    explicit TVXPreviewOCRVC(std::weak_ptr<OCRSectionInjection> injection,
                             std::shared_ptr<CaptureStepServices> services = nullptr);
    std::shared_ptr<platform::UIViewController> toPresentable() override { return shared_from_this(); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void frontSideTapped();
    void backSideTapped();
    void continueButtonTapped();
    void retakeTapped();

    // The side currently on screen. It starts at front and is republished by every showSide call,
    // even when the value does not change.
    platform::CurrentValueSubject<TVXDocumentSide> currentViewState{TVXDocumentSide::front};
    bool isOCRRequested() const { return isOCRRequested_; }
    const std::shared_ptr<platform::UIView>& containerCardView();
    const std::shared_ptr<platform::UIImageView>& frontImageView();
    const std::shared_ptr<platform::UIImageView>& backImageView();
    const std::shared_ptr<platform::UIButton>& frontSideButton();
    const std::shared_ptr<platform::UIButton>& backSideButton();
    const std::shared_ptr<platform::UIButton>& continueButton();
    const std::shared_ptr<platform::UIButton>& retakeButton();
    const std::shared_ptr<platform::UIStackView>& sideStack() const { return sideStack_; }
    // The minimum number of seconds between two accepted side switches.
    static constexpr double switchDelay = 0.2;

private:
    bool needsBackSide() const;
    void loadCapturedImages();
    void showSide(TVXDocumentSide side);
    void switchTo(TVXDocumentSide side);
    void styleSideButtons(TVXDocumentSide selected);
    void popupAfterDelay(const std::string& message);
    void setActionsEnabled(bool enabled);
    std::shared_ptr<TVXPreviewOCRVC> self();

    // Held weakly, and locked on each use. Without a step, loading, switching and continue all do
    // nothing.
    std::weak_ptr<OCRSectionInjection> injection_;
    std::shared_ptr<CaptureStepServices> services_;
    std::shared_ptr<platform::UIView> containerCardView_;
    std::shared_ptr<platform::UIImageView> frontImageView_, backImageView_;
    std::shared_ptr<platform::UIButton> frontSideButton_, backSideButton_, continueButton_, retakeButton_;
    std::shared_ptr<platform::UIStackView> sideStack_;
    platform::CancellableSet cancellables_;
    // True from an accepted continue tap until one of its outcome callbacks runs, or until retake.
    bool isOCRRequested_ = false;
    // Set once a side's image has been cached, so switchTo reuses that image instead of reading
    // the side state again.
    bool isFrontImageLoaded_ = false, isBackImageLoaded_ = false;
    TVXImage preparedFrontImage_, preparedBackImage_;
    // The clock time, in seconds, of the last accepted switch. Starting at 0 lets the first switch
    // through.
    double lastSwitchTime_ = 0;
};

// Applies a host button style: title colour, font, background, corner radius, border and insets.
void applyButtonStyle(const std::optional<TVXButtonConfigurable>& style, platform::UIButton& button);

}  // namespace tvx
