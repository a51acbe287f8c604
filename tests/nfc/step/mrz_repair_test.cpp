// Mending recognition's confusions where the zone's layout fixes the kind of character, and the
// scanner's rule for taking a zone: its check digits hold and a second read agrees on its key.

#include <gtest/gtest.h>

#include "nfc/step/mrz_parsing.h"
#include "nfc/step/mrz_read_confirmation.h"
#include "nfc/step/mrz_repair.h"
#include "testkit/fixtures/mrz_zones.h"

namespace tvx {
namespace {

const std::string kTD3Line1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
const std::string kTD3Line2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
const std::string kSpecimenKey = "L898902C3674081221204159";
const std::string kTD1Line1 = "IDVNM0990012344079099001234<<0";
const std::string kTD1Line2 = "9002018M3002016VNM<<<<<<<<<<<6";
const std::string kTD1Line3 = "NGUYEN<<VAN<AN<<<<<<<<<<<<<<<<";
const std::string kCardKey = "099001234490020183002016";

// Parses recognised lines that must give a zone. With a key, every check digit holds and the zone
// gives that key, and the zone is returned; without one (empty), some check fails and none is.
std::optional<MRZResult> parsedAs(const std::vector<std::string>& lines, const std::string& key) {
    auto mrz = MRZParsing::parseMRZLines(lines);
    EXPECT_TRUE(mrz);
    if (!mrz) return std::nullopt;
    if (key.empty()) {
        EXPECT_FALSE(MRZParsing::checkDigitsHold(*mrz));
        return std::nullopt;
    }
    EXPECT_TRUE(MRZParsing::checkDigitsHold(*mrz));
    EXPECT_EQ(mrz->generateMRZKey().value(), key);
    return mrz;
}

TEST(MRZRepair, ZonesReadWithConfusionsGiveTheirKey) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // as recognised
        std::string key;                 // empty: the zone is not taken (a check fails)
        std::string surnames, givenNames;
    } cases[] = {
        {"as printed", {kTD3Line1, kTD3Line2}, kSpecimenKey, "ERIKSSON", "ANNA MARIA"},
        {"letters in dates and check digits",
         {kTD3Line1, "L898902C3GUTO74O8I2ZF12O4I59ZE184226B<<<<<IO"}, kSpecimenKey, "ERIKSSON", "ANNA MARIA"},
        {"digits in codes and names", {"P<UT0ER1KSS0N<<ANNA<MAR1A<<<<<<<<<<<<<<<<<<<", "L898902C36UT07408122F1204159ZE184226B<<<<<10"},
         kSpecimenKey, "ERIKSSON", "ANNA MARIA"},
        {"a misread P", {"R<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", kTD3Line2}, kSpecimenKey, "ERIKSSON", "ANNA MARIA"},
        {"fillers read as letters", {"P<UTOERIKSSON<<ANNA<MARIAKKKKK<<<<CCCC<<<KKK", kTD3Line2}, kSpecimenKey, "ERIKSSON",
         "ANNA MARIA"},
        {"one confusion in the document number", {kTD3Line1, "L898902G36UTO7408122F1204159ZE184226B<<<<<10"}, "", "", ""},
        {"a misread digit no kind explains", {kTD3Line1, "L898902C36UTO7408132F1204159ZE184226B<<<<<10"}, "", "", ""},
        {"the card as printed", {kTD1Line1, kTD1Line2, kTD1Line3}, kCardKey, "NGUYEN", "VAN AN"},
        {"a misread ID", {"1DVNM0990012344079099001234<<0", kTD1Line2, kTD1Line3}, kCardKey, "NGUYEN", "VAN AN"},
        {"another misread ID", {"TDVNM0990012344079099001234<<0", kTD1Line2, kTD1Line3}, kCardKey, "NGUYEN", "VAN AN"},
        {"letters in the card's numbers", {"IDVNMO99OO1Z3440790990OI234<<0", "9OO2OI8M3OO2OI6VNM<<<<<<<<<<<6", kTD1Line3},
         kCardKey, "NGUYEN", "VAN AN"},
        {"the card's two numbers disagree", {"IDVNM0990012344079099001243<<0", kTD1Line2, kTD1Line3}, "", "", ""},
        {"the card's short number misread", {"IDVNM0990012354079099001234<<0", kTD1Line2, kTD1Line3}, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mrz = parsedAs(c.lines, c.key);
        if (!mrz) continue;
        EXPECT_EQ(mrz->surnames, c.surnames);
        EXPECT_EQ(mrz->givenNames, c.givenNames);
    }
}

// `line` with `count` characters from `at` replaced by `with`.
std::string edited(std::string line, std::size_t at, std::size_t count, const std::string& with) {
    return line.replace(at, count, with);
}

TEST(MRZRepair, DataLinesReadOutOfStepAreRealignedWhenExactlyOneReadingHolds) {
    const auto noPersonal = testkit::passportFixture(
        "no personal number", {"P<", "GBR", "SMITH", "JOHN", "MO4115019", "GBR", "891017", "F", "330411", ""});
    const auto ambiguous = testkit::passportFixture(
        "U and 0", {"P<", "UTO", "OCONNOR", "ANNA", "NY99U82M0", "UTO", "991125", "M", "360520", ""});
    const auto card = testkit::vietnameseCardFixture("card", {"079099001234", "900201", "M", "300201", "NGUYEN", "VAN<AN"});
    const std::string& p2 = noPersonal.lines[1];
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // as recognised
        std::string key;                 // empty: not taken
    } cases[] = {
        {"fillers read as letters, fewer of them", {noPersonal.lines[0], edited(p2, 28, 15, "<<K<<E<KK<<")}, noPersonal.key},
        {"fillers read as letters, more of them", {noPersonal.lines[0], edited(p2, 28, 15, "<<K<<<<<<X<<<<<<KK<")},
         noPersonal.key},
        {"a character added in the nationality", {noPersonal.lines[0], edited(p2, 10, 1, "5S")}, noPersonal.key},
        {"a character added in the birth date", {noPersonal.lines[0], edited(p2, 15, 0, "1")}, noPersonal.key},
        {"a character added in the expiry date", {noPersonal.lines[0], edited(p2, 24, 0, "S")}, noPersonal.key},
        // The composite digit weighs the number as the number's own digit does: no dropped
        // character there is confirmed.
        {"a character added in the number", {noPersonal.lines[0], edited(p2, 3, 0, "7")}, ""},
        {"a personal number with its fillers miscounted", {kTD3Line1, edited(kTD3Line2, 37, 5, "KK<K")}, kSpecimenKey},
        {"an added character that two readings explain", {ambiguous.lines[0], edited(ambiguous.lines[1], 4, 0, "O")}, ""},
        {"a reading whose digits hold but whose birth date is no date",
         {"P<VNMVAN<DER<BERG<<THI<MAI<<<<<<<<<<<<<<<<<<<", "2899484813VNM99031357F3112021CKKKKKKKEKKEKEK6"}, ""},
        {"fillers out of step and a digit misread", {noPersonal.lines[0], edited(edited(p2, 28, 15, "<KK<<<"), 14, 1, "7")},
         ""},
        {"the card's fillers read as letters",
         {edited(card.lines[0], 27, 3, "KK"), edited(card.lines[1], 18, 11, "KKEKKK"), card.lines[2]}, card.key},
        {"the card's fillers before a last digit", {edited(kTD1Line1, 27, 2, "K"), kTD1Line2, kTD1Line3}, kCardKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parsedAs(c.lines, c.key);
    }
}

TEST(MRZRepair, PrefixIsMendedOnlyOnLinesOfTheZonesLength) {
    // A short first line beginning with a misread "ID" stays what it is (no zone).
    EXPECT_FALSE(MRZParsing::parseMRZLines({"1DVNM0990012344079099001234", kTD1Line2}));
    EXPECT_FALSE(MRZParsing::parseMRZLines({"R<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<", kTD3Line2}));
    // A passport-long first line is not taken for a card, nor a card-long one for a passport.
    EXPECT_FALSE(MRZParsing::parseMRZLines({"R<UTOERIKSSON<<ANNA<MARIA<<<", kTD1Line2, kTD1Line3}));
    // Two lines of 44 are a passport's, whatever their first character was read as.
    const auto passport = MRZParsing::parseMRZLines({"1DUTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", kTD3Line2});
    ASSERT_TRUE(passport);
    EXPECT_EQ(passport->documentType, "PD");
    EXPECT_EQ(passport->countryCode, "UTO");
}

TEST(MRZRepair, DocumentNumberTakesTheOneVariantWhoseDigitHolds) {
    struct Case {
        const char* number;
        char check;
        std::optional<std::string> repaired;
    } cases[] = {
        {"L898902C3", '6', "L898902C3"},  // holds as read
        {"L898902G3", '6', std::nullopt},  // C is confusable with nothing: no variant holds
        {"L8989O2C3", '6', "L898902C3"},   // mostly digits: a letter may be its digit
        {"L89B902C3", '6', "L898902C3"},
        {"1I3456B89", '2', std::nullopt},  // 113456B89 and 1I3456889 both hold
        {"ABCD1FGHJ", '7', "ABCDIFGHJ"},   // mostly letters: a digit may be one of its letters
        {"906891147", '5', std::nullopt},  // a C read as 0: no digit of an all-digit number is swapped
        {"CX3M4K7A9", '1', std::nullopt},  // nothing confusable
        {"L898902C3", '<', std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MRZRepair::repairDocumentNumber(c.number, c.check), c.repaired) << c.number;
    }
}

TEST(MRZRepair, FillerRunsAtTheEndOfTheNames) {
    struct Case {
        const char* field;
        const char* mended;
    } cases[] = {
        {"ERIKSSON<<ANNA<MARIA<<<<KKK<<", "ERIKSSON<<ANNA<MARIA<<<<<<<<<"},
        {"ERIKSSON<<ANNA<MARIAKKKK", "ERIKSSON<<ANNA<MARIA<<<<"},
        {"ERIKSSON<<ANNA<MARIA<<<SEC", "ERIKSSON<<ANNA<MARIA<<<<<<"},
        {"ERIKSSON<<ANNA<MARIA<<KK<<X<", "ERIKSSON<<ANNA<MARIA<<KK<<X<"},  // no run of three
        {"ERIKSSON<<MAX<<<<<<<", "ERIKSSON<<MAX<<<<<<<"},
        {"KKK<ANNA<<<<<<", "KKK<ANNA<<<<<<"},  // not at the end
    };
    for (const auto& c : cases) EXPECT_EQ(MRZRepair::fillerRunsToFillers(c.field), c.mended) << c.field;
}

TEST(MRZRepair, CharacterKinds) {
    for (auto [letter, digit] : {std::pair{'O', '0'}, {'Q', '0'}, {'D', '0'}, {'U', '0'}, {'I', '1'}, {'L', '1'},
                                 {'T', '1'}, {'Z', '2'}, {'S', '5'}, {'G', '6'}, {'B', '8'}}) {
        EXPECT_EQ(MRZRepair::asDigit(letter), digit) << letter;
    }
    for (char kept : {'7', '<', 'K', 'X'}) EXPECT_EQ(MRZRepair::asDigit(kept), kept);
    for (auto [digit, letter] : {std::pair{'0', 'O'}, {'1', 'I'}, {'2', 'Z'}, {'5', 'S'}, {'6', 'G'}, {'8', 'B'}}) {
        EXPECT_EQ(MRZRepair::asLetter(digit), letter) << digit;
    }
    for (char kept : {'3', '7', '9', '<', 'K'}) EXPECT_EQ(MRZRepair::asLetter(kept), kept);
}

TEST(MRZReadConfirmation, TakesAKeyOnlyWhenTwoReadsAgree) {
    const auto right = *MRZParsing::parseMRZLines({kTD3Line1, kTD3Line2});
    // Another zone whose every check digit holds (as a G read for a 6 would).
    const auto wrong = *MRZParsing::parseMRZLines(testkit::passportZone(
        {"P<", "UTO", "ERIKSSON", "ANNA<MARIA", "L8989G2C3", "UTO", "740812", "F", "120415", "ZE184226B"}));
    auto failing = right;
    failing.checkDigits["dateOfBirth"] = false;
    auto keyless = right;
    keyless.dateOfBirth.reset();
    struct Case {
        const char* frames;  // R right zone, W another key, F failing checks, K no key, - nothing
        int takenAt;         // frame index of the taken zone, -1 none
        char taken;
    } cases[] = {
        {"RR", 1, 'R'},   {"R-R", 2, 'R'},  {"R--R", -1, 0}, {"R--RR", 4, 'R'}, {"RFR", 2, 'R'},
        {"FFFF", -1, 0},  {"K", 0, 'K'},    {"R", -1, 0},
        // Another key read whole among the last two holds either back, however the frames vote.
        {"RWR", -1, 0},   {"WRR", -1, 0},   {"WRRR", 3, 'R'}, {"RWRRR", 4, 'R'}, {"W-RR", -1, 0},
        {"W--RRR", 5, 'R'}, {"RWWR", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        MRZReadConfirmation confirmation;
        int takenAt = -1;
        std::optional<MRZResult> taken;
        for (int i = 0; c.frames[i] && !taken; ++i) {
            std::optional<MRZResult> zone;
            switch (c.frames[i]) {
                case 'R': zone = right; break;
                case 'W': zone = wrong; break;
                case 'F': zone = failing; break;
                case 'K': zone = keyless; break;
                default: break;
            }
            taken = confirmation.offer(zone);
            if (taken) takenAt = i;
        }
        EXPECT_EQ(takenAt, c.takenAt);
        if (c.taken == 'R') {
            EXPECT_EQ(taken, right);
        } else if (c.taken == 'K') {
            EXPECT_EQ(taken, keyless);
        }
    }
    // A new scan forgets the reads before it.
    MRZReadConfirmation confirmation;
    EXPECT_FALSE(confirmation.offer(right));
    confirmation.reset();
    EXPECT_FALSE(confirmation.offer(right));
    EXPECT_TRUE(confirmation.offer(right));
}

}  // namespace
}  // namespace tvx
