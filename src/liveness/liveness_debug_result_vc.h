#pragma once
// A diagnostic screen showing what a liveness attempt captured: each photo with its pixel size and
// file size, or the recorded video playing in a loop, with close and continue buttons. No step of
// the built-in flow opens it; whoever presents it sets the two actions.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/liveness_types.h"
#include "platform/foundation/bytes.h"
#include "platform/foundation/notification_center.h"
#include "platform/media/player.h"
#include "platform/ui/controls.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"

namespace tvx {

// The photos of a capture in order, each with its caption; empty for the video kind.
std::vector<std::pair<TVXFileURL, std::string>> livenessDebugPhotoSections(const LivenessObject& result);
// "Kích thước: WxH\nDung lượng: N.N KB" of a decoded photo, or none when the data is not an image.
std::optional<std::string> livenessDebugPhotoInfo(const Bytes& data);

class TVXLivenessDebugResultVC : public platform::UIViewController {
public:
    TVXLivenessDebugResultVC(LivenessObject livenessResult, bool isFromFullFlow);
    ~TVXLivenessDebugResultVC() override;

    const LivenessObject& livenessResult() const { return livenessResult_; }
    bool isFromFullFlow() const { return isFromFullFlow_; }
    const std::shared_ptr<platform::AVPlayer>& videoPlayer() const { return videoPlayer_; }

    std::function<void()> onDismiss;
    std::function<void()> onContinueFlow;

    const std::shared_ptr<platform::UIScrollView>& scrollView();
    const std::shared_ptr<platform::UIStackView>& contentStackView();
    const std::shared_ptr<platform::UIView>& videoPlayerContainer();
    const std::shared_ptr<platform::UILabel>& titleLabel();
    const std::shared_ptr<platform::UIButton>& closeButton();
    const std::shared_ptr<platform::UIButton>& continueButton();

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void didTapClose();
    void didTapContinue();

private:
    void setupPhotoLayout();
    void setupVideoLayout();
    void displayLivenessResult();
    void addPhotoSection(const TVXFileURL& url, const std::string& title);
    void setupVideoPlayer(const TVXFileURL& url);
    std::shared_ptr<platform::UIButton> makeActionButton(const std::string& titleKey,
                                                         std::optional<platform::UIColor> titleColor,
                                                         std::optional<platform::UIColor> background,
                                                         void (TVXLivenessDebugResultVC::*action)());

    LivenessObject livenessResult_;
    bool isFromFullFlow_;
    std::shared_ptr<platform::AVPlayer> videoPlayer_;
    platform::NotificationObserverPtr playerObserver_;
    std::shared_ptr<platform::UIScrollView> scrollView_;
    std::shared_ptr<platform::UIStackView> contentStackView_;
    std::shared_ptr<platform::UIView> videoPlayerContainer_;
    std::shared_ptr<platform::UILabel> titleLabel_;
    std::shared_ptr<platform::UIButton> closeButton_;
    std::shared_ptr<platform::UIButton> continueButton_;
};

}  // namespace tvx
