#pragma once
// The one rendering context that frame rendering shares: created on first use, dropped on memory
// pressure and at the end of a session, re-created on the next rendering.

#include <cstdint>
#include <memory>
#include <mutex>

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

    static CIContextManager& shared();

    // The cached context, made and stored first when there is none; never fails.
    std::shared_ptr<const Context> context();
    // The cached context as it is, without making one (none before first use or after a drop).
    std::shared_ptr<const Context> cachedContext() const;
    // Drops the context (the platform's memory warning).
    void handleMemoryWarning();
    // Drops the context and stops listening for memory warnings (session teardown).
    void releaseContext();
    bool isListeningForMemoryWarnings() const;
    static ContextOptions makeContextOptions(std::uint64_t physicalMemoryBytes);

private:
    CIContextManager() = default;
    mutable std::mutex contextLock_;
    std::shared_ptr<const Context> cachedContext_;
    std::uint64_t nextSerial_ = 1;
    bool listening_ = true;
};

}  // namespace tvx
