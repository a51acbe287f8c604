#include "nfc/reader/timed_tag.h"

#include "platform/dispatch/queues.h"
#include "platform/nfc/tag_reader_session.h"

namespace tvx {

namespace {

Result<platform::ApduResponse> timedOut() {
    return Result<platform::ApduResponse>::failure(std::make_shared<const platform::NFCReaderError>(
        platform::NFCReaderError::readerSessionInvalidationErrorSessionTimeout));
}

}  // namespace

// One command in flight; its completion is taken by whichever comes first, the answer or the
// time-out.
struct TVXCoreNFCTimedTag::Pending {
    Completion completion;
};

TVXCoreNFCTimedTag::TVXCoreNFCTimedTag(std::shared_ptr<platform::ISO7816Tag> tag, platform::Duration commandLimit)
    : tag_(std::move(tag)), commandLimit_(commandLimit) {}

void TVXCoreNFCTimedTag::sendCommand(const platform::Apdu& apdu, Completion completion) {
    auto pending = std::make_shared<Pending>();
    bool expired = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        expired = expired_;
        if (!expired) {
            pending->completion = std::move(completion);
            pending_ = pending;
        }
    }
    if (expired) return completion(timedOut());

    std::weak_ptr<TVXCoreNFCTimedTag> weak = weak_from_this();
    std::weak_ptr<Pending> weakPending = pending;
    platform::MainQueue::shared().asyncAfter(commandLimit_, [weak, weakPending] {
        auto self = weak.lock();
        auto pending = weakPending.lock();
        if (self && pending) self->timeOut(pending);
    });
    tag_->sendCommand(apdu, [self = shared_from_this(), pending](Result<platform::ApduResponse> r) {
        Completion done;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            done = std::move(pending->completion);
            pending->completion = nullptr;
            if (self->pending_ == pending) self->pending_.reset();
        }
        if (done) done(std::move(r));
    });
}

void TVXCoreNFCTimedTag::timeOut(const std::shared_ptr<Pending>& pending) {
    Completion done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pending->completion) return;  // answered in time
        expired_ = true;
        done = std::move(pending->completion);
        pending->completion = nullptr;
        if (pending_ == pending) pending_.reset();
    }
    done(timedOut());
}

void TVXCoreNFCTimedTag::expire() {
    Completion done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        expired_ = true;
        if (pending_) {
            done = std::move(pending_->completion);
            pending_->completion = nullptr;
            pending_.reset();
        }
    }
    if (done) done(timedOut());
}

bool TVXCoreNFCTimedTag::expired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return expired_;
}

}  // namespace tvx
