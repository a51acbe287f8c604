#pragma once
// Time as the system reads it: the real monotonic clock in production, a virtual clock in tests.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tvx::platform {

using Duration = std::chrono::nanoseconds;

// Seconds as a Duration (the platform's timers take seconds as doubles).
constexpr Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}
constexpr double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time since the clock's origin.
    virtual Duration now() const = 0;
    // True when time only moves by hand.
    virtual bool isVirtual() const { return false; }
    // Observers are told whenever a virtual clock moves; the real clock never calls them. Once
    // `removeObserver` returns, the observer is not running and will not be called again.
    virtual std::size_t addObserver(std::function<void()>) { return 0; }
    virtual void removeObserver(std::size_t) {}

    // The process clock: real unless a test installs a virtual one.
    static std::shared_ptr<Clock> current();
    static void setCurrent(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
    Duration now() const override;
};

class VirtualClock final : public Clock {
public:
    Duration now() const override;
    bool isVirtual() const override { return true; }
    std::size_t addObserver(std::function<void()> observer) override;
    void removeObserver(std::size_t token) override;

    // Moves time forward and tells the observers.
    void advance(Duration by);
    // Sets the time (never backwards).
    void setNow(Duration to);

private:
    void notify();
    std::mutex notifying_;
    mutable std::mutex mutex_;
    Duration now_{0};
    std::size_t nextToken_ = 1;
    std::map<std::size_t, std::function<void()>> observers_;
};

}  // namespace tvx::platform
