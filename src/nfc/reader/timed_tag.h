#pragma once
// The connected chip with the time limits of one read. Each command must be answered within
// the command limit; a command left unanswered, or the end of the read's own time (`expire`),
// fails the pending command and every later one with the platform's session time-out, so the
// read ends as timed out whatever the tag-reader backend does. Timers run on the main queue's
// clock.

#include <memory>
#include <mutex>

#include "platform/dispatch/clock.h"
#include "platform/nfc/iso7816_tag.h"

namespace tvx {

class TVXCoreNFCTimedTag : public platform::ISO7816Tag, public std::enable_shared_from_this<TVXCoreNFCTimedTag> {
public:
    TVXCoreNFCTimedTag(std::shared_ptr<platform::ISO7816Tag> tag, platform::Duration commandLimit);

    void sendCommand(const platform::Apdu& apdu, Completion completion) override;

    // The read's time is up: the pending command fails now and later ones are not sent.
    void expire();
    bool expired() const;

private:
    struct Pending;
    void timeOut(const std::shared_ptr<Pending>& pending);

    const std::shared_ptr<platform::ISO7816Tag> tag_;
    const platform::Duration commandLimit_;
    mutable std::mutex mutex_;
    bool expired_ = false;
    std::shared_ptr<Pending> pending_;
};

}  // namespace tvx
