#pragma once
// The NFC screens: the base class every NFC screen may derive from, which forwards its lifecycle
// to the step's state object, and the built-in screen with the chip-position picture, two guide
// lines, the two step cards (scan the MRZ, read the chip) and, when the session allows it, a skip
// button.

#include <memory>
#include <set>

#include "core/flow_step_interfaces.h"
#include "nfc/step/nfc_injection.h"
#include "platform/observable/cancellable.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace tvx {

class TVXNFCBaseViewController : public platform::UIViewController, public TVXNFCViewProtocol {
public:
    std::shared_ptr<UIViewController> toPresentable() override { return shared_from_this(); }
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
};

class TVXNFCVC : public TVXNFCBaseViewController {
public:
    ~TVXNFCVC() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    void mrzButtonTapped();
    void nfcButtonTapped();
    void skipButtonTapped();

    const std::shared_ptr<platform::UIButton>& mrzButton();
    const std::shared_ptr<platform::UIButton>& nfcButton();
    const std::shared_ptr<platform::UIImageView>& mrzCompletionIndicator() const { return mrzCompletionIndicator_; }
    const std::shared_ptr<platform::UIImageView>& nfcCompletionIndicator() const { return nfcCompletionIndicator_; }
    const std::shared_ptr<platform::UIView>& gradientBackgroundView();
    const std::shared_ptr<platform::UIStackView>& verticalStackView();
    const std::shared_ptr<platform::UIImageView>& guideImageView() const { return guideImageView_; }
    // None unless the session allows skipping in the full flow.
    const std::shared_ptr<platform::UIButton>& skipButton() const { return skipButton_; }

private:
    void setupUI();
    void setupSkipButton();
    void setupGuideSection();
    void scheduleGradientUpdate();
    void applyGradientBackground();
    void setupStepCards();
    std::shared_ptr<platform::UIView> makeStepCard(const std::string& step, const std::string& title,
                                                   std::shared_ptr<platform::UIImage> icon, bool isMRZ);
    void bindViewState();
    void makeGuideRow(const std::string& text);
    std::shared_ptr<platform::UIImageView> makeCompletionIndicator();
    void applyInitialStepStyles();
    void styleStepButton(const std::shared_ptr<platform::UIButton>& button, bool enabled);
    void renderViewState(NFCViewState state);
    // The step's state object as the built-in screen reads it; none (with the configuration
    // message) when the factory set no such object.
    std::shared_ptr<NFCInjectionProtocol> requireInjection();

    std::shared_ptr<platform::UIButton> mrzButton_;
    std::shared_ptr<platform::UIButton> nfcButton_;
    std::shared_ptr<platform::UIImageView> mrzCompletionIndicator_;
    std::shared_ptr<platform::UIImageView> nfcCompletionIndicator_;
    platform::CancellableSet cancellables_;
    std::shared_ptr<platform::UIView> gradientBackgroundView_;
    std::shared_ptr<platform::UIStackView> verticalStackView_;
    std::shared_ptr<platform::UIImageView> guideImageView_;
    std::shared_ptr<platform::UIButton> skipButton_;
};

// Tints of image views and text colours of labels below `view`, the view itself excluded.
void recolorDescendants(platform::UIView& view, const std::optional<platform::UIColor>& color,
                        std::set<const platform::UIView*>& visited);

}  // namespace tvx
