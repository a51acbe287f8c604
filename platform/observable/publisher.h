#pragma once
// A stream of values that subscribers receive, with the operators the screens and state objects
// chain onto it. A `Publisher<T>` is a small value: copying it copies the recipe, not the
// values. Every `sink` starts its own subscription, ended by the returned `AnyCancellable`.
//
// Delivery is synchronous on the sending thread unless `receiveOn` moves it to the main queue.
// A subscription cancelled while values are being delivered receives nothing it has not
// already started to receive.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/dispatch/queues.h"
#include "platform/observable/cancellable.h"

namespace tvx::platform {

template <class T>
class Publisher;

namespace detail {
template <class X>
struct IsOptional : std::false_type {};
template <class X>
struct IsOptional<std::optional<X>> : std::true_type {};

// Cancels an upstream subscription held behind a copyable handle.
inline AnyCancellable chain(AnyCancellable upstream, std::function<void()> alsoOnCancel = nullptr) {
    auto held = std::make_shared<AnyCancellable>(std::move(upstream));
    return AnyCancellable([held, also = std::move(alsoOnCancel)] {
        if (also) also();
        held->cancel();
    });
}
}  // namespace detail

template <class T>
class Publisher {
public:
    using Output = T;
    using Receiver = std::function<void(const T&)>;
    using SubscribeFunction = std::function<AnyCancellable(Receiver)>;

    // A publisher that never emits.
    Publisher() = default;
    explicit Publisher(SubscribeFunction subscribe) : subscribe_(std::move(subscribe)) {}

    // Starts a subscription; values arrive in `receive` until the result is cancelled or destroyed.
    [[nodiscard]] AnyCancellable sink(Receiver receive) const {
        if (!subscribe_ || !receive) return AnyCancellable();
        return subscribe_(std::move(receive));
    }

    Publisher<T> eraseToAnyPublisher() const { return Publisher<T>(subscribe_); }

    // Each value transformed by `transform`.
    template <class F>
    auto map(F transform) const {
        using U = std::decay_t<std::invoke_result_t<const F&, const T&>>;
        auto up = subscribe_;
        return Publisher<U>([up, transform](typename Publisher<U>::Receiver receive) {
            if (!up) return AnyCancellable();
            return up([transform, receive = std::move(receive)](const T& value) { receive(transform(value)); });
        });
    }

    // Each value transformed by `transform`, which answers an optional; empty answers are dropped.
    template <class F>
    auto compactMap(F transform) const {
        using O = std::decay_t<std::invoke_result_t<const F&, const T&>>;
        static_assert(detail::IsOptional<O>::value, "compactMap needs a transform returning std::optional");
        using U = typename O::value_type;
        auto up = subscribe_;
        return Publisher<U>([up, transform](typename Publisher<U>::Receiver receive) {
            if (!up) return AnyCancellable();
            return up([transform, receive = std::move(receive)](const T& value) {
                auto out = transform(value);
                if (out) receive(*out);
            });
        });
    }

    // Only the values for which `keep` answers true.
    template <class F>
    Publisher<T> filter(F keep) const {
        auto up = subscribe_;
        return Publisher<T>([up, keep](Receiver receive) {
            if (!up) return AnyCancellable();
            return up([keep, receive = std::move(receive)](const T& value) {
                if (keep(value)) receive(value);
            });
        });
    }

    // Skips the first `count` values of each subscription.
    Publisher<T> dropFirst(std::size_t count = 1) const {
        auto up = subscribe_;
        return Publisher<T>([up, count](Receiver receive) {
            if (!up) return AnyCancellable();
            auto remaining = std::make_shared<std::atomic<std::size_t>>(count);
            return up([remaining, receive = std::move(receive)](const T& value) {
                std::size_t left = remaining->load();
                while (left > 0 && !remaining->compare_exchange_weak(left, left - 1)) {
                }
                if (left > 0) return;
                receive(value);
            });
        });
    }

