#include "nfc/step/mrz_read_confirmation.h"

#include <algorithm>
#include <map>

#include "nfc/step/mrz_parsing.h"
#include "nfc/step/mrz_reading_choice.h"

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

// The fields that make the chip key, each with its check digit, for lines of these lengths: a
// passport's number, birth date and expiry date on its second line; a card's number (with the
// Vietnamese card's full number and what follows) on its first line and its dates on its second.
std::vector<Span> keyFieldsOf(const std::vector<std::string>& lines) {
    if (lines.size() == 2 && lines[0].size() == 44 && lines[1].size() == 44) return {{1, 0, 9}, {1, 13, 19}, {1, 21, 27}};
    if (lines.size() >= 2 && lines[0].size() == 30 && lines[1].size() == 30) return {{0, 5, 29}, {1, 0, 6}, {1, 8, 14}};
    return {};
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
    // The pieces read alike: each key field whole, every other character on its own.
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
    // The composed lines with, per cell, every other character the frames read or offer there.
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
    return zone;
}

std::optional<MRZResult> MRZReadConfirmation::offer(const std::optional<MRZResult>& zone, const Lines& lines) {
    if (!zone || !MRZParsing::checkDigitsHold(*zone)) {
        auto agreed = composed(lines);
        if (agreed) {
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
    if (seen) {
        reset();
        return zone;
    }
    if (auto agreed = composed(lines)) {
        reset();
        return agreed;
    }
    remember({key.value(), lines});
    return std::nullopt;
}

}  // namespace tvx
