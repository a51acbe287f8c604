/*
 * Shows one result medium at a time in a square area: a photo chosen by tabs, a video icon with a
 * play button, or a muted video looping inline. bind picks the mode from the record. The owner
 * drives inline playback through startInlinePlayback and stopInlinePlayback, and tab taps and play
 * requests come back through onSelectTab and onPlayVideo. The player, looper and current path are
 * kept together and released as one by resetPlayer, which runs on a rebind to image mode, on reuse
 * and on destruction.
 */
#pragma once
// The media cell of the result screen: the document photos under a strip of tabs, a placeholder
// with a play button, or the liveness video looping muted inline.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/player.h"
#include "platform/media/player_layer.h"
#include "platform/ui/layout.h"
#include "result/result_cells.h"

namespace tvx {

// A view whose backing layer is a player layer.
class TVXResultInlineVideoView final : public platform::AVPlayerLayerView {
public:
    TVXResultInlineVideoView() = default;
};

class TVXResultMediaCollectionCell final : public platform::UICollectionViewCell, public TVXResultMediaCellProtocol {
public:
    TVXResultMediaCollectionCell() : TVXResultMediaCollectionCell(platform::CGRect{}) {}
    explicit TVXResultMediaCollectionCell(platform::CGRect frame);
    ~TVXResultMediaCollectionCell() override;

    void bind(const TVXResultMediaCellData& data) override;
    void startInlinePlayback() override;
    void stopInlinePlayback() override;
    void prepareForReuse() override;

    std::shared_ptr<platform::UIImageView> imageView;
    // Overlaps the image view exactly; only one of the two is visible at a time.
    std::shared_ptr<TVXResultInlineVideoView> videoView;
    std::shared_ptr<platform::UIView> tabContainerView;
    const std::shared_ptr<platform::UIStackView>& tabsStackView() const { return tabsStackView_; }
    const std::shared_ptr<platform::UIButton>& playButton() const { return playButton_; }
    // Switched between 50 and 0 to show or collapse the tab strip.
    const platform::ConstraintPtr& tabHeightConstraint() const { return tabHeightConstraint_; }
    const std::vector<std::shared_ptr<platform::UIButton>>& tabButtons() const { return tabButtons_; }
    const std::vector<std::string>& currentTabTitles() const { return currentTabTitles_; }
    const std::shared_ptr<platform::AVQueuePlayer>& queuePlayer() const { return queuePlayer_; }
    const std::shared_ptr<platform::AVPlayerLooper>& playerLooper() const { return playerLooper_; }
    const std::optional<std::filesystem::path>& currentVideoURL() const { return currentVideoURL_; }

    // A user's tap on the video (as its tap gesture delivers it).
    void videoTapped();

private:
    void showVideo(const std::filesystem::path& url);
    void resetPlayer();
    void rebuildTabs(const std::vector<std::string>& titles);
    void selectTab(int index);
    void tabButtonTapped(int tag);
    void playTapped();
    void setTabStripHidden(bool hidden);

    std::shared_ptr<platform::UIStackView> tabsStackView_;
    std::shared_ptr<platform::UIButton> playButton_;
    platform::ConstraintPtr tabHeightConstraint_;
    std::vector<std::shared_ptr<platform::UIButton>> tabButtons_;
    // The titles the tab buttons were built from; a bind with equal titles reuses the buttons.
    std::vector<std::string> currentTabTitles_;
    std::shared_ptr<platform::AVQueuePlayer> queuePlayer_;
    std::shared_ptr<platform::AVPlayerLooper> playerLooper_;
    // Set only while a video is loaded; showVideo compares against it to avoid rebuilding the
    // player for the same path.
    std::optional<std::filesystem::path> currentVideoURL_;
};

}  // namespace tvx
