// Confirming a zone across frames: a zone is taken when two recent reads give its key, or when
// every character of it is read alike in two of the recent frames and the zone so composed holds
// every check digit and passes the same choice as a single frame; never with a wrong key.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "nfc/step/mrz_parsing.h"
#include "testkit/fixtures/mrz_zones.h"
#include "tests/nfc/step/recognised_frames.h"

namespace tvx {
namespace {

using testing::CellFit;
using testing::frameOf;
using testing::scanFrames;

using Frame = std::vector<platform::VNRecognizedTextObservation>;

// A character read in place of the printed one.
struct Change {
    std::size_t line, position;
    char read;
};

// The zone's lines as read with `changes`, each line a single candidate (no alternatives).
Frame plainFrame(const testkit::MRZZoneFixture& zone, const std::vector<Change>& changes) {
    auto lines = zone.lines;
    for (const auto& c : changes) lines[c.line][c.position] = c.read;
    Frame frame;
    for (const auto& line : lines) frame.push_back({{{line, 1.0f}}, {}});
    return frame;
}

// A digit other than the one printed.
char otherDigit(char printed) { return printed == '3' ? '4' : '3'; }

// The check digit `text` asks for.
char checkDigitOf(const std::string& text) {
    for (char d = '0'; d <= '9'; ++d) {
        if (MRZParsing::validateCheckDigit(std::string(1, d), text)) return d;
    }
    return '<';
}

TEST(MRZReadConfirmation, AZoneReadAlikeCharacterByCharacterInPairsOfFramesIsTaken) {
    const auto passport = testkit::passportFixture(
        "passport", {"P<", "UTO", "ERIKSSON", "ANNA<MARIA", "CF1234567", "UTO", "740812", "F", "320415", "ZE184226B"});
    const auto card = testkit::vietnameseCardFixture("card", {"079099001234", "900201", "M", "300201", "NGUYEN", "VAN<AN"});
    const auto& p2 = passport.lines[1];
    const auto& c1 = card.lines[0];
    const auto& c2 = card.lines[1];
    // The passport's number with its third character misread, and the check digit that holds for
    // that misread.
    const char misreadNumber = otherDigit(p2[2]);
    std::string wrongNumber = p2.substr(0, 9);
    wrongNumber[2] = misreadNumber;
    const char wrongCheck = checkDigitOf(wrongNumber);
    ASSERT_NE(wrongCheck, p2[9]);
    // The zone read with that number and its check digit, and the composite digit that holds for
    // them: every check digit holds, the key is wrong.
    std::string wrongLine = p2;
    wrongLine[2] = misreadNumber, wrongLine[9] = wrongCheck;
    const char wrongComposite = checkDigitOf(wrongLine.substr(0, 10) + wrongLine.substr(13, 7) + wrongLine.substr(21, 22));
    ASSERT_NE(wrongComposite, p2[43]);
    const Change number{1, 2, misreadNumber}, check{1, 9, wrongCheck}, composite{1, 43, wrongComposite};
    struct Case {
        const char* name;
        testkit::MRZZoneFixture zone;
        std::vector<Frame> frames;
        bool taken;  // with the zone's own key
    } cases[] = {
        {"each frame misreads another check digit",
         passport,
         {plainFrame(passport, {{1, 43, otherDigit(p2[43])}}), plainFrame(passport, {{1, 27, otherDigit(p2[27])}}),
          plainFrame(passport, {{1, 9, otherDigit(p2[9])}})},
         true},
        {"each frame misreads another line's end",
         card,
         {plainFrame(card, {{0, 14, otherDigit(c1[14])}}), plainFrame(card, {{1, 29, 'K'}, {1, 14, otherDigit(c2[14])}}),
          plainFrame(card, {{1, 6, otherDigit(c2[6])}})},
         true},
        {"two frames only, each misreading another check digit",
         passport,
         {plainFrame(passport, {{1, 43, otherDigit(p2[43])}}), plainFrame(passport, {{1, 27, otherDigit(p2[27])}})},
         false},
        // Confirming reads are close in time: a frame that reads nothing still counts.
        {"the pairs' frames too far apart",
         passport,
         {plainFrame(passport, {{1, 43, otherDigit(p2[43])}}), plainFrame(passport, {{1, 27, otherDigit(p2[27])}}), Frame{},
          plainFrame(passport, {{1, 9, otherDigit(p2[9])}})},
         false},
        // One frame reads the wrong zone whole; the other two each read one character of its
        // number right: a number is never pieced together from such frames.
        {"pairs that would piece together a wrong number", passport,
         {plainFrame(passport, {number, check, composite}), plainFrame(passport, {number, composite}),
          plainFrame(passport, {check, composite})}, false},
        // The number and its check digit read wrong alike in two frames, the composite digit that
        // holds for them in another two: the frames that read otherwise make the printed zone hold
        // too.
        {"pairs agreeing on a wrong number and its composite digit", passport,
         {plainFrame(passport, {number, check, composite}), plainFrame(passport, {number, check}),
          plainFrame(passport, {composite})}, false},
        // A misread the check digit cannot see (F as P, F nearly as close), in two frames that
        // each misread another check digit besides.
        {"pairs repeating a misread the check digit cannot see",
         passport,
         {frameOf(passport, {{1, 1, 'P', 0.90, 'F', 0.81}, {1, 43, otherDigit(p2[43]), 0.95, p2[43], 0.3}}),
          frameOf(passport, {{1, 1, 'P', 0.90, 'F', 0.81}, {1, 27, otherDigit(p2[27]), 0.95, p2[27], 0.3}}),
          frameOf(passport, {{1, 19, otherDigit(p2[19]), 0.95, p2[19], 0.3}})},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto taken = scanFrames(c.frames);
        EXPECT_EQ(taken.has_value(), c.taken);
        if (taken) {
            EXPECT_EQ(*taken, c.zone.key);
        }
    }
}

}  // namespace
}  // namespace tvx
