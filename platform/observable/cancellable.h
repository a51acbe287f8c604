#pragma once
// Subscriptions and the bags that keep them alive.

#include <functional>
#include <mutex>
#include <vector>

namespace tvx::platform {

class CancellableSet;

// Owns one subscription: cancels it when told to or when destroyed. Move-only.
class AnyCancellable {
public:
    AnyCancellable() = default;
    explicit AnyCancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    AnyCancellable(AnyCancellable&& other) noexcept : cancel_(std::move(other.cancel_)) { other.cancel_ = nullptr; }
    AnyCancellable& operator=(AnyCancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::move(other.cancel_);
            other.cancel_ = nullptr;
        }
        return *this;
    }
    AnyCancellable(const AnyCancellable&) = delete;
    AnyCancellable& operator=(const AnyCancellable&) = delete;
    ~AnyCancellable() { cancel(); }

    // Ends the subscription; later calls do nothing.
    void cancel() {
        auto fn = std::move(cancel_);
        cancel_ = nullptr;
        if (fn) fn();
    }
    // False once cancelled (or when it never held a subscription).
    bool active() const noexcept { return static_cast<bool>(cancel_); }

    // Hands the subscription to a bag, which keeps it until the bag is cleared or destroyed.
    void store(CancellableSet& set) &&;

private:
    std::function<void()> cancel_;
};

// A bag of subscriptions, cancelled together when the bag is cleared or destroyed.
// Safe to use from several threads; cancelling runs outside the bag's lock.
class CancellableSet {
public:
    CancellableSet() = default;
    CancellableSet(const CancellableSet&) = delete;
    CancellableSet& operator=(const CancellableSet&) = delete;
    ~CancellableSet() { removeAll(); }

    void insert(AnyCancellable cancellable) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(cancellable));
    }
    // Cancels every subscription held and empties the bag.
    void removeAll() {
        std::vector<AnyCancellable> items;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items.swap(items_);
        }
        for (auto& item : items) item.cancel();
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }
    bool empty() const { return size() == 0; }

private:
    mutable std::mutex mutex_;
    std::vector<AnyCancellable> items_;
};

inline void AnyCancellable::store(CancellableSet& set) && { set.insert(std::move(*this)); }

}  // namespace tvx::platform
