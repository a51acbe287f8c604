/*
 * Holds one process-wide hooks object in a function-local static guarded by a mutex, which
 * current() and install() share.
 */
#include "core/network_host.h"

#include <mutex>

namespace tvx {

namespace {
std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<TVXNetworkHooks>& hooksSlot() {
    static std::shared_ptr<TVXNetworkHooks> hooks;
    return hooks;
}
}  // namespace

std::shared_ptr<TVXNetworkHooks> TVXNetworkHooks::current() {
    std::lock_guard<std::mutex> lock(hooksMutex());
    // Installing null makes the next call here put a fresh do-nothing default back in place.
    if (!hooksSlot()) hooksSlot() = std::make_shared<TVXNetworkHooks>();
    return hooksSlot();
}

void TVXNetworkHooks::install(std::shared_ptr<TVXNetworkHooks> hooks) {
    std::lock_guard<std::mutex> lock(hooksMutex());
    hooksSlot() = std::move(hooks);
}

}  // namespace tvx
