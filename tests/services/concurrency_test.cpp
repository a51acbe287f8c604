/*
 * Tests the shared TVXConcurrency manager against a virtual clock. execute counts in-flight
 * operations per label and turns anything an operation throws into a failure result. withTimeout
 * races an operation against a limit on the main queue. A string-keyed store holds values of any
 * type, and the debug info describes both. Operations receive a cancellation token and a
 * completion; tests keep that completion to finish an operation later, and advance
 * MainQueue::shared() to let timers fire. Each test checks that a completion runs exactly once,
 * whatever order completion, throw and timer arrive in.
 */
#include "services/concurrency.h"

#include <gtest/gtest.h>

#include "testkit/virtual_time.h"

namespace tvx {
namespace {

using platform::MainQueue;

class Concurrency : public testkit::VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        // The manager is shared by every test, so stored values are cleared to let storageKeyCount
        // start from zero.
        TVXConcurrency().clearStorage();
    }
};

TEST_F(Concurrency, ActorIsolatedHoldsOneValue) {
    ActorIsolated<bool> flag(false);
    EXPECT_FALSE(flag.get());
    flag.set(true);
    EXPECT_TRUE(flag.get());
    ActorIsolated<double> time(0);
    EXPECT_EQ(time.get(), 0);
}

TEST_F(Concurrency, ExecuteCountsOverlappingOperationsPerLabel) {
    auto& manager = TVXConcurrency();
    std::function<void(Result<int>)> finishFirst, finishSecond;
    std::optional<int> first;
    ErrorPtr secondError;
    manager.execute<int>(
        "upload", [&](TVXCancellationToken, std::function<void(Result<int>)> done) { finishFirst = done; },
        [&](Result<int> r) { first = r.value(); });
    manager.execute<int>(
        "upload", [&](TVXCancellationToken, std::function<void(Result<int>)> done) { finishSecond = done; },
        [&](Result<int> r) { secondError = r.error(); });
    // Both operations are still pending, so the label's count is 2; at() fails the test if the
    // label had no entry.
    EXPECT_EQ(manager.getDebugInfo().activeOperations.at("upload"), 2);

    finishFirst(Result<int>::success(7));
    auto failure = makeError<Error>("disk full");
    finishSecond(Result<int>::failure(failure));
    EXPECT_EQ(first, 7);
    EXPECT_EQ(secondError, failure);  // the same error, rethrown unchanged
    // Once the count falls to zero the label's entry is removed, not left at zero.
    EXPECT_EQ(manager.getDebugInfo().activeOperations.count("upload"), 0u);
}

TEST_F(Concurrency, ExecuteOfAThrowingOperationCountsDownAndCompletes) {
    auto& manager = TVXConcurrency();
    std::function<void(Result<int>)> finishOther;
    // A pending operation under the same label keeps the scan count at 1, so each case below shows
    // its own operation counted up and back down.
    manager.execute<int>(
        "scan", [&](TVXCancellationToken, std::function<void(Result<int>)> done) { finishOther = done; }, nullptr);
    struct Case {
        const char* name;
        std::function<void(std::function<void(Result<int>)>)> body;
        const char* description;
    };
    // A thrown TVXTaskError keeps its description, a standard exception gives its what() text, and
    // any other thrown value gives "unknown error". A null description means the completion must
    // see success.
    const Case cases[] = {
        {"an error of ours", [](auto) { throw TVXTaskError::cancelled(); }, "cancelled"},
        {"a standard exception", [](auto) { throw std::runtime_error("camera gone"); }, "camera gone"},
        {"anything else", [](auto) { throw 42; }, "unknown error"},
        // Completed first, then threw: the completion has run once and the count is back already.
        {"completed, then threw",
         [](auto done) {
             // The exception after completing is swallowed: the completion does not run a second
             // time and nothing escapes execute.
             done(Result<int>::success(1));
             throw std::runtime_error("late");
         },
         nullptr},
    };
    for (const auto& c : cases) {
        int calls = 0;
        std::optional<Result<int>> outcome;
        manager.execute<int>(
            "scan", [&](TVXCancellationToken, std::function<void(Result<int>)> done) { c.body(done); },
            [&](Result<int> r) {
                ++calls;
                outcome = std::move(r);
            });
        EXPECT_EQ(calls, 1) << c.name;
        // Only the pending operation from above remains counted, even after a throw.
        EXPECT_EQ(manager.getDebugInfo().activeOperations.at("scan"), 1) << c.name;  // the other one only
        ASSERT_TRUE(outcome) << c.name;
        if (!c.description) {
            EXPECT_TRUE(outcome->ok()) << c.name;
            continue;
        }
        ASSERT_FALSE(outcome->ok()) << c.name;
        EXPECT_EQ(outcome->error()->description(), c.description) << c.name;
    }
    // The thrown error keeps its own type.
    std::optional<Result<int>> typed;
    manager.execute<int>(
        "other", [](TVXCancellationToken, auto) -> void { throw TVXTaskError::timeout(); },
        [&](Result<int> r) { typed = std::move(r); });
    ASSERT_TRUE(typed && !typed->ok());
    auto taskError = std::dynamic_pointer_cast<const TVXTaskError>(typed->error());
    ASSERT_TRUE(taskError);
    EXPECT_EQ(taskError->kind(), TVXTaskError::Case::timeout);

    // Finishing the last pending operation empties the map, since the throwing operation under
    // "other" left no entry either.
    finishOther(Result<int>::success(0));
    EXPECT_TRUE(manager.getDebugInfo().activeOperations.empty());
}

