// Confirming machine-readable zones across frames, simulated: how many scans end with the right
// chip key, and how many with a wrong one, under several rules of confirmation.
//
// Each scan draws a valid zone (passports and Vietnamese cards from testkit::generatedMRZZones,
// three passports to a card) and reads it in up to kFrameBudget frames, fed one after another as
// the scanner feeds recognised lines (MRZReadingChoice::zoneLines, zoneOf, then the rule) until a
// zone is taken or the frames run out. The frames are read (rates in Model) with:
//   - misreads: about 1 % of the cells of each frame read as a look-alike;
//   - worn cells: a few cells per thousand misread alike in most frames of a scan;
//   - compensating pairs: two neighbouring digits of a key field, at the weights 7 and 3 of its
//     check digit, misread by the same step the same way (-7 - 3 = -10: the check digit holds;
//     on a card, in one or both copies of the number): now in a single frame, now as a worn
//     digit whose neighbour some frames misread to fit; half of those frames read the composite
//     digit to fit too;
//   - now and then a speck after the lines (both read a filler longer for the whole scan) and a
//     dropped character (one line of a frame read one shorter);
//   - alternatives: a misread cell offers its printed character as a close alternative in half of
//     the frames, and a few cells read right offer a look-alike.
//
// BM_MRZConfirmation/<scans> Counters, per 100,000 scans, for each rule:
//   right_<rule> / wrong_<rule>: scans that took the right / a wrong key (passport_… and card_…
//   the same per kind); wrong_share_<rule> = wrong / (right + wrong); wrong_pieced_<rule> =
//   wrong keys that no two frames of the scan gave on their own, whole; keyless_<rule> = zones
//   taken without a key (handed on for the scanner's owner to say so: no key at all, not a wrong
//   one); frames_<rule> = frames a scan that took a key needed, on average. Rules:
//   before  — the composition as it was: key fields agreed whole by two frames, but every
//             outvoted character and alternative, in the key fields too, able to stand in for
//             what two frames agreed on (copied below; no longer in the library);
//   fixed   — MRZReadConfirmation as it is: each key field taken only as two frames read it whole,
//             the composed zone confirmed but not mended by the choice, and no key taken while
//             another was among the last two keys read whole;
//   whole   — a zone taken only when two frames of the window read it whole alike, every check
//             digit holding;
//   samekey — the same key from two frames of the window alone, without any composition: the
//             part of the first two that the composition leaves as it was.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "nfc/step/mrz_parsing.h"
#include "nfc/step/mrz_read_confirmation.h"
#include "nfc/step/mrz_reading_choice.h"
#include "testkit/fixtures/mrz_zones.h"

using namespace tvx;

