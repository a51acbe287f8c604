/*
 * Shows the results of one liveness capture for debugging. viewDidLoad picks the video layout for
 * the passive-video kind and the scrolling photo layout for every other kind, then
 * displayLivenessResult fills the chosen layout. For photo kinds, livenessDebugPhotoSections maps
 * the capture payload to an ordered list of (file, caption) pairs, and each pair becomes a
 * section. Each section's file is read on a global concurrent queue, and its image and
 * livenessDebugPhotoInfo text are set back on the main queue. For the video kind, a child player
 * view controller loops the clip through an end-of-play observer, which the destructor removes.
 * Each view accessor returns its backing member through lazily, so the layout code and the filling
 * code reach the same view.
 */
#include "liveness/liveness_debug_result_vc.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/constants.h"
#include "core/image_codec.h"
#include "core/localization.h"
#include "core/resource_provider.h"
#include "liveness/liveness_views.h"
#include "platform/dispatch/queues.h"
#include "platform/media/player_layer.h"
#include "platform/ui/layout.h"
#include "services/font_service.h"

namespace tvx {

using platform::MainQueue;
using platform::NSLayoutConstraint;
using platform::UIColor;
using platform::UIView;

using liveness_views::hostColor;
using liveness_views::lazily;
using liveness_views::makeLabel;
using liveness_views::makeView;
using liveness_views::scaledFont;

namespace {

// The file's bytes; none when it cannot be read.
std::optional<Bytes> readWhole(const TVXFileURL& url) {
    // The file is opened in binary mode so the buffer holds the file's exact bytes. A missing or
    // unopenable file fails here and yields none.
    std::ifstream in(url, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses around the first iterator make this a variable definition rather than
    // a function declaration. The iterator range copies every byte up to the end of the file.
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a hard read error counts as failure here. An empty file still returns an empty buffer,
    // which livenessDebugPhotoInfo then rejects.
    if (in.bad()) return std::nullopt;
    return data;
}

}  // namespace

// std::visit needs one overload for each payload alternative, so a new capture kind does not
// compile until a case is added here. The order of pairs in each case is the order of sections on
// screen.
std::vector<std::pair<TVXFileURL, std::string>> livenessDebugPhotoSections(const LivenessObject& result) {
    struct Sections {
        std::vector<std::pair<TVXFileURL, std::string>> operator()(const StaticPhotoCaptureEntity& e) const {
            return {{e.firstPhotoURL, "Ảnh 1"}, {e.secondPhotoURL, "Ảnh 2"}};
        }
        // Both far shots come before the close shot, so this kind gets three sections in that
        // order.
        std::vector<std::pair<TVXFileURL, std::string>> operator()(const ActiveDistanceLivenessEntity& e) const {
            return {{e.farPhotoURL, "Ảnh xa 1"}, {e.farPhoto2URL, "Ảnh xa 2"}, {e.closePhotoURL, "Ảnh gần"}};
        }
        // The video kind yields no sections. Its recording is shown through setupVideoPlayer
        // instead, and displayLivenessResult returns before calling this for that kind.
        std::vector<std::pair<TVXFileURL, std::string>> operator()(const PassiveVideoLivenessEntity&) const { return {}; }
        std::vector<std::pair<TVXFileURL, std::string>> operator()(const HeadMovementLivenessEntity& e) const {
            // Head movement gives three sections: front, then left turn, then right turn.
            return {{e.frontPhotoURL, "Ảnh chính diện"}, {e.leftPhotoURL, "Ảnh quay trái"}, {e.rightPhotoURL, "Ảnh quay phải"}};
        }
        std::vector<std::pair<TVXFileURL, std::string>> operator()(const FlashPhotoLivenessEntity& e) const {
            return {{e.normalPhotoURL, "Ảnh thường"}, {e.flashPhotoURL, "Ảnh với flash"}};
        }
    };
    return std::visit(Sections{}, result.payload());
}

// Decoding the data is the only way this function learns the pixel size. Non-empty bytes that do
// not decode as an image therefore also yield none, which sends addPhotoSection to its placeholder
// branch.
std::optional<std::string> livenessDebugPhotoInfo(const Bytes& data) {
    // Empty data is rejected before any decoding is tried.
    if (data.empty()) return std::nullopt;
    auto image = imageFromData(data);
    if (!image) return std::nullopt;
    const auto size = image->size();
    char kilobytes[64];
    // The byte count is shown in KB with one decimal, at 1024 bytes per KB: 153600 bytes prints
    // "150.0 KB". The 64-byte buffer easily holds this format.
    std::snprintf(kilobytes, sizeof kilobytes, "%.1f KB", static_cast<double>(data.size()) / 1024.0);
    // Each dimension is rounded to the nearest whole number, so a width of 1079.6 shows as 1080.
    return "Kích thước: " + std::to_string(std::lround(size.width)) + "x" + std::to_string(std::lround(size.height)) +
           "\nDung lượng: " + kilobytes;
}

// The result is taken by value and moved in. isFromFullFlow is only stored here and returned by
// its accessor.
TVXLivenessDebugResultVC::TVXLivenessDebugResultVC(LivenessObject livenessResult, bool isFromFullFlow)
    : livenessResult_(std::move(livenessResult)), isFromFullFlow_(isFromFullFlow) {}

TVXLivenessDebugResultVC::~TVXLivenessDebugResultVC() {
    // Only setupVideoPlayer creates an observer. For photo results the pointer stays empty and
    // nothing is removed.
    if (playerObserver_) platform::NotificationCenter::defaultCenter().removeObserver(playerObserver_);
}

// ---- views --------------------------------------------------------------------------------------

const std::shared_ptr<platform::UIScrollView>& TVXLivenessDebugResultVC::scrollView() {
    return lazily(scrollView_, [] {
        auto scroll = makeView<platform::UIScrollView>();
        scroll->setClipsToBounds(true);  // as every scroll view
        return scroll;
    });
}

// Vertical stack with 20 points between items, centered horizontally. The title is its first
// arranged view, and photo sections are appended after it.
const std::shared_ptr<platform::UIStackView>& TVXLivenessDebugResultVC::contentStackView() {
    return lazily(contentStackView_, [] {
        return liveness_views::makeStack(
            {platform::UILayoutConstraintAxis::vertical, 20, platform::UIStackViewAlignment::center,
             platform::UIStackViewDistribution::fill});
    });
}

const std::shared_ptr<UIView>& TVXLivenessDebugResultVC::videoPlayerContainer() {
    // Starts empty. setupVideoPlayer later pins the player view to all four edges of this box.
    return lazily(videoPlayerContainer_, [] { return liveness_views::makeBox(); });
}

const std::shared_ptr<platform::UILabel>& TVXLivenessDebugResultVC::titleLabel() {
    return lazily(titleLabel_, [] {
        auto primary = hostColor(&KYCColorProvider::primaryColor);
        // Bold, scaled 24-point font. The color falls back to black when the host provides no
        // primary color.
        return makeLabel({std::nullopt, TVXFontService::font(TVXFontWeight::bold, scaledFont(24)),
                          primary ? *primary : UIColor::black(), platform::NSTextAlignment::center, 0});
    });
}

std::shared_ptr<platform::UIButton> TVXLivenessDebugResultVC::makeActionButton(const std::string& titleKey,
                                                                             std::optional<UIColor> titleColor,
                                                                             std::optional<UIColor> background,
                                                                             void (TVXLivenessDebugResultVC::*action)()) {
    // Shared builder for both bottom buttons: localized title, bold scaled 18-point font, 8-point
    // corners, and a tap handler that calls the given member function.
    auto button = makeView<platform::UIButton>(platform::UIButtonType::system);
    button->setTitle(localizedString(titleKey), platform::UIControlState::normal);
    button->titleLabel()->font = TVXFontService::font(TVXFontWeight::bold, scaledFont(18));
    // With no title color, the system button keeps its default title color.
    if (titleColor) button->setTitleColor(titleColor, platform::UIControlState::normal);
    button->setBackgroundColor(background);
    button->layer()->cornerRadius = 8;
    // The handler keeps only a weak reference, so the button does not keep this controller alive.
    // shared_from_this requires the controller to already be owned by a shared_ptr when a button
    // is first built.
    std::weak_ptr<platform::UIViewController> weak = shared_from_this();
    button->addAction(platform::UIControlEvent::touchUpInside, [weak, action] {
        // The weak pointer has the base type, so it is cast back before the member pointer is
        // called. If the controller is already gone, the tap does nothing.
        if (auto self = std::dynamic_pointer_cast<TVXLivenessDebugResultVC>(weak.lock())) ((*self).*action)();
    });
    return button;
}

const std::shared_ptr<platform::UIButton>& TVXLivenessDebugResultVC::closeButton() {
    return lazily(closeButton_, [this] {
        // Title and background come from host colors. When a host color is missing,
        // makeActionButton leaves the system default for that property.
        return makeActionButton("key_close", hostColor(&KYCColorProvider::textOnPrimaryColor),
                                hostColor(&KYCColorProvider::primaryColor), &TVXLivenessDebugResultVC::didTapClose);
    });
}

const std::shared_ptr<platform::UIButton>& TVXLivenessDebugResultVC::continueButton() {
    return lazily(continueButton_, [this] {
        // Uses fixed white-on-blue colors instead of host colors.
        return makeActionButton("next", UIColor::whiteColor(), UIColor::systemBlue(),
                                &TVXLivenessDebugResultVC::didTapContinue);
    });
}

// ---- lifecycle ----------------------------------------------------------------------------------

void TVXLivenessDebugResultVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto background = hostColor(&KYCColorProvider::backgroundColor);
    // Falls back to white when the host gives no background color.
    view()->setBackgroundColor(background ? *background : UIColor::whiteColor());
    // Layout must happen before displayLivenessResult, because the title's parent differs between
    // the two layouts: it is the stack in the photo layout and the root view in the video layout.
    if (livenessResult_.livenessType() == LivenessType::passiveVideoLiveness) {
        setupVideoLayout();
    } else {
        setupPhotoLayout();
    }
    displayLivenessResult();
}

void TVXLivenessDebugResultVC::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Stops the looping video from playing on once the screen starts to leave. Photo results have
    // no player.
    if (videoPlayer_) videoPlayer_->pause();
}