TEST_F(Concurrency, KeyValueStore) {
    auto& manager = TVXConcurrency();
    manager.setValue(std::string("text"), "k");
    // Asking for a different type than the one stored gives nothing rather than a conversion.
    EXPECT_FALSE(manager.getValue<int>("k"));
    EXPECT_EQ(manager.getValue<std::string>("k"), "text");
    EXPECT_EQ(manager.getDebugInfo().storageKeyCount, 1);
    // Removing an absent key is a no-op.
    manager.removeValue("missing");
    manager.removeValue("k");
    EXPECT_EQ(manager.getDebugInfo().storageKeyCount, 0);
    manager.setValue(1, "a");
    manager.clearStorage();
    EXPECT_EQ(manager.getDebugInfo().storageKeyCount, 0);
}

TEST_F(Concurrency, DebugDescription) {
    ConcurrencyDebugInfo info;
    info.activeOperations = {{"a", 2}};
    info.storageKeyCount = 3;
    // Labels are quoted and joined as in a dictionary literal, and an empty map prints as [:].
    EXPECT_EQ(info.description(), "TVXModernConcurrency Debug Info:\n  Active Operations: [\"a\": 2]\n  Storage Keys: 3");
    EXPECT_EQ(ConcurrencyDebugInfo().description(),
              "TVXModernConcurrency Debug Info:\n  Active Operations: [:]\n  Storage Keys: 0");
}

TEST_F(Concurrency, TimeoutWaitsForACancelledOperationToStop) {
    std::function<void(Result<int>)> finish;
    TVXCancellationToken seen;
    std::optional<Result<int>> outcome;
    TVXConcurrency().withTimeout<int>(
        0.1, "ctx",
        [&](TVXCancellationToken token, std::function<void(Result<int>)> done) {
            seen = token;
            finish = done;
        },
        [&](Result<int> r) { outcome = std::move(r); });
    // At the limit the token is cancelled, but the result waits until the operation itself reports
    // back.
    MainQueue::shared().advance(platform::seconds(0.1));
    EXPECT_TRUE(seen.isCancelled());
    EXPECT_FALSE(outcome);  // not before the operation has ended
    // The operation ends with a value, yet the timeout has already decided the race, so the caller
    // gets the timeout error.
    finish(Result<int>::success(1));
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->ok());
    auto error = std::dynamic_pointer_cast<const TVXTaskError>(outcome->error());
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, TVXTaskError::timeout());
}

TEST_F(Concurrency, TimeoutPassesAnEarlyValueOrError) {
    std::optional<Result<int>> value, failure;
    TVXConcurrency().withTimeout<int>(
        1.0, "ctx", [](TVXCancellationToken, std::function<void(Result<int>)> done) { done(Result<int>::success(5)); },
        [&](Result<int> r) { value = std::move(r); });
    auto own = makeError<Error>("own");
    TVXConcurrency().withTimeout<int>(
        1.0, "ctx", [&](TVXCancellationToken, std::function<void(Result<int>)> done) { done(Result<int>::failure(own)); },
        [&](Result<int> r) { failure = std::move(r); });
    ASSERT_TRUE(value && failure);
    EXPECT_EQ(value->value(), 5);
    EXPECT_EQ(failure->error(), own);
    // Both races were decided by the operations, so the timers firing later change nothing.
    MainQueue::shared().advance(platform::seconds(2));  // the timers find the races decided
    EXPECT_EQ(value->value(), 5);
}

