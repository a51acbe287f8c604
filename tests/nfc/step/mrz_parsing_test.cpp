// Reading the machine-readable zone from recognised lines: line selection, the passport and
// identity-card layouts, names, dates and check digits.

#include <gtest/gtest.h>

#include <set>

#include "nfc/step/mrz_parsing.h"
#include "testkit/fixtures/mrz_zones.h"
#include "tests/nfc/step/recognised_frames.h"

namespace tvx {
namespace {

const std::string kTD3Line1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
const std::string kTD3Line2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
const std::string kTD1Line1 = "IDVNM0990012344079099001234<<0";
const std::string kTD1Line2 = "9002018M3002016VNM<<<<<<<<<<<6";
const std::string kTD1Line3 = "NGUYEN<<VAN<AN<<<<<<<<<<<<<<<<";

std::string ymd(const std::optional<TVXDate>& date) { return date ? formatMRZDate(*date) : "none"; }

TEST(MRZLineSelection, KeepsLinesShapedLikeZoneLines) {
    // As long as a zone line (cut lines down to 21 characters, a line of 44 with up to eight more)
    // and only of the zone's characters.
    struct Case {
        std::string candidate;
        bool kept;
    } cases[] = {
        {kTD3Line1, true},
        {kTD3Line2, true},
        {kTD1Line1, true},                                    // 30
        {"IDUTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", true},       // 36
        {kTD3Line2 + "<<<<<<<<", true},                      // fillers read with extra characters
        {kTD3Line2 + "<<<<<<<<<", false},
        {kTD3Line2.substr(0, 21), true},                      // cut as short as before
        {kTD3Line2.substr(0, 20), false},
        {"L898902C36UTO7408122F12041591234567890123410", true},  // a full personal number: no filler
        {std::string(44, 'A'), false},                       // every zone line has a filler or a digit
        {std::string(43, 'A') + "<", true},
        {"L898902C36UTO7408122F1204159ZE184226B.<<<<10", false},  // outside the zone's alphabet
        {"P<UTOÉRIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<", false},
        {"p<utoeriksson<<anna<maria<<<<<<<<<<<<<<<<<<<", true},  // lower case counts once upper-cased
        {"P<UTO ERIKSSON<<ANNA<MARIA <<<<<<<<<<<<<<<<<<<", true},  // blanks do not count
    };
    for (const auto& c : cases) {
        auto kept = MRZParsing::selectMRZLines({c.candidate});
        EXPECT_EQ(kept.size(), c.kept ? 1u : 0u) << c.candidate;
    }
    EXPECT_EQ(MRZParsing::selectMRZLines({"p<uto eriksson<<anna<maria<<<<<<<<<<<<<<<<<<<"}).front(), kTD3Line1);
}

TEST(MRZParsing, PassportSpecimen) {
    auto mrz = MRZParsing::parseMRZLines({kTD3Line1, kTD3Line2});
    ASSERT_TRUE(mrz);
    EXPECT_EQ(mrz->documentType, "P<");
    EXPECT_EQ(mrz->countryCode, "UTO");
    EXPECT_EQ(mrz->surnames, "ERIKSSON");
    EXPECT_EQ(mrz->givenNames, "ANNA MARIA");
    EXPECT_EQ(mrz->documentNumber, "L898902C3");
    EXPECT_EQ(mrz->nationality, "UTO");
    EXPECT_EQ(ymd(mrz->dateOfBirth), "740812");
    EXPECT_EQ(mrz->sex, "F");
    EXPECT_EQ(ymd(mrz->expiryDate), "120415");
    EXPECT_EQ(mrz->personalNumber, std::optional<std::string>("ZE184226B"));
    EXPECT_EQ(mrz->checkDigits, (std::map<std::string, bool>{{"documentNumber", true},
                                                             {"dateOfBirth", true},
                                                             {"expiryDate", true},
                                                             {"personalNumber", true},
                                                             {"composite", true}}));
    EXPECT_EQ(mrz->rawMRZLines, (std::vector<std::string>{kTD3Line1, kTD3Line2}));
    EXPECT_EQ(mrz->generateMRZKey().value(), "L898902C3674081221204159");
}

TEST(MRZParsing, PassportNamesSplitAtTheFirstDoubleFiller) {
    struct Case {
        std::string names;
        std::string surnames, givenNames;
    } cases[] = {
        {"VAN<DER<BERG<<JOHN<<<<<<<<<<<<<<<<<<<<<<<<", "VAN DER BERG", "JOHN"},
        {"ERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "ERIKSSON", "ANNA MARIA"},
        {"ERIKSSON<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<", "ERIKSSON", ""},
        {"DE<LA<CRUZ<<MARIA<JOSE<<<<<<<<<<<<<<<<<<", "DE LA CRUZ", "MARIA JOSE"},
        {"ERIKSSON", "ERIKSSON", ""},
    };
    for (const auto& c : cases) {
        auto mrz = MRZParsing::parseTD3({"P<UTO" + c.names, kTD3Line2});
        ASSERT_TRUE(mrz) << c.names;
        EXPECT_EQ(mrz->surnames, c.surnames) << c.names;
        EXPECT_EQ(mrz->givenNames, c.givenNames) << c.names;
    }
}

TEST(MRZParsing, PassportCheckDigitsEachFailOnTheirOwn) {
    // Numbers without confusable characters, so that nothing can be mended back.
    const auto zone = testkit::passportZone(
        {"P<", "UTO", "ERIKSSON", "ANNA", "CX3M4K7A9", "UTO", "740812", "F", "120415", "XK3M7A9C4"});
    ASSERT_TRUE(MRZParsing::checkDigitsHold(*MRZParsing::parseMRZLines(zone)));
    struct Case {
        std::size_t position;
        std::set<std::string> failing;
    } cases[] = {
        {9, {"documentNumber", "composite"}}, {19, {"dateOfBirth", "composite"}}, {27, {"expiryDate", "composite"}},
        {42, {"personalNumber", "composite"}}, {43, {"composite"}},
    };
    for (const auto& c : cases) {
        std::string line2 = zone[1];
        line2[c.position] = line2[c.position] == '0' ? '1' : '0';
        auto mrz = MRZParsing::parseMRZLines({zone[0], line2});
        ASSERT_TRUE(mrz);  // a failed check is recorded, never refused
        EXPECT_EQ(mrz->checkDigits.size(), 5u);
        for (const auto& [key, ok] : mrz->checkDigits) EXPECT_EQ(ok, !c.failing.count(key)) << c.position << " " << key;
        EXPECT_FALSE(MRZParsing::checkDigitsHold(*mrz));
    }
    // Without a personal number its digit may be a filler or 0; a filler beside a number fails.
    const auto bare = testkit::passportZone({"P<", "UTO", "ERIKSSON", "ANNA", "CX3M4K7A9", "UTO", "740812", "F", "120415", ""});
    EXPECT_EQ(bare[1][42], '<');
    EXPECT_TRUE(MRZParsing::checkDigitsHold(*MRZParsing::parseMRZLines(bare)));
    std::string zero = bare[1];
    zero[42] = '0';
    EXPECT_TRUE(MRZParsing::parseMRZLines({bare[0], zero})->checkDigits.at("personalNumber"));
    std::string filler = zone[1];
    filler[42] = '<';
    EXPECT_FALSE(MRZParsing::parseMRZLines({zone[0], filler})->checkDigits.at("personalNumber"));
}

TEST(MRZParsing, ShortAndNoisyLinesNeverFail) {
    // Cut lines give shorter fields; multi-byte noise is cut by code point.
    auto cut = MRZParsing::parseTD3({"P<UTO", "L898902C36UTO74081"});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->documentNumber, "L898902C3");
    EXPECT_FALSE(cut->dateOfBirth);
    EXPECT_FALSE(cut->expiryDate);
    EXPECT_EQ(cut->sex, "");
    EXPECT_FALSE(cut->personalNumber);
    EXPECT_FALSE(cut->checkDigits.at("dateOfBirth"));

    auto noisy = MRZParsing::parseTD3({"P<UTOÉRIKSSON<<ÄNNA", "L8989Ö2C36UTO7408122F1204159ZE184226B<<<<<10"});
    ASSERT_TRUE(noisy);
    EXPECT_EQ(noisy->surnames, "ÉRIKSSON");
    EXPECT_EQ(noisy->givenNames, "ÄNNA");
    EXPECT_EQ(noisy->documentNumber, "L8989Ö2C3");
    EXPECT_FALSE(noisy->checkDigits.at("documentNumber"));
    EXPECT_EQ(ymd(noisy->dateOfBirth), "740812");

    EXPECT_FALSE(MRZParsing::parseMRZLines({kTD3Line1}));
    EXPECT_FALSE(MRZParsing::parseMRZLines({kTD3Line1, kTD3Line2, kTD3Line2}));  // TD3 has two lines
    for (const char* first : {"I<UTOD231458907<<<<<<<<<<<<<<<", "AC<UTO", "V<UTO"}) {
        EXPECT_FALSE(MRZParsing::parseMRZLines({first, kTD3Line2})) << first;
    }
    // Spaces go before parsing.
    auto spaced = MRZParsing::parseMRZLines({"P<UTO ERIKSSON<<ANNA<MARIA", "L898902C3 6UTO7408122F1204159"});
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->documentNumber, "L898902C3");
    EXPECT_TRUE(spaced->checkDigits.at("expiryDate"));
}

TEST(MRZParsing, VietnameseCard) {
    auto mrz = MRZParsing::parseMRZLines({kTD1Line1, kTD1Line2, kTD1Line3});
    ASSERT_TRUE(mrz);
    EXPECT_EQ(mrz->documentType, "ID");
    EXPECT_EQ(mrz->countryCode, "VNM");
    EXPECT_EQ(mrz->documentNumber, "079099001234");
    EXPECT_EQ(mrz->nationality, "VNM");
    EXPECT_EQ(ymd(mrz->dateOfBirth), "900201");
    EXPECT_EQ(ymd(mrz->expiryDate), "300201");
    EXPECT_EQ(mrz->sex, "Male");
    EXPECT_EQ(mrz->surnames, "NGUYEN");
    EXPECT_EQ(mrz->givenNames, "VAN AN");
    EXPECT_FALSE(mrz->personalNumber);
    EXPECT_EQ(mrz->checkDigits, (std::map<std::string, bool>{{"documentNumber", true},
                                                             {"dateOfBirth", true},
                                                             {"expiryDate", true},
                                                             {"composite", true},
                                                             {"fullDocumentNumber", true}}));
    // The key of a 12-digit number uses its last nine digits.
    EXPECT_EQ(mrz->generateMRZKey().value(), "099001234490020183002016");
}

TEST(MRZParsing, CardsAreTakenOnlyWithTheirOwnKey) {
    // A card is taken when every check holds, its composite digit included, and the number its key
    // is made from is its document number field; read alike in three frames, it then gives its key
    // through the scanner, and otherwise nothing.
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::set<std::string> failing;  // the checks that fail
        std::optional<std::string> key;  // taken by the scanner
    };
    std::vector<Case> cases;
    for (const auto& zone : testkit::mrzZoneTable()) {
        if (zone.lines[0].rfind("IDVNM", 0) == 0) cases.push_back({zone.name, zone.lines, {}, zone.key});
    }
    ASSERT_EQ(cases.size(), 2u);
    // A worn birth date read wrong with its digit alike (9002018 as 0002015): only the composite
    // digit sees it.
    std::string worn = kTD1Line2;
    worn.replace(0, 7, "0002015");
    cases.push_back({"worn birth date and its digit", {kTD1Line1, worn, kTD1Line3}, {"composite"}, std::nullopt});
    std::string composite = kTD1Line2;
    composite[29] = '7';
    cases.push_back({"composite digit misread", {kTD1Line1, composite, kTD1Line3}, {"composite"}, std::nullopt});
    // Cards whose number is not laid out as the Vietnamese card's, every digit holding: the key
    // would be made of 231458907 (line 1's positions 6-14) and of fillers.
    cases.push_back({"number followed by fillers",
                     {"IDUTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<6", "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"},
                     {"fullDocumentNumber"},
                     std::nullopt});
    cases.push_back({"country code with fillers",
                     {"IDD<<T220001293<<<<<<<<<<<<<<<", "6408125F3101311D<<<<<<<<<<<<<6", "MUSTERMANN<<ERIKA<<<<<<<<<<<<<"},
                     {"fullDocumentNumber"},
                     std::nullopt});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mrz = MRZParsing::parseMRZLines(c.lines);
        ASSERT_TRUE(mrz);
        EXPECT_EQ(mrz->checkDigits.size(), 5u);
        for (const auto& [check, holds] : mrz->checkDigits) EXPECT_EQ(holds, !c.failing.count(check)) << check;
        EXPECT_EQ(MRZParsing::checkDigitsHold(*mrz), c.failing.empty());
        std::vector<platform::VNRecognizedTextObservation> frame;
        for (const auto& line : c.lines) frame.push_back({{{line, 1.0f}}, {}});
        EXPECT_EQ(testing::scanFrames({frame, frame, frame}), c.key);
    }
}