void TVXLivenessDebugResultVC::didTapClose() {
    // onDismiss runs only after the animated dismissal finishes, and only if the controller still
    // exists at that point.
    std::weak_ptr<platform::UIViewController> weak = shared_from_this();
    dismiss(true, [weak] {
        auto self = std::dynamic_pointer_cast<TVXLivenessDebugResultVC>(weak.lock());
        if (self && self->onDismiss) self->onDismiss();
    });
}

void TVXLivenessDebugResultVC::didTapContinue() {
    // If onContinueFlow is unset, the tap does nothing.
    if (onContinueFlow) onContinueFlow();
}

// ---- layouts ------------------------------------------------------------------------------------

void TVXLivenessDebugResultVC::setupPhotoLayout() {
    auto root = view();
    auto safe = root->safeAreaLayoutGuide();
    auto scroll = scrollView();
    auto stack = contentStackView();
    // Both buttons are direct children of the root view, outside the scroll view, so they stay
    // fixed while the sections scroll.
    root->addSubview(scroll);
    root->addSubview(continueButton());
    root->addSubview(closeButton());
    scroll->addSubview(stack);
    // Adding the title first keeps it above every photo section appended later by addPhotoSection.
    stack->addArrangedSubview(titleLabel());
    // The vertical chain (scroll view, 16, continue, 8, close, 16, safe-area bottom) is written
    // from the bottom up. The stack is pinned to the content area on all four sides: the scroll
    // view's content size follows from it, so every section can be scrolled to.
    NSLayoutConstraint::activate({
        scroll->topAnchor().constraint(safe.topAnchor()),
        scroll->leadingAnchor().constraint(root->leadingAnchor()),
        scroll->trailingAnchor().constraint(root->trailingAnchor()),
        scroll->bottomAnchor().constraint(continueButton()->topAnchor(), -16),
        continueButton()->leadingAnchor().constraint(root->leadingAnchor(), 20),
        continueButton()->trailingAnchor().constraint(root->trailingAnchor(), -20),
        continueButton()->heightAnchor().constraintEqualToConstant(50),
        continueButton()->bottomAnchor().constraint(closeButton()->topAnchor(), -8),
        closeButton()->leadingAnchor().constraint(root->leadingAnchor(), 20),
        closeButton()->trailingAnchor().constraint(root->trailingAnchor(), -20),
        closeButton()->bottomAnchor().constraint(safe.bottomAnchor(), -16),
        closeButton()->heightAnchor().constraintEqualToConstant(50),
        stack->topAnchor().constraint(scroll->contentLayoutGuide().topAnchor(), 20),
        stack->leadingAnchor().constraint(scroll->contentLayoutGuide().leadingAnchor(), 20),
        stack->trailingAnchor().constraint(scroll->contentLayoutGuide().trailingAnchor(), -20),
        stack->bottomAnchor().constraint(scroll->contentLayoutGuide().bottomAnchor(), -20),
        stack->widthAnchor().constraint(scroll->frameLayoutGuide().widthAnchor(), 1, -40),
    });
}

