/*
 * Holds the two installed services in one process-wide registry whose single mutex guards both
 * slots; each setter replaces its slot, and each getter returns a shared reference, or null before
 * anything is installed.
 */
#include "core/session_services.h"

#include <mutex>

namespace tvx {
namespace {
struct Registry {
    std::mutex mutex;
    std::shared_ptr<TVXImageDownloading> downloads;
    std::shared_ptr<TVXLivenessMediaStore> mediaStore;
};
Registry& registry() {
    static Registry r;
    return r;
}
}  // namespace

// Passing null uninstalls the service, so callers of imageDownloads must handle an empty pointer.
void TVXSessionServices::setImageDownloads(std::shared_ptr<TVXImageDownloading> service) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().downloads = std::move(service);
}

std::shared_ptr<TVXImageDownloading> TVXSessionServices::imageDownloads() {
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().downloads;
}

void TVXSessionServices::setLivenessMediaStore(std::shared_ptr<TVXLivenessMediaStore> store) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().mediaStore = std::move(store);
}

std::shared_ptr<TVXLivenessMediaStore> TVXSessionServices::livenessMediaStore() {
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().mediaStore;
}

}  // namespace tvx
