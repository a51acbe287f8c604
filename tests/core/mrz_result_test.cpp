/*
 * Tests the MRZ key used to open a document chip: nine characters of the document number, its
 * check digit, the birth date as YYMMDD with its digit, then the expiry date as YYMMDD with its
 * digit. The check digit weighs characters 7, 3, 1 in turn, with digits by value, letters from
 * A=10, and the filler as 0, and keeps the last decimal digit of the sum. Other tests cover strict
 * day/month/year parsing of source dates. They also cover building an MRZResult from a recognition
 * answer's named fields, where the key needs both dates.
 */
#include "core/mrz_result.h"

#include <gtest/gtest.h>

#include "core/service_answers.h"

namespace tvx {
namespace {

TVXDate day(int y, unsigned m, unsigned d) {
    return TVXDate(std::chrono::sys_days(std::chrono::year_month_day{std::chrono::year(y), std::chrono::month(m),
                                                                    std::chrono::day(d)}));
}

TEST(MRZKey, IcaoSpecimenGivesTheDocumentedKey) {
    auto key = buildMRZKey("L898902C", day(1969, 8, 6), day(1994, 6, 23));
    ASSERT_TRUE(key.ok());
    // Traced: "L898902C<" with 3, "690806" with 1, and "940623" with 6, the same digits as the
    // first row of the table below.
    EXPECT_EQ(key.value(), "L898902C<369080619406236");
}

struct CheckDigitCase {
    const char* text;
    int digit;
};

TEST(MRZKey, CheckDigitTable) {
    // "ABC" gives 10·7 + 11·3 + 12·1 = 115, so 5. A lower-case letter, or any character outside
    // digits, capitals, filler and blank, makes the whole result 0.
    const CheckDigitCase cases[] = {
        {"L898902C<", 3},  {"690806", 1},     {"940623", 6},  // TD3 specimen
        {"D23145890", 7},  {"740812", 2},     {"120415", 9},  // TD1 specimen
        {"AB123<<<<", 7},  {"<<<<<<<<<", 0},  {"", 0},
        {"L898902C ", 3},  // the blank counts like the filler
        {"l898902c<", 0},  // a small letter makes the digit 0
        {"L898-902C", 0},  {"ABC", (10 * 7 + 11 * 3 + 12 * 1) % 10},
    };
    for (const auto& c : cases) EXPECT_EQ(mrzCheckDigit(c.text), c.digit) << c.text;
}

TEST(MRZKey, DocumentNumberIsCutOrFilledToNine) {
    const struct {
        const char* number;
        const char* part;
    } cases[] = {
        {"123456789012", "456789012"},  // twelve characters: the last nine
        {"12345678901", "123456789"},   // eleven: the first nine
        {"AB123", "AB123<<<<"},         // short: filled
        {"123456789", "123456789"},
        {"\xF0" "12345678901", "345678901"},  // a stray lead byte is one character, not four
    };
    for (const auto& c : cases) {
        auto key = buildMRZKey(c.number, day(1990, 1, 1), day(2030, 12, 31));
        ASSERT_TRUE(key.ok());
        std::string part = c.part;
        EXPECT_EQ(key.value().substr(0, 9), part) << c.number;
        // Position 9 holds the check digit of the cut or filled part, not of the number as given.
        EXPECT_EQ(key.value()[9], char('0' + mrzCheckDigit(part)));
        // 1 January 1990 and 31 December 2030 become 900101 and 301231, each followed by its own
        // digit.
        EXPECT_EQ(key.value().substr(10), "900101" + std::to_string(mrzCheckDigit("900101")) + "301231" +
                                              std::to_string(mrzCheckDigit("301231")));
    }
}

TEST(MRZKey, MissingDateFailsWithInvalidInput) {
    MRZResult result;
    result.documentNumber = "L898902C";
    result.expiryDate = day(1994, 6, 23);
    auto key = result.generateMRZKey();
    ASSERT_FALSE(key.ok());
    // A missing birth date gives invalidInput, and the throwing form raises the same error type.
    EXPECT_EQ(key.error(), MRZResult::MRZKeyError::invalidInput());
    EXPECT_THROW(result.generateMRZKeyOrThrow(), MRZResult::MRZKeyError);
    result.dateOfBirth = day(1969, 8, 6);
    // Once the birth date is set, the same record yields the specimen key.
    EXPECT_EQ(result.generateMRZKeyOrThrow(), "L898902C<369080619406236");
}

TEST(MRZKey, SourceDatesParseStrictlyInUTC) {
    // Day comes first: 06/08/1969 is 6 August.
    EXPECT_EQ(parseMRZSourceDate("06/08/1969"), day(1969, 8, 6));
    EXPECT_EQ(parseMRZSourceDate("01/02/2001"), day(2001, 2, 1));
    // Other separators, impossible days, trailing characters and empty text all give no date.
    EXPECT_FALSE(parseMRZSourceDate("06-08-1969"));
    EXPECT_FALSE(parseMRZSourceDate("31/02/2001"));
    EXPECT_FALSE(parseMRZSourceDate("06/08/1969x"));
    EXPECT_FALSE(parseMRZSourceDate(""));
    // Days the date type cannot hold give no date rather than a wrapped one.
    EXPECT_FALSE(parseMRZSourceDate("31/12/9999"));
    EXPECT_FALSE(parseMRZSourceDate("01/01/0022"));
    EXPECT_FALSE(parseMRZSourceDate("01/01/1600"));
    // Years 1700 and 2199 are both accepted.
    EXPECT_EQ(parseMRZSourceDate("31/12/2199"), day(2199, 12, 31));
    EXPECT_EQ(parseMRZSourceDate("01/01/1700"), day(1700, 1, 1));
    // Dates are written as YYMMDD, so 1 February 2001 becomes 010201.
    EXPECT_EQ(formatMRZDate(day(2001, 2, 1)), "010201");
}

// Each field becomes an item whose key and title are both the field name, with confidence "1.0".
TVXOCRResponse answer(std::vector<std::pair<std::string, std::string>> fields) {
    std::vector<TVXOCRData> data;
    for (auto& [k, v] : fields) data.emplace_back(k, k, v, std::optional<std::string>("1.0"));
    TVXOCRResponse r;
    r.data = data;
    return r;
}

// The six fields needed to build a record; the edge-case test drops each in turn.
std::vector<std::pair<std::string, std::string>> fullFields() {
    return {{"ID", "L898902C"},         {"Name", "ERIKSSON ANNA MARIA"}, {"Date of birth", "06/08/1969"},
            {"Expired Date", "23/06/1994"}, {"Sex", "F"},                 {"Nationality", "utopia"}};
}

TEST(MRZFromRecognition, BuildsTheRecordAndItsKey) {
    auto fields = fullFields();
    fields.push_back({"MRZ", "IDUTOL898902C<3,6908061F9406236UTO"});
    fields.push_back({"Type", "P"});
    auto mrz = MRZResult::from(answer(fields));
    ASSERT_TRUE(mrz);
    // The name splits at the first blank: the first word goes to givenNames and the rest to
    // surnames.
    EXPECT_EQ(mrz->givenNames, "ERIKSSON");
    EXPECT_EQ(mrz->surnames, "ANNA MARIA");
    EXPECT_EQ(mrz->countryCode, "UT");
    EXPECT_EQ(mrz->nationality, "utopia");
    EXPECT_EQ(mrz->documentType, "P");
    EXPECT_EQ(mrz->sex, "F");
    EXPECT_FALSE(mrz->personalNumber);
    EXPECT_TRUE(mrz->checkDigits.empty());
    ASSERT_TRUE(mrz->rawMRZLines);
    // The MRZ text splits at the comma into its lines.
    EXPECT_EQ(*mrz->rawMRZLines, (std::vector<std::string>{"IDUTOL898902C<3", "6908061F9406236UTO"}));
    EXPECT_EQ(mrz->generateMRZKeyOrThrow(), "L898902C<369080619406236");
}

TEST(MRZFromRecognition, EdgeCases) {
    // Each of the six fields is required; without any one of them there is no record.
    for (const char* missing : {"ID", "Name", "Date of birth", "Expired Date", "Sex", "Nationality"}) {
        auto fields = fullFields();
        std::erase_if(fields, [&](const auto& f) { return f.first == missing; });
        EXPECT_FALSE(MRZResult::from(answer(fields))) << missing;
    }
    auto fields = fullFields();
    fields[2].second = "06-08-1969";
    fields[1].second = "ANNA";
    // A bad birth date does not stop the record, it only leaves dateOfBirth absent, so the key
    // then fails.
    auto mrz = MRZResult::from(answer(fields));
    ASSERT_TRUE(mrz);
    EXPECT_FALSE(mrz->dateOfBirth);
    EXPECT_EQ(mrz->givenNames, "ANNA");
    EXPECT_EQ(mrz->surnames, "");
    // With no Type field the document type is "ID", and with no MRZ field there are no raw lines.
    EXPECT_EQ(mrz->documentType, "ID");
    EXPECT_FALSE(mrz->rawMRZLines);
    EXPECT_EQ(mrz->generateMRZKey().error(), MRZResult::MRZKeyError::invalidInput());

    fields = fullFields();
    fields[1].second = "A  B C";
    // "A  B C" splits into "A", "", "B" and "C", and the rest joined with blanks gives " B C".
    mrz = MRZResult::from(answer(fields));
    ASSERT_TRUE(mrz);
    EXPECT_EQ(mrz->givenNames, "A");
    EXPECT_EQ(mrz->surnames, " B C");  // the empty piece between two blanks stays
}

}  // namespace
}  // namespace tvx
