/*
 * Lazy movie items, a clock-driven player, a queue player and a looper. Copies of an item share
 * one Asset, which opens the file once under its own mutex. The player runs no timer: it keeps a
 * position at an anchor time, and settleLocked, run under the player's recursive mutex at the
 * start of most calls, rolls it forward to the clock's now, ending, advancing or looping items.
 * The player's mutex is taken before a looper's; end-of-item reports are dropped once the run
 * number changes.
 */
#include "platform/media/player.h"

#include "platform/dispatch/queues.h"

#include <algorithm>

namespace tvx::platform {

// ---- items ------------------------------------------------------------------------------------

// The opened movie, shared by the copies of an item; opened on first use.
struct AVPlayerItem::Asset {
    std::mutex mutex;
    bool opened = false;
    std::unique_ptr<VideoFileReader> reader;
    ErrorPtr error;

    // Callers hold mutex. The flag is set before trying, so a failed file is tried once and later
    // calls see the same stored error; null means it failed.
    VideoFileReader* open(const std::filesystem::path& url) {
        if (!opened) {
            opened = true;
            auto result = VideoFileReader::open(url);
            if (result.ok()) {
                reader = std::move(result).value();
            } else {
                error = result.error();
            }
        }
        return reader.get();
    }
};

std::shared_ptr<AVPlayerItem> AVPlayerItem::make(std::filesystem::path url) {
    return std::shared_ptr<AVPlayerItem>(new AVPlayerItem(std::move(url), std::make_shared<Asset>()));
}

std::shared_ptr<AVPlayerItem> AVPlayerItem::copy() const {
    // The copy shares the Asset, so it never reopens the file and its frames are read under the
    // same mutex as the original's.
    return std::shared_ptr<AVPlayerItem>(new AVPlayerItem(url_, asset_));
}

AVPlayerItemStatus AVPlayerItem::status() const {
    std::lock_guard lock(asset_->mutex);
    // Opening happens here on first call, so this answers only readyToPlay or failed, never
    // unknown.
    return asset_->open(url_) ? AVPlayerItemStatus::readyToPlay : AVPlayerItemStatus::failed;
}

ErrorPtr AVPlayerItem::error() const {
    std::lock_guard lock(asset_->mutex);
    asset_->open(url_);
    return asset_->error;
}

Duration AVPlayerItem::duration() const {
    std::lock_guard lock(asset_->mutex);
    auto* reader = asset_->open(url_);
    return reader ? reader->duration() : Duration{};
}

CGSize AVPlayerItem::presentationSize() const {
    std::lock_guard lock(asset_->mutex);
    auto* reader = asset_->open(url_);
    if (!reader) return {0, 0};
    return {static_cast<CGFloat>(reader->width()), static_cast<CGFloat>(reader->height())};
}

std::optional<VideoFileReader::Frame> AVPlayerItem::frameAt(Duration time) const {
    std::lock_guard lock(asset_->mutex);
    auto* reader = asset_->open(url_);
    if (!reader) return std::nullopt;
    return reader->frameAt(time);
}

// ---- player -----------------------------------------------------------------------------------

AVPlayer::AVPlayer(ActionAtItemEnd action) : clock_(Clock::current()), action_(action) {}

std::shared_ptr<AVPlayer> AVPlayer::make(std::shared_ptr<AVPlayerItem> item) {
    std::shared_ptr<AVPlayer> player(new AVPlayer(ActionAtItemEnd::pause));
    player->replaceCurrentItem(std::move(item));
    return player;
}

std::shared_ptr<AVPlayer> AVPlayer::make(const std::filesystem::path& url) { return make(AVPlayerItem::make(url)); }

void AVPlayer::settleLocked() const {
    // Every path below sets anchor_ to now, so afterwards position_ is the position at the current
    // clock time.
    const Duration now = clock_->now();
    if (!playing_ || !item_ || item_->duration() <= Duration{}) {
        // Paused, empty, or an item that cannot be read: time stands.
        anchor_ = now;
        return;
    }
    // With none the player keeps playing at the end; this stops the position growing past the
    // length.
    if (action_ == ActionAtItemEnd::none && position_ >= item_->duration() && item_->duration() > Duration{}) {
        anchor_ = now;  // held at the end of its item
        return;
    }
    // Elapsed time since the last settle is added; the loop then handles every item end it passes.
    Duration position = position_ + (now - anchor_);
    anchor_ = now;
    auto looper = looper_.lock();
    for (;;) {
        const Duration length = item_ ? item_->duration() : Duration{};
        if (!item_ || length <= Duration{} || position < length) break;
        if (looper) {
            std::lock_guard loopLock(looper->mutex_);
            if (looper->looping_) {
                // Whole passes at once, however long the clock ran; a fresh copy plays on.
                const auto passes = position / length;
                looper->loops_ += static_cast<int>(passes);
                position -= passes * length;
                item_ = looper->template_->copy();
                continue;
            }
            // Looping is off: this last pass still counts, then the action decides.
            ++looper->loops_;
        }
        switch (action_) {
            case ActionAtItemEnd::advance: {
                auto next = const_cast<AVPlayer*>(this)->takeNextItemLocked();
                // Overflow carries on: 12 s into a 10 s item starts the next at 2 s, and continue
                // checks that one too. With no next item the player empties and stops at zero.
                position -= length;
                item_ = next;
                if (!item_) {
                    position = Duration{};
                    playing_ = false;
                }
                continue;
            }
            case ActionAtItemEnd::pause:
                // Clamped and stopped; the end report's callback checks for this state.
                position = length;
                playing_ = false;
                break;
            case ActionAtItemEnd::none:
                position = length;
                break;
        }
        break;
    }
    position_ = position;
}

void AVPlayer::setItemLocked(std::shared_ptr<AVPlayerItem> item) const {
    // playing_ is untouched, so a playing player plays the new item from zero.
    item_ = std::move(item);
    position_ = Duration{};
    anchor_ = clock_->now();
}

void AVPlayer::play() {
    std::lock_guard lock(mutex_);
    // Settling while playing_ may still be false only moves the anchor, so paused time is never
    // added.
    settleLocked();
    playing_ = true;
    scheduleEndReportLocked();
}

void AVPlayer::pause() {
    std::lock_guard lock(mutex_);
    settleLocked();
    playing_ = false;
    ++endReportRun_;
}

void AVPlayer::scheduleEndReportLocked() {
    // Bumped first so an earlier pending report is voided even when nothing new is scheduled.
    const std::uint64_t run = ++endReportRun_;
    if (!playing_ || !item_ || action_ != ActionAtItemEnd::pause || looper_.lock()) return;
    const Duration length = item_->duration();
    if (length <= Duration{}) return;
    const Duration remaining = position_ < length ? length - position_ : Duration{};
    // Held weakly so a pending report keeps no player alive.
    std::weak_ptr<AVPlayer> weak = weak_from_this();
    MainQueue::shared().asyncAfter(remaining, [weak, run] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<AVPlayerItem> ended;
        {
            std::lock_guard lock(self->mutex_);
            if (self->endReportRun_ != run) return;
            // Settling confirms the end against the clock instead of trusting the delay.
            self->settleLocked();
            if (self->playing_ || !self->item_ || self->position_ < self->item_->duration()) return;
            ended = self->item_;
        }
        // Posted after the lock is released, so observers run without the player's mutex held.
        NotificationCenter::defaultCenter().post(AVPlayerItemDidPlayToEndTimeNotification, ended.get());
    });
}