namespace {

using Lines = MRZReadConfirmation::Lines;
using Observations = std::vector<platform::VNRecognizedTextObservation>;

constexpr std::size_t kFrameBudget = 10;
constexpr std::size_t kZonePool = 4000;

// How the simulated recognizer misreads, as chances.
struct Model {
    double misread = 0.01;           // a cell of a frame read as a look-alike
    double worn = 0.002;             // a cell of a scan worn ...
    double wornReadAlike = 0.85;     // ... and read as the same look-alike in a frame
    double wornPair = 0.03;          // a scan with a worn key-field digit at weight 7 ...
    double partner = 0.3;            // ... whose neighbour at weight 3 a frame misreads to fit
    double compensating = 0.01;      // a frame misreading a pair at weights 7 and 3 alike
    double compositeToFit = 0.5;     // a frame with such a pair reading the composite to fit
    double speck = 0.05;             // a scan whose lines read one filler longer
    double drop = 0.01;              // a frame that drops a character of a line
    double printedOffered = 0.5;     // a misread cell offering its printed character
    double lookAlikeOffered = 0.003; // a cell read right offering a look-alike
};

// ---- The rule as it was before each key field had to be read whole by two frames -------------

namespace before {

struct FrameCells {
    std::vector<std::string> best;
    std::vector<std::vector<std::map<char, double>>> alternatives;
};

std::optional<FrameCells> cellsOf(const Lines& lines) {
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
    std::size_t line, from, to;
};

std::vector<Span> keyFieldsOf(const std::vector<std::string>& lines) {
    if (lines.size() == 2 && lines[0].size() == 44 && lines[1].size() == 44) return {{1, 0, 9}, {1, 13, 19}, {1, 21, 27}};
    if (lines.size() >= 2 && lines[0].size() == 30 && lines[1].size() == 30) return {{0, 5, 29}, {1, 0, 6}, {1, 8, 14}};
    return {};
}

class Confirmation {
public:
    std::optional<MRZResult> offer(const std::optional<MRZResult>& zone, const Lines& lines) {
        if (!zone || !MRZParsing::checkDigitsHold(*zone)) {
            if (auto agreed = composed(lines)) return agreed;
            remember({std::nullopt, lines});
            return std::nullopt;
        }
        auto key = zone->generateMRZKey();
        if (!key.ok()) return zone;
        if (std::any_of(recent_.begin(), recent_.end(), [&](const Read& read) { return read.key == key.value(); })) return zone;
        if (auto agreed = composed(lines)) return agreed;
        remember({key.value(), lines});
        return std::nullopt;
    }

private:
    struct Read {
        std::optional<std::string> key;
        Lines lines;
    };
    void remember(Read read) {
        recent_.push_back(std::move(read));
        while (recent_.size() >= MRZReadConfirmation::kWindowFrames) recent_.pop_front();
    }
    std::optional<MRZResult> composed(const Lines& lines) const {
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
        std::vector<Span> pieces = keyFieldsOf(current->best);
        for (std::size_t l = 0; l < current->best.size(); ++l) {
            for (std::size_t i = 0; i < current->best[l].size(); ++i) {
                const bool inField = std::any_of(pieces.begin(), pieces.end(),
                                                 [&](const Span& s) { return s.line == l && s.from <= i && i <= s.to; });
                if (!inField) pieces.push_back({l, i, i});
            }
        }
        auto best = current->best;
        for (const auto& piece : pieces) {
            const auto text = [&](const FrameCells& frame) {
                return frame.best[piece.line].substr(piece.from, piece.to - piece.from + 1);
            };
            std::optional<std::string> agreed;
            for (std::size_t a = 0; a < frames.size() && !agreed; ++a) {
                for (std::size_t b = a + 1; b < frames.size() && !agreed; ++b) {
                    if (text(frames[a]) == text(frames[b])) agreed = text(frames[a]);
                }
            }
            if (!agreed) return std::nullopt;
            best[piece.line].replace(piece.from, agreed->size(), *agreed);
        }
        Lines candidates;
        for (std::size_t l = 0; l < best.size(); ++l) {
            std::vector<platform::VNRecognizedText> line{{best[l], 1.0f}};
            for (std::size_t i = 0; i < best[l].size(); ++i) {
                std::map<char, double> others;
                for (const auto& frame : frames) {
                    for (const auto& [character, ratio] : frame.alternatives[l][i]) others[character] = std::max(others[character], ratio);
                    const char read = frame.best[l][i];
                    others[read] = std::max(others[read], MRZReadConfirmation::kOutvotedRatio);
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
        return zone;
    }
    std::deque<Read> recent_;
};

}  // namespace before

// ---- Two frames of the window reading the zone whole alike ------------------------------------

class WholeZoneConfirmation {
public:
    std::optional<MRZResult> offer(const std::optional<MRZResult>& zone, const Lines&) {
        std::optional<std::vector<std::string>> read;
        if (zone && MRZParsing::checkDigitsHold(*zone)) {
            if (!zone->generateMRZKey().ok()) return zone;
            read = zone->rawMRZLines;
            if (std::find(recent_.begin(), recent_.end(), read) != recent_.end()) return zone;
        }
        recent_.push_back(std::move(read));
        while (recent_.size() >= MRZReadConfirmation::kWindowFrames) recent_.pop_front();
        return std::nullopt;
    }

private:
    std::deque<std::optional<std::vector<std::string>>> recent_;
};

// ---- The same key from two frames of the window, without composition ------------------------
// (the part of MRZReadConfirmation that the composition's rules leave as it was, for reference)

class SameKeyConfirmation {
public:
    std::optional<MRZResult> offer(const std::optional<MRZResult>& zone, const Lines&) {
        std::optional<std::string> read;
        if (zone && MRZParsing::checkDigitsHold(*zone)) {
            auto key = zone->generateMRZKey();
            if (!key.ok()) return zone;
            read = key.value();
            if (std::find(recent_.begin(), recent_.end(), read) != recent_.end()) return zone;
        }
        recent_.push_back(std::move(read));
        while (recent_.size() >= MRZReadConfirmation::kWindowFrames) recent_.pop_front();
        return std::nullopt;
    }
private:
    std::deque<std::optional<std::string>> recent_;
};

// ---- The simulated recognizer ------------------------------------------------------------------

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int checkDigitOf(const std::string& text) {
    static const int weights[3] = {7, 3, 1};
    int sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const int value = isDigit(c) ? c - '0' : (c >= 'A' && c <= 'Z') ? c - 'A' + 10 : 0;
        sum += value * weights[i % 3];
    }
    return sum % 10;
}

// A key field's characters (its check digit after them), and where they are repeated (the
// Vietnamese card's number, whose last nine digits are the short number).
struct Field {
    std::size_t line, from, length;
};

std::array<Field, 3> keyFieldsOf(bool passport) {
    if (passport) return {Field{1, 0, 9}, Field{1, 13, 6}, Field{1, 21, 6}};
    return {Field{0, 5, 9}, Field{1, 0, 6}, Field{1, 8, 6}};
}

// The composite digit made to hold for the lines as read.
void compositeToFit(std::vector<std::string>& lines, bool passport) {
    auto& l2 = lines[1];
    if (passport) {
        if (l2.size() < 44) return;
        l2[43] = static_cast<char>('0' + checkDigitOf(l2.substr(0, 10) + l2.substr(13, 7) + l2.substr(21, 22)));
    } else {
        if (lines[0].size() < 30 || l2.size() < 30) return;
        l2[29] = static_cast<char>('0' + checkDigitOf(lines[0].substr(5, 25) + l2.substr(0, 7) + l2.substr(8, 7) + l2.substr(18, 11)));
    }
}

class Simulation {
public:
    Simulation(Model model, std::uint32_t seed)
        : model_(model), random_(seed), zones_(testkit::generatedMRZZones(kZonePool, seed)) {}

