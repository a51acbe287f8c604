#pragma once
// Points in time and their fixed-format text in UTC (or a fixed offset from it).
//
// `DateFormat` takes patterns in the usual letter notation:
//   y     year as is ("2026")          yy    two-digit year ("26")       yyyy  year, four digits
//   M MM  month number                 MMM   "Jan"                        MMMM  "January"
//   d dd  day of month                 H HH  hour 0-23                    h hh  hour 1-12
//   a     "AM" / "PM"                  m mm  minute                       s ss  second
//   S...  fraction of a second, one digit per letter (truncated)
//   'text' literal text ('' is one quote); any other non-letter stands for itself.
// Other letters are refused when the format is made. Parsing is strict: the whole text must match,
// numbers must be in range (the 31st of February is refused), a numeric field next to another
// numeric field takes exactly as many digits as its letters, otherwise one digit or more. A
// two-digit year is placed in the hundred years starting at `twoDigitStartYear` (1950 unless
// set: "49" is 2049, "50" is 1950).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/error.h"

namespace tvx::platform {

struct DateComponents {
    int year = 1970;
    int month = 1;        // 1-12
    int day = 1;          // 1-31
    int hour = 0;         // 0-23
    int minute = 0;       // 0-59
    int second = 0;       // 0-59
    int microsecond = 0;  // 0-999999
    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

// A moment, counted in microseconds from 1970-01-01 00:00:00 UTC.
class Date {
public:
    constexpr Date() = default;
    static constexpr Date fromUnixMicroseconds(std::int64_t us) { return Date(us); }
    static Date fromTimeIntervalSince1970(double seconds);
    // The current wall-clock time.
    static Date now();
    // The moment the components name in UTC; none when a component is out of range.
    static std::optional<Date> fromComponents(const DateComponents& c);

    constexpr std::int64_t unixMicroseconds() const { return us_; }
    double timeIntervalSince1970() const { return static_cast<double>(us_) / 1e6; }
    // The components in UTC.
    DateComponents components() const;

    Date addingSeconds(double seconds) const;

    friend constexpr bool operator==(const Date&, const Date&) = default;
    friend constexpr auto operator<=>(const Date&, const Date&) = default;

private:
    explicit constexpr Date(std::int64_t us) : us_(us) {}
    std::int64_t us_ = 0;
};

class DateFormatError : public Error {
public:
    using Error::Error;
};

class DateFormat {
public:
    // Throws DateFormatError for a pattern with an unsupported letter or an open quote.
    explicit DateFormat(std::string_view pattern, int utcOffsetSeconds = 0);

    std::string format(Date date) const;
    std::optional<Date> parse(std::string_view text) const;

    void setTwoDigitStartYear(int year) { twoDigitStartYear_ = year; }
    int twoDigitStartYear() const { return twoDigitStartYear_; }
    const std::string& pattern() const { return pattern_; }

private:
    struct Element {
        char letter = 0;  // 0 for literal text
        int count = 0;
        std::string literal;
    };
    std::string pattern_;
    std::vector<Element> elements_;
    int offset_ = 0;
    int twoDigitStartYear_ = 1950;
};

bool isLeapYear(int year);
int daysInMonth(int year, int month);

}  // namespace tvx::platform
