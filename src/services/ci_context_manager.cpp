/*
 * Keeps the single rendering context behind contextLock_. context() returns the cached context or
 * builds one whose options depend on physical memory; a memory warning or releaseContext drops it,
 * so the next context() call builds a fresh one with the next serial.
 */
#include "services/ci_context_manager.h"

#include <unistd.h>

#include "platform/ui/application.h"

namespace tvx {

using platform::NotificationCenter;

CIContextManager& CIContextManager::shared() {
    static CIContextManager manager;
    return manager;
}

CIContextManager::CIContextManager() {
    // Heard on the posting thread: dropping the context takes only the lock.
    memoryWarningObserver_ = NotificationCenter::defaultCenter().addObserver(
        platform::UIApplication::didReceiveMemoryWarningNotification, nullptr, platform::NotificationQueue::posting,
        [this](const platform::Notification&) { handleMemoryWarning(); });
}

CIContextManager::~CIContextManager() {
    // The centre outlives every other object of the process.
    NotificationCenter::defaultCenter().removeObserver(memoryWarningObserver_);
}

CIContextManager::ContextOptions CIContextManager::makeContextOptions(std::uint64_t physicalMemoryBytes) {
    ContextOptions o;
    // Exactly 3 GiB (3221225472 bytes) turns caching on and 4 GiB turns it off; unknown memory,
    // passed as 0, also turns it on.
    o.cacheIntermediates = physicalMemoryBytes <= 3ull * (1ull << 30);
    return o;
}

std::shared_ptr<const CIContextManager::Context> CIContextManager::context() {
    {
        std::lock_guard lock(contextLock_);
        // The lock is released while the context is built, so two callers may both build one; each
        // gets its own serial and the later store wins.
        if (cachedContext_) return cachedContext_;
    }
    // If either sysconf call fails (-1), memory counts as 0.
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    const std::uint64_t memory =
        pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
    auto made = std::make_shared<Context>();
    made->options = makeContextOptions(memory);
    std::lock_guard lock(contextLock_);
    made->serial = nextSerial_++;
    cachedContext_ = made;
    return made;
}

std::shared_ptr<const CIContextManager::Context> CIContextManager::cachedContext() const {
    std::lock_guard lock(contextLock_);
    return cachedContext_;
}

void CIContextManager::handleMemoryWarning() {
    std::lock_guard lock(contextLock_);
    cachedContext_.reset();
}

void CIContextManager::releaseContext() {
    platform::NotificationObserverPtr observer;
    {
        std::lock_guard lock(contextLock_);
        cachedContext_.reset();
        // The observer is moved out under the lock and removed only after the lock is released.
        // Afterwards isListeningForMemoryWarnings reports false.
        observer = std::move(memoryWarningObserver_);
    }
    NotificationCenter::defaultCenter().removeObserver(observer);
}

bool CIContextManager::isListeningForMemoryWarnings() const {
    std::lock_guard lock(contextLock_);
    return memoryWarningObserver_ != nullptr;
}

}  // namespace tvx
