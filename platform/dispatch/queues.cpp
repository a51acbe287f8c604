/*
 * Holds pending work in TaskList: a FIFO deque of immediate tasks and a multimap of timed tasks
 * keyed by deadline and post sequence, all under one mutex with a condition variable. MainQueue
 * runs a list only when a caller pumps it through drain, advance or runUntil, and tests can swap
 * that list with reset. SerialQueue gives a list one worker thread that loops between popReady and
 * waitForReady. ConcurrentQueue shares one list among several such threads. With a virtual clock,
 * a clock observer wakes any waiter when time moves.
 */
#include "platform/dispatch/queues.h"

#include <algorithm>

namespace tvx::platform {

// --- TaskList ---------------------------------------------------------------------------------

TaskList::TaskList(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {
    // A null clock falls back to the process clock once, at construction; a later
    // Clock::setCurrent does not change this list.
    if (!clock_) clock_ = Clock::current();
    if (clock_->isVirtual()) {
        // Taking mutex_ before notify_all means a waiter cannot test readiness, miss this wake-up,
        // and then sleep on a stale time.
        observerToken_ = clock_->addObserver([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            cv_.notify_all();
        });
    }
}

TaskList::~TaskList() {
    // Token 0 means nothing was registered, since VirtualClock hands out tokens from 1.
    // removeObserver waits for any notification in progress, so the lambda capturing this has
    // finished before the members go.
    if (observerToken_ != 0) clock_->removeObserver(observerToken_);
}

void TaskList::post(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        immediate_.push_back(std::move(task));
    }
    cv_.notify_one();
}

void TaskList::postAfter(Duration delay, Task task) {
    // A zero or negative delay joins the immediate deque, behind any work already posted there.
    if (delay.count() <= 0) {
        post(std::move(task));
        return;
    }
    Duration deadline = clock_->now() + delay;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // sequence_ breaks ties, so two tasks with the same deadline run in the order they were
        // posted.
        timed_.emplace(std::make_pair(deadline, sequence_++), std::move(task));
    }
    cv_.notify_one();
}

bool TaskList::readyLocked() const {
    if (!immediate_.empty()) return true;
    return !timed_.empty() && timed_.begin()->first.first <= clock_->now();
}

bool TaskList::popReady(Task& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Timed tasks whose deadline passed go first when they are older than the immediate ones;
    // keeping it simple: due timers run before newly posted work, in deadline order.
    if (!timed_.empty() && timed_.begin()->first.first <= clock_->now()) {
        out = std::move(timed_.begin()->second);
        timed_.erase(timed_.begin());
        return true;
    }
    // Only one task is handed out per call, so a caller's loop checks the timers again before each
    // immediate task.
    if (!immediate_.empty()) {
        out = std::move(immediate_.front());
        immediate_.pop_front();
        return true;
    }
    return false;
}

bool TaskList::waitForReady(Duration realTimeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The timeout is measured on the real steady clock even when the list's clock is virtual.
    auto limit = std::chrono::steady_clock::now() + realTimeout;
    while (!stopping_ && !readyLocked()) {
        auto wakeAt = limit;
        // With a real clock, the wait is cut short at the earliest deadline. For example, with a
        // 50 ms timeout and a timer due in 20 ms, the thread wakes at 20 ms. A virtual clock only
        // moves through its observer, which notifies cv_.
        if (!clock_->isVirtual() && !timed_.empty()) {
            auto untilDeadline = timed_.begin()->first.first - clock_->now();
            wakeAt = std::min(wakeAt, std::chrono::steady_clock::now() +
                                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(untilDeadline));
        }
        // A timeout before the limit, which is a deadline wake, and any spurious wake-up both loop
        // back to check readiness.
        if (cv_.wait_until(lock, wakeAt) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= limit) {
            break;
        }
    }
    // This answers true both when a task is ready and when the limit passed; only stopping gives
    // false.
    return !stopping_;
}

bool TaskList::nextDeadline(Duration& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (timed_.empty()) return false;
    out = timed_.begin()->first.first;
    return true;
}

void TaskList::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stop keeps pending tasks; it only makes waitForReady return false.
        stopping_ = true;
    }
    cv_.notify_all();
}

void TaskList::clear() {
    std::deque<Task> immediate;
    std::multimap<std::pair<Duration, std::uint64_t>, Task> timed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        immediate.swap(immediate_);
        timed.swap(timed_);
    }
    // Destroyed outside the lock: a task's captures may post again while they go.
}

bool TaskList::empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return immediate_.empty() && timed_.empty();
}

// --- MainQueue --------------------------------------------------------------------------------

MainQueue::MainQueue()
    : list_(std::make_shared<TaskList>(Clock::current())), owner_(std::this_thread::get_id()) {}

MainQueue& MainQueue::shared() {
    // Never destroyed: a worker still finishing while the process exits may post to it at any
    // point of static destruction, and must find it whole.
    static MainQueue* const queue = new MainQueue();
    return *queue;
}

std::shared_ptr<TaskList> MainQueue::list() const {
    // list_ is guarded because reset replaces it. Callers keep the returned shared_ptr, so a list
    // in use outlives a concurrent reset.
    std::lock_guard<std::mutex> lock(mutex_);
    return list_;
}

std::shared_ptr<Clock> MainQueue::clock() const { return list()->clock(); }

