/*
 * Stores the host's resource provider in a process-wide slot behind a mutex and offers shortcuts
 * that fetch one component provider from it. Each shortcut copies the shared pointer under the
 * lock and then calls the provider after the lock is released, so no provider method runs while
 * the lock is held.
 */
#include "core/resource_provider.h"

#include <mutex>

namespace tvx {
namespace {
// Written by the host's configuration and read by screens; the lock only keeps the shared
// pointer itself whole.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<KYCResourceProvider>& stored() {
    static std::shared_ptr<KYCResourceProvider> provider;
    return provider;
}
}  // namespace

// Passing null clears the registry; later shortcuts then return null.
void TVXResources::setResource(std::shared_ptr<KYCResourceProvider> provider) {
    std::lock_guard<std::mutex> lock(registryMutex());
    stored() = std::move(provider);
}

std::shared_ptr<KYCResourceProvider> TVXResources::resource() {
    std::lock_guard<std::mutex> lock(registryMutex());
    return stored();
}

std::shared_ptr<KYCColorProvider> TVXResources::colors() {
    // Holding this copy keeps the provider alive for the call even if setResource swaps it
    // meanwhile.
    auto r = resource();
    return r ? r->colors() : nullptr;
}
std::shared_ptr<KYCImageProvider> TVXResources::images() {
    auto r = resource();
    return r ? r->images() : nullptr;
}
std::shared_ptr<KYCAnimationProvider> TVXResources::jsons() {
    auto r = resource();
    return r ? r->jsons() : nullptr;
}
std::shared_ptr<KYCButtonStyleProvider> TVXResources::buttonStyles() {
    auto r = resource();
    return r ? r->buttonStyles() : nullptr;
}
std::shared_ptr<KYCPopupStyleProvider> TVXResources::popupStyles() {
    auto r = resource();
    return r ? r->popupStyles() : nullptr;
}
std::shared_ptr<KYCViewControllerProvider> TVXResources::viewControllers() {
    auto r = resource();
    return r ? r->viewControllers() : nullptr;
}
std::shared_ptr<KYCViewProvider> TVXResources::views() {
    auto r = resource();
    return r ? r->views() : nullptr;
}

}  // namespace tvx
