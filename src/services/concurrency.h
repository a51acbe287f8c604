#pragma once
// Small building blocks for state shared by asynchronous work: a value accessed one access at a
// time, and a process-wide manager that counts operations per label, keeps a key-value store and
// races an operation against a time limit.

#include <any>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/dispatch/queues.h"
#include "platform/foundation/error.h"

namespace tvx {

// One value read and written one access at a time through its single owner.
template <class T>
class ActorIsolated {
public:
    explicit ActorIsolated(T initial) : storage_(std::make_shared<Storage>(std::move(initial))) {}

    T get() const {
        std::lock_guard<std::mutex> lock(storage_->mutex);
        return storage_->value;
    }
    void set(T value) {
        std::lock_guard<std::mutex> lock(storage_->mutex);
        storage_->value = std::move(value);
    }

private:
    struct Storage {
        explicit Storage(T v) : value(std::move(v)) {}
        std::mutex mutex;
        T value;
    };
    const std::shared_ptr<Storage> storage_;
};

class TVXTaskError : public Error {
public:
    enum class Case { timeout, cancelled, unknown };
    explicit TVXTaskError(Case c);
    static TVXTaskError timeout() { return TVXTaskError(Case::timeout); }
    static TVXTaskError cancelled() { return TVXTaskError(Case::cancelled); }
    static TVXTaskError unknown() { return TVXTaskError(Case::unknown); }
    Case kind() const { return case_; }
    friend bool operator==(const TVXTaskError& a, const TVXTaskError& b) { return a.case_ == b.case_; }

private:
    Case case_;
};

// Asks a running operation to stop; the operation checks it when it can.
class TVXCancellationToken {
public:
    TVXCancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    bool isCancelled() const { return flag_->load(); }
    void cancel() const { flag_->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// What an operation threw, as an error: the thrown object itself when it is an Error, otherwise
// an Error carrying its text.
ErrorPtr thrownError(std::exception_ptr thrown);

namespace concurrency_detail {

// Tells what a completion throws apart from what the operation around it throws: the
// completion's exception goes on to whoever called the completion, also when the operation
// called it before returning; only the operation's own exception becomes its outcome.
class CompletionCall {
public:
    template <class F, class R>
    void operator()(F& completion, R&& result) {
        try {
            completion(std::forward<R>(result));
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            thrown_ = std::current_exception();
            throw;
        }
    }
    // Whether the exception being handled is the one the completion threw.
    bool threwCurrentException() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return thrown_ && thrown_ == std::current_exception();
    }

private:
    mutable std::mutex mutex_;
    std::exception_ptr thrown_;
};

}  // namespace concurrency_detail

// An asynchronous operation: it receives a cancellation token and completes exactly once.
template <class T>
using TVXAsyncOperation = std::function<void(TVXCancellationToken, std::function<void(Result<T>)>)>;

struct ConcurrencyDebugInfo {
    std::map<std::string, std::int64_t> activeOperations;
    std::int64_t storageKeyCount = 0;
    std::string description() const;
};

class TVXModernConcurrencyManager {
public:
    static TVXModernConcurrencyManager& shared();
    TVXModernConcurrencyManager(const TVXModernConcurrencyManager&) = delete;
    TVXModernConcurrencyManager& operator=(const TVXModernConcurrencyManager&) = delete;

    // Runs the operation while counting it under the label; completes with its value or error.
    // An operation that throws before completing completes with what it threw. What the
    // completion throws goes on to the completion's caller (out of `execute` when the operation
    // completes before returning).
    template <class T>
    void execute(const std::string& context, TVXAsyncOperation<T> operation,
                 std::function<void(Result<T>)> completion) {
        adjust(context, +1);
        auto once = std::make_shared<std::atomic<bool>>(false);
        auto call = std::make_shared<concurrency_detail::CompletionCall>();
        auto finish = [this, context, once, call, completion = std::move(completion)](Result<T> r) {
            if (once->exchange(true)) return;
            adjust(context, -1);
            if (completion) (*call)(completion, std::move(r));
        };
        try {
            operation(TVXCancellationToken(), finish);
        } catch (...) {
            if (call->threwCurrentException()) throw;
            finish(Result<T>::failure(thrownError(std::current_exception())));
        }
    }

    void setValue(std::any value, const std::string& key);
    template <class T>
    std::optional<T> getValue(const std::string& key) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = storage_.find(key);
        if (it == storage_.end()) return std::nullopt;
        if (const T* typed = std::any_cast<T>(&it->second)) return *typed;
        return std::nullopt;
    }
    void removeValue(const std::string& key);
    void clearStorage();

    // Races the operation against the limit (timed on the main queue's clock). On time-out the
    // operation is cancelled and the time-out is reported once it has ended; a value or error that
    // comes first is reported at once. An operation that throws before completing has ended with
    // what it threw. What the completion throws goes on to the completion's caller (out of
    // `withTimeout` when the operation completes before returning). The label plays no part.
    template <class T>
    void withTimeout(double seconds, const std::string& /*context*/, TVXAsyncOperation<T> operation,
                     std::function<void(Result<T>)> completion) {
        struct Race {
            std::mutex mutex;
            bool decided = false;
            bool timedOut = false;
            bool operationEnded = false;
            TVXCancellationToken token;
            std::function<void(Result<T>)> completion;
            concurrency_detail::CompletionCall call;
        };
        auto race = std::make_shared<Race>();
        race->completion = std::move(completion);
        if (std::isfinite(seconds)) {
            platform::MainQueue::shared().asyncAfter(std::max(0.0, seconds), [race] {
                std::unique_lock<std::mutex> lock(race->mutex);
                if (race->decided) return;
                race->decided = true;
                race->timedOut = true;
                race->token.cancel();
                // The operation's own end reports the time-out.
            });
        }
        auto ended = [race](Result<T> r) {
            std::function<void(Result<T>)> deliver;
            bool timedOut;
            {
                std::lock_guard<std::mutex> lock(race->mutex);
                if (race->operationEnded) return;
                race->operationEnded = true;
                timedOut = race->timedOut;
                race->decided = true;
                deliver = std::move(race->completion);
            }
            if (!deliver) return;
            if (timedOut) {
                race->call(deliver, Result<T>::failure(makeError<TVXTaskError>(TVXTaskError::timeout())));
            } else {
                race->call(deliver, std::move(r));
            }
        };
        try {
            operation(race->token, ended);
        } catch (...) {
            if (race->call.threwCurrentException()) throw;
            // Thrown before it completed: the operation has ended with what it threw.
            ended(Result<T>::failure(thrownError(std::current_exception())));
        }
    }

    ConcurrencyDebugInfo getDebugInfo() const;

private:
    TVXModernConcurrencyManager() = default;
    void adjust(const std::string& context, std::int64_t delta);

    mutable std::mutex mutex_;
    std::map<std::string, std::any> storage_;
    std::map<std::string, std::int64_t> activeOperations_;
};

// The process-wide manager offered to hosts.
inline TVXModernConcurrencyManager& TVXConcurrency() { return TVXModernConcurrencyManager::shared(); }

}  // namespace tvx
