/*
 * Wraps a tag so that each command's completion runs at most once: with the tag's answer, or with
 * a session time-out error, whichever settles first. `start` arms the read-limit timer, and
 * `sendCommand` records the command as a `Pending`, arms its own command timer and forwards it to
 * the wrapped tag. The answer, `timeOut` and `expire` each take the completion under `mutex_`.
 * Whichever path takes it sets the `settled` flag, so any remaining timer for that command does
 * nothing. Once either timer sets `expired_`, later commands fail at once and never reach the tag.
 */
#include "nfc/reader/timed_tag.h"

#include "platform/nfc/tag_reader_session.h"

namespace tvx {

namespace {

// The one failure every time-out path hands to a completion.
Result<platform::ApduResponse> timedOut() {
    return Result<platform::ApduResponse>::failure(std::make_shared<const platform::NFCReaderError>(
        platform::NFCReaderError::readerSessionInvalidationErrorSessionTimeout));
}

}  // namespace

// One command in flight; its completion is taken by whichever comes first, the answer or the
// time-out. It lives as long as the tag below holds the command's answer closure.
struct TVXCoreNFCTimedTag::Pending {
    // Emptied by whichever path takes it; an empty completion tells the other paths the command is
    // already settled.
    Completion completion;
    // Shared with the command's timer, which skips posting anything once this is set.
    Flag settled = std::make_shared<std::atomic<bool>>(false);
};

TVXCoreNFCTimedTag::TVXCoreNFCTimedTag(std::shared_ptr<platform::ISO7816Tag> tag, platform::Duration commandLimit)
    : tag_(std::move(tag)), commandLimit_(commandLimit), timers_("tvx.nfc.read-time") {}

std::shared_ptr<TVXCoreNFCTimedTag> TVXCoreNFCTimedTag::start(std::shared_ptr<platform::ISO7816Tag> tag,
                                                              platform::Duration readLimit,
                                                              platform::Duration commandLimit) {
    // The constructor is private, so `make_shared` cannot reach it. The timer holds only a weak
    // pointer, so it does not keep the tag alive.
    std::shared_ptr<TVXCoreNFCTimedTag> timed(new TVXCoreNFCTimedTag(std::move(tag), commandLimit));
    std::weak_ptr<TVXCoreNFCTimedTag> weak = timed;
    timed->after(readLimit, timed->closed_, [weak] {
        if (auto self = weak.lock()) self->expire();
    });
    return timed;
}

void TVXCoreNFCTimedTag::after(platform::Duration delay, Flag settled, platform::Task fire) {
    // The flags are captured as shared pointers, not through `this`, so the check stays valid
    // after the tag is gone; `fire` is posted only if neither is set when the delay ends.
    timers_.asyncAfter(delay, [settled = std::move(settled), closed = closed_, fire = std::move(fire)] {
        if (*settled || *closed) return;
        platform::MainQueue::shared().async(fire);
    });
}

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
    // In this branch the completion was never moved, so it is still callable.
    if (expired) return completion(timedOut());

    std::weak_ptr<TVXCoreNFCTimedTag> weak = weak_from_this();
    std::weak_ptr<Pending> weakPending = pending;
    // Weak references only: if the backend has dropped the answer closure, `Pending` is gone and
    // the timer does nothing.
    after(commandLimit_, pending->settled, [weak, weakPending] {
        auto self = weak.lock();
        auto pending = weakPending.lock();
        if (self && pending) self->timeOut(pending);
    });
    // The answer closure keeps the tag and `Pending` alive until the backend answers or drops it.
    tag_->sendCommand(apdu, [self = shared_from_this(), pending](Result<platform::ApduResponse> r) {
        Completion done;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            // If a timer already took the completion, `done` is empty here and the late answer is
            // dropped.
            done = std::move(pending->completion);
            pending->completion = nullptr;
        }
        *pending->settled = true;
        if (done) done(std::move(r));
    });
}

void TVXCoreNFCTimedTag::timeOut(const std::shared_ptr<Pending>& pending) {
    Completion done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pending->completion) return;  // answered in time
        // One unanswered command ends the whole read: every later `sendCommand` fails at once.
        expired_ = true;
        done = std::move(pending->completion);
        pending->completion = nullptr;
    }
    *pending->settled = true;
    done(timedOut());
}

void TVXCoreNFCTimedTag::expire() {
    // A read-limit firing that was already posted does nothing after `close`.
    if (*closed_) return;
    Completion done;
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        expired_ = true;
        // `pending_` is weak, so this is null when no command's answer closure is still held.
        pending = pending_.lock();
        if (pending) {
            done = std::move(pending->completion);
            pending->completion = nullptr;
        }
    }
    if (pending) *pending->settled = true;
    if (done) done(timedOut());
}

bool TVXCoreNFCTimedTag::expired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return expired_;
}

// Stops only the timers; it neither fails a pending command nor sets `expired_`.
void TVXCoreNFCTimedTag::close() { *closed_ = true; }

}  // namespace tvx
