// Confirming a zone across frames: a zone is taken when two recent reads give its key, or when
// every character of it is read alike in two of the recent frames (each key field whole) and the
// zone so composed holds every check digit and passes the same choice as a single frame; never
// with a wrong key, and never with a key pieced together from several frames' reads.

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

// The zone's lines as read with `changes` and every check digit made to hold for them (the number's,
// the dates', the composite; a passport's two lines or a card's three).
Frame holdingFrame(const testkit::MRZZoneFixture& zone, const std::vector<Change>& changes) {
    auto lines = zone.lines;
    for (const auto& c : changes) lines[c.line][c.position] = c.read;
    auto& l1 = lines[0];
    auto& l2 = lines[1];
    if (lines.size() == 2) {
        l2[9] = checkDigitOf(l2.substr(0, 9));
        l2[19] = checkDigitOf(l2.substr(13, 6));
        l2[27] = checkDigitOf(l2.substr(21, 6));
        l2[43] = checkDigitOf(l2.substr(0, 10) + l2.substr(13, 7) + l2.substr(21, 22));
    } else {
        l1[14] = checkDigitOf(l1.substr(5, 9));
        l2[6] = checkDigitOf(l2.substr(0, 6));
        l2[14] = checkDigitOf(l2.substr(8, 6));
        l2[29] = checkDigitOf(l1.substr(5, 25) + l2.substr(0, 7) + l2.substr(8, 7) + l2.substr(18, 11));
    }
    Frame frame;
    for (const auto& line : lines) frame.push_back({{{line, 1.0f}}, {}});
    return frame;
}

// The frame with, for one line, a second candidate that reads `read` at `position`.
Frame offering(Frame frame, std::size_t line, std::size_t position, char read) {
    auto alternative = frame[line].candidates.front();
    alternative.string[position] = read;
    alternative.confidence = 0.9f;
    frame[line].candidates.push_back(alternative);
    return frame;
}

