// The media cell: photos by tab, the video placeholder, or the liveness video looping inline.

#include "result/result_media_cell.h"

#include "core/resource_provider.h"
#include "platform/ui/gestures.h"

namespace tvx {

using platform::NSLayoutConstraint;
using platform::UIColor;
using platform::UIImage;

namespace {

// Same lookup as the other result cells use: nullopt when no host colour provider is installed,
// otherwise the provider's own answer.
template <class Getter>
std::optional<UIColor> hostColor(Getter getter) {
    auto provider = TVXResources::colors();
    if (!provider) return std::nullopt;
    return ((*provider).*getter)();
}

}  // namespace

TVXResultMediaCollectionCell::TVXResultMediaCollectionCell(platform::CGRect frame) : UICollectionViewCell(frame) {
    const auto& content = contentView();
    // One background colour is shared by the content, image and video views, so the letterbox
    // areas of aspect-fit media blend into the cell.
    const auto background = hostColor(&KYCColorProvider::backgroundColor);
    content->setBackgroundColor(background);

    imageView = platform::UIView::create<platform::UIImageView>();
    imageView->translatesAutoresizingMaskIntoConstraints = false;
    imageView->setContentMode(platform::UIViewContentMode::scaleAspectFit);
    imageView->setBackgroundColor(background);
    imageView->setClipsToBounds(true);

    videoView = platform::UIView::create<TVXResultInlineVideoView>();
    videoView->translatesAutoresizingMaskIntoConstraints = false;
    videoView->setBackgroundColor(background);
    videoView->setClipsToBounds(true);
    // The video view starts hidden; image mode is the default until bind receives a video path.
    videoView->setHidden(true);

    tabContainerView = platform::UIView::create();
    tabContainerView->translatesAutoresizingMaskIntoConstraints = false;
    tabContainerView->setBackgroundColor(hostColor(&KYCColorProvider::surfaceColor));

    // fillEqually gives every tab the same width, whatever the lengths of the titles.
    tabsStackView_ = platform::UIView::create<platform::UIStackView>();
    tabsStackView_->translatesAutoresizingMaskIntoConstraints = false;
    tabsStackView_->axis = platform::UILayoutConstraintAxis::horizontal;
    tabsStackView_->distribution = platform::UIStackViewDistribution::fillEqually;
    tabsStackView_->spacing = 0;

    playButton_ = std::make_shared<platform::UIButton>(platform::UIButtonType::system);
    playButton_->translatesAutoresizingMaskIntoConstraints = false;
    playButton_->setTitle("Play Video");
    playButton_->titleLabel()->font = platform::UIFont::boldSystemFont(16);
    playButton_->setImage(UIImage::systemName("play.circle.fill"));
    playButton_->setTintColor(hostColor(&KYCColorProvider::primaryColor).value_or(UIColor::systemBlue()));
    // The cell owns its button: the action may reach the cell directly.
    playButton_->addAction(platform::UIControlEvent::touchUpInside, [this] { playTapped(); });
    playButton_->setHidden(true);

    content->addSubview(imageView);
    content->addSubview(videoView);
    content->addSubview(tabContainerView);
    tabContainerView->addSubview(tabsStackView_);
    content->addSubview(playButton_);

    // The tab height constraint is kept in a member so setTabStripHidden can later collapse the
    // strip to 0 and restore it to 50.
    tabHeightConstraint_ = tabContainerView->heightAnchor().constraintEqualToConstant(50);
    // The image and video views overlap exactly: both are pinned to the top and kept square
    // (height = 1 × width + 0). The tab strip hangs under the image view and reaches the content
    // bottom, so a 375-point-wide cell is 375 + 50 = 425 points high with the strip and 375
    // without it.
    NSLayoutConstraint::activate({
        imageView->topAnchor().constraint(content->topAnchor()),
        imageView->leadingAnchor().constraint(content->leadingAnchor()),
        imageView->trailingAnchor().constraint(content->trailingAnchor()),
        imageView->heightAnchor().constraint(imageView->widthAnchor(), 1, 0),
        videoView->topAnchor().constraint(content->topAnchor()),
        videoView->leadingAnchor().constraint(content->leadingAnchor()),
        videoView->trailingAnchor().constraint(content->trailingAnchor()),
        videoView->heightAnchor().constraint(videoView->widthAnchor(), 1, 0),
        tabContainerView->topAnchor().constraint(imageView->bottomAnchor()),
        tabContainerView->leadingAnchor().constraint(content->leadingAnchor()),
        tabContainerView->trailingAnchor().constraint(content->trailingAnchor()),
        tabContainerView->bottomAnchor().constraint(content->bottomAnchor()),
        tabHeightConstraint_,
        tabsStackView_->topAnchor().constraint(tabContainerView->topAnchor()),
        tabsStackView_->leadingAnchor().constraint(tabContainerView->leadingAnchor()),
        tabsStackView_->trailingAnchor().constraint(tabContainerView->trailingAnchor()),
        tabsStackView_->bottomAnchor().constraint(tabContainerView->bottomAnchor()),
        playButton_->centerXAnchor().constraint(imageView->centerXAnchor()),
        playButton_->centerYAnchor().constraint(imageView->centerYAnchor()),
    });

    // A tap on the video reports through videoTapped, which leads to the same callback as the play
    // button.
    videoView->addGestureRecognizer(
        std::make_shared<platform::UITapGestureRecognizer>([this](platform::UIGestureRecognizer&) { videoTapped(); }));
}

// Resetting here pauses the player and detaches it from the layer before the cell goes away.
TVXResultMediaCollectionCell::~TVXResultMediaCollectionCell() { resetPlayer(); }

// Hiding alone would leave a 50-point gap; zeroing the height constraint lets the cell shrink
// along with the strip.
void TVXResultMediaCollectionCell::setTabStripHidden(bool hidden) {
    tabContainerView->setHidden(hidden);
    tabHeightConstraint_->setConstant(hidden ? 0 : 50);
}

// Checks three modes in order. A video path shows the inline player and wins over everything else.
// Otherwise hasVideo shows a centred video icon with the play button and no tabs. Failing both,
// the photo (or a centred photo icon when there is none) shows above the tabs.
void TVXResultMediaCollectionCell::bind(const TVXResultMediaCellData& data) {
    if (data.videoURL) {
        showVideo(*data.videoURL);
        return;
    }
    // Leaving video mode drops any player, so the previous clip neither keeps playing nor keeps
    // its path.
    resetPlayer();
    videoView->setHidden(true);
    imageView->setHidden(false);
    const auto tint = hostColor(&KYCColorProvider::textSecondaryColor);
    if (data.hasVideo) {
        imageView->image = UIImage::systemName("video.fill");
        imageView->setContentMode(platform::UIViewContentMode::center);
        imageView->setTintColor(tint);
        playButton_->setHidden(false);
        setTabStripHidden(true);
        return;
    }
    if (data.image) {
        imageView->image = data.image;
        imageView->setContentMode(platform::UIViewContentMode::scaleAspectFit);
    } else {
        imageView->image = UIImage::systemName("photo");
        imageView->setContentMode(platform::UIViewContentMode::center);
    }
    imageView->setTintColor(tint);
    playButton_->setHidden(true);
    // Buttons are rebuilt only when the titles change, so rebinding the same tabs just moves the
    // selection.
    if (data.tabs != currentTabTitles_) rebuildTabs(data.tabs);
    selectTab(data.selectedTabIndex);
    // An empty tab list collapses the strip to zero height.
    setTabStripHidden(data.tabs.empty());
}

// Playback is not started here; the owner starts it through startInlinePlayback.
void TVXResultMediaCollectionCell::showVideo(const std::filesystem::path& url) {
    playButton_->setHidden(true);
    setTabStripHidden(true);
    imageView->setHidden(true);
    videoView->setHidden(false);
    // The same path as the current one keeps the running player and its position instead of
    // rebuilding it.
    if (currentVideoURL_ == url) return;
    resetPlayer();
    auto item = platform::AVPlayerItem::make(url);
    auto player = platform::AVQueuePlayer::make();
    player->setMuted(true);
    // With no action at item end and a looper holding both player and item, the muted clip
    // repeats.
    player->setActionAtItemEnd(platform::AVPlayer::ActionAtItemEnd::none);
    player->automaticallyWaitsToMinimizeStalling = true;
    // The looper and the player are held in members, which keep them alive while the cell shows
    // the clip.
    playerLooper_ = platform::AVPlayerLooper::make(player, item);
    queuePlayer_ = player;
    // The path is recorded only after resetPlayer has run, because resetPlayer clears it.
    currentVideoURL_ = url;
    videoView->playerLayer()->setPlayer(player);
    videoView->playerLayer()->videoGravity = platform::AVLayerVideoGravity::resizeAspect;
}

// Pauses, stops the looping, drops both references, forgets the path and then detaches the layer.
// A later showVideo with any path therefore builds a fresh player.
void TVXResultMediaCollectionCell::resetPlayer() {
    if (queuePlayer_) queuePlayer_->pause();
    if (playerLooper_) playerLooper_->disableLooping();
    playerLooper_.reset();
    queuePlayer_.reset();
    currentVideoURL_.reset();
    if (videoView) videoView->playerLayer()->setPlayer(nullptr);
}

// Both playback calls do nothing when no video is loaded, so the owner may call them on a media
// cell in any mode.
void TVXResultMediaCollectionCell::startInlinePlayback() {
    if (queuePlayer_) queuePlayer_->play();
}

void TVXResultMediaCollectionCell::stopInlinePlayback() {
    if (queuePlayer_) queuePlayer_->pause();
}

void TVXResultMediaCollectionCell::rebuildTabs(const std::vector<std::string>& titles) {
    // The arranged views are copied first because removing them changes the list being walked.
    // Each one is also taken out of its superview, because removing an arranged view alone leaves
    // it in the hierarchy.
    for (auto view : std::vector<std::shared_ptr<platform::UIView>>(tabsStackView_->arrangedSubviews())) {
        tabsStackView_->removeArrangedSubview(view);
        view->removeFromSuperview();
    }
    tabButtons_.clear();
    currentTabTitles_ = titles;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto button = std::make_shared<platform::UIButton>(platform::UIButtonType::custom);
        button->setTitle(titles[i]);
        button->titleLabel()->font = platform::UIFont::boldSystemFont(15);
        // Each button's tag is its index, captured by value in the action. Titles {"Front",
        // "Back"} give tags 0 and 1, and a tap on "Back" reports 1.
        button->tag = static_cast<int>(i);
        const int tag = button->tag;
        button->addAction(platform::UIControlEvent::touchUpInside, [this, tag] { tabButtonTapped(tag); });
        tabsStackView_->addArrangedSubview(button);
        tabButtons_.push_back(button);
    }
}

