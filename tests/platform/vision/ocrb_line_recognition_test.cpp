// The OCR-B line recognizer: the grid of machine-readable print found from the picture (lines,
// cells, pitch, tilt), each character told apart against the font, and lines given with their
// alternatives through the text-recognition request.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/vision/ocrb_glyphs.h"
#include "platform/vision/ocrb_line_recognition.h"
#include "platform/vision/text_line_grid.h"
#include "platform/vision/text_recognition.h"
#include "testkit/fixtures/mrz_band.h"

namespace tvx::platform {
namespace {

const std::vector<std::string> kCardLines{"IDVNM0990012344079099001234<<<", "9002018M3002016VNM<<<<<<<<<<<6",
                                          "NGUYEN<<VAN<AN<<<<<<<<<<<<<<<<"};

// The band of the scene widened as the scanner widens its scanning frame, in grey.
PixelBuffer bandOf(const testkit::MRZBandScene& scene, const testkit::MRZFrameDegradation& degradation) {
    const auto band = testkit::mrzBandRegion(scene);
    return greyCrop(testkit::renderMRZDocumentFrame(scene, degradation),
                    CaptureRect(band.minX() - 0.05, band.minY() - 0.05, band.width() + 0.1, band.height() + 0.1));
}

TEST(TextGrid, FindsLinesCellsPitchAndTilt) {
    struct Case {
        int width, height, fontPixels;
        double tiltDegrees;
        std::vector<std::string> lines;
    } cases[] = {
        {1920, 1080, 44, 0, testkit::td3SpecimenLines()}, {1920, 1080, 40, 2.5, testkit::td3SpecimenLines()},
        {1280, 720, 26, -3, testkit::td3SpecimenLines()}, {1280, 720, 22, 1.2, kCardLines},
        {1920, 1080, 50, -1.5, kCardLines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fontPixels) + " px, " + std::to_string(c.tiltDegrees) + " degrees");
        testkit::MRZBandScene scene;
        scene.width = c.width, scene.height = c.height, scene.fontPixels = c.fontPixels, scene.cardPattern = true;
        scene.lines = c.lines;
        testkit::MRZFrameDegradation turn;
        turn.rotationDegrees = c.tiltDegrees;
        const auto grid = findTextGrid(bandOf(scene, turn));
        ASSERT_TRUE(grid);
        ASSERT_EQ(grid->lines.size(), c.lines.size());
        // OCR-B's advance is 0.7227 of its em.
        const double advance = 0.7227 * c.fontPixels;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const auto& line = grid->lines[i];
            EXPECT_EQ(line.cells.size(), c.lines[i].size());
            EXPECT_NEAR(line.pitch, advance, 1.0);
            EXPECT_NEAR(line.angle * 180 / 3.14159265358979323846, c.tiltDegrees, 0.3);
            // Cells one pitch apart along the line.
            const auto& first = line.cells.front();
            const auto& last = line.cells.back();
            EXPECT_NEAR(std::hypot(last.x - first.x, last.y - first.y), line.pitch * double(line.cells.size() - 1), 1.5);
        }
    }
}

TEST(TextGrid, FindsNothingWithoutPrint) {
    testkit::MRZBandScene scene;
    scene.cardPattern = true;
    scene.lines = {};
    const auto frame = testkit::renderMRZDocumentFrame(scene);
    EXPECT_FALSE(findTextGrid(greyCrop(frame, CaptureRect(0.1, 0.2, 0.8, 0.6))));
}

TEST(OCRBGlyphs, FontIsFoundAndEachCharacterIsItself) {
    ASSERT_TRUE(locateOCRBFont());
    const auto classifier = OCRBGlyphClassifier::shared();
    for (const char* c = OCRBGlyphClassifier::kAlphabet; *c; ++c) {
        const auto scores = classifier->classify(classifier->drawnCell(*c));
        ASSERT_EQ(scores.size(), 37u);
        EXPECT_EQ(scores.front().character, *c);
        EXPECT_GT(scores.front().score - scores[1].score, 0.02) << *c << " close to " << scores[1].character;
    }
}

TEST(OCRBLineRecognition, ReadsTheZoneThroughARequestWithItsAlternatives) {
    testkit::MRZBandScene scene;
    scene.cardPattern = true;
    scene.fontPixels = 30;  // the longest line well inside the card
    scene.lines = testkit::td3SpecimenLines();
    auto frame = std::make_shared<const PixelBuffer>(testkit::renderMRZDocumentFrame(scene, testkit::mrzDegradationLevel(1)));
    const auto band = testkit::mrzBandRegion(scene);
    TextRecognitionBackend::setCurrent(nullptr);  // the standard backend
    auto request = std::make_shared<VNRecognizeTextRequest>();
    request->textContent = VNTextContent::machineReadableZone;
    request->regionOfInterest = CaptureRect(band.minX() - 0.05, band.minY() - 0.05, band.width() + 0.1, band.height() + 0.1);
    VNImageRequestHandler(frame).perform({request});
    const auto& lines = request->results();
    ASSERT_EQ(lines.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& candidates = lines[i].candidates;
        ASSERT_FALSE(candidates.empty());
        EXPECT_EQ(candidates.front().string, scene.lines[i]);
        // Alternatives: the best reading with one cell changed, less likely, in order.
        for (std::size_t k = 1; k < candidates.size(); ++k) {
            EXPECT_EQ(candidates[k].string.size(), candidates.front().string.size());
            EXPECT_LE(candidates[k].confidence, candidates[k - 1].confidence);
            std::size_t differing = 0;
            for (std::size_t p = 0; p < candidates[k].string.size(); ++p) differing += candidates[k].string[p] != candidates.front().string[p];
            EXPECT_EQ(differing, 1u);
        }
        // The line's box lies inside the band.
        EXPECT_GE(lines[i].boundingBox.minX(), band.minX() - 0.05);
        EXPECT_LE(lines[i].boundingBox.maxY(), band.maxY() + 0.05);
    }
}

}  // namespace
}  // namespace tvx::platform

