#pragma once
// Subjects: publishers that the owner feeds by hand.
//
// `CurrentValueSubject<T>` keeps the latest value and hands it to each new subscriber at once;
// `PassthroughSubject<T>` only forwards what is sent after a subscriber joined. Both may be sent
// to from any thread; the lock is never held while a subscriber runs, so a subscriber may send,
// subscribe or cancel (itself or others) from inside its delivery. Values sent concurrently from
// several threads are each delivered completely, in no guaranteed order between the threads.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/observable/cancellable.h"
#include "platform/observable/publisher.h"

namespace tvx::platform {
namespace detail {

template <class T>
class SubjectCore {
public:
    using Receiver = std::function<void(const T&)>;

    explicit SubjectCore(std::optional<T> current) : current_(std::move(current)) {}

    static AnyCancellable subscribe(const std::shared_ptr<SubjectCore>& core, Receiver receive) {
        auto entry = std::make_shared<Entry>(std::move(receive));
        std::optional<T> initial;
        {
            std::lock_guard<std::mutex> lock(core->mutex_);
            core->entries_.push_back(entry);
            initial = core->current_;
        }
        std::weak_ptr<SubjectCore> weakCore = core;
        std::weak_ptr<Entry> weakEntry = entry;
        AnyCancellable cancellable([weakCore, weakEntry] {
            auto e = weakEntry.lock();
            if (!e) return;
            e->active.store(false);
            if (auto c = weakCore.lock()) c->remove(e);
        });
        if (initial && entry->active.load()) entry->receive(*initial);
        return cancellable;
    }

    // Stores (when the subject keeps a value) and delivers.
    void send(const T& value) {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (current_) *current_ = value;
            snapshot = entries_;
        }
        deliver(snapshot, value);
    }

    template <class F>
    void update(F&& change) {
        std::vector<std::shared_ptr<Entry>> snapshot;
        std::optional<T> value;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change(*current_);
            value = *current_;
            snapshot = entries_;
        }
        deliver(snapshot, *value);
    }

    T value() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return *current_;
    }

    std::size_t subscriberCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        explicit Entry(Receiver r) : receive(std::move(r)) {}
        Receiver receive;
        std::atomic<bool> active{true};
    };

    static void deliver(const std::vector<std::shared_ptr<Entry>>& snapshot, const T& value) {
        for (const auto& entry : snapshot) {
            if (entry->active.load()) entry->receive(value);
        }
    }

    void remove(const std::shared_ptr<Entry>& entry) {
        std::shared_ptr<Entry> released;  // destroyed after the lock is released
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (*it == entry) {
                    released = std::move(*it);
                    entries_.erase(it);
                    break;
                }
            }
        }
    }

    mutable std::mutex mutex_;
    std::optional<T> current_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace detail

// A value that publishes every change; new subscribers receive the current value first.
template <class T>
class CurrentValueSubject : public Publisher<T> {
public:
    explicit CurrentValueSubject(T initial)
        : CurrentValueSubject(std::make_shared<detail::SubjectCore<T>>(std::optional<T>(std::move(initial)))) {}
    CurrentValueSubject(const CurrentValueSubject&) = delete;
    CurrentValueSubject& operator=(const CurrentValueSubject&) = delete;

    T value() const { return core_->value(); }
    // Stores the value and delivers it to every subscriber.
    void send(const T& value) { core_->send(value); }
    // Changes the stored value in place under the lock, then delivers the result. `change` runs
    // under the subject's lock and must not use the subject.
    template <class F>
    void update(F&& change) {
        core_->update(std::forward<F>(change));
    }
    std::size_t subscriberCount() const { return core_->subscriberCount(); }

private:
    explicit CurrentValueSubject(std::shared_ptr<detail::SubjectCore<T>> core)
        : Publisher<T>([core](typename Publisher<T>::Receiver receive) {
              return detail::SubjectCore<T>::subscribe(core, std::move(receive));
          }),
          core_(std::move(core)) {}
    std::shared_ptr<detail::SubjectCore<T>> core_;
};

// Forwards each sent value to the subscribers present at that moment; keeps nothing.
template <class T>
class PassthroughSubject : public Publisher<T> {
public:
    PassthroughSubject() : PassthroughSubject(std::make_shared<detail::SubjectCore<T>>(std::nullopt)) {}
    PassthroughSubject(const PassthroughSubject&) = delete;
    PassthroughSubject& operator=(const PassthroughSubject&) = delete;

    void send(const T& value) { core_->send(value); }
    // For event streams without a payload.
    void send()
        requires std::is_same_v<T, Unit>
    {
        core_->send(Unit{});
    }
    std::size_t subscriberCount() const { return core_->subscriberCount(); }

private:
    explicit PassthroughSubject(std::shared_ptr<detail::SubjectCore<T>> core)
        : Publisher<T>([core](typename Publisher<T>::Receiver receive) {
              return detail::SubjectCore<T>::subscribe(core, std::move(receive));
          }),
          core_(std::move(core)) {}
    std::shared_ptr<detail::SubjectCore<T>> core_;
};

}  // namespace tvx::platform