// Matches by tag, so an index outside 0 to count-1 leaves every tab in the unselected style. The
// host colours here have no fallback.
void TVXResultMediaCollectionCell::selectTab(int index) {
    for (const auto& button : tabButtons_) {
        if (button->tag == index) {
            button->setBackgroundColor(hostColor(&KYCColorProvider::resultTabSelectedBackgroundColor));
            button->setTitleColor(hostColor(&KYCColorProvider::resultTabSelectedTextColor));
        } else {
            button->setBackgroundColor(hostColor(&KYCColorProvider::backgroundColor));
            button->setTitleColor(hostColor(&KYCColorProvider::textPrimaryColor));
        }
    }
}

void TVXResultMediaCollectionCell::tabButtonTapped(int tag) {
    // The highlight changes at once, and then the owner is told the new index.
    selectTab(tag);
    if (auto select = onSelectTab) select(tag);
}

void TVXResultMediaCollectionCell::playTapped() {
    if (auto play = onPlayVideo) play();
}

// A tap on the video and a tap on the play button lead to the same onPlayVideo handler.
void TVXResultMediaCollectionCell::videoTapped() {
    if (auto play = onPlayVideo) play();
}

// Clears both callbacks so a recycled cell cannot reach its previous owner, drops the player and
// returns to image mode with the strip collapsed. The tab buttons and their titles are kept, so a
// next bind with the same titles reuses them.
void TVXResultMediaCollectionCell::prepareForReuse() {
    UICollectionViewCell::prepareForReuse();
    onSelectTab = nullptr;
    onPlayVideo = nullptr;
    if (queuePlayer_) queuePlayer_->pause();
    resetPlayer();
    imageView->image = nullptr;
    imageView->setHidden(false);
    videoView->setHidden(true);
    playButton_->setHidden(true);
    setTabStripHidden(true);
}

}  // namespace tvx
