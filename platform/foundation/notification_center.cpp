/*
 * Keeps observer handles in one mutex-guarded list. addObserver appends a handle, removeObserver
 * flags it and drops it, and post picks the matches under the lock, then runs their blocks after
 * releasing it. Each delivery checks the removed flag again, and checks it once more after the hop
 * to the main queue.
 */
#include "platform/foundation/notification_center.h"

#include <algorithm>

#include "platform/dispatch/queues.h"

namespace tvx::platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: windows and screens kept by other process-wide objects still unregister
    // while the process exits, after function-local statics made later are gone.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationObserverPtr NotificationCenter::addObserver(NSNotificationName name, const void* object,
                                                         NotificationQueue queue,
                                                         std::function<void(const Notification&)> block) {
    auto observer = std::make_shared<NotificationObserver>();
    observer->name_ = std::move(name);
    observer->object_ = object;
    observer->queue_ = queue;
    observer->block_ = std::move(block);
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.push_back(observer);
    return observer;
}

void NotificationCenter::removeObserver(const NotificationObserverPtr& observer) {
    if (!observer) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the same lock that post's snapshot uses, so a copy of the handle already taken by
    // a running post is skipped at its next isObserving check.
    observer->removed_ = true;
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void NotificationCenter::post(const Notification& notification) {
    // Copies the matches under the lock and calls the blocks after it is released, so a block may
    // add, remove or post without taking the non-recursive mutex twice.
    std::vector<NotificationObserverPtr> matching;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& o : observers_) {
            if (o->name_ != notification.name) continue;
            // An observer with a null sender matches every sender; otherwise the two pointers must
            // be equal.
            if (o->object_ && o->object_ != notification.object) continue;
            matching.push_back(o);
        }
    }
    for (const auto& o : matching) {
        if (!isObserving(o) || !o->block_) continue;
        if (o->queue_ == NotificationQueue::main && !MainQueue::shared().isCurrent()) {
            std::weak_ptr<NotificationObserver> weak = o;
            // The task holds its own copy of the notification and only a weak reference to the
            // observer, so an observer that has been removed or released is not called when the
            // task runs.
            MainQueue::shared().async([this, weak, notification] {
                auto observer = weak.lock();
                if (observer && isObserving(observer)) observer->block_(notification);
            });
            continue;
        }
        o->block_(notification);
    }
}

bool NotificationCenter::isObserving(const NotificationObserverPtr& observer) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !observer->removed_;
}

std::size_t NotificationCenter::observerCount(const NSNotificationName& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(observers_.begin(), observers_.end(), [&](const auto& o) { return o->name_ == name; }));
}

}  // namespace tvx::platform
