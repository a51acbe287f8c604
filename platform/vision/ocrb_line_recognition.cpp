#include "platform/vision/ocrb_line_recognition.h"

#include <algorithm>
#include <cmath>

#include "platform/vision/ocrb_glyphs.h"
#include "platform/vision/text_line_grid.h"

namespace tvx::platform {

namespace {

struct CellReading {
    char best = '<';
    double chance = 1;  // of the best character
    std::vector<std::pair<char, double>> alternatives;  // character and its chance relative to the best
};

// A character's value in the zone's check digits (digits by value, letters A = 10 … Z = 35, the
// filler 0).
int checkValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 0;
}

// `namesLine`: the cell stands in a line of names, where a K for a filler is not lifted (below).
CellReading readCell(const std::vector<GlyphScore>& scores, bool namesLine) {
    using Backend = OCRBLineRecognitionBackend;
    CellReading cell;
    if (scores.empty()) return cell;
    cell.best = scores.front().character;
    const double best = scores.front().score;
    const double temperature = Backend::temperatureOf(best);
    double total = 0;
    for (const auto& s : scores) total += std::exp((s.score - best) / temperature);
    cell.chance = 1 / total;
    std::size_t likelyOnes = 0;
    for (std::size_t k = 1; k < scores.size(); ++k) {
        const char other = scores[k].character;
        double relative = std::exp((scores[k].score - best) / temperature);
        const bool likely = relative >= Backend::kAlternativeFloor && likelyOnes < Backend::kAlternativesPerCell;
        likelyOnes += likely;
        // A rival the check digits cannot tell from the best, fitting the cell nearly as closely,
        // is given however small its chance and however many are likelier: read alone in two
        // frames it would be taken.
        const bool fillerAndK = (cell.best == '<' && other == 'K') || (cell.best == 'K' && other == '<');
        const bool rival = Backend::checkCannotTell(cell.best, other) && !(namesLine && fillerAndK) &&
                           1 - scores[k].score <= Backend::kCloseRivalResidualRatio * (1 - best);
        if (rival) relative = std::max(relative, Backend::kCloseRivalChance);
        if (likely || rival) cell.alternatives.emplace_back(other, relative);
    }
    return cell;
}

VNRecognizedTextObservation observationOf(const std::vector<CellReading>& cells) {
    std::string best;
    double confidence = 1;
    for (const auto& cell : cells) best += cell.best, confidence *= cell.chance;
    VNRecognizedTextObservation observation;
    observation.candidates.push_back({best, static_cast<float>(confidence)});
    std::vector<VNRecognizedText> alternatives;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        for (const auto& [character, relative] : cells[i].alternatives) {
            std::string variant = best;
            variant[i] = character;
            alternatives.push_back({std::move(variant), static_cast<float>(confidence * relative)});
        }
    }
    std::stable_sort(alternatives.begin(), alternatives.end(),
                     [](const VNRecognizedText& a, const VNRecognizedText& b) { return a.confidence > b.confidence; });
    observation.candidates.insert(observation.candidates.end(), alternatives.begin(), alternatives.end());
    return observation;
}

}  // namespace

double OCRBLineRecognitionBackend::temperatureOf(double bestScore) {
    return std::max(kLeastTemperature, kTemperaturePerResidual * (1 - bestScore));
}

bool OCRBLineRecognitionBackend::checkCannotTell(char a, char b) {
    const auto inZone = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '<'; };
    return a != b && inZone(a) && inZone(b) && checkValue(a) % 10 == checkValue(b) % 10;
}

VNRecognizedTextObservation OCRBLineRecognitionBackend::lineOf(const std::vector<std::vector<GlyphScore>>& cells) {
    // Every data line holds digits (its dates, its check digits); a line read without any is one
    // of names.
    const bool namesLine = std::none_of(cells.begin(), cells.end(), [](const std::vector<GlyphScore>& scores) {
        return !scores.empty() && scores.front().character >= '0' && scores.front().character <= '9';
    });
    std::vector<CellReading> readings;
    for (const auto& scores : cells) readings.push_back(readCell(scores, namesLine));
    return observationOf(readings);
}

Result<std::vector<VNRecognizedTextObservation>> OCRBLineRecognitionBackend::recognizeGrey(const PixelBuffer& grey) {
    using Lines = std::vector<VNRecognizedTextObservation>;
    std::shared_ptr<const OCRBGlyphClassifier> classifier;
    try {
        classifier = OCRBGlyphClassifier::shared();
    } catch (const Error& error) {
        return Result<Lines>::failure(makeError<TextRecognitionError>(error.description()));
    }
    Lines lines;
    if (grey.empty() || grey.format() != PixelFormat::gray8) return Result<Lines>::success(std::move(lines));
    const auto grid = findTextGrid(grey);
    if (!grid) return Result<Lines>::success(std::move(lines));
    for (const auto& line : grid->lines) {
        std::vector<std::vector<GlyphScore>> cells;
        // Each cell sampled at its own pitch: a document seen at a slant has its far end smaller.
        for (std::size_t i = 0; i < line.cells.size(); ++i) {
            const double pitch = i < line.pitches.size() ? line.pitches[i] : line.pitch;
            cells.push_back(classifier->classify(classifier->sampleCell(grey, line.cells[i], pitch, line.angle)));
        }
        VNRecognizedTextObservation observation = lineOf(cells);
        double x0 = grey.width(), y0 = grey.height(), x1 = 0, y1 = 0;
        for (const auto& c : line.cells) {
            x0 = std::min(x0, c.x - line.pitch / 2), x1 = std::max(x1, c.x + line.pitch / 2);
            y0 = std::min(y0, c.y - line.capHeight), y1 = std::max(y1, c.y);
        }
        observation.boundingBox = CaptureRect(x0, y0, x1 - x0, y1 - y0);
        lines.push_back(std::move(observation));
    }
    return Result<Lines>::success(std::move(lines));
}

Result<std::vector<VNRecognizedTextObservation>> OCRBLineRecognitionBackend::recognize(
    const PixelBuffer& frame, const TextRecognitionOptions& options) {
    return recognizeRegion(frame, options.regionOfInterest, [this](const PixelBuffer& grey) { return recognizeGrey(grey); });
}

}  // namespace tvx::platform
