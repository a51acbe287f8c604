#include "platform/dispatch/clock.h"

#include <atomic>
#include <vector>

namespace tvx::platform {

namespace {
std::mutex& currentMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Clock>& currentSlot() {
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}
}  // namespace

std::shared_ptr<Clock> Clock::current() {
    std::lock_guard<std::mutex> lock(currentMutex());
    return currentSlot();
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
    std::lock_guard<std::mutex> lock(currentMutex());
    currentSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

Duration SystemClock::now() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

Duration VirtualClock::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

std::size_t VirtualClock::addObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void VirtualClock::removeObserver(std::size_t token) {
    // Waits for a notification in progress: once this returns, the observer is never called
    // again, and its owner may go.
    std::lock_guard<std::mutex> calling(notifying_);
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.erase(token);
}

void VirtualClock::advance(Duration by) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (by.count() > 0) now_ += by;
    }
    notify();
}

void VirtualClock::setNow(Duration to) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (to > now_) now_ = to;
    }
    notify();
}

void VirtualClock::notify() {
    // Observers are called outside `mutex_` (they may read the time) but under `notifying_`, which
    // `removeObserver` waits for.
    std::lock_guard<std::mutex> calling(notifying_);
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [token, fn] : observers_) observers.push_back(fn);
    }
    for (auto& fn : observers) fn();
}

}  // namespace tvx::platform
