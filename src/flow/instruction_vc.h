#pragma once
// The guide screen shown before document capture and before the selfie.

#include <functional>
#include <memory>

#include "core/flow_step_interfaces.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"
#include "ui/animation_view.h"

namespace tvx {

enum class TVXInstructionType { ocr, liveness };

class TVXInstructionVC : public platform::UIViewController,
                         public TVXOCRInstructionViewProtocol,
                         public TVXLivenessInstructionViewProtocol {
public:
    explicit TVXInstructionVC(TVXInstructionType type) : currentType_(type) {}
    ~TVXInstructionVC() override;

    std::shared_ptr<platform::UIViewController> toPresentable() override { return shared_from_this(); }
    std::function<void()> didContinueBlock() const override { return didContinueBlock_; }
    void setDidContinueBlock(std::function<void()> block) override { didContinueBlock_ = std::move(block); }

    TVXInstructionType currentType() const { return currentType_; }
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void traitCollectionDidChange(platform::UIUserInterfaceStyle previous) override;

    // The continue button's action.
    void captureTapped();

    // The default gradient of the guide screens (the chip screen uses it too).
    static TVXGradientConfig defaultInstructionGradient(bool isDark);

    const std::shared_ptr<platform::UILabel>& titleLabel();
    const std::shared_ptr<platform::UILabel>& desLabel();
    const std::shared_ptr<platform::UIImageView>& bannerImageView();
    const std::shared_ptr<platform::UIView>& gradientBackgroundView();
    const std::shared_ptr<platform::UIButton>& captureButton();
    const std::shared_ptr<platform::UILabel>& detailInsLabel();
    // The row of the three bad-photo example cards (document guide).
    const std::shared_ptr<platform::UIView>& detailStackView();
    // The three example cards' pictures and texts (document guide).
    const std::vector<std::shared_ptr<platform::UIImageView>>& detailImageViews() const { return cardImages_; }
    const std::vector<std::shared_ptr<platform::UILabel>>& detailLabels() const { return cardLabels_; }
    // The host's guide animation playing in the banner, when there is one.
    const std::shared_ptr<TVXAnimationView>& bannerAnimationView() const { return bannerAnimationView_; }

protected:
    virtual void setupUI();
    virtual void scheduleGradientUpdate();
    virtual void applyGradient();
    virtual void styleDetailImages(const TVXGradientConfig& gradient);

private:
    void activateLayout();
    void playBannerAnimation(const TVXJsonConfiguration& config);

    std::function<void()> didContinueBlock_;
    TVXInstructionType currentType_;
    std::shared_ptr<platform::UILabel> titleLabel_;
    std::shared_ptr<platform::UILabel> desLabel_;
    std::shared_ptr<platform::UIImageView> bannerImageView_;
    std::shared_ptr<platform::UIView> gradientBackgroundView_;
    std::shared_ptr<platform::UIButton> captureButton_;
    std::shared_ptr<platform::UILabel> detailInsLabel_;
    std::shared_ptr<platform::UIView> detailStackView_;
    std::vector<std::shared_ptr<platform::UIView>> cards_;
    std::vector<std::shared_ptr<platform::UILabel>> cardLabels_;
    std::vector<std::shared_ptr<platform::UIImageView>> cardImages_;
    std::shared_ptr<TVXAnimationView> bannerAnimationView_;
};

}  // namespace tvx
