#pragma once
// The notification centre: observers register for a name (optionally from one sender only) and
// receive every notification posted under it, on the posting thread or on the main queue.

#include <any>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tvx::platform {

using NSNotificationName = std::string;

struct Notification {
    NSNotificationName name;
    // The sender, compared by identity; none for notifications without a sender.
    const void* object = nullptr;
    std::map<std::string, std::any> userInfo;
};

// Where an observer's block runs.
enum class NotificationQueue {
    posting,  // on the posting thread, during post
    main      // on the main queue: during post when posted there, else on its next turn
};

// The handle an observer registration returns; pass it back to remove the observer.
class NotificationObserver {
public:
    const NSNotificationName& name() const { return name_; }

private:
    friend class NotificationCenter;
    NSNotificationName name_;
    const void* object_ = nullptr;
    NotificationQueue queue_ = NotificationQueue::posting;
    std::function<void(const Notification&)> block_;
    bool removed_ = false;
};
using NotificationObserverPtr = std::shared_ptr<NotificationObserver>;

class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();
    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Observes `name` (from `object` only, when one is given). The centre keeps the observer until
    // it is removed.
    NotificationObserverPtr addObserver(NSNotificationName name, const void* object, NotificationQueue queue,
                                        std::function<void(const Notification&)> block);
    // Stops an observer; a notification being delivered does not reach it any more.
    void removeObserver(const NotificationObserverPtr& observer);
    void post(const Notification& notification);
    void post(NSNotificationName name, const void* object = nullptr, std::map<std::string, std::any> userInfo = {}) {
        post(Notification{std::move(name), object, std::move(userInfo)});
    }
    // Observers registered for `name` (test support).
    std::size_t observerCount(const NSNotificationName& name) const;

private:
    bool isObserving(const NotificationObserverPtr& observer) const;
    mutable std::mutex mutex_;
    std::vector<NotificationObserverPtr> observers_;
};

}  // namespace tvx::platform