float AVPlayer::rate() const {
    std::lock_guard lock(mutex_);
    settleLocked();
    return playing_ ? 1.0f : 0.0f;
}

AVPlayer::TimeControlStatus AVPlayer::timeControlStatus() const {
    return rate() > 0 ? TimeControlStatus::playing : TimeControlStatus::paused;
}

bool AVPlayer::isMuted() const {
    std::lock_guard lock(mutex_);
    return muted_;
}
void AVPlayer::setMuted(bool muted) {
    std::lock_guard lock(mutex_);
    muted_ = muted;
}
float AVPlayer::volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}
void AVPlayer::setVolume(float volume) {
    std::lock_guard lock(mutex_);
    volume_ = std::clamp(volume, 0.0f, 1.0f);
}
AVPlayer::ActionAtItemEnd AVPlayer::actionAtItemEnd() const {
    std::lock_guard lock(mutex_);
    return action_;
}
void AVPlayer::setActionAtItemEnd(ActionAtItemEnd action) {
    std::lock_guard lock(mutex_);
    // Settled under the old action so time already played ends items the old way.
    settleLocked();
    action_ = action;
}

std::shared_ptr<AVPlayerItem> AVPlayer::currentItem() const {
    std::lock_guard lock(mutex_);
    settleLocked();
    return item_;
}

void AVPlayer::replaceCurrentItem(std::shared_ptr<AVPlayerItem> item) {
    std::lock_guard lock(mutex_);
    settleLocked();
    setItemLocked(std::move(item));
    scheduleEndReportLocked();
}

Duration AVPlayer::currentTime() const {
    std::lock_guard lock(mutex_);
    settleLocked();
    return position_;
}

void AVPlayer::seek(Duration time) {
    std::lock_guard lock(mutex_);
    settleLocked();
    if (!item_) return;
    // Seeking to 30 s in a 10 s item lands at 10 s.
    position_ = std::clamp(time, Duration{}, item_->duration());
    scheduleEndReportLocked();
}

std::optional<VideoFileReader::Frame> AVPlayer::currentFrame() const {
    std::shared_ptr<AVPlayerItem> item;
    Duration position;
    {
        std::lock_guard lock(mutex_);
        settleLocked();
        item = item_;
        position = position_;
    }
    // Decoding runs outside the player's mutex, on the copied item and position, so other player
    // calls are not blocked by it.
    if (!item) return std::nullopt;
    return item->frameAt(position);
}