TEST(MRZParsing, ACardsNumberIsReadAsDigitsWhateverItsCountryReads) {
    // No check digit covers the country code, and a letter counting as much as the digit it stands
    // for (G for 6, U for 0, L for 1, J for 9) leaves every check digit holding. Read alike in two
    // frames in both copies of the number, with the country misread, such a letter is mended as
    // the card's digit kinds mend it, or the card is refused: the key never holds it.
    const auto card =
        testkit::vietnameseCardFixture("card", {"079196051234", "900201", "M", "300201", "NGUYEN", "VAN<AN"});
    const std::string& key = card.key;
    ASSERT_EQ(key.substr(0, 9), "196051234");
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::optional<std::string> key;  // taken at the second frame, and not at the first
    };
    // The card with its country read as `country` and the digit at `at` of the nine (and of the
    // twelve's copy of them) read as `letter`.
    const auto misread = [&](const std::string& country, std::size_t at, char letter) {
        auto lines = card.lines;
        lines[0].replace(2, 3, country);
        if (letter) lines[0][5 + at] = lines[0][18 + at] = letter;
        return lines;
    };
    std::vector<Case> cases{
        {"printed", card.lines, key},
        {"G read for 6, the country right", misread("VNM", 2, 'G'), key},
        {"U read for 0, the country right", misread("VNM", 3, 'U'), key},
        {"J read for 9, the country right", misread("VNM", 1, 'J'), std::nullopt},
    };
    struct Letter {
        std::size_t at;
        char letter;
        std::optional<std::string> key;  // what the card's digit kinds make of it
    };
    const Letter letters[] = {{2, 'G', key}, {3, 'U', key}, {5, 'L', key}, {1, 'J', std::nullopt}};
    for (const std::string country : {"VNH", "VMM", "YNM", "UNM", "VNN"}) {
        cases.push_back({country + ", no letter", misread(country, 0, 0), key});
        for (const auto& l : letters) {
            cases.push_back({country + ", " + l.letter + " in the number", misread(country, l.at, l.letter), l.key});
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.lines[0]);
        std::vector<platform::VNRecognizedTextObservation> frame;
        for (const auto& line : c.lines) frame.push_back({{{line, 1.0f}}, {}});
        EXPECT_EQ(testing::scanFrames({frame}), std::nullopt);
        EXPECT_EQ(testing::scanFrames({frame, frame}), c.key);
    }
}

