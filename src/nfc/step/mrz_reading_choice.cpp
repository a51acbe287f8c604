#include "nfc/step/mrz_reading_choice.h"

#include <algorithm>

#include "nfc/step/mrz_parsing.h"
#include "nfc/step/mrz_repair.h"

namespace tvx {

namespace {

struct Cell {
    std::size_t line = 0, position = 0;
    std::vector<char> characters;  // the best first
    std::vector<double> ratios;    // each one's likelihood next to the best (the best 1)
};

// Everything but the lines as read and the outcome of each check.
bool sameZone(const MRZResult& a, const MRZResult& b) {
    return a.documentType == b.documentType && a.countryCode == b.countryCode && a.surnames == b.surnames &&
           a.givenNames == b.givenNames && a.documentNumber == b.documentNumber && a.nationality == b.nationality &&
           a.dateOfBirth == b.dateOfBirth && a.sex == b.sex && a.expiryDate == b.expiryDate &&
           a.personalNumber == b.personalNumber;
}

}  // namespace

std::optional<MRZResult> MRZReadingChoice::choose(const std::vector<std::vector<platform::VNRecognizedText>>& lines) {
    std::vector<std::string> best;
    std::vector<Cell> unclear;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        if (lines[l].empty()) return std::nullopt;
        auto line = MRZParsing::selectMRZLine(lines[l].front().string);
        if (!line) return std::nullopt;
        const double bestConfidence = lines[l].front().confidence;
        for (std::size_t c = 1; c < lines[l].size(); ++c) {
            const auto alternative = MRZParsing::selectMRZLine(lines[l][c].string);
            // A candidate of another length places its characters elsewhere: nothing to weigh.
            if (!alternative || alternative->size() != line->size()) continue;
            const double ratio = bestConfidence > 0 ? lines[l][c].confidence / bestConfidence : 1.0;
            if (ratio < kUnclearRatio) continue;
            for (std::size_t i = 0; i < line->size(); ++i) {
                if ((*alternative)[i] == (*line)[i]) continue;
                auto cell = std::find_if(unclear.begin(), unclear.end(),
                                         [&](const Cell& u) { return u.line == l && u.position == i; });
                if (cell == unclear.end()) {
                    unclear.push_back(Cell{l, i, {(*line)[i]}, {1.0}});
                    cell = unclear.end() - 1;
                }
                if (std::find(cell->characters.begin(), cell->characters.end(), (*alternative)[i]) == cell->characters.end()) {
                    cell->characters.push_back((*alternative)[i]);
                    cell->ratios.push_back(ratio);
                }
            }
        }
        best.push_back(std::move(*line));
    }
    // An alternative that the mending to its position's kind makes the best character again (a
    // G where only digits stand) changes nothing.
    const auto mended = [](std::vector<std::string> lines) { return MRZRepair::repairZone(std::move(lines), false); };
    const auto bestMended = mended(best);
    for (auto& cell : unclear) {
        for (std::size_t k = cell.characters.size(); k-- > 1;) {
            auto reading = best;
            reading[cell.line][cell.position] = cell.characters[k];
            const auto asMended = mended(reading);
            if (asMended.size() == bestMended.size() && asMended[cell.line] == bestMended[cell.line]) {
                cell.characters.erase(cell.characters.begin() + static_cast<std::ptrdiff_t>(k));
                cell.ratios.erase(cell.ratios.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
    }
    unclear.erase(std::remove_if(unclear.begin(), unclear.end(), [](const Cell& cell) { return cell.characters.size() < 2; }),
                  unclear.end());
    std::size_t readings = 1;
    for (const auto& cell : unclear) {
        readings *= cell.characters.size();
        if (readings > kMostReadings) return std::nullopt;
    }
    // What the zone's grammar rules out is no reading: a reading that leaves no date where the
    // best reading gives one (dates hold digits only: a letter or a filler the kind does not mend,
    // a month or day no calendar has), or a sex other than M, F or a filler where the best reading
    // has one of them.
    const auto bestZone = MRZParsing::parseMRZLines(best, false);
    const auto sexOfTheGrammar = [](const MRZResult& zone) {
        return zone.sex == "M" || zone.sex == "F" || zone.sex == "<" || zone.sex == "Male" || zone.sex == "Female";
    };
    const auto ruledOut = [&](const MRZResult& zone) {
        return bestZone && ((bestZone->dateOfBirth && !zone.dateOfBirth) || (bestZone->expiryDate && !zone.expiryDate) ||
                            (sexOfTheGrammar(*bestZone) && !sexOfTheGrammar(zone)));
    };
    std::optional<MRZResult> chosen;
    double chosenLikelihood = -1;
    for (std::size_t n = 0; n < readings; ++n) {
        // The n-th combination, as digits in the cells' own bases.
        std::size_t rest = n;
        auto reading = best;
        double likelihood = 1;
        for (std::size_t u = 0; u < unclear.size(); ++u) {
            const std::size_t pick = rest % unclear[u].characters.size();
            rest /= unclear[u].characters.size();
            reading[unclear[u].line][unclear[u].position] = unclear[u].characters[pick];
            likelihood *= unclear[u].ratios[pick];
        }
        // The recognizer has said which cells it doubts: no other character is guessed.
        auto zone = MRZParsing::parseMRZLines(reading, false);
        if (!zone || !MRZParsing::checkDigitsHold(*zone) || ruledOut(*zone)) continue;
        if (chosen && !sameZone(*chosen, *zone)) return std::nullopt;
        if (likelihood > chosenLikelihood) chosen = std::move(zone), chosenLikelihood = likelihood;
    }
    return chosen;
}

std::vector<std::vector<platform::VNRecognizedText>> MRZReadingChoice::zoneLines(
    const std::vector<platform::VNRecognizedTextObservation>& observations) {
    // Lines are kept by their best candidate; the others say how sure the recognizer is of it.
    std::vector<std::vector<platform::VNRecognizedText>> candidates;
    for (const auto& observation : observations) {
        auto top = observation.topCandidates(1);
        if (top.empty() || !MRZParsing::selectMRZLine(top.front().string)) continue;
        candidates.push_back(observation.candidates);
    }
    return candidates;
}

std::optional<MRZResult> MRZReadingChoice::zoneOf(const std::vector<platform::VNRecognizedTextObservation>& observations) {
    return zoneOf(zoneLines(observations));
}

std::optional<MRZResult> MRZReadingChoice::zoneOf(const std::vector<std::vector<platform::VNRecognizedText>>& candidates) {
    if (candidates.size() < 2) return std::nullopt;
    // The zone every reading whose check digits hold agrees on. A frame without alternatives is
    // one reading: its check digits decide, and nothing is guessed to make them hold (a confident
    // misread that a swapped character makes hold by chance gives a wrong key).
    return choose(candidates);
}

}  // namespace tvx
