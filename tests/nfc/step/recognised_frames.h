#pragma once
// Frames as the OCR-B line recognizer gives them, made from chosen cell scores, and a scanner fed
// with them: how a zone read with given doubts fares from outside.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "nfc/step/camera_mrz.h"
#include "platform/vision/ocrb_line_recognition.h"
#include "testkit/fixtures/mrz_zones.h"

namespace tvx::testing {

// A cell that fits `best` at `bestScore`, `crowd` just below it, then `second` at `secondScore`.
struct CellFit {
    std::size_t line, position;
    char best;
    double bestScore;
    char second;
    double secondScore;
    std::string crowd = "";
};

// The recognizer's lines for a zone whose every other cell fits its printed character closely
// (0.97, every other character far behind).
inline std::vector<platform::VNRecognizedTextObservation> frameOf(const testkit::MRZZoneFixture& zone,
                                                           const std::vector<CellFit>& fits) {
    std::vector<platform::VNRecognizedTextObservation> lines;
    for (std::size_t l = 0; l < zone.lines.size(); ++l) {
        std::vector<std::vector<platform::GlyphScore>> cells;
        for (std::size_t p = 0; p < zone.lines[l].size(); ++p) {
            const auto fit = std::find_if(fits.begin(), fits.end(), [&](const CellFit& f) { return f.line == l && f.position == p; });
            std::vector<platform::GlyphScore> scores;
            std::string placed;
            if (fit == fits.end()) {
                scores.push_back({zone.lines[l][p], 0.97f});
                placed = std::string(1, zone.lines[l][p]);
            } else {
                scores.push_back({fit->best, float(fit->bestScore)});
                for (std::size_t k = 0; k < fit->crowd.size(); ++k) {
                    scores.push_back({fit->crowd[k], float(fit->bestScore - 0.005 * double(k + 1))});
                }
                scores.push_back({fit->second, float(fit->secondScore)});
                placed = std::string(1, fit->best) + fit->crowd + fit->second;
            }
            for (const char* c = platform::OCRBGlyphClassifier::kAlphabet; *c; ++c) {
                if (placed.find(*c) == std::string::npos) scores.push_back({*c, 0.3f});
            }
            cells.push_back(std::move(scores));
        }
        lines.push_back(platform::OCRBLineRecognitionBackend::lineOf(cells));
    }
    return lines;
}

// The key a scanner takes from `frames`, one after another ("(no key)" for a zone without one).
inline std::optional<std::string> scanFrames(const std::vector<std::vector<platform::VNRecognizedTextObservation>>& frames) {
    auto scanner = TVXCameraMRZ::create();
    std::optional<std::string> taken;
    scanner->onMRZDetected = [&](const MRZResult& result) {
        auto key = result.generateMRZKey();
        taken = key.ok() ? key.value() : "(no key)";
    };
    scanner->startScanning();
    for (std::size_t i = 0; i < frames.size() && !taken; ++i) scanner->processObservations(frames[i]);
    scanner->stopScanning();
    return taken;
}

}  // namespace tvx::testing
