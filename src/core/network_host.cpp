#include "core/network_host.h"

namespace tvx {

namespace {
std::mutex& hostMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<TVXNetworkHost>& hostSlot() {
    static std::shared_ptr<TVXNetworkHost> host;
    return host;
}
}  // namespace

std::shared_ptr<TVXNetworkHost> TVXNetworkHost::current() {
    std::lock_guard<std::mutex> lock(hostMutex());
    return hostSlot();
}

void TVXNetworkHost::setCurrent(std::shared_ptr<TVXNetworkHost> host) {
    std::lock_guard<std::mutex> lock(hostMutex());
    hostSlot() = std::move(host);
}

}  // namespace tvx