TEST(MRZParsing, CardFieldsAndLimits) {
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        bool parses;
        std::string number, nationality, sex, surnames, givenNames;
    } cases[] = {
        {"two lines", {kTD1Line1, kTD1Line2}, true, "079099001234", "VNM", "Male", "", ""},
        {"line 1 of 29", {kTD1Line1.substr(0, 29), kTD1Line2}, false, "", "", "", "", ""},
        {"line 2 of 14", {kTD1Line1, kTD1Line2.substr(0, 14)}, false, "", "", "", "", ""},
        {"line 2 of 15", {kTD1Line1, kTD1Line2.substr(0, 15)}, true, "079099001234", "VNM", "Male", "", ""},
        {"other nationality", {kTD1Line1, "9002018F3002016UTO<<<<<<<<<<<6"}, true, "079099001234", "UTO", "Female", "", ""},
        {"filler sex", {kTD1Line1, "9002018<3002016VNM<<<<<<<<<<<6"}, true, "079099001234", "VNM", "Female", "", ""},
        {"short number", {"IDVNM12345<<<<<<<<<<<<<<<<<<<<", kTD1Line2}, true, "", "VNM", "Male", "", ""},
        {"single name", {kTD1Line1, kTD1Line2, "NGUYEN<<<<<<<<<<<<<<<<<<<<<<<<"}, true, "079099001234", "VNM", "Male",
         "NGUYEN", ""},
        {"single fillers", {kTD1Line1, kTD1Line2, "NGUYEN<VAN<AN<<<<<<<<<<<<<<<<<"}, true, "079099001234", "VNM",
         "Male", "NGUYEN", "VAN AN"},
        // Two 36-character lines are a TD2 document, not a card.
        {"TD2", {"IDUTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "D231458907UTO7408122F1204159<<<<<<<6"}, false, "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        auto mrz = MRZParsing::parseMRZLines(c.lines);
        ASSERT_EQ(mrz.has_value(), c.parses) << c.name;
        if (!mrz) continue;
        EXPECT_EQ(mrz->documentNumber, c.number) << c.name;
        EXPECT_EQ(mrz->nationality, c.nationality) << c.name;
        EXPECT_EQ(mrz->sex, c.sex) << c.name;
        EXPECT_EQ(mrz->surnames, c.surnames) << c.name;
        EXPECT_EQ(mrz->givenNames, c.givenNames) << c.name;
    }
}

TEST(MRZParsing, Dates) {
    struct Case {
        std::string text;
        bool isExpiry;
        std::string expected;  // yyMMdd of the result with its century, or "none"
        int year;
    } cases[] = {
        {"990101", false, "990101", 1999}, {"000229", false, "000229", 2000}, {"310101", false, "310101", 1931},
        {"300101", true, "300101", 2030},  {"990101", true, "990101", 2099},
        {"000229", true, "000229", 2000},  {"010229", true, "none", 0},       {"741312", false, "none", 0},
        {"740832", false, "none", 0},      {"740800", false, "none", 0},      {"+10812", false, "none", 0},
        {"AB0812", false, "none", 0},      {"74081", false, "none", 0},       {"7408122", false, "none", 0},
    };
    for (const auto& c : cases) {
        auto date = MRZParsing::parseMRZDate(c.text, c.isExpiry);
        EXPECT_EQ(ymd(date), c.expected) << c.text;
        if (date) {
            auto days = std::chrono::floor<std::chrono::days>(*date);
            EXPECT_EQ(int(std::chrono::year_month_day(days).year()), c.year) << c.text;
        }
    }
}

TEST(MRZParsing, BirthDatesNeverLieAhead) {
    using namespace std::chrono;
    const year_month_day today(floor<days>(system_clock::now()));
    const int thisYear = int(today.year());
    char text[16];
    auto yearOf = [&](int year, unsigned month, unsigned day) {
        std::snprintf(text, sizeof text, "%02d%02u%02u", year % 100, month, day);
        auto date = MRZParsing::parseMRZDate(text, false);
        return date ? int(year_month_day(floor<days>(*date)).year()) : 0;
    };
    EXPECT_EQ(yearOf(thisYear + 2, 1, 1), thisYear + 2 - 100);  // 28 read in 2026 is 1928
    EXPECT_EQ(yearOf(thisYear - 1, 1, 1), thisYear - 1);
    EXPECT_EQ(yearOf(thisYear, unsigned(today.month()), unsigned(today.day())), thisYear);  // born today
    // Expiry dates stay in this century.
    std::snprintf(text, sizeof text, "%02d0101", (thisYear + 2) % 100);
    EXPECT_EQ(int(year_month_day(floor<days>(*MRZParsing::parseMRZDate(text, true))).year()), thisYear + 2);
}

TEST(MRZParsing, CheckDigit) {
    struct Case {
        const char* check;
        const char* text;
        bool ok;
    } cases[] = {
        {"3", "A1<", true},      {"<", "A1<", false},          {"6", "L898902C3", true},
        {"2", "740812", true},   {"9", "120415", true},        {"1", "740812", false},
        {"", "740812", false},   {"3", "a1<", false},          // lower case a counts 42: 42×7+3 = 297
        {"7", "a1<", true},      {"-5", "É", true},            // −55 × 7 = −385, remainder −5
    };
    for (const auto& c : cases) EXPECT_EQ(MRZParsing::validateCheckDigit(c.check, c.text), c.ok) << c.text << " " << c.check;
}

}  // namespace
}  // namespace tvx
