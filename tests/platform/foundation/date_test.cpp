/*
 * Tests Date conversion between UTC calendar parts and Unix time. It also tests DateFormat
 * formatting and strict parsing with fixed patterns, an optional offset in seconds, and a movable
 * hundred-year window for two-digit years.
 */
#include <gtest/gtest.h>

#include "platform/foundation/date.h"

using namespace tvx::platform;

namespace {
// Dereferences the result of fromComponents, so callers must pass valid dates.
Date utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
    return *Date::fromComponents({y, mo, d, h, mi, s, us});
}
}  // namespace

TEST(Date, ComponentsRoundTripAcrossEpochsAndLeapDays) {
    EXPECT_EQ(utc(1970, 1, 1).unixMicroseconds(), 0);
    // 2000-01-01 is 946684800; adding 59 days (5097600 s) and 12 hours (43200 s) gives 951825600.
    EXPECT_EQ(utc(2000, 2, 29, 12).timeIntervalSince1970(), 951825600.0);
    // Times before 1970 come out negative.
    EXPECT_EQ(utc(1969, 12, 31, 23, 59, 59).timeIntervalSince1970(), -1.0);
    // The round trip covers 1900 and 2100, century years with no Feb 29, and a time one
    // microsecond before midnight.
    for (Date d : {utc(1900, 3, 1), utc(1969, 8, 6, 1, 2, 3, 4), utc(2024, 2, 29, 23, 59, 59, 999999), utc(2100, 12, 31)}) {
        EXPECT_EQ(Date::fromComponents(d.components()), d);
    }
    // Feb 29 in a non-leap year, month 13 and hour 24 are refused.
    EXPECT_FALSE(Date::fromComponents({2023, 2, 29}));
    EXPECT_FALSE(Date::fromComponents({2023, 13, 1}));
    EXPECT_FALSE(Date::fromComponents({2023, 1, 1, 24}));
    EXPECT_LT(utc(2020, 1, 1), utc(2020, 1, 2));
}

TEST(DateFormat, FormatsFixedPatternsInUtc) {
    Date d = utc(2026, 3, 4, 5, 6, 7, 890123);
    const std::pair<const char*, const char*> cases[] = {
        {"yyyy-MM-dd'T'HH:mm:ss", "2026-03-04T05:06:07"},
        {"yyMMdd", "260304"},
        {"dd/MM/yyyy", "04/03/2026"},
        {"yyyyMMddHHmmss", "20260304050607"},
        {"y-MM-dd H:m:ss.SSSS", "2026-03-04 5:6:07.8901"},
        {"d MMM yyyy, h:mm a", "4 Mar 2026, 5:06 AM"},
        {"MMMM 'o''clock' ''", "March o'clock '"},
    };
    // SSSS keeps four fraction digits, so .890123 prints 8901; single H and m print without
    // padding; quoted text is printed as written, and '' gives one quote.
    for (const auto& [pattern, expected] : cases) EXPECT_EQ(DateFormat(pattern).format(d), expected) << pattern;
    // yy prints only the last two digits, so 1905 gives 05.
    EXPECT_EQ(DateFormat("yyMMdd").format(utc(1905, 1, 9)), "050109");
    // With an offset of 7 × 3600 seconds, 20:00 UTC shows as 03:00 the next day.
    EXPECT_EQ(DateFormat("HH:mm", 7 * 3600).format(utc(2026, 1, 1, 20, 0)), "03:00");
}

TEST(DateFormat, ParsesStrictly) {
    EXPECT_EQ(DateFormat("yyyy-MM-dd'T'HH:mm:ss").parse("2026-03-04T05:06:07"), utc(2026, 3, 4, 5, 6, 7));
    EXPECT_EQ(DateFormat("yyyyMMddHHmmss").parse("20260304050607"), utc(2026, 3, 4, 5, 6, 7));
    EXPECT_EQ(DateFormat("dd/MM/yyyy").parse("06/08/1969"), utc(1969, 8, 6));
    // Day and month may have a single digit when parsed.
    EXPECT_EQ(DateFormat("dd/MM/yyyy").parse("6/8/1969"), utc(1969, 8, 6));
    // The four fraction digits 8901 parse to 890100 microseconds.
    EXPECT_EQ(DateFormat("y-MM-dd H:m:ss.SSSS").parse("2026-03-04 5:6:07.8901"), utc(2026, 3, 4, 5, 6, 7, 890100));
    // A pattern with no date parts parses onto 1970-01-01 at the offset; 03:00 at +7 hours is
    // 20:00 UTC on 1969-12-31.
    EXPECT_EQ(DateFormat("HH:mm", 7 * 3600).parse("03:00"), utc(1970, 1, 1, 20, 0) .addingSeconds(-86400));
    // Feb 31, day zero, month 13, a letter in the year, wrong separators, extra or leading spaces,
    // empty input and a missing year all fail.
    for (const char* bad : {"31/02/2020", "00/01/2020", "01/13/2020", "01/01/20x0", "01-01-2020", "01/01/2020 ",
                            " 01/01/2020", "", "1/1/"}) {
        EXPECT_FALSE(DateFormat("dd/MM/yyyy").parse(bad)) << bad;
    }
    // yyMMdd takes exactly six digits, so seven digits, five digits, Feb 30, separators and a
    // letter o all fail.
    for (const char* bad : {"2603041", "26034", "260230", "26-03-04", "2603o4"}) {
        EXPECT_FALSE(DateFormat("yyMMdd").parse(bad)) << bad;
    }
}

TEST(DateFormat, TwoDigitYearsFallInTheirHundredYears) {
    DateFormat f("yyMMdd");
    // In the default window 50–99 map to 19xx and 00–49 to 20xx: 49 gives 2049 and 50 gives 1950.
    EXPECT_EQ(f.parse("690806"), utc(1969, 8, 6));
    EXPECT_EQ(f.parse("940623"), utc(1994, 6, 23));
    EXPECT_EQ(f.parse("491231"), utc(2049, 12, 31));
    EXPECT_EQ(f.parse("500101"), utc(1950, 1, 1));
    // The window now starts at 1976: 76–99 give 19xx and 00–75 give 20xx, so 75 gives 2075 and 81
    // gives 1981.
    f.setTwoDigitStartYear(1976);
    EXPECT_EQ(f.parse("060101"), utc(2006, 1, 1));
    EXPECT_EQ(f.parse("810101"), utc(1981, 1, 1));
    EXPECT_EQ(f.parse("750101"), utc(2075, 1, 1));
}

TEST(DateFormat, RefusesUnsupportedPatterns) {
    // An unsupported letter and an unclosed quote throw when the format is built, not when it is
    // used.
    EXPECT_THROW(DateFormat("yyyy-MM-dd zzz"), DateFormatError);
    EXPECT_THROW(DateFormat("yyyy 'open"), DateFormatError);
}