bool MainQueue::isIdle() const { return list()->empty(); }

void MainQueue::async(Task task) { list()->post(std::move(task)); }

void MainQueue::asyncAfter(Duration delay, Task task) { list()->postAfter(delay, std::move(task)); }

std::size_t MainQueue::drain() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Pumping makes the calling thread the owner that isCurrent reports.
        owner_ = std::this_thread::get_id();
    }
    auto tasks = list();
    std::size_t count = 0;
    Task task;
    while (tasks->popReady(task)) {
        // run is destroyed at the end of each iteration, so a task's captures are released before
        // the next task starts.
        Task run = std::move(task);
        task = nullptr;
        run();
        ++count;
    }
    return count;
}

void MainQueue::advance(Duration by) {
    auto tasks = list();
    auto clock = std::dynamic_pointer_cast<VirtualClock>(tasks->clock());
    // Without a virtual clock, by is ignored and only ready work runs.
    if (!clock) {
        drain();
        return;
    }
    // For example, at now 0 with by 100 ms and timers at 30 and 70 ms: setNow(30) and drain,
    // setNow(70) and drain, then setNow(100) and drain. nextDeadline is read again on every pass,
    // so timers posted while draining that fall due by the target also run in order.
    Duration target = clock->now() + by;
    drain();
    Duration next;
    while (tasks->nextDeadline(next) && next <= target) {
        clock->setNow(next);
        drain();
    }
    clock->setNow(target);
    drain();
}

bool MainQueue::runUntil(const std::function<bool()>& done, Duration realTimeout) {
    auto limit = std::chrono::steady_clock::now() + realTimeout;
    auto tasks = list();
    while (!done()) {
        drain();
        if (done()) break;
        auto now = std::chrono::steady_clock::now();
        if (now >= limit) break;
        auto remaining = std::chrono::duration_cast<Duration>(limit - now);
        // The wait is capped at 50 ms so done is polled again even when nothing is posted, since
        // it may depend on state outside the queue.
        tasks->waitForReady(std::min<Duration>(remaining, std::chrono::milliseconds(50)));
    }
    return done();
}

bool MainQueue::isCurrent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return owner_ == std::this_thread::get_id();
}

void MainQueue::reset() {
    std::shared_ptr<TaskList> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = list_;
        // The new list picks up whatever clock is current now, so a test that installs a virtual
        // clock and then resets gets that clock.
        list_ = std::make_shared<TaskList>(Clock::current());
        owner_ = std::this_thread::get_id();
    }
    // The old list is cleared after mutex_ is released; a drain that still holds it keeps its
    // reference.
    old->clear();
}

// --- SerialQueue ------------------------------------------------------------------------------

SerialQueue::SerialQueue(std::string label, std::shared_ptr<Clock> clock)
    : label_(std::move(label)), list_(std::make_shared<TaskList>(std::move(clock))) {
    // The thread starts after label_ and list_ are initialised, so run sees both.
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    list_->stop();
    if (thread_.joinable()) {
        // When the last owner lets go inside one of the queue's own tasks, joining would wait on
        // itself. The thread is detached instead, and run's own reference keeps the list alive.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

void SerialQueue::run() {
    // The queue may be destroyed by one of its own tasks (the last owner let go there): the loop
    // keeps its own reference to the task list and never touches the queue object again.
    std::shared_ptr<TaskList> list = list_;
    Task task;
    for (;;) {
        while (list->popReady(task)) {
            Task run = std::move(task);
            task = nullptr;
            run();
        }
        // The hour-long timeout only bounds a single wait; the loop resumes after it and exits
        // only once stop is set.
        if (!list->waitForReady(std::chrono::seconds(3600))) break;
    }
}

void SerialQueue::async(Task task) { list_->post(std::move(task)); }

void SerialQueue::asyncAfter(Duration delay, Task task) { list_->postAfter(delay, std::move(task)); }

void SerialQueue::sync(const Task& task) {
    // On the queue's own thread the task runs inline, because posting it and waiting would block
    // forever.
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The lambda refers to these stack locals by reference. The caller does not return until done
    // is set under m, after task() has returned.
    list_->post([&] {
        task();
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
}

// --- ConcurrentQueue --------------------------------------------------------------------------

ConcurrentQueue& ConcurrentQueue::global() {
    // Four threads; as a function-local static, the pool is destroyed at exit, which joins them.
    static ConcurrentQueue queue(4);
    return queue;
}

ConcurrentQueue::ConcurrentQueue(std::size_t threads)
    : list_(std::make_shared<TaskList>(std::make_shared<SystemClock>())) {
    for (std::size_t i = 0; i < threads; ++i) {
        // Each thread captures the list by shared_ptr, not this, and every thread takes from that
        // one list, so tasks may run in parallel and out of posting order.
        threads_.emplace_back([list = list_] {
            Task task;
            for (;;) {
                while (list->popReady(task)) {
                    Task run = std::move(task);
                    task = nullptr;
                    run();
                }
                if (!list->waitForReady(std::chrono::seconds(3600))) break;
            }
        });
    }
}

ConcurrentQueue::~ConcurrentQueue() {
    list_->stop();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void ConcurrentQueue::async(Task task) { list_->post(std::move(task)); }

}  // namespace tvx::platform
