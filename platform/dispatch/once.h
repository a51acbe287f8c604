#pragma once
// One-shot guards: a result that must be delivered exactly once.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tvx::platform {

class Once {
public:
    // True for the first caller only.
    bool claim() noexcept { return !fired_.exchange(true); }
    bool fired() const noexcept { return fired_.load(); }

private:
    std::atomic<bool> fired_{false};
};

// Wraps a completion so that only its first call goes through; copies share the guard.
template <class... Args>
class OnceCallback {
public:
    OnceCallback() = default;
    explicit OnceCallback(std::function<void(Args...)> fn)
        : state_(std::make_shared<State>(std::move(fn))) {}

    // Returns false when the completion had already run (or there is none).
    bool operator()(Args... args) const {
        if (!state_) return false;
        std::function<void(Args...)> fn;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->fired) return false;
            state_->fired = true;
            fn = std::move(state_->fn);
            state_->fn = nullptr;
        }
        if (fn) fn(std::forward<Args>(args)...);
        return true;
    }
    bool fired() const {
        if (!state_) return true;
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->fired;
    }

private:
    struct State {
        explicit State(std::function<void(Args...)> f) : fn(std::move(f)) {}
        std::mutex mutex;
        bool fired = false;
        std::function<void(Args...)> fn;
    };
    std::shared_ptr<State> state_;
};

}  // namespace tvx::platform
