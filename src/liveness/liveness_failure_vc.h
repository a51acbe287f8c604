#pragma once
// The built-in liveness failure screen: why the check failed, the user's captured face beside the
// reference face the service compared it with, the service's message, and one action: try again,
// or close when the service ended the session.

#include <memory>
#include <string>

#include "core/flow_step_interfaces.h"
#include "network/usecases.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace tvx {

// A light grey 100 × 100 point tile reading "Loading...": stands for a face image that was not
// fetched when the host gives no placeholder.
std::shared_ptr<platform::UIImage> livenessLoadingTile(double scale);

class TVXLivenessFailureVC : public platform::UIViewController, public TVXLivenessFailureViewProtocol {
public:
    std::shared_ptr<platform::UIViewController> toPresentable() override { return shared_from_this(); }

    // The failure as the service reported it (none when the flow gave another kind of error).
    std::shared_ptr<const TVXLivenessError> failure() const;

    const std::shared_ptr<platform::UILabel>& titleLabel();
    const std::shared_ptr<platform::UILabel>& subtitleLabel();
    const std::shared_ptr<platform::UIView>& imagesContainerView();
    const std::shared_ptr<platform::UIView>& userImageContainer();
    const std::shared_ptr<platform::UIView>& referenceImageContainer();
    const std::shared_ptr<platform::UIImageView>& userImageView();
    const std::shared_ptr<platform::UIImageView>& referenceImageView();
    const std::shared_ptr<platform::UILabel>& userImageLabel();
    const std::shared_ptr<platform::UILabel>& referenceImageLabel();
    const std::shared_ptr<platform::UIView>& qualityMessageView();
    const std::shared_ptr<platform::UILabel>& qualityMessageLabel();
    const std::shared_ptr<platform::UIButton>& actionButton();

    void viewDidLoad() override;
    void actionButtonTapped();

private:
    void configureSubtitle();
    void setupViews();
    void setupConstraints();
    void handleEndSDK();
    bool isSessionTermination() const;
    static std::shared_ptr<platform::UIView> makeImageContainer();
    static std::shared_ptr<platform::UIImageView> makeImageView();
    static std::shared_ptr<platform::UILabel> makeImageLabel(const std::string& key);

    std::shared_ptr<platform::UILabel> titleLabel_;
    std::shared_ptr<platform::UILabel> subtitleLabel_;
    std::shared_ptr<platform::UIView> imagesContainerView_;
    std::shared_ptr<platform::UIView> userImageContainer_;
    std::shared_ptr<platform::UIView> referenceImageContainer_;
    std::shared_ptr<platform::UIImageView> userImageView_;
    std::shared_ptr<platform::UIImageView> referenceImageView_;
    std::shared_ptr<platform::UILabel> userImageLabel_;
    std::shared_ptr<platform::UILabel> referenceImageLabel_;
    std::shared_ptr<platform::UIView> qualityMessageView_;
    std::shared_ptr<platform::UILabel> qualityMessageLabel_;
    std::shared_ptr<platform::UIButton> actionButton_;
};

}  // namespace tvx
