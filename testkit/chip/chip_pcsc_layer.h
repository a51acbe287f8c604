#pragma once
// A PC/SC layer over simulated chips, for the PC/SC backend without hardware: one reader with a
// card on it, each connection powering a fresh chip of the configuration (as a card does when the
// reader resets it). A transmit can be held, as a reader or driver that hangs holds it, until the
// test lets it go. Every call may come from any thread.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/nfc/pcsc_reader.h"
#include "testkit/chip/simulated_chip.h"

namespace tvx::testkit {

class ChipPCSCLayer : public platform::PCSCLayer {
public:
    static constexpr const char* kReaderName = "Simulated Contactless Reader 00 00";

    // What the layer has seen so far.
    struct Record {
        std::set<Handle> openContexts;
        std::set<Handle> cancelledContexts;
        std::set<Handle> connectedCards;
        int transmits = 0;
        // The held transmit: its card and context, whether it waits and whether it has returned.
        std::optional<Handle> heldCard;
        std::optional<Handle> heldContext;
        bool holding = false;
        bool heldReturned = false;
    };

    explicit ChipPCSCLayer(SimulatedChip::Configuration chip);

    long establishContext(Handle& context) override;
    long releaseContext(Handle context) override;
    long cancel(Handle context) override;
    long listReaders(Handle context, std::vector<std::string>& names) override;
    long getStatusChange(Handle context, unsigned long timeoutMs, const std::vector<std::string>& readers,
                         std::vector<bool>& cardPresent) override;
    long connect(Handle context, const std::string& reader, Handle& card, unsigned long& protocol) override;
    long disconnect(Handle card) override;
    long transmit(Handle card, unsigned long protocol, const Bytes& command, Bytes& answer) override;

    // The next transmit waits, unanswered, until `release`; then it answers from its chip.
    void holdNextTransmit();
    void release();

    Record record() const;
    // Waits until `condition` holds of the record (checked after every call), at most `guard`
    // of real time; returns whether it holds.
    bool waitFor(const std::function<bool(const Record&)>& condition, platform::Duration guard);

private:
    SimulatedChip::Configuration configuration_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Record record_;
    std::map<Handle, Handle> cardContext_;
    std::map<Handle, std::shared_ptr<SimulatedChip>> chips_;
    Handle nextHandle_ = 0x100;
    bool holdNext_ = false;
    bool released_ = false;
};

}  // namespace tvx::testkit
