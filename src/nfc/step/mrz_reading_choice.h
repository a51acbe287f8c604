#pragma once
// Choosing a zone among the readings a recognizer offers when it says, per line, which characters
// it is not sure of (candidates best first: the best reading, then readings with a close
// alternative in some cells, each with its confidence).
//
// A cell is unclear when some alternative is at least kUnclearRatio as likely as its best
// character. Every combination of the unclear cells' characters is parsed as a zone (letters and
// digits mended to the kind their position holds, but no character swapped or line realigned to
// make a check digit hold: the recognizer has said which cells it doubts); only readings whose
// check digits all hold, and that keep the dates and the sex the best reading gives (only digits
// stand in a date, only M, F or a filler for the sex), count. The zone is taken only when they all say the same: so a pair the check digits tell apart
// (O and 0, I and 1, B and 8 in a document number) is settled by them, while a pair they cannot
// (values equal modulo 10: G and 6, U and 0, L and 1, F and P, K and "<", where both may stand) or an unclear character no check
// digit covers (names, nationality, sex) leaves two different zones, and nothing is taken.

#include <optional>
#include <string>
#include <vector>

#include "core/mrz_result.h"
#include "platform/vision/text_recognition.h"

namespace tvx {

struct MRZReadingChoice {
    // An alternative at least this likely next to its cell's best character makes the cell unclear.
    static constexpr double kUnclearRatio = 0.005;
    // More combinations than this: the frame is too unsure to read.
    static constexpr std::size_t kMostReadings = 1024;

    // The zone all holding readings agree on, from the lines' candidates (best first, in reading
    // order; the best candidates already kept as zone lines); none when no reading holds or two
    // holding readings differ.
    static std::optional<MRZResult> choose(const std::vector<std::vector<platform::VNRecognizedText>>& lines);

    // The candidates of the observations whose best candidate is shaped like a zone line, in the
    // order given.
    static std::vector<std::vector<platform::VNRecognizedText>> zoneLines(
        const std::vector<platform::VNRecognizedTextObservation>& observations);

    // The zone one recognised frame gives, before any agreement between frames: the observations
    // whose best candidate is shaped like a zone line, in the order given, and the zone `choose`
    // gives from their candidates (with none but the best, that reading when its check digits
    // hold). None from fewer than two lines.
    static std::optional<MRZResult> zoneOf(const std::vector<platform::VNRecognizedTextObservation>& observations);
    // The same from the lines `zoneLines` gives.
    static std::optional<MRZResult> zoneOf(const std::vector<std::vector<platform::VNRecognizedText>>& lines);
};

}  // namespace tvx