    struct Scan {
        bool passport;
        std::string key;
        std::vector<Observations> frames;
    };

    Scan next() {
        const auto& zone = zones_[random_() % zones_.size()];
        Scan scan{zone.lines.size() == 2, zone.key, {}};
        auto printed = zone.lines;
        if (chance(model_.speck)) printed[0] += '<', printed[1] += '<';  // a speck after the lines
        // Worn cells, each with the character it reads as.
        std::map<std::pair<std::size_t, std::size_t>, char> worn;
        for (std::size_t l = 0; l < printed.size(); ++l) {
            for (std::size_t i = 0; i < printed[l].size(); ++i) {
                if (chance(model_.worn)) worn[{l, i}] = lookAlike(printed[l][i]);
            }
        }
        // A worn digit of a key field whose neighbour, misread the same way, makes up for it.
        std::optional<Pair> wornPair;
        if (chance(model_.wornPair)) wornPair = pairIn(printed, scan.passport);
        if (wornPair) worn[{wornPair->line, wornPair->first}] = shifted(printed[wornPair->line][wornPair->first], wornPair->step);
        for (std::size_t f = 0; f < kFrameBudget; ++f) {
            auto read = printed;
            for (const auto& [cell, character] : worn) {
                if (chance(model_.wornReadAlike)) read[cell.first][cell.second] = character;
            }
            if (wornPair && chance(model_.partner)) {
                apply(read, *wornPair, true);
                if (chance(model_.compositeToFit)) compositeToFit(read, scan.passport);
            }
            if (chance(model_.compensating)) {
                if (auto pair = pairIn(printed, scan.passport)) {
                    apply(read, *pair, false);
                    if (chance(model_.compositeToFit)) compositeToFit(read, scan.passport);
                }
            }
            for (auto& line : read) {
                for (char& c : line) {
                    if (chance(model_.misread)) c = lookAlike(c);
                }
            }
            std::vector<std::size_t> dropped(read.size(), std::string::npos);
            if (chance(model_.drop)) {
                const std::size_t l = random_() % read.size();
                dropped[l] = random_() % read[l].size();
                read[l].erase(dropped[l], 1);
            }
            scan.frames.push_back(observationsOf(printed, read, dropped));
        }
        return scan;
    }

private:
    struct Pair {
        std::size_t line, first;  // the digit at weight 7; its neighbour at weight 3 follows
        int step;
        std::size_t copyAt;  // the card number's second copy of the first digit, or npos
    };

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    double between(double a, double b) { return std::uniform_real_distribution<double>(a, b)(random_); }

