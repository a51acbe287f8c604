#pragma once
// The reader's document type (it chooses the prompt texts) and the two one-shot guards of a
// read: the entry object's resume-once guard and the reader's finish-once guard.

#include <mutex>

namespace tvx {

enum class TVXCoreNFCDocumentType { passport = 0, idCardVN = 1 };

// Resume-once guard of one read of the entry object. Check-and-set is serialised.
class ContinuationStateActor {
public:
    bool didResume() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return didResume_;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        didResume_ = false;
    }
    // True for the first caller after creation or reset.
    bool tryResume() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (didResume_) return false;
        didResume_ = true;
        return true;
    }

private:
    mutable std::mutex mutex_;
    bool didResume_ = false;
};

// Finish-once guard of one reader; there is no reset.
class CompletionStateActor {
public:
    bool didComplete() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return didComplete_;
    }
    bool tryComplete() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (didComplete_) return false;
        didComplete_ = true;
        return true;
    }

private:
    mutable std::mutex mutex_;
    bool didComplete_ = false;
};

}  // namespace tvx