// ---- queue player -----------------------------------------------------------------------------

std::shared_ptr<AVQueuePlayer> AVQueuePlayer::make(std::vector<std::shared_ptr<AVPlayerItem>> items) {
    std::shared_ptr<AVQueuePlayer> player(new AVQueuePlayer());
    for (auto& item : items) player->insert(std::move(item));
    return player;
}

std::vector<std::shared_ptr<AVPlayerItem>> AVQueuePlayer::items() const {
    std::lock_guard lock(mutex_);
    settleLocked();
    std::vector<std::shared_ptr<AVPlayerItem>> out;
    if (itemLocked()) out.push_back(itemLocked());
    out.insert(out.end(), queued_.begin(), queued_.end());
    return out;
}

void AVQueuePlayer::insert(std::shared_ptr<AVPlayerItem> item, const std::shared_ptr<AVPlayerItem>& after) {
    if (!item) return;
    std::lock_guard lock(mutex_);
    settleLocked();
    if (!itemLocked()) {
        setItemLocked(std::move(item));
        return;
    }
    // With A current and B, C queued: after B puts X between B and C, after A puts it before B, a
    // null or unknown after puts it last.
    auto at = after ? std::find(queued_.begin(), queued_.end(), after) : queued_.end();
    if (at != queued_.end()) ++at;
    if (after && after == itemLocked()) at = queued_.begin();
    queued_.insert(at, std::move(item));
}

void AVQueuePlayer::advanceToNextItem() {
    std::lock_guard lock(mutex_);
    settleLocked();
    setItemLocked(takeNextItemLocked());
}

void AVQueuePlayer::remove(const std::shared_ptr<AVPlayerItem>& item) {
    std::lock_guard lock(mutex_);
    settleLocked();
    // Removing the current item moves to the next; otherwise every queued occurrence is erased.
    if (item && item == itemLocked()) {
        setItemLocked(takeNextItemLocked());
        return;
    }
    queued_.erase(std::remove(queued_.begin(), queued_.end(), item), queued_.end());
}

void AVQueuePlayer::removeAllItems() {
    std::lock_guard lock(mutex_);
    settleLocked();
    queued_.clear();
    setItemLocked(nullptr);
}

void AVQueuePlayer::replaceCurrentItem(std::shared_ptr<AVPlayerItem> item) {
    std::lock_guard lock(mutex_);
    settleLocked();
    // Unlike the base player, null moves to the next queued item instead of emptying.
    setItemLocked(item ? std::move(item) : takeNextItemLocked());
}

std::shared_ptr<AVPlayerItem> AVQueuePlayer::takeNextItemLocked() {
    if (queued_.empty()) return nullptr;
    auto next = std::move(queued_.front());
    queued_.pop_front();
    return next;
}

// ---- looper -----------------------------------------------------------------------------------

std::shared_ptr<AVPlayerLooper> AVPlayerLooper::make(const std::shared_ptr<AVQueuePlayer>& player,
                                                     const std::shared_ptr<AVPlayerItem>& templateItem) {
    std::shared_ptr<AVPlayerLooper> looper(new AVPlayerLooper(player, templateItem));
    // Without a player or template the looper stays unattached.
    if (!player || !templateItem) return looper;
    // The looper owns the queue: a copy of the template plays from its start.
    player->removeAllItems();
    // The template itself is not put on the player; each pass plays a copy.
    player->insert(templateItem->copy());
    std::lock_guard lock(player->mutex_);
    // Set under the player's mutex because settleLocked reads looper_ there.
    player->looper_ = looper;
    return looper;
}

void AVPlayerLooper::disableLooping() {
    auto player = player_.lock();
    if (player) {
        // Loops already made up to now count; the copy playing now is the last.
        std::lock_guard playerLock(player->mutex_);
        // Settling first counts passes made while looping; a later settle would otherwise treat
        // them all as the single final pass. Same lock order as settleLocked.
        player->settleLocked();
        std::lock_guard lock(mutex_);
        looping_ = false;
        return;
    }
    std::lock_guard lock(mutex_);
    looping_ = false;
}

bool AVPlayerLooper::isLooping() const {
    std::lock_guard lock(mutex_);
    return looping_;
}

int AVPlayerLooper::loopCount() const {
    // Done before taking the looper's mutex, since settling locks that non-recursive mutex itself.
    if (auto player = player_.lock()) player->currentTime();  // brings the count up to now
    std::lock_guard lock(mutex_);
    return loops_;
}

AVPlayerLooper::Status AVPlayerLooper::status() const {
    std::lock_guard lock(mutex_);
    // Cancelled wins over failure; otherwise the template's status opens the file if needed.
    if (!looping_) return Status::cancelled;
    if (!template_) return Status::failed;
    return template_->status() == AVPlayerItemStatus::readyToPlay ? Status::ready : Status::failed;
}

}  // namespace tvx::platform
