// The scanner's choice among the readings a recognizer offers: the reading whose check digits all
// hold is taken when every such reading says the same; a zone with a character no check digit
// guards, or a pair the check digits cannot tell apart, left unclear is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "nfc/step/camera_mrz.h"
#include "nfc/step/mrz_reading_choice.h"
#include "platform/vision/ocrb_line_recognition.h"
#include "tests/nfc/step/recognised_frames.h"
#include "testkit/fixtures/mrz_zones.h"

namespace tvx {
namespace {

using platform::VNRecognizedText;
using testing::CellFit;
using testing::frameOf;
using testing::scanFrames;

// One cell the recognizer read as `read` (the printed character being the zone's own) and the
// alternative it offers there, `ratio` as likely as what it read.
struct Doubt {
    std::size_t line, position;
    char read, alternative;
    double ratio;
};

struct Case {
    const char* name;
    testkit::MRZZoneFixture zone;
    std::vector<Doubt> doubts;
    bool taken;  // with the zone's own key
};

std::vector<std::vector<VNRecognizedText>> candidatesOf(const testkit::MRZZoneFixture& zone, const std::vector<Doubt>& doubts) {
    auto best = zone.lines;
    for (const auto& d : doubts) best[d.line][d.position] = d.read;
    std::vector<std::vector<VNRecognizedText>> lines;
    for (std::size_t l = 0; l < best.size(); ++l) {
        std::vector<VNRecognizedText> candidates{{best[l], 0.4f}};
        for (const auto& d : doubts) {
            if (d.line != l) continue;
            std::string variant = best[l];
            variant[d.position] = d.alternative;
            candidates.push_back({variant, static_cast<float>(0.4 * d.ratio)});
        }
        lines.push_back(std::move(candidates));
    }
    return lines;
}

// Passports whose numbers hold characters of every kind of confusion.
testkit::MRZZoneFixture passport(const std::string& number, const std::string& personal = "") {
    return testkit::passportFixture("passport", {"P<", "UTO", "ERIKSSON", "ANNA<MARIA", number, "UTO", "740812", "F",
                                                 "320415", personal});
}

TEST(MRZReadingChoice, TakesOnlyWhatEveryHoldingReadingAgreesOn) {
    const auto card = testkit::vietnameseCardFixture("card", {"079099001234", "900201", "M", "300201", "NGUYEN", "VAN<AN"});
    const Case cases[] = {
        {"no doubt worth weighing", passport("GO1B85Z6Q"), {{0, 6, 'R', 'B', 0.001}}, true},
        {"O read as 0, settled by the check digit", passport("GO1B85Z6Q"), {{1, 1, '0', 'O', 0.6}}, true},
        {"0 read as O, settled by the check digit", passport("G01B85Z6Q"), {{1, 1, 'O', '0', 0.9}}, true},
        {"I read as 1, settled", passport("GOIB85Z6Q"), {{1, 2, '1', 'I', 0.5}}, true},
        {"B read as 8, settled", passport("GO1B85Z6Q"), {{1, 3, '8', 'B', 0.5}}, true},
        {"a date digit unclear, settled", passport("GO1B85Z6Q"), {{1, 15, '8', '0', 0.7}}, true},
        {"G read as 6, G close: the check cannot tell", passport("GO1B85Z6Q"), {{1, 0, '6', 'G', 0.3}}, false},
        {"G read as G, 6 close", passport("GO1B85Z6Q"), {{1, 0, 'G', '6', 0.3}}, false},
        {"G read as 6, G far: taken as read, then not the zone's key", passport("GO1B85Z6Q"), {{1, 0, '6', 'G', 0.001}}, false},
        {"Q or 6", passport("GO1B85Z6Q"), {{1, 8, 'Q', '6', 0.2}}, false},
        {"Z or 5", passport("GO1B85Z6Q"), {{1, 6, 'Z', '5', 0.2}}, false},
        {"S or 8", passport("GO1BS5Z6Q"), {{1, 4, 'S', '8', 0.2}}, false},
        {"L or 1", passport("GOLB85Z6Q"), {{1, 2, 'L', '1', 0.2}}, false},
        {"U or 0", passport("GOUB85Z6Q"), {{1, 2, 'U', '0', 0.2}}, false},
        {"a filler or K in the personal number", passport("GO1B85Z6Q", "AB12"), {{1, 33, '<', 'K', 0.4}}, false},
        {"a letter of the surname unclear", passport("GO1B85Z6Q"), {{0, 6, 'R', 'B', 0.2}}, false},
        // Only fillers may follow the given names' end: a K doubted there is a filler.
        {"a K or a filler after the given names", passport("GO1B85Z6Q"), {{0, 30, '<', 'K', 0.4}}, true},
        {"a K read after the given names", passport("GO1B85Z6Q"), {{0, 30, 'K', '<', 0.4}}, true},
        {"a K or a filler after the surname", passport("GO1B85Z6Q"), {{0, 14, '<', 'K', 0.4}}, false},
        {"a card's K or filler after the given names", card, {{2, 20, '<', 'K', 0.4}}, true},
        {"the nationality unclear", passport("GO1B85Z6Q"), {{1, 11, 'T', 'I', 0.2}}, false},
        {"the sex unclear", passport("GO1B85Z6Q"), {{1, 20, 'F', 'M', 0.2}}, false},
        // The composite digit covers the card's twelve-digit number too.
        {"a digit of a card's number before its nine checked ones, settled", card, {{0, 16, '7', '1', 0.3}}, true},
        {"a card's checked number digit unclear, settled", card, {{0, 8, '6', '0', 0.3}}, true},
        {"a card's given name unclear", card, {{2, 9, 'A', 'R', 0.3}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto zone = MRZReadingChoice::choose(candidatesOf(c.zone, c.doubts));
        auto key = zone ? zone->generateMRZKey() : Result<std::string, MRZResult::MRZKeyError>::failure(
                                                       MRZResult::MRZKeyError::invalidInput());
        const bool right = key.ok() && key.value() == c.zone.key;
        EXPECT_EQ(right, c.taken);
        // A zone is either the printed one or none.
        if (zone && !right) {
            EXPECT_LT(c.doubts.front().ratio, MRZReadingChoice::kUnclearRatio) << key.value();
        }
    }
}

TEST(MRZReadingChoice, RefusesAFrameWithTooManyUnclearCells) {
    const auto zone = passport("GO1B85Z6Q");
    std::vector<Doubt> doubts;
    // Eleven unclear letters of the names: more combinations than are weighed.
    for (std::size_t p = 5; p < 16; ++p) doubts.push_back({0, p, zone.lines[0][p], zone.lines[0][p] == 'A' ? 'R' : 'A', 0.5});
    EXPECT_FALSE(MRZReadingChoice::choose(candidatesOf(zone, doubts)));
    doubts.resize(1);
    doubts[0].ratio = 0.0001;
    EXPECT_TRUE(MRZReadingChoice::choose(candidatesOf(zone, doubts)));
}

// The recognizer's lines for a zone whose every cell fits its printed character closely (0.97,
// every other character far behind), but for one cell read as `read` (0.95) with `rival` at
// `rivalScore` next.
std::vector<platform::VNRecognizedTextObservation> recognisedLines(const testkit::MRZZoneFixture& zone, std::size_t line,
                                                                   std::size_t position, char read, char rival,
                                                                   double rivalScore) {
    std::vector<platform::VNRecognizedTextObservation> lines;
    for (std::size_t l = 0; l < zone.lines.size(); ++l) {
        std::vector<std::vector<platform::GlyphScore>> cells;
        for (std::size_t p = 0; p < zone.lines[l].size(); ++p) {
            const bool doubted = l == line && p == position;
            const char best = doubted ? read : zone.lines[l][p], second = doubted ? rival : 0;
            std::vector<platform::GlyphScore> scores{{best, doubted ? 0.95f : 0.97f}};
            if (doubted) scores.push_back({second, float(rivalScore)});
            for (const char* c = platform::OCRBGlyphClassifier::kAlphabet; *c; ++c) {
                if (*c != best && *c != second) scores.push_back({*c, 0.3f});
            }
            cells.push_back(std::move(scores));
        }
        lines.push_back(platform::OCRBLineRecognitionBackend::lineOf(cells));
    }
    return lines;
}

TEST(MRZReadingChoice, AMisreadTheCheckDigitsCannotTellIsRefusedHoweverOftenRepeated) {
    // The number's G read as 6 (or the 6 read as G) in every frame. A G and a 6 weigh alike in the
    // check digit, so the misread holds it; the rival, fitting nearly as well, travels with the
    // reading and leaves two zones, and nothing is taken.
    const auto zone = passport("GO1B85Z6Q");
    struct Case {
        const char* name;
        std::size_t position;  // in the number, on the second line
        char read, rival;
        double rivalScore;  // the read character's being 0.95
        bool taken;
    } cases[] = {
        // The rival's residual 1.9 times the read one's: a softmax chance of 0.0036.
        {"G read as 6, G nearly twice as loose", 0, '6', 'G', 0.905, false},
        {"6 read as G, 6 nearly twice as loose", 7, 'G', '6', 0.905, false},
        {"G read as 6, G a little looser", 0, '6', 'G', 0.93, false},
        {"Z read as 5", 6, '5', 'Z', 0.905, false},
        {"Q read as 6", 8, '6', 'Q', 0.905, false},
        // Read right, the 6 far behind: taken.
        {"G read as G", 0, 'G', '6', 0.70, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = recognisedLines(zone, 1, c.position, c.read, c.rival, c.rivalScore);
        const auto taken = scanFrames({frame, frame, frame});
        EXPECT_EQ(taken.has_value(), c.taken);
        if (taken) {
            EXPECT_EQ(*taken, zone.key);
        }
    }
}


TEST(MRZReadingChoice, EveryPairTheCheckDigitsCannotTellIsARivalWhereBothMayStand) {
    // Letters ten apart weigh alike in a check digit, and so do a filler and 0, A, K or U: a
    // misread between them holds the check digit. Read so in two frames, with the printed
    // character fitting nearly as well, the zone is refused; read right, it is taken.
    const auto numbered = passport("CF1234567");
    const auto printedP = passport("CP1234567");
    const auto vietnamese = testkit::passportFixture(
        "Vietnamese passport", {"P<", "VNM", "NGUYEN", "VAN<AN", "C1234567", "VNM", "900201", "M", "300201", ""});
    const auto withG = passport("CG1234567");
    const auto endingIn0 = passport("C12345670");
    // The printed character 15 % as likely as the read one (the read one's temperature 0.016).
    const double fifteenPercent = 0.90 + 0.016 * std::log(0.15);
    struct Case {
        const char* name;
        testkit::MRZZoneFixture zone;
        CellFit fit;
        bool taken;
    } cases[] = {
        {"F read as P, F nearly as close", numbered, {1, 1, 'P', 0.90, 'F', 0.81}, false},
        {"the filler after an eight-character number read as K", vietnamese, {1, 8, 'K', 0.90, '<', 0.81}, false},
        {"F read as P, F fifth and 15 % as likely", numbered, {1, 1, 'P', 0.90, 'F', fifteenPercent, "BER"}, false},
        {"G read as 6, G fifth and 15 % as likely", withG, {1, 1, '6', 0.90, 'G', fifteenPercent, "BER"}, false},
        {"A read as K", passport("CA1234567"), {1, 1, 'K', 0.90, 'A', 0.81}, false},
        {"a number's last 0 read as a filler", endingIn0, {1, 8, '<', 0.90, '0', 0.81}, false},
        // Read right, the other character fitting three times as loosely.
        {"F read as F", numbered, {1, 1, 'F', 0.95, 'P', 0.85}, true},
        {"P read as P", printedP, {1, 1, 'P', 0.95, 'F', 0.85}, true},
        {"the filler read as a filler", vietnamese, {1, 8, '<', 0.95, 'K', 0.85}, true},
        {"the last 0 read as 0", endingIn0, {1, 8, '0', 0.95, '<', 0.85}, true},
        // Dates hold digits only: a letter or a filler there is no reading.
        {"a birth date's 0, K nearly as close", numbered, {1, 15, '0', 0.90, 'K', 0.81}, true},
        {"a birth date's 0, a filler nearly as close", numbered, {1, 15, '0', 0.90, '<', 0.81}, true},
        {"an expiry date's 5, P nearly as close", numbered, {1, 26, '5', 0.90, 'P', 0.81}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = frameOf(c.zone, {c.fit});
        const auto taken = scanFrames({frame, frame, frame});
        EXPECT_EQ(taken.has_value(), c.taken);
        if (taken) {
            EXPECT_EQ(*taken, c.zone.key);
        }
    }
}


TEST(MRZReadingChoice, TheZonesGrammarSettlesWhatNoKeyDependsOn) {
    // Two lines of 44 characters are a passport's zone, whose first character is "P", however it
    // is read; its sex is M, F or a filler. A doubt there that no check digit covers is settled by
    // the grammar, and the zone is read by its check digits.
    const auto zone = passport("CF1234567");
    const CellFit cases[] = {
        {0, 0, 'F', 0.95, 'P', 0.85}, {0, 0, 'F', 0.95, 'P', 0.93}, {0, 0, 'E', 0.95, 'P', 0.85},
        {0, 0, 'K', 0.95, 'P', 0.93}, {0, 0, 'R', 0.95, 'P', 0.85}, {0, 0, '<', 0.95, 'P', 0.85},
        {0, 0, '1', 0.95, 'P', 0.85},
        // The sex F, a letter that may not stand there close or nearly as close.
        {1, 20, 'F', 0.95, 'Y', 0.93}, {1, 20, 'F', 0.90, 'P', 0.81},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.best) + " over " + c.second + " at line " + std::to_string(c.line) + ", " +
                     std::to_string(c.position) + ", " + std::to_string(c.secondScore));
        const auto frame = frameOf(zone, {c});
        EXPECT_EQ(scanFrames({frame, frame, frame}), zone.key);
        const auto chosen = MRZReadingChoice::zoneOf(frame);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->documentType, "P<");
        EXPECT_EQ(chosen->sex, "F");
    }
}

}  // namespace
}  // namespace tvx