// The zone with its lines read at other lengths: `line1` and `line2` characters dropped from the
// end (negative) or fillers added after it (positive).
testkit::MRZZoneFixture reshaped(testkit::MRZZoneFixture zone, int line1, int line2) {
    const auto reshape = [](std::string& line, int by) {
        if (by < 0) line.resize(line.size() - static_cast<std::size_t>(-by));
        else line.append(static_cast<std::size_t>(by), '<');
    };
    reshape(zone.lines[0], line1);
    reshape(zone.lines[1], line2);
    return zone;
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

// Each field of the key (the document number, the birth date, the expiry date, each with its check
// digit) is taken only as two frames, each on its own, read it whole: never assembled from
// characters or alternatives of several frames, whatever the lengths the lines are read at. When
// the field two frames agree on fails its check digit, a reading only one frame gave does not
// stand in for it.
TEST(MRZReadConfirmation, NoKeyIsPiecedTogetherFromSeveralFrames) {
    // A passport whose number's worn 9 reads as 8, and whose 6 after it read as 5 makes up for it
    // (weights 7 and 3: -7 - 3 = -10), the number's digit and the composite holding.
    const auto worn = testkit::passportFixture(
        "worn", {"P<", "UTO", "ERIKSSON", "ANNA<MARIA", "964628129", "UTO", "490103", "F", "320415", ""});
    const Change eight{1, 0, '8'}, five{1, 1, '5'};
    // The same shape in the dates: birth 490103 read 390103 (worn) and 380103; expiry 320415 read
    // 220415 (worn) and 210415.
    const Change birthWorn{1, 13, '3'}, birthNext{1, 14, '8'}, expiryWorn{1, 21, '2'}, expiryNext{1, 22, '1'};
    const auto cf = testkit::passportFixture(
        "CF", {"P<", "UTO", "ERIKSSON", "ANNA<MARIA", "CF1234567", "UTO", "740812", "F", "320415", "ZE184226B"});
    const Change seven{1, 2, '7'}, ell{1, 2, 'L'};
    const auto card = testkit::vietnameseCardFixture("card", {"079099001234", "900201", "M", "300201", "NGUYEN", "VAN<AN"});
    const auto& w2 = worn.lines[1];
    const auto& p2 = cf.lines[1];
    const auto& c1 = card.lines[0];
    // The CF number's 1 read as 4.
    const Change four{1, 2, '4'};
    // The card's number: its fourth digit in both copies.
    const Change shortThree{0, 8, otherDigit(c1[8])}, fullThree{0, 21, otherDigit(c1[21])};
    const Change shortFour{0, 8, '4'}, fullFour{0, 21, '4'};
    const Change fullLetter{0, 24, 'J'};
    ASSERT_EQ(c1[8], c1[21]);
    ASSERT_NE(c1[8], '4');
    // The CF number's 1 read as 3, with the check digit and the composite that hold for it. The
    // project's own case: one frame reads that zone whole, two each read one character of it right.
    std::string wrongLine = p2;
    wrongLine[2] = '3', wrongLine[9] = checkDigitOf(wrongLine.substr(0, 9));
    const Change number{1, 2, '3'}, check{1, 9, wrongLine[9]},
        composite{1, 43, checkDigitOf(wrongLine.substr(0, 10) + wrongLine.substr(13, 7) + wrongLine.substr(21, 22))};
    const auto pieced = [&](const testkit::MRZZoneFixture& zone) {
        return std::vector<Frame>{plainFrame(zone, {number, check, composite}), plainFrame(zone, {number, composite}),
                                  plainFrame(zone, {check, composite})};
    };
    const auto everyCheckMisreadOnce = [&](const testkit::MRZZoneFixture& zone) {
        const auto& l2 = zone.lines[1];
        return std::vector<Frame>{plainFrame(zone, {{1, 43, otherDigit(l2[43])}}), plainFrame(zone, {{1, 27, otherDigit(l2[27])}}),
                                  plainFrame(zone, {{1, 9, otherDigit(l2[9])}})};
    };
    const auto line1Short = reshaped(cf, -1, 0), bothLong = reshaped(cf, 1, 1);
    const char fittingComposite = holdingFrame(worn, {birthWorn, birthNext})[1].candidates.front().string[43];
    ASSERT_NE(fittingComposite, w2[43]);
    struct Case {
        const char* name;
        testkit::MRZZoneFixture zone;
        std::vector<Frame> frames;
        bool taken;  // with the zone's own key; otherwise no key but that one (nothing, mostly)
    } cases[] = {
        {"worn 9 in every frame, the 5 in the first", worn,
         {plainFrame(worn, {eight, five}), plainFrame(worn, {eight}), plainFrame(worn, {eight})}, false},
        {"worn 9 in every frame, the 5 in the second", worn,
         {plainFrame(worn, {eight}), plainFrame(worn, {eight, five}), plainFrame(worn, {eight})}, false},
        {"worn 9 in every frame, the 5 in the third", worn,
         {plainFrame(worn, {eight}), plainFrame(worn, {eight}), plainFrame(worn, {eight, five})}, false},
        {"worn 9 in every frame, the 5 in the second, from cell scores", worn,
         {frameOf(worn, {{1, 0, '8', 0.95, '9', 0.4}}), frameOf(worn, {{1, 0, '8', 0.95, '9', 0.4}, {1, 1, '5', 0.95, '6', 0.4}}),
          frameOf(worn, {{1, 0, '8', 0.95, '9', 0.4}})},
         false},
        {"worn 9 in two frames, the 5 offered as an alternative in the first", worn,
         {frameOf(worn, {{1, 0, '8', 0.95, '9', 0.4}, {1, 1, '6', 0.95, '5', 0.93}}), plainFrame(worn, {eight})}, false},
        {"the 1 read as 7 twice and as L once", cf, {plainFrame(cf, {seven}), plainFrame(cf, {seven}), plainFrame(cf, {ell})},
         false},
        {"the L first", cf, {plainFrame(cf, {ell}), plainFrame(cf, {seven}), plainFrame(cf, {seven})}, false},
        {"one frame reads a wrong zone whole, two read that digit otherwise", cf,
         {holdingFrame(cf, {number}), plainFrame(cf, {four}), plainFrame(cf, {four})}, false},
        {"a card: one frame reads a wrong number whole, two read its digit otherwise in both copies", card,
         {holdingFrame(card, {shortThree, fullThree}), plainFrame(card, {shortFour, fullFour}),
          plainFrame(card, {shortFour, fullFour})},
         false},
        // The full number, whose last nine digits make the key, with a worn letter in every frame:
        // its check fails, unless the country is read otherwise (in one frame).
        {"a card: a letter in the full number, the country misread in one frame", card,
         {plainFrame(card, {fullLetter}), plainFrame(card, {fullLetter}), plainFrame(card, {fullLetter, {0, 4, 'J'}})}, false},
        {"worn birth digit in every frame, its neighbour and the composite to fit in one", worn,
         {plainFrame(worn, {birthWorn}), plainFrame(worn, {birthWorn}), holdingFrame(worn, {birthWorn, birthNext})}, false},
        {"worn expiry digit in every frame, its neighbour and the composite to fit in one", worn,
         {holdingFrame(worn, {expiryWorn, expiryNext}), plainFrame(worn, {expiryWorn}), plainFrame(worn, {expiryWorn})}, false},
        // Every frame reads the birth date's pair alike, its digit holding, and the composite as
        // printed, which fails for it (there the pair weighs 3 and 1); the last offers the
        // composite that would fit.
        {"the birth pair read alike twice, the composite to fit only offered", worn,
         {plainFrame(worn, {birthWorn, birthNext}), plainFrame(worn, {birthWorn, birthNext}),
          offering(plainFrame(worn, {birthWorn, birthNext}), 1, 43, fittingComposite)},
         false},
        {"pieces of a wrong number, line 1 read 43 long", line1Short, pieced(line1Short), false},
        {"pieces of a wrong number, both lines read 45 long", bothLong, pieced(bothLong), false},
        // Right readings beside them.
        {"worn 9 in one frame, the others each misreading another check digit", worn,
         {plainFrame(worn, {eight}), plainFrame(worn, {{1, 43, otherDigit(w2[43])}}), plainFrame(worn, {{1, 27, otherDigit(w2[27])}})},
         true},
        {"worn birth digit in one frame, the others each misreading another check digit", worn,
         {plainFrame(worn, {{1, 43, otherDigit(w2[43])}}), plainFrame(worn, {birthWorn}), plainFrame(worn, {{1, 9, otherDigit(w2[9])}})},
         true},
        {"a card: one frame misreads its number in both copies, the others each another check digit", card,
         {plainFrame(card, {shortFour, fullFour}), plainFrame(card, {{1, 6, otherDigit(card.lines[1][6])}}),
          plainFrame(card, {{1, 14, otherDigit(card.lines[1][14])}})},
         true},
        {"each frame misreads another check digit, line 1 read 43 long", line1Short, everyCheckMisreadOnce(line1Short), true},
        {"each frame misreads another check digit, both lines read 45 long", bothLong, everyCheckMisreadOnce(bothLong), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto taken = scanFrames(c.frames);
        if (c.taken) {
            EXPECT_TRUE(taken.has_value());
        }
        if (taken) {
            EXPECT_EQ(*taken, c.zone.key);
        }
    }
}

}  // namespace
}  // namespace tvx
