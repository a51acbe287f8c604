#pragma once
// When a recognised zone is sure enough to be taken. A zone counts as read only when every check
// digit it carries holds; even then, a few confusions slip past the 7-3-1 weighting (G and 6, Q and
// G differ by 10), so a zone is taken only when another read among the last few frames gave the
// same chip key. A zone from which no key can be derived is handed on at once, for its owner to
// say so.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "core/mrz_result.h"

namespace tvx {

class MRZReadConfirmation {
public:
    // Frames a confirming read may be apart: the key of one of the two frames before counts.
    static constexpr std::size_t kWindowFrames = 3;

    // One recognised frame and the zone parsed from it (none when nothing parsed). Returns the zone
    // to take, if any; the reads before a taken zone are forgotten.
    std::optional<MRZResult> offer(const std::optional<MRZResult>& zone);
    // Forgets every read (a new scan).
    void reset() { recentKeys_.clear(); }

private:
    void remember(std::optional<std::string> key);
    std::deque<std::optional<std::string>> recentKeys_;
};

}  // namespace tvx
