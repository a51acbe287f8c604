#pragma once
// The connected chip with the time limits of one read. Each command must be answered within
// the command limit; a command left unanswered, or the end of the read's own time, fails the
// pending command and every later one with the platform's session time-out, so the read ends as
// timed out whatever the tag-reader backend does.
//
// The timers wait on a queue of the tag's own, timed by the process clock, and act on the main
// queue; once the read is over (`close`) they do nothing, and they leave no task behind on the
// main queue. The queue's thread is joined when the tag goes.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queues.h"
#include "platform/nfc/iso7816_tag.h"

namespace tvx {

class TVXCoreNFCTimedTag : public platform::ISO7816Tag, public std::enable_shared_from_this<TVXCoreNFCTimedTag> {
public:
    // Wraps the connected tag; the read's time starts now.
    static std::shared_ptr<TVXCoreNFCTimedTag> start(std::shared_ptr<platform::ISO7816Tag> tag,
                                                     platform::Duration readLimit, platform::Duration commandLimit);

    void sendCommand(const platform::Apdu& apdu, Completion completion) override;

    // The read's time is up: the pending command fails now and later ones are not sent.
    void expire();
    bool expired() const;
    // The read is over: its timers do nothing any more.
    void close();

private:
    TVXCoreNFCTimedTag(std::shared_ptr<platform::ISO7816Tag> tag, platform::Duration commandLimit);

    struct Pending;
    using Flag = std::shared_ptr<std::atomic<bool>>;
    void timeOut(const std::shared_ptr<Pending>& pending);
    // After `delay`, unless `settled` or the tag is closed by then, runs `fire` on the main queue.
    // The timer holds no strong reference to anything of the read.
    void after(platform::Duration delay, Flag settled, platform::Task fire);

    const std::shared_ptr<platform::ISO7816Tag> tag_;
    const platform::Duration commandLimit_;
    const Flag closed_ = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex mutex_;
    bool expired_ = false;
    std::weak_ptr<Pending> pending_;
    platform::SerialQueue timers_;  // last: stopped and joined first
};

}  // namespace tvx