void TVXLivenessDebugResultVC::setupVideoLayout() {
    // No scroll view here. The title sits 20 points below the safe-area top, and the player
    // container fills all the space between the title and the continue button. Close sits 16
    // points above the safe-area bottom, with continue 8 points above close.
    auto root = view();
    auto safe = root->safeAreaLayoutGuide();
    auto container = videoPlayerContainer();
    root->addSubview(titleLabel());
    root->addSubview(container);
    root->addSubview(continueButton());
    root->addSubview(closeButton());
    NSLayoutConstraint::activate({
        titleLabel()->topAnchor().constraint(safe.topAnchor(), 20),
        titleLabel()->leadingAnchor().constraint(root->leadingAnchor(), 20),
        titleLabel()->trailingAnchor().constraint(root->trailingAnchor(), -20),
        container->topAnchor().constraint(titleLabel()->bottomAnchor(), 20),
        container->leadingAnchor().constraint(root->leadingAnchor()),
        container->trailingAnchor().constraint(root->trailingAnchor()),
        container->bottomAnchor().constraint(continueButton()->topAnchor(), -20),
        closeButton()->bottomAnchor().constraint(safe.bottomAnchor(), -16),
        closeButton()->leadingAnchor().constraint(root->leadingAnchor(), 20),
        closeButton()->trailingAnchor().constraint(root->trailingAnchor(), -20),
        closeButton()->heightAnchor().constraintEqualToConstant(50),
        continueButton()->bottomAnchor().constraint(closeButton()->topAnchor(), -8),
        continueButton()->leadingAnchor().constraint(root->leadingAnchor(), 20),
        continueButton()->trailingAnchor().constraint(root->trailingAnchor(), -20),
        continueButton()->heightAnchor().constraintEqualToConstant(50),
    });
}

