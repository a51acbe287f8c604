/*
 * Turns a player's current frame into layer contents and places the video in the layer's bounds;
 * the view and full-screen controller only create a player layer and hand it the player.
 * contents() converts each new frame once and reuses the image while the same pixel buffer keeps
 * coming back.
 */
#include "platform/media/player_layer.h"

#include <algorithm>

namespace tvx::platform {

std::shared_ptr<AVPlayerLayer> AVPlayerLayer::make(std::shared_ptr<AVPlayer> player) {
    auto layer = std::make_shared<AVPlayerLayer>();
    layer->setPlayer(std::move(player));
    return layer;
}

void AVPlayerLayer::setPlayer(std::shared_ptr<AVPlayer> player) {
    player_ = std::move(player);
    // The cache is dropped so a new player's frame is never matched to the old player's image.
    shownPixels_.reset();
    shownImage_.reset();
}

std::shared_ptr<UIImage> AVPlayerLayer::contents() const {
    if (!player_) return nullptr;
    auto frame = player_->currentFrame();
    if (!frame || !frame->pixels) return nullptr;
    // Same buffer as last time reuses the image; a new buffer is repacked at width×4 bytes per
    // row, e.g. 7680 for 1920 pixels.
    if (frame->pixels == shownPixels_) return shownImage_;
    const PixelBuffer& pixels = *frame->pixels;
    Bitmap bitmap;
    bitmap.width = pixels.width();
    bitmap.height = pixels.height();
    bitmap.bgra.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width) * 4;
    for (int y = 0; y < bitmap.height; ++y) {
        std::copy_n(pixels.row(y), rowBytes, bitmap.bgra.data() + y * rowBytes);
    }
    shownPixels_ = frame->pixels;
    shownImage_ = UIImage::fromBitmap(std::move(bitmap));
    return shownImage_;
}

std::string AVPlayerLayer::displayedContentsGravity() const {
    switch (videoGravity) {
        case AVLayerVideoGravity::resizeAspect: return kCAGravityResizeAspect;
        case AVLayerVideoGravity::resizeAspectFill: return kCAGravityResizeAspectFill;
        case AVLayerVideoGravity::resize: break;
    }
    return kCAGravityResize;
}

bool AVPlayerLayer::isReadyForDisplay() const {
    auto item = player_ ? player_->currentItem() : nullptr;
    return item && item->status() == AVPlayerItemStatus::readyToPlay;
}

CGRect AVPlayerLayer::videoRect() const {
    const CGRect area = bounds();
    auto item = player_ ? player_->currentItem() : nullptr;
    const CGSize video = item ? item->presentationSize() : CGSize{0, 0};
    if (video.width <= 0 || video.height <= 0 || videoGravity == AVLayerVideoGravity::resize) {
        // resize fills the whole bounds; a zero width yields an empty rect.
        return video.width > 0 ? area : CGRect{};
    }
    const CGFloat sx = area.width() / video.width, sy = area.height() / video.height;
    // Bounds 1920×1080, video 640×480: sx 3, sy 2.25; aspect takes 2.25, giving 1440×1080 at x
    // 240, fill takes 3, giving 1920×1440 at y -180.
    const CGFloat scale = videoGravity == AVLayerVideoGravity::resizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    const CGFloat w = video.width * scale, h = video.height * scale;
    return {area.minX() + (area.width() - w) / 2, area.minY() + (area.height() - h) / 2, w, h};
}

AVPlayerLayerView::AVPlayerLayerView() { setLayer(AVPlayerLayer::make()); }

void AVPlayerViewController::setPlayer(std::shared_ptr<AVPlayer> player) {
    player_ = std::move(player);
    // Before the view exists only the stored player changes; loadView hands it on.
    if (playerView_) playerView_->playerLayer()->setPlayer(player_);
}

void AVPlayerViewController::loadView() {
    UIViewController::loadView();
    view()->setBackgroundColor(UIColor::black());
    playerView_ = std::make_shared<AVPlayerLayerView>();
    playerView_->setFrame(view()->bounds());
    playerView_->autoresizingMask = UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight;
    playerView_->playerLayer()->setPlayer(player_);
    view()->addSubview(playerView_);
}

}  // namespace tvx::platform