    char lookAlike(char c) {
        static const std::map<char, std::string> similar{
            {'0', "O8D6"}, {'1', "7IL"}, {'2', "Z7"}, {'3', "8B9"}, {'4', "A9"}, {'5', "S6"}, {'6', "G58"},
            {'7', "1T"},   {'8', "B36"}, {'9', "84"}, {'O', "0DQ"}, {'D', "0O"}, {'I', "1L"}, {'L', "1I"},
            {'B', "8E"},   {'S', "5"},   {'G', "6C"}, {'Z', "2"},   {'<', "KS"}, {'E', "F"},  {'F', "EP"}};
        const auto found = similar.find(c);
        if (found != similar.end() && !chance(0.2)) return found->second[random_() % found->second.size()];
        static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<";
        char other = c;
        while (other == c) other = alphabet[random_() % alphabet.size()];
        return other;
    }

    static char shifted(char digit, int step) { return static_cast<char>(digit + step); }

    // Two neighbouring digits of a key field at its check digit's weights 7 and 3, and a step that
    // keeps both digits.
    std::optional<Pair> pairIn(const std::vector<std::string>& lines, bool passport) {
        const auto field = keyFieldsOf(passport)[random_() % 3];
        const std::size_t k = 3 * (random_() % ((field.length - 1) / 3 + 1));
        const std::size_t first = field.from + k;
        if (k + 1 >= field.length) return std::nullopt;
        const auto& line = lines[field.line];
        if (!isDigit(line[first]) || !isDigit(line[first + 1])) return std::nullopt;
        const int step = chance(0.5) ? 1 : -1;
        const auto keeps = [&](char d) { return isDigit(shifted(d, step)); };
        if (!keeps(line[first]) || !keeps(line[first + 1])) return std::nullopt;
        // The card's number stands again, whole, from position 15 (its last nine digits from 18).
        const bool cardNumber = !passport && field.line == 0 && chance(0.5);
        return Pair{field.line, first, step, cardNumber ? first + 13 : std::string::npos};
    }

    // The pair read shifted (`partnerOnly`: only the second digit, the first being worn).
    void apply(std::vector<std::string>& read, const Pair& pair, bool partnerOnly) {
        auto& line = read[pair.line];
        const auto shift = [&](std::size_t at) {
            if (at < line.size() && isDigit(line[at]) && isDigit(shifted(line[at], pair.step))) line[at] = shifted(line[at], pair.step);
        };
        if (!partnerOnly) shift(pair.first);
        shift(pair.first + 1);
        if (pair.copyAt != std::string::npos) {
            if (!partnerOnly) shift(pair.copyAt);
            shift(pair.copyAt + 1);
        }
    }

    // The recognizer's lines: the best reading, then one candidate per alternative (a misread
    // cell's printed character in half of the frames, a look-alike for a few cells read right).
    Observations observationsOf(const std::vector<std::string>& printed, const std::vector<std::string>& read,
                                const std::vector<std::size_t>& dropped) {
        Observations lines;
        for (std::size_t l = 0; l < read.size(); ++l) {
            platform::VNRecognizedTextObservation observation;
            observation.candidates.push_back({read[l], 1.0f});
            for (std::size_t i = 0; i < read[l].size(); ++i) {
                const std::size_t at = dropped[l] != std::string::npos && i >= dropped[l] ? i + 1 : i;
                const char truth = at < printed[l].size() ? printed[l][at] : '<';
                std::optional<char> alternative;
                double ratio = 0;
                if (read[l][i] != truth && chance(model_.printedOffered)) alternative = truth, ratio = between(0.05, 0.95);
                else if (read[l][i] == truth && chance(model_.lookAlikeOffered)) alternative = lookAlike(truth), ratio = between(0.01, 0.5);
                if (!alternative || *alternative == read[l][i]) continue;
                std::string variant = read[l];
                variant[i] = *alternative;
                observation.candidates.push_back({std::move(variant), static_cast<float>(ratio)});
            }
            std::stable_sort(observation.candidates.begin() + 1, observation.candidates.end(),
                             [](const auto& a, const auto& b) { return a.confidence > b.confidence; });
            lines.push_back(std::move(observation));
        }
        return lines;
    }

