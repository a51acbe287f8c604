#pragma once
// Video playback: items made from movie files, a player whose time runs on the process clock
// while it plays (virtual in tests), a queue player, and a looper that plays an item over and
// over. Nothing is decoded until a frame is asked for (a player layer shows the current frame).

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/media/video_file.h"
#include "platform/ui/geometry.h"

namespace tvx::platform {

class AVPlayerLooper;

// Posted on the default centre (from the main queue, with the item as the sender) when a player
// that pauses at the end of its item reaches that end while playing.
inline const NSNotificationName AVPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";

enum class AVPlayerItemStatus { unknown, readyToPlay, failed };

// A movie to play. Copies share the opened file.
class AVPlayerItem {
public:
    static std::shared_ptr<AVPlayerItem> make(std::filesystem::path url);
    // Another item of the same movie.
    std::shared_ptr<AVPlayerItem> copy() const;

    const std::filesystem::path& url() const { return url_; }
    // Opens the file on first use: readyToPlay, or failed with `error()`.
    AVPlayerItemStatus status() const;
    ErrorPtr error() const;
    // Zero when the file cannot be read.
    Duration duration() const;
    // The size of the video in pixels; zero when the file cannot be read.
    CGSize presentationSize() const;
    // The frame showing at `time`.
    std::optional<VideoFileReader::Frame> frameAt(Duration time) const;

private:
    struct Asset;
    AVPlayerItem(std::filesystem::path url, std::shared_ptr<Asset> asset) : url_(std::move(url)), asset_(std::move(asset)) {}
    std::filesystem::path url_;
    std::shared_ptr<Asset> asset_;
};

class AVPlayer : public std::enable_shared_from_this<AVPlayer> {
public:
    enum class ActionAtItemEnd { advance, pause, none };
    enum class TimeControlStatus { paused, playing };

    static std::shared_ptr<AVPlayer> make(std::shared_ptr<AVPlayerItem> item = nullptr);
    static std::shared_ptr<AVPlayer> make(const std::filesystem::path& url);
    virtual ~AVPlayer() = default;
    AVPlayer(const AVPlayer&) = delete;
    AVPlayer& operator=(const AVPlayer&) = delete;

    void play();
    void pause();
    // 1 while playing, 0 while paused.
    float rate() const;
    TimeControlStatus timeControlStatus() const;

    bool isMuted() const;
    void setMuted(bool muted);
    float volume() const;
    void setVolume(float volume);
    ActionAtItemEnd actionAtItemEnd() const;
    void setActionAtItemEnd(ActionAtItemEnd action);
    bool automaticallyWaitsToMinimizeStalling = true;

    std::shared_ptr<AVPlayerItem> currentItem() const;
    // Plays `item` from its start (the rate is kept); none empties the player.
    virtual void replaceCurrentItem(std::shared_ptr<AVPlayerItem> item);
    // The time in the current item.
    Duration currentTime() const;
    void seek(Duration time);

    // The frame of the current item showing now; none without a readable item.
    std::optional<VideoFileReader::Frame> currentFrame() const;

protected:
    explicit AVPlayer(ActionAtItemEnd action);
    // The item after the current one when the current one ends with `advance`; none ends play.
    virtual std::shared_ptr<AVPlayerItem> takeNextItemLocked() { return nullptr; }
    // Brings the position up to the clock's now: items end, loop or advance.
    void settleLocked() const;
    // Arranges the end-of-item report for the current play run (forgets any earlier one).
    void scheduleEndReportLocked();
    void setItemLocked(std::shared_ptr<AVPlayerItem> item) const;
    const std::shared_ptr<AVPlayerItem>& itemLocked() const { return item_; }

    mutable std::recursive_mutex mutex_;

private:
    friend class AVPlayerLooper;
    std::shared_ptr<Clock> clock_;
    mutable std::shared_ptr<AVPlayerItem> item_;
    mutable Duration position_{};  // in the item, at `anchor_`
    mutable Duration anchor_{};    // the clock's time of `position_`
    mutable bool playing_ = false;
    bool muted_ = false;
    float volume_ = 1;
    ActionAtItemEnd action_;
    std::weak_ptr<AVPlayerLooper> looper_;
    std::uint64_t endReportRun_ = 0;  // grows with every play, pause, seek and item change
};

// A player with a queue of items; by default it moves to the next item when one ends.
class AVQueuePlayer : public AVPlayer {
public:
    static std::shared_ptr<AVQueuePlayer> make(std::vector<std::shared_ptr<AVPlayerItem>> items = {});

    // The current item first.
    std::vector<std::shared_ptr<AVPlayerItem>> items() const;
    // Puts `item` after `after` (at the end when none); the first item becomes current.
    void insert(std::shared_ptr<AVPlayerItem> item, const std::shared_ptr<AVPlayerItem>& after = nullptr);
    void advanceToNextItem();
    void remove(const std::shared_ptr<AVPlayerItem>& item);
    void removeAllItems();
    void replaceCurrentItem(std::shared_ptr<AVPlayerItem> item) override;

protected:
    AVQueuePlayer() : AVPlayer(ActionAtItemEnd::advance) {}
    std::shared_ptr<AVPlayerItem> takeNextItemLocked() override;

private:
    mutable std::deque<std::shared_ptr<AVPlayerItem>> queued_;  // after the current item
};

// Plays copies of a template item on a queue player, one after another, until looping is
// disabled; then the copy that plays runs to its end and the player stops.
class AVPlayerLooper : public std::enable_shared_from_this<AVPlayerLooper> {
public:
    enum class Status { unknown, ready, failed, cancelled };
    static std::shared_ptr<AVPlayerLooper> make(const std::shared_ptr<AVQueuePlayer>& player,
                                                const std::shared_ptr<AVPlayerItem>& templateItem);
    void disableLooping();
    bool isLooping() const;
    // How many times the item has played to its end.
    int loopCount() const;
    Status status() const;

private:
    friend class AVPlayer;
    AVPlayerLooper(std::weak_ptr<AVQueuePlayer> player, std::shared_ptr<AVPlayerItem> templateItem)
        : player_(std::move(player)), template_(std::move(templateItem)) {}
    std::weak_ptr<AVQueuePlayer> player_;
    std::shared_ptr<AVPlayerItem> template_;
    mutable std::mutex mutex_;
    bool looping_ = true;
    int loops_ = 0;
};

}  // namespace tvx::platform