void TVXLivenessDebugResultVC::displayLivenessResult() {
    const bool video = livenessResult_.livenessType() == LivenessType::passiveVideoLiveness;
    // The title suffix is chosen only by the kind: video for passive video, selfie for everything
    // else.
    titleLabel()->text = std::string("Kết quả Liveness: ") + (video ? "video" : "selfie");
    if (video) {
        // If a video result has no URL, the container stays empty and no player or observer is
        // created.
        if (auto url = livenessResult_.videoURL()) setupVideoPlayer(*url);
        return;
    }
    // Adds one section per pair, in the order livenessDebugPhotoSections returns them. For
    // example, a distance result adds three sections below the title.
    for (const auto& [url, caption] : livenessDebugPhotoSections(livenessResult_)) addPhotoSection(url, caption);
}

void TVXLivenessDebugResultVC::addPhotoSection(const TVXFileURL& url, const std::string& title) {
    auto section = makeView();
    // Each section stacks a caption, an image view and an info text vertically, and is as wide as
    // the content stack.
    auto caption = makeLabel({title, TVXFontService::font(TVXFontWeight::bold, scaledFont(18)), std::nullopt,
                               platform::NSTextAlignment::center, 1});
    auto surface = hostColor(&KYCColorProvider::surfaceColor);
    auto imageView = liveness_views::makeImageView(
        {platform::UIViewContentMode::scaleAspectFit, 8, true, surface ? *surface : UIColor::whiteColor()});
    auto secondary = hostColor(&KYCColorProvider::textSecondaryColor);
    auto info = makeLabel({std::nullopt, TVXFontService::font(TVXFontWeight::regular, scaledFont(12)),
                           secondary ? *secondary : UIColor::white(1.0 / 3.0), platform::NSTextAlignment::center, 2});

    // The spinner stays centered in the image view until the read finishes. hidesWhenStopped hides
    // it once it is stopped.
    auto indicator = makeView<platform::UIActivityIndicatorView>(platform::UIActivityIndicatorViewStyle::large);
    indicator->hidesWhenStopped = true;
    indicator->startAnimating();

    section->addSubview(caption);
    section->addSubview(imageView);
    section->addSubview(info);
    imageView->addSubview(indicator);
    // Appending after earlier sections keeps the captions in their list order.
    contentStackView()->addArrangedSubview(section);
    NSLayoutConstraint::activate({
        section->widthAnchor().constraint(contentStackView()->widthAnchor(), 1, 0),
        caption->topAnchor().constraint(section->topAnchor()),
        caption->leadingAnchor().constraint(section->leadingAnchor()),
        caption->trailingAnchor().constraint(section->trailingAnchor()),
        imageView->topAnchor().constraint(caption->bottomAnchor(), 8),
        imageView->leadingAnchor().constraint(section->leadingAnchor()),
        imageView->trailingAnchor().constraint(section->trailingAnchor()),
        imageView->bottomAnchor().constraint(info->topAnchor(), -8),
        imageView->heightAnchor().constraint(imageView->widthAnchor(), 4.0 / 3.0, 0),
        info->leadingAnchor().constraint(section->leadingAnchor(), 8),
        info->trailingAnchor().constraint(section->trailingAnchor(), -8),
        info->bottomAnchor().constraint(section->bottomAnchor()),
        indicator->centerXAnchor().constraint(imageView->centerXAnchor()),
        indicator->centerYAnchor().constraint(imageView->centerYAnchor()),
    });

    // Read off the main queue; every view change happens back on it.
    std::weak_ptr<platform::UIImageView> weakImage = imageView;
    // Only weak references cross the two queues, so a pending read does not keep the views alive.
    // If the screen closes first, the main-queue block has nothing to update.
    std::weak_ptr<platform::UILabel> weakInfo = info;
    std::weak_ptr<platform::UIActivityIndicatorView> weakIndicator = indicator;
    // The file is read on the global concurrent queue. url is captured by copy, so it outlives
    // this call.
    platform::ConcurrentQueue::global().async([url, weakImage, weakInfo, weakIndicator] {
        auto data = readWhole(url);
        // The bytes are moved into the main-queue block, so every view change happens on the main
        // queue.
        MainQueue::shared().async([data = std::move(data), weakImage, weakInfo, weakIndicator] {
            // The spinner is stopped first, even when the image view or label is already gone.
            if (auto spinner = weakIndicator.lock()) spinner->stopAnimating();
            auto imageView = weakImage.lock();
            auto info = weakInfo.lock();
            if (!imageView || !info) return;
            // A failed read and undecodable bytes both end up here as none, so the metadata text
            // doubles as the test for a valid image.
            auto text = data ? livenessDebugPhotoInfo(*data) : std::nullopt;
            if (text) {
                // The data is decoded a second time here, because livenessDebugPhotoInfo returns
                // only the text.
                imageView->image = imageFromData(*data);
                info->text = *text;
            } else {
                // The fallback is the system photo symbol in gray, drawn in that tint regardless
                // of the view's tint color, together with a fixed failure text.
                imageView->image = platform::UIImage::systemName("photo.fill")
                                       ->withTintColor(UIColor::systemGray4(), platform::UIImageRenderingMode::alwaysOriginal);
                info->text = "Không đọc được metadata ảnh";
            }
            // The image's intrinsic size and the label text changed, so layout is requested again
            // for both.
            imageView->setNeedsLayout();
            info->setNeedsLayout();
        });
    });
}