TEST_F(Concurrency, TimeoutOfAThrowingOperationCompletesOnceWithWhatItThrew) {
    using Done = std::function<void(Result<int>)>;
    struct Case {
        const char* name;
        std::function<void(Done&)> body;
        const char* description;          // none: the operation's own value, 1
    };
    const Case cases[] = {
        {"an error of ours", [](Done&) { throw TVXTaskError::cancelled(); }, "cancelled"},
        {"a standard exception", [](Done&) { throw std::runtime_error("camera gone"); }, "camera gone"},
        {"anything else", [](Done&) { throw 42; }, "unknown error"},
        // Completed first, then threw: the value stands.
        {"completed, then threw",
         [](Done& done) {
             done(Result<int>::success(1));
             throw std::runtime_error("late");
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        std::optional<Result<int>> outcome;
        Done kept;
        TVXCancellationToken seen;
        // Each throw decides the race at once with the same error mapping as execute; a completion
        // before the throw keeps its value.
        TVXConcurrency().withTimeout<int>(
            0.1, "ctx",
            [&](TVXCancellationToken token, Done done) {
                seen = token;
                kept = done;
                c.body(done);
            },
            [&](Result<int> r) {
                ++calls;
                outcome = std::move(r);
            });
        // Decided at once, before the limit.
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(outcome);
        if (c.description) {
            ASSERT_FALSE(outcome->ok());
            EXPECT_EQ(outcome->error()->description(), c.description);
        } else {
            ASSERT_TRUE(outcome->ok());
            EXPECT_EQ(outcome->value(), 1);
        }
        // The limit passes, and the completion the operation was given runs late: the race stays
        // decided.
        MainQueue::shared().advance(platform::seconds(0.2));
        // The token is never cancelled because the race ended before the limit, and the late call
        // of the kept completion is ignored.
        EXPECT_FALSE(seen.isCancelled());
        kept(Result<int>::success(2));
        EXPECT_EQ(calls, 1);
    }
    // The thrown error keeps its own type.
    std::optional<Result<int>> typed;
    // The thrown error reaches the caller as the same TVXTaskError type and value.
    TVXConcurrency().withTimeout<int>(
        1.0, "ctx", [](TVXCancellationToken, Done) -> void { throw TVXTaskError::unknown(); },
        [&](Result<int> r) { typed = std::move(r); });
    ASSERT_TRUE(typed && !typed->ok());
    auto taskError = std::dynamic_pointer_cast<const TVXTaskError>(typed->error());
    ASSERT_TRUE(taskError);
    EXPECT_EQ(*taskError, TVXTaskError::unknown());
}

TEST_F(Concurrency, AThrowingCompletionsExceptionGoesOnAndTheResultIsDeliveredOnce) {
    using Done = std::function<void(Result<int>)>;
    struct Case {
        const char* name;
        bool timed;        // withTimeout, else execute
        bool synchronous;  // the operation completes before it returns, else later
    };
    const Case cases[] = {
        {"execute, completed before returning", false, true},
        {"execute, completed later", false, false},
        {"withTimeout, completed before returning", true, true},
        {"withTimeout, completed later", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        std::optional<int> delivered;
        Done kept;
        // In the synchronous cases the operation completes inside the call that starts it, so the
        // completion's exception leaves start() itself. Otherwise it leaves the later call of
        // kept.
        TVXAsyncOperation<int> operation = [&](TVXCancellationToken, Done done) {
            kept = done;
            if (c.synchronous) done(Result<int>::success(3));
        };
        std::function<void(Result<int>)> completion = [&](Result<int> r) {
            ++calls;
            delivered = r.value();
            // The completion throws after recording. This shows the exception is rethrown to
            // whoever triggered delivery and does not cause a second delivery.
            throw std::runtime_error("host fault");
        };
        auto start = [&] {
            if (c.timed)
                TVXConcurrency().withTimeout<int>(5, "ctx", operation, completion);
            else
                TVXConcurrency().execute<int>("delivery", operation, completion);
        };
        if (c.synchronous) {
            EXPECT_THROW(start(), std::runtime_error);
        } else {
            EXPECT_NO_THROW(start());
            ASSERT_TRUE(kept);
            EXPECT_THROW(kept(Result<int>::success(3)), std::runtime_error);
        }
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(delivered, 3);
        // For execute the label's count is back to zero despite the throw; the timed cases never
        // use this label, so for them this holds trivially.
        EXPECT_EQ(TVXConcurrency().getDebugInfo().activeOperations.count("delivery"), 0u);
        // Neither a second completion nor the limit delivers anything more.
        ASSERT_TRUE(kept);
        EXPECT_NO_THROW(kept(Result<int>::success(4)));
        // Six seconds pass the five-second limit, yet the decided race delivers nothing more.
        MainQueue::shared().advance(platform::seconds(6));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(delivered, 3);
    }
}

}  // namespace
}  // namespace tvx