    // Drops a value equal (by `same`) to the one delivered just before it.
    template <class Same>
    Publisher<T> removeDuplicates(Same same) const {
        auto up = subscribe_;
        return Publisher<T>([up, same](Receiver receive) {
            if (!up) return AnyCancellable();
            struct Last {
                std::mutex mutex;
                std::optional<T> value;
            };
            auto last = std::make_shared<Last>();
            return up([last, same, receive = std::move(receive)](const T& value) {
                {
                    std::lock_guard<std::mutex> lock(last->mutex);
                    if (last->value && same(*last->value, value)) return;
                    last->value = value;
                }
                receive(value);
            });
        });
    }
    Publisher<T> removeDuplicates() const {
        return removeDuplicates([](const T& a, const T& b) { return a == b; });
    }

    // Delivers each value in a task posted to the main queue. A subscription cancelled before the
    // task runs receives nothing.
    Publisher<T> receiveOn(MainQueue& queue) const {
        auto up = subscribe_;
        MainQueue* target = &queue;
        return Publisher<T>([up, target](Receiver receive) {
            if (!up) return AnyCancellable();
            auto alive = std::make_shared<std::atomic<bool>>(true);
            auto shared = std::make_shared<Receiver>(std::move(receive));
            auto upstream = up([alive, shared, target](const T& value) {
                if (!alive->load()) return;
                target->async([alive, shared, value] {
                    if (alive->load()) (*shared)(value);
                });
            });
            return detail::chain(std::move(upstream), [alive] { alive->store(false); });
        });
    }

    // Pairs this publisher's latest value with `other`'s, once both have emitted.
    template <class U>
    Publisher<std::tuple<T, U>> combineLatest(const Publisher<U>& other) const;

    const SubscribeFunction& subscribeFunction() const { return subscribe_; }

private:
    SubscribeFunction subscribe_;
};

namespace detail {
template <class... Ts, std::size_t... I>
AnyCancellable combineLatestImpl(std::index_sequence<I...>, std::tuple<Publisher<Ts>...> sources,
                                 std::function<void(const std::tuple<Ts...>&)> receive) {
    struct State {
        std::mutex mutex;
        std::tuple<std::optional<Ts>...> latest;
        std::atomic<bool> alive{true};
    };
    auto state = std::make_shared<State>();
    auto shared = std::make_shared<std::function<void(const std::tuple<Ts...>&)>>(std::move(receive));
    auto subscriptions = std::make_shared<std::vector<AnyCancellable>>();
    (subscriptions->push_back(std::get<I>(sources).sink([state, shared](const auto& value) {
         std::optional<std::tuple<Ts...>> combined;
         {
             std::lock_guard<std::mutex> lock(state->mutex);
             std::get<I>(state->latest) = value;
             if ((std::get<I>(state->latest).has_value() && ...)) {
                 combined.emplace(*std::get<I>(state->latest)...);
             }
         }
         if (combined && state->alive.load()) (*shared)(*combined);
     })),
     ...);
    return AnyCancellable([state, subscriptions] {
        state->alive.store(false);
        for (auto& s : *subscriptions) s.cancel();
    });
}
}  // namespace detail

// The latest value of every source as a tuple, emitted whenever one of them emits once all have.
template <class... Ts>
Publisher<std::tuple<Ts...>> combineLatest(const Publisher<Ts>&... sources) {
    std::tuple<Publisher<Ts>...> held(sources.eraseToAnyPublisher()...);
    return Publisher<std::tuple<Ts...>>([held](std::function<void(const std::tuple<Ts...>&)> receive) {
        return detail::combineLatestImpl<Ts...>(std::index_sequence_for<Ts...>{}, held, std::move(receive));
    });
}

template <class T>
template <class U>
Publisher<std::tuple<T, U>> Publisher<T>::combineLatest(const Publisher<U>& other) const {
    return ::tvx::platform::combineLatest<T, U>(*this, other);
}

}  // namespace tvx::platform