void TVXLivenessDebugResultVC::setupVideoPlayer(const TVXFileURL& url) {
    // The player is kept in videoPlayer_ so viewWillDisappear can pause it later.
    auto player = platform::AVPlayer::make(platform::AVPlayerItem::make(url));
    videoPlayer_ = player;
    auto playerScreen = platform::UIViewController::create<platform::AVPlayerViewController>();
    playerScreen->setPlayer(player);
    // Child controller containment order: addChild before the child's view enters the hierarchy,
    // didMove after it is placed and constrained.
    addChild(playerScreen);
    auto playerView = playerScreen->view();
    // resizeAspect shows the whole frame, letterboxed, without cropping. This step is skipped if
    // the player view is unavailable.
    if (auto layerView = playerScreen->playerView()) {
        layerView->playerLayer()->videoGravity = platform::AVLayerVideoGravity::resizeAspect;
    }
    // Disables the autoresizing-mask constraints, which would otherwise conflict with the four
    // edge pins below.
    playerView->translatesAutoresizingMaskIntoConstraints = false;
    auto container = videoPlayerContainer();
    container->addSubview(playerView);
    NSLayoutConstraint::activate({
        playerView->topAnchor().constraint(container->topAnchor()),
        playerView->leadingAnchor().constraint(container->leadingAnchor()),
        playerView->trailingAnchor().constraint(container->trailingAnchor()),
        playerView->bottomAnchor().constraint(container->bottomAnchor()),
    });
    playerScreen->didMove(shared_from_this());
    player->play();
    std::weak_ptr<platform::AVPlayer> weakPlayer = player;
    auto item = player->currentItem();
    // The observer is limited to this player's current item and delivers on the main queue.
    playerObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::AVPlayerItemDidPlayToEndTimeNotification, item.get(), platform::NotificationQueue::main,
        [weakPlayer](const platform::Notification&) {
            // The closure holds the player weakly. When the end notification arrives, it seeks to
            // a zero duration, the start, and plays again, so the clip loops until the screen
            // pauses it or goes away.
            auto shown = weakPlayer.lock();
            if (!shown) return;
            shown->seek(platform::Duration{});
            shown->play();
        });
}

}  // namespace tvx
