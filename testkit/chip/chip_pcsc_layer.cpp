/*
 * Simulates a PC/SC reader over SimulatedChip instances. One mutex guards the record, the card
 * maps and the hold flags, and every state change notifies changed_, which both a held transmit
 * and waitFor sleep on. Contexts and cards draw handles from one counter, and each connect builds
 * a fresh chip that transmit drives outside the lock.
 */
#include "testkit/chip/chip_pcsc_layer.h"

#include <PCSC/winscard.h>

namespace tvx::testkit {

ChipPCSCLayer::ChipPCSCLayer(SimulatedChip::Configuration chip) : configuration_(std::move(chip)) {}

long ChipPCSCLayer::establishContext(Handle& context) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cards take handles from the same counter, so a context handle never equals a card handle.
    context = nextHandle_++;
    record_.openContexts.insert(context);
    changed_.notify_all();
    return SCARD_S_SUCCESS;
}

long ChipPCSCLayer::releaseContext(Handle context) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unknown or already released handles fail, because erase returns 0.
    if (!record_.openContexts.erase(context)) return SCARD_E_INVALID_HANDLE;
    changed_.notify_all();
    return SCARD_S_SUCCESS;
}

long ChipPCSCLayer::cancel(Handle context) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!record_.openContexts.count(context)) return SCARD_E_INVALID_HANDLE;
    // Only recorded; nothing here ends a held transmit.
    record_.cancelledContexts.insert(context);
    changed_.notify_all();
    return SCARD_S_SUCCESS;
}

long ChipPCSCLayer::listReaders(Handle context, std::vector<std::string>& names) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!record_.openContexts.count(context)) return SCARD_E_INVALID_HANDLE;
    names = {kReaderName};
    return SCARD_S_SUCCESS;
}

long ChipPCSCLayer::getStatusChange(Handle context, unsigned long, const std::vector<std::string>& readers,
                                    std::vector<bool>& cardPresent) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!record_.openContexts.count(context)) return SCARD_E_INVALID_HANDLE;
    // The timeout is ignored: the answer is immediate, and only the simulated reader's name
    // reports a card.
    cardPresent.assign(readers.size(), false);
    for (std::size_t i = 0; i < readers.size(); ++i) cardPresent[i] = readers[i] == kReaderName;
    return SCARD_S_SUCCESS;
}

long ChipPCSCLayer::connect(Handle context, const std::string& reader, Handle& card, unsigned long& protocol) {
    // Built before locking, so constructing the chip does not hold up other calls; every
    // connection gets a fresh chip.
    auto chip = std::make_shared<SimulatedChip>(configuration_);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!record_.openContexts.count(context)) return SCARD_E_INVALID_HANDLE;
    if (reader != kReaderName) return SCARD_E_UNKNOWN_READER;
    card = nextHandle_++;
    protocol = SCARD_PROTOCOL_T1;
    cardContext_[card] = context;
    chips_[card] = std::move(chip);
    record_.connectedCards.insert(card);
    changed_.notify_all();
    return SCARD_S_SUCCESS;
}

long ChipPCSCLayer::disconnect(Handle card) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!record_.connectedCards.erase(card)) return SCARD_E_INVALID_HANDLE;
    chips_.erase(card);
    changed_.notify_all();
    return SCARD_S_SUCCESS;
}

long ChipPCSCLayer::transmit(Handle card, unsigned long, const Bytes& command, Bytes& answer) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto chip = chips_.find(card);
    if (chip == chips_.end()) return SCARD_E_INVALID_HANDLE;
    // The copied pointer keeps the chip alive if disconnect erases it while process runs unlocked.
    auto held = chip->second;
    ++record_.transmits;
    // Only the first transmit after holdNextTransmit is held, since the flag is consumed here.
    if (holdNext_) {
        holdNext_ = false;
        record_.heldCard = card;
        record_.heldContext = cardContext_[card];
        record_.holding = true;
        changed_.notify_all();
        // Waiting releases the mutex so release() and other calls can proceed; released_ is never
        // reset, so after one release a later hold passes straight through.
        changed_.wait(lock, [&] { return released_; });
        record_.holding = false;
    }
    // Unlocked during process so a slow chip does not block disconnect, cancel or record.
    lock.unlock();
    // A chip is used by one connection, one command at a time.
    answer = held->process(command);
    lock.lock();
    // Any later transmit on the held card also sets this.
    if (record_.heldCard == card) record_.heldReturned = true;
    changed_.notify_all();
    return SCARD_S_SUCCESS;
}

void ChipPCSCLayer::holdNextTransmit() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdNext_ = true;
}

void ChipPCSCLayer::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

ChipPCSCLayer::Record ChipPCSCLayer::record() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return record_;
}

bool ChipPCSCLayer::waitFor(const std::function<bool(const Record&)>& condition, platform::Duration guard) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked at once and after each notification; on timeout the last check's
    // result is returned.
    return changed_.wait_for(lock, guard, [&] { return condition(record_); });
}

}  // namespace tvx::testkit
