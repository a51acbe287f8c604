#pragma once
// The main queue (pumped by the host or a test), serial queues with their own thread, and a
// small concurrent pool for detached work. Delayed work is timed by the process clock.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/clock.h"

namespace tvx::platform {

using Task = std::function<void()>;

// Immediate and timed tasks, in order; the engine under every queue.
class TaskList {
public:
    explicit TaskList(std::shared_ptr<Clock> clock);
    ~TaskList();

    void post(Task task);
    void postAfter(Duration delay, Task task);
    // Pops the next task that may run now, if any.
    bool popReady(Task& out);
    // Waits until a task is ready, `stop` is set, or the real timeout passes (virtual clocks wake
    // their waiters when they move). Returns false when stopping.
    bool waitForReady(Duration realTimeout);
    // Earliest pending deadline, if any timed task waits.
    bool nextDeadline(Duration& out) const;
    void stop();
    void clear();
    std::shared_ptr<Clock> clock() const { return clock_; }
    bool empty() const;

private:
    bool readyLocked() const;
    std::shared_ptr<Clock> clock_;
    std::size_t observerToken_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Task> immediate_;
    std::multimap<std::pair<Duration, std::uint64_t>, Task> timed_;
    std::uint64_t sequence_ = 0;
    bool stopping_ = false;
};

// The queue of screen work. Tasks run only when someone pumps it: the host's run loop or a test.
class MainQueue {
public:
    static MainQueue& shared();

    void async(Task task);
    void asyncAfter(Duration delay, Task task);
    void asyncAfter(double delaySeconds, Task task) { asyncAfter(seconds(delaySeconds), std::move(task)); }

    // Runs every task that is ready now, including those posted while draining. Returns the count.
    std::size_t drain();
    // With a virtual clock: moves time forward by `by`, stopping at each timer's deadline to run it.
    void advance(Duration by);
    // Pumps until `done` answers true or the real-time timeout passes; returns `done()`.
    bool runUntil(const std::function<bool()>& done, Duration realTimeout);
    // True on the thread that is pumping the queue (or that created it, before any pump).
    bool isCurrent() const;
    // Drops pending tasks and picks up the process clock again (tests call this between cases).
    void reset();
    // True when no task waits, neither ready nor timed.
    bool isIdle() const;
    std::shared_ptr<Clock> clock() const;

private:
    MainQueue();
    std::shared_ptr<TaskList> list() const;
    mutable std::mutex mutex_;
    std::shared_ptr<TaskList> list_;
    std::thread::id owner_;
};

// A queue whose tasks run one at a time, in order, on a thread of its own.
class SerialQueue {
public:
    explicit SerialQueue(std::string label, std::shared_ptr<Clock> clock = Clock::current());
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task task);
    void asyncAfter(Duration delay, Task task);
    // Runs `task` on the queue and waits for it (never call from the queue itself).
    void sync(const Task& task);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    const std::string& label() const { return label_; }

private:
    void run();
    std::string label_;
    std::shared_ptr<TaskList> list_;
    std::thread thread_;
};

// A few threads for work that belongs to no particular queue.
class ConcurrentQueue {
public:
    static ConcurrentQueue& global();
    explicit ConcurrentQueue(std::size_t threads);
    ~ConcurrentQueue();
    void async(Task task);

private:
    std::shared_ptr<TaskList> list_;
    std::vector<std::thread> threads_;
};

}  // namespace tvx::platform