    Model model_;
    std::mt19937 random_;
    std::vector<testkit::MRZZoneFixture> zones_;
};

// ---- Counting ----------------------------------------------------------------------------------

struct Tally {
    std::size_t right[2] = {0, 0}, wrong[2] = {0, 0};  // passports, cards
    std::size_t pieced = 0;  // wrong keys that no two frames of the scan gave on their own
    std::size_t keyless = 0;  // zones without a key, handed on for the scanner's owner to say so
    std::size_t frames = 0;
};

// Feeds the scan's frames to a rule as the scanner does until it takes a zone.
template <class Rule>
void feed(const Simulation::Scan& scan, Tally& tally) {
    Rule rule;
    std::map<std::string, int> frameKeys;  // the keys of frames whose zone holds, as single reads
    for (std::size_t f = 0; f < scan.frames.size(); ++f) {
        const auto lines = MRZReadingChoice::zoneLines(scan.frames[f]);
        const auto zone = MRZReadingChoice::zoneOf(lines);
        if (zone && MRZParsing::checkDigitsHold(*zone)) {
            if (auto key = zone->generateMRZKey(); key.ok()) ++frameKeys[key.value()];
        }
        const auto taken = rule.offer(zone, lines);
        if (!taken) continue;
        const auto key = taken->generateMRZKey();
        if (!key.ok()) {
            ++tally.keyless;
            return;
        }
        const std::size_t kind = scan.passport ? 0 : 1;
        const bool right = key.value() == scan.key;
        (right ? tally.right : tally.wrong)[kind] += 1;
        if (!right && frameKeys[key.value()] < 2) ++tally.pieced;
        tally.frames += f + 1;
        return;
    }
}

void BM_MRZConfirmation(benchmark::State& state) {
    const auto scans = static_cast<std::size_t>(state.range(0));
    std::map<std::string, Tally> tallies;
    for (auto _ : state) {
        tallies.clear();
        Simulation simulation(Model{}, 20240611);
        for (std::size_t s = 0; s < scans; ++s) {
            const auto scan = simulation.next();
            feed<before::Confirmation>(scan, tallies["before"]);
            feed<MRZReadConfirmation>(scan, tallies["fixed"]);
            feed<WholeZoneConfirmation>(scan, tallies["whole"]);
            feed<SameKeyConfirmation>(scan, tallies["samekey"]);
        }
    }
    const double per = 100000.0 / double(scans);
    for (const auto& [rule, tally] : tallies) {
        const double right = double(tally.right[0] + tally.right[1]), wrong = double(tally.wrong[0] + tally.wrong[1]);
        state.counters["right_" + rule] = right * per;
        state.counters["wrong_" + rule] = wrong * per;
        state.counters["passport_right_" + rule] = double(tally.right[0]) * per;
        state.counters["passport_wrong_" + rule] = double(tally.wrong[0]) * per;
        state.counters["card_right_" + rule] = double(tally.right[1]) * per;
        state.counters["card_wrong_" + rule] = double(tally.wrong[1]) * per;
        state.counters["wrong_pieced_" + rule] = double(tally.pieced) * per;
        state.counters["keyless_" + rule] = double(tally.keyless) * per;
        state.counters["wrong_share_" + rule] = right + wrong > 0 ? wrong / (right + wrong) : 0;
        state.counters["frames_" + rule] = right + wrong > 0 ? double(tally.frames) / (right + wrong) : 0;
    }
}

}  // namespace

BENCHMARK(BM_MRZConfirmation)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);
