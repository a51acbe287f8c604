/*
 * Implements the non-template parts of the concurrency helpers: turning a caught exception into an
 * ErrorPtr, the text of each task error, the debug summary, and the manager's counters and
 * key-value store, each guarded by the one mutex_.
 */
#include "services/concurrency.h"

namespace tvx {
namespace {
std::string taskErrorText(TVXTaskError::Case c) {
    switch (c) {
        case TVXTaskError::Case::timeout: return "timeout";
        case TVXTaskError::Case::cancelled: return "cancelled";
        case TVXTaskError::Case::unknown: return "unknown";
    }
    // Reached only for a value outside the enum, which yields empty text.
    return {};
}
}  // namespace

ErrorPtr thrownError(std::exception_ptr thrown) {
    // The error shares ownership of the thrown object, so its own type is kept.
    auto held = std::make_shared<std::exception_ptr>(thrown);
    try {
        std::rethrow_exception(thrown);
    } catch (const Error& error) {
        return ErrorPtr(held, &error);
    } catch (const std::exception& other) {
        // Any other standard exception becomes a new Error with its what() text; anything else
        // becomes "unknown error".
        return makeError<Error>(other.what());
    } catch (...) {
        return makeError<Error>("unknown error");
    }
}

TVXTaskError::TVXTaskError(Case c) : Error(taskErrorText(c)), case_(c) {}

// Labels appear in map order: {"scan": 2, "upload": 1} gives `["scan": 2, "upload": 1]`, and no
// labels gives "[:]".
std::string ConcurrencyDebugInfo::description() const {
    std::string operations;
    if (activeOperations.empty()) {
        operations = "[:]";
    } else {
        operations = "[";
        bool first = true;
        for (const auto& [label, count] : activeOperations) {
            if (!first) operations += ", ";
            first = false;
            operations += "\"" + label + "\": " + std::to_string(count);
        }
        operations += "]";
    }
    return "TVXModernConcurrency Debug Info:\n  Active Operations: " + operations +
           "\n  Storage Keys: " + std::to_string(storageKeyCount);
}

TVXModernConcurrencyManager& TVXModernConcurrencyManager::shared() {
    // Allocated and never deleted, so the manager stays usable while the process exits.
    static TVXModernConcurrencyManager* manager = new TVXModernConcurrencyManager();
    return *manager;
}

void TVXModernConcurrencyManager::adjust(const std::string& context, std::int64_t delta) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown label starts at 0. Entries are never erased, so a label stays in the map after
    // its count returns to 0.
    activeOperations_[context] += delta;
}

void TVXModernConcurrencyManager::setValue(std::any value, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    storage_[key] = std::move(value);
}

void TVXModernConcurrencyManager::removeValue(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    storage_.erase(key);
}

void TVXModernConcurrencyManager::clearStorage() {
    std::lock_guard<std::mutex> lock(mutex_);
    storage_.clear();
}

ConcurrencyDebugInfo TVXModernConcurrencyManager::getDebugInfo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    ConcurrencyDebugInfo info;
    for (const auto& [label, count] : activeOperations_) {
        // Only labels with at least one running operation are shown; zero or negative counts are
        // left out.
        if (count >= 1) info.activeOperations[label] = count;
    }
    info.storageKeyCount = static_cast<std::int64_t>(storage_.size());
    return info;
}

}  // namespace tvx