namespace tvx::platform {
namespace {

// A cell's scores: `read` best, the `crowd` next, then `rival`, every other character far below.
std::vector<GlyphScore> cellScores(char read, double readScore, char rival, double rivalScore, const std::string& crowd = "") {
    std::vector<GlyphScore> scores{{read, float(readScore)}};
    for (char c : crowd) scores.push_back({c, float(readScore - 0.01)});
    scores.push_back({rival, float(rivalScore)});
    for (const char* c = OCRBGlyphClassifier::kAlphabet; *c; ++c) {
        if (*c != read && *c != rival && crowd.find(*c) == std::string::npos) scores.push_back({*c, 0.3f - 0.001f * float(scores.size())});
    }
    return scores;
}

TEST(OCRBLineRecognition, CloseRivalTheCheckDigitsCannotTellIsAlwaysGiven) {
    using Backend = OCRBLineRecognitionBackend;
    // How the rival is given: not at all, with its own chance, or lifted to kCloseRivalChance.
    enum class Given { no, asLikely, lifted };
    struct Case {
        char read, rival;
        double readScore, rivalScore;
        std::string crowd;  // likelier alternatives
        Given given;
        char lead = '<';  // the line's other cell: a digit makes it a data line
    } cases[] = {
        // Residuals 0.05 and 0.095: a softmax chance of 0.0036, under what the choice weighs.
        {'6', 'G', 0.95, 0.905, "", Given::lifted},
        {'G', '6', 0.95, 0.905, "", Given::lifted},
        {'8', 'S', 0.95, 0.905, "", Given::lifted},
        {'0', 'U', 0.95, 0.905, "", Given::lifted},
        {'1', 'L', 0.95, 0.905, "", Given::lifted},
        {'5', 'Z', 0.95, 0.905, "", Given::lifted},
        {'6', 'Q', 0.95, 0.905, "", Given::lifted},
        // Letters ten apart, a filler and 0, A, K or U weigh alike too.
        {'P', 'F', 0.95, 0.905, "", Given::lifted},
        {'F', 'Z', 0.95, 0.905, "", Given::lifted},
        {'K', 'A', 0.95, 0.905, "", Given::lifted},
        {'U', 'K', 0.95, 0.905, "", Given::lifted},
        {'<', '0', 0.95, 0.905, "", Given::lifted},
        {'A', '<', 0.95, 0.905, "", Given::lifted},
        {'<', 'K', 0.95, 0.905, "", Given::lifted, '7'},
        {'K', '<', 0.95, 0.905, "", Given::lifted, '7'},
        // Far behind more likelier alternatives than a cell is given (its chance 0.0036).
        {'P', 'F', 0.95, 0.905, "BER8", Given::lifted},
        // A K for a filler in a line of names (no digit): as likely as it is.
        {'<', 'K', 0.95, 0.905, "", Given::asLikely},
        {'K', '<', 0.95, 0.905, "", Given::asLikely},
        // Letters the check digits tell apart.
        {'P', 'R', 0.95, 0.905, "", Given::asLikely},
        // Behind more likelier alternatives than a cell is given (its chance 0.08).
        {'6', 'G', 0.95, 0.93, "B8S5", Given::asLikely},
        // Fitting far more loosely than the best.
        {'6', 'G', 0.95, 0.85, "", Given::no},
        // The check digits tell these apart: given as likely as they are.
        {'8', 'B', 0.95, 0.905, "", Given::asLikely},
        {'0', 'O', 0.95, 0.905, "", Given::asLikely},
        {'0', 'O', 0.95, 0.85, "", Given::no},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.read) + " over " + c.rival + ", " + std::to_string(c.rivalScore) + " " + c.crowd + " after " + c.lead);
        const auto line = Backend::lineOf({cellScores(c.lead, 0.97, 'X', 0.3), cellScores(c.read, c.readScore, c.rival, c.rivalScore, c.crowd)});
        ASSERT_FALSE(line.candidates.empty());
        EXPECT_EQ(line.candidates.front().string, std::string(1, c.lead) + c.read);
        const auto rival = std::find_if(line.candidates.begin(), line.candidates.end(),
                                        [&](const VNRecognizedText& t) { return t.string == std::string(1, c.lead) + c.rival; });
        ASSERT_EQ(rival != line.candidates.end(), c.given != Given::no);
        if (c.given == Given::no) continue;
        const double chance = std::exp((c.rivalScore - c.readScore) / Backend::temperatureOf(c.readScore));
        const double ratio = rival->confidence / line.candidates.front().confidence;
        EXPECT_NEAR(ratio, c.given == Given::lifted ? Backend::kCloseRivalChance : chance, 1e-3 * ratio);
    }
}

}  // namespace
}  // namespace tvx::platform
