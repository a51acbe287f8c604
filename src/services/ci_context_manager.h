#pragma once
// The one rendering context that frame rendering shares: created on first use, dropped on memory
// pressure (the application's memory-warning notification) and at the end of a session,
// re-created on the next rendering.

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/foundation/notification_center.h"

namespace tvx {

class CIContextManager {
public:
    struct ContextOptions {
        bool useSoftwareRenderer = false;
        bool cacheIntermediates = false;  // only on devices with at most 3 GiB of memory
        bool priorityRequestLow = false;
    };
    // A rendering context: its options and a serial number (each new context gets the next one).
    struct Context {
        ContextOptions options;
        std::uint64_t serial = 0;
    };

    // Made on first use; from then on it hears the application's memory warnings.
    static CIContextManager& shared();
    ~CIContextManager();
    CIContextManager(const CIContextManager&) = delete;
    CIContextManager& operator=(const CIContextManager&) = delete;

    // The cached context, made and stored first when there is none; never fails.
    std::shared_ptr<const Context> context();
    // The cached context as it is, without making one (none before first use or after a drop).
    std::shared_ptr<const Context> cachedContext() const;
    // Drops the context (what a memory warning does).
    void handleMemoryWarning();
    // Drops the context and stops listening for memory warnings for the rest of the process
    // (session teardown).
    void releaseContext();
    bool isListeningForMemoryWarnings() const;
    static ContextOptions makeContextOptions(std::uint64_t physicalMemoryBytes);

private:
    CIContextManager();
    mutable std::mutex contextLock_;
    std::shared_ptr<const Context> cachedContext_;
    std::uint64_t nextSerial_ = 1;
    platform::NotificationObserverPtr memoryWarningObserver_;  // none once released
};

}  // namespace tvx
