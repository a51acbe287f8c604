#include "nfc/step/mrz_read_confirmation.h"

#include <algorithm>
#include <initializer_list>
#include <map>

#include "nfc/step/mrz_parsing.h"
#include "nfc/step/mrz_reading_choice.h"
#include "nfc/step/mrz_repair.h"

namespace tvx {

namespace {

// A frame's lines as read best, and per cell the alternatives it gives with their likelihood
// next to the best.
struct FrameCells {
    std::vector<std::string> best;
    std::vector<std::vector<std::map<char, double>>> alternatives;
};

std::optional<FrameCells> cellsOf(const MRZReadConfirmation::Lines& lines) {
    FrameCells frame;
    for (const auto& candidates : lines) {
        if (candidates.empty()) return std::nullopt;
        auto line = MRZParsing::selectMRZLine(candidates.front().string);
        if (!line) return std::nullopt;
        std::vector<std::map<char, double>> cells(line->size());
        const double bestConfidence = candidates.front().confidence;
        for (std::size_t c = 1; c < candidates.size(); ++c) {
            const auto alternative = MRZParsing::selectMRZLine(candidates[c].string);
            if (!alternative || alternative->size() != line->size()) continue;
            const double ratio = bestConfidence > 0 ? candidates[c].confidence / bestConfidence : 1.0;
            for (std::size_t i = 0; i < line->size(); ++i) {
                if ((*alternative)[i] == (*line)[i]) continue;
                double& kept = cells[i][(*alternative)[i]];
                kept = std::max(kept, ratio);
            }
        }
        frame.best.push_back(std::move(*line));
        frame.alternatives.push_back(std::move(cells));
    }
    return frame;
}

struct Span {
    std::size_t line, from, to;  // inclusive
};

// The fields that make the chip key, each with its check digit, where the parser reads them in
// lines of this kind (as mended, without guessing, to the document code the parser goes by): a
// passport's number, birth date and expiry date on its second line; a card's number (with, from
// its check digit on, the Vietnamese card's full number and whatever else follows on that line)
// on its first line, its dates on its second. Positions count from each line's start, as the
// parser counts them, whatever the lines' lengths; a field is cut at its line's end. None for
// lines of no kind the parser reads.
std::vector<Span> keyFieldsOf(const std::vector<std::string>& lines) {
    const auto mended = MRZRepair::repairZone(lines, false);
    std::vector<Span> fields;
    if (mended.size() == 2 && mended[0].compare(0, 1, "P") == 0) {
        fields = {{1, 0, 9}, {1, 13, 19}, {1, 21, 27}};
    } else if (mended.size() >= 2 && mended[0].compare(0, 2, "ID") == 0) {
        fields = {{0, 5, lines[0].size() - 1}, {1, 0, 6}, {1, 8, 14}};
    }
    std::vector<Span> cut;
    for (auto field : fields) {
        if (field.from >= lines[field.line].size()) continue;
        field.to = std::min(field.to, lines[field.line].size() - 1);
        cut.push_back(field);
    }
    return cut;
}

bool checkHolds(const MRZResult& zone, const std::string& check) {
    const auto entry = zone.checkDigits.find(check);
    return entry != zone.checkDigits.end() && entry->second;
}

// Whether the zone's document number, birth date and expiry date, as its parse gives them, are
// each read so, with their check digits holding, by at least two of the frames on their own (each
// frame's best reading parsed as a single frame's zone is, nothing guessed).
bool keyReadWholeByTwo(const MRZResult& zone, const std::vector<FrameCells>& frames) {
    std::vector<MRZResult> own;
    for (const auto& frame : frames) {
        if (auto parsed = MRZParsing::parseMRZLines(frame.best, false)) own.push_back(std::move(*parsed));
    }
    // A field read alike, every check of it that the zone or the frame carries holding in that
    // frame (a frame whose number fails a check the zone, read otherwise around it, no longer
    // makes does not count).
    const auto readAlike = [&](auto same, std::initializer_list<const char*> checks) {
        const auto readers = std::count_if(own.begin(), own.end(), [&](const MRZResult& read) {
            return same(read) && std::all_of(checks.begin(), checks.end(), [&](const char* check) {
                       return (!zone.checkDigits.count(check) && !read.checkDigits.count(check)) || checkHolds(read, check);
                   });
        });
        return readers >= 2;
    };
    return readAlike([&](const MRZResult& read) { return read.documentNumber == zone.documentNumber; },
                     {"documentNumber", "fullDocumentNumber"}) &&
           readAlike([&](const MRZResult& read) { return read.dateOfBirth && read.dateOfBirth == zone.dateOfBirth; },
                     {"dateOfBirth"}) &&
           readAlike([&](const MRZResult& read) { return read.expiryDate && read.expiryDate == zone.expiryDate; },
                     {"expiryDate"});
}

}  // namespace

void MRZReadConfirmation::remember(Read read) {
    recent_.push_back(std::move(read));
    while (recent_.size() >= kWindowFrames) recent_.pop_front();
}

std::optional<MRZResult> MRZReadConfirmation::composed(const Lines& lines) const {
    const auto current = cellsOf(lines);
    if (!current || current->best.size() < 2) return std::nullopt;
    std::vector<FrameCells> frames{*current};
    for (const auto& read : recent_) {
        auto frame = cellsOf(read.lines);
        if (!frame || frame->best.size() != current->best.size()) continue;
        bool sameShape = true;
        for (std::size_t l = 0; l < frame->best.size(); ++l) sameShape = sameShape && frame->best[l].size() == current->best[l].size();
        if (sameShape) frames.push_back(std::move(*frame));
    }
    if (frames.size() < 2) return std::nullopt;
    // The text two of the frames read alike over `from` … `to` of a line, if any.
    const auto agreedOver = [&](std::size_t line, std::size_t from, std::size_t to) -> std::optional<std::string> {
        const auto text = [&](const FrameCells& frame) { return frame.best[line].substr(from, to - from + 1); };
        for (std::size_t a = 0; a < frames.size(); ++a) {
            for (std::size_t b = a + 1; b < frames.size(); ++b) {
                if (text(frames[a]) == text(frames[b])) return text(frames[a]);
            }
        }
        return std::nullopt;
    };
    // Every character as two frames read it; then each key field, found where the parser reads it
    // in lines so composed, whole with its check digit as two frames read it.
    auto best = current->best;
    for (std::size_t l = 0; l < best.size(); ++l) {
        for (std::size_t i = 0; i < best[l].size(); ++i) {
            const auto agreed = agreedOver(l, i, i);
            if (!agreed) return std::nullopt;
            best[l][i] = agreed->front();
        }
    }
    const auto keyFields = keyFieldsOf(best);
    for (const auto& field : keyFields) {
        const auto agreed = agreedOver(field.line, field.from, field.to);
        if (!agreed) return std::nullopt;
        best[field.line].replace(field.from, agreed->size(), *agreed);
    }
    // The composed lines with, per cell, every other character the frames read or offer there.
    // Inside the key fields these are doubts only: a reading that holds with one of them makes the
    // choice refuse the zone, as two readings then hold, or is refused below, as no two frames
    // read its key so.
    Lines candidates;
    for (std::size_t l = 0; l < best.size(); ++l) {
        std::vector<platform::VNRecognizedText> line{{best[l], 1.0f}};
        for (std::size_t i = 0; i < best[l].size(); ++i) {
            std::map<char, double> others;
            for (const auto& frame : frames) {
                for (const auto& [character, ratio] : frame.alternatives[l][i]) others[character] = std::max(others[character], ratio);
                const char read = frame.best[l][i];
                others[read] = std::max(others[read], kOutvotedRatio);
            }
            others.erase(best[l][i]);
            for (const auto& [character, ratio] : others) {
                std::string variant = best[l];
                variant[i] = character;
                line.push_back({std::move(variant), static_cast<float>(ratio)});
            }
        }
        candidates.push_back(std::move(line));
    }
    auto zone = MRZReadingChoice::choose(candidates);
    if (!zone || !MRZParsing::checkDigitsHold(*zone) || !zone->generateMRZKey().ok()) return std::nullopt;
    // Each field of the key as taken is one two frames read whole: the choice may have put a
    // character only one frame read, or only offered, into it.
    if (!keyReadWholeByTwo(*zone, frames)) return std::nullopt;
    // The choice confirms the zone the frames read alike; it mends nothing in it (a check digit
    // made to hold by a character one frame read or offered is no check).
    if (!zone->rawMRZLines || *zone->rawMRZLines != best) return std::nullopt;
    return zone;
}

std::optional<MRZResult> MRZReadConfirmation::offer(const std::optional<MRZResult>& zone, const Lines& lines) {
    // A composed zone is taken unless one of the last keys read whole was another.
    const auto unrivalled = [&](const std::optional<MRZResult>& agreed) {
        if (!agreed) return false;
        const auto key = agreed->generateMRZKey();
        return key.ok() && !rivalled(key.value());
    };
    if (!zone || !MRZParsing::checkDigitsHold(*zone)) {
        auto agreed = composed(lines);
        if (unrivalled(agreed)) {
            reset();
            return agreed;
        }
        remember({std::nullopt, lines});
        return std::nullopt;
    }
    auto key = zone->generateMRZKey();
    if (!key.ok()) {
        reset();
        return zone;
    }
    const bool seen = std::any_of(recent_.begin(), recent_.end(), [&](const Read& read) { return read.key == key.value(); });
    const bool rival = rivalled(key.value());
    lastKeys_.push_back(key.value());
    while (lastKeys_.size() > kRivalReads) lastKeys_.pop_front();
    if (seen && !rival) {
        reset();
        return zone;
    }
    if (auto agreed = composed(lines); unrivalled(agreed)) {
        reset();
        return agreed;
    }
    remember({key.value(), lines});
    return std::nullopt;
}

bool MRZReadConfirmation::rivalled(const std::string& key) const {
    return std::any_of(lastKeys_.begin(), lastKeys_.end(), [&](const std::string& read) { return read != key; });
}

}  // namespace tvx
