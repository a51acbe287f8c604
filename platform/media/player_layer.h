#pragma once
// Showing a player: a layer whose contents is the player's current frame, a view backed by such a
// layer, and the full-screen player screen.

#include <memory>
#include <optional>

#include "platform/media/player.h"
#include "platform/ui/layer.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace tvx::platform {

enum class AVLayerVideoGravity { resizeAspect, resizeAspectFill, resize };

class AVPlayerLayer : public CALayer {
public:
    static std::shared_ptr<AVPlayerLayer> make(std::shared_ptr<AVPlayer> player = nullptr);

    std::shared_ptr<AVPlayer> player() const { return player_; }
    void setPlayer(std::shared_ptr<AVPlayer> player);
    AVLayerVideoGravity videoGravity = AVLayerVideoGravity::resizeAspect;

    // The player's frame showing now, as an image of the video's pixels (none without a player or
    // a readable item). A drawn layer shows it scaled into its bounds by `videoGravity`.
    std::shared_ptr<UIImage> contents() const;
    // Drawn: the frame showing now, fitted by `videoGravity`.
    std::shared_ptr<const UIImage> displayedContents() const override { return contents(); }
    std::string displayedContentsGravity() const override;
    // A frame can be shown.
    bool isReadyForDisplay() const;
    // Where the video lies inside the layer's bounds.
    CGRect videoRect() const;

private:
    std::shared_ptr<AVPlayer> player_;
    // The last frame handed out, so that asking again between frames costs nothing.
    mutable std::shared_ptr<const PixelBuffer> shownPixels_;
    mutable std::shared_ptr<UIImage> shownImage_;
};

// A view whose backing layer is a player layer.
class AVPlayerLayerView : public UIView {
public:
    AVPlayerLayerView();
    std::shared_ptr<AVPlayerLayer> playerLayer() const { return std::static_pointer_cast<AVPlayerLayer>(layer()); }
};

// The full-screen player screen: the video over black, with playback controls when asked.
class AVPlayerViewController : public UIViewController {
public:
    std::shared_ptr<AVPlayer> player() const { return player_; }
    void setPlayer(std::shared_ptr<AVPlayer> player);
    bool showsPlaybackControls = true;
    // The view showing the video (made with the screen's view).
    std::shared_ptr<AVPlayerLayerView> playerView() const { return playerView_; }

    void loadView() override;

private:
    std::shared_ptr<AVPlayer> player_;
    std::shared_ptr<AVPlayerLayerView> playerView_;
};

}  // namespace tvx::platform
