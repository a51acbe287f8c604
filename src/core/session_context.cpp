/*
 * Keeps the running session's context in one process-wide slot behind a mutex; install replaces
 * it, and current hands out a shared reference that stays valid even after a later install.
 */
#include "core/session_context.h"

#include <mutex>

namespace tvx {
namespace {
struct Slot {
    std::mutex mutex;
    std::shared_ptr<TVXSessionContext> context;
};
Slot& slot() {
    static Slot s;
    return s;
}
}  // namespace

void TVXSession::install(std::shared_ptr<TVXSessionContext> context) {
    std::lock_guard<std::mutex> lock(slot().mutex);
    slot().context = std::move(context);
}

std::shared_ptr<TVXSessionContext> TVXSession::current() {
    std::lock_guard<std::mutex> lock(slot().mutex);
    return slot().context;
}

}  // namespace tvx
