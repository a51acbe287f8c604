#include "nfc/step/mrz_read_confirmation.h"

#include <algorithm>

#include "nfc/step/mrz_parsing.h"

namespace tvx {

void MRZReadConfirmation::remember(std::optional<std::string> key) {
    recentKeys_.push_back(std::move(key));
    while (recentKeys_.size() >= kWindowFrames) recentKeys_.pop_front();
}

std::optional<MRZResult> MRZReadConfirmation::offer(const std::optional<MRZResult>& zone) {
    if (!zone || !MRZParsing::checkDigitsHold(*zone)) {
        remember(std::nullopt);
        return std::nullopt;
    }
    auto key = zone->generateMRZKey();
    if (!key.ok()) {
        reset();
        return zone;
    }
    if (std::find(recentKeys_.begin(), recentKeys_.end(), key.value()) != recentKeys_.end()) {
        reset();
        return zone;
    }
    remember(key.value());
    return std::nullopt;
}

}  // namespace tvx
