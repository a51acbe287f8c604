/*
 * Converts between microsecond counts since 1970 and UTC calendar components, using integer day
 * arithmetic. DateFormat compiles a pattern once into a list of elements: literal runs and letter
 * fields with their counts. format and parse then walk that list. Both apply the fixed UTC offset
 * by shifting the instant before taking components or after building them. parse fills
 * DateComponents field by field, reconciles the 12-hour fields with the 24-hour ones, and leaves
 * every range check to Date::fromComponents.
 */
#include "platform/foundation/date.h"

#include <chrono>
#include <cmath>

namespace tvx::platform {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kMicrosPerDay = 86400 * kMicrosPerSecond;

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so the leap day falls at the end of the year. January and
    // February belong to the previous year.
    y -= m <= 2;
    // Floor division into 400-year eras of 146097 days keeps negative years correct.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day offset of 1970-01-01 within this era scheme. Trace for 1970-01-01: y=1969,
    // era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// This is the inverse of daysFromCivil. Day 0 traces to doe=135080, yoe=369, doy=306, mp=10, which
// gives day 1, month 1, year 1969+1=1970.
void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // These subtractions and additions remove the leap days so that the division by 365 yields the
    // year of the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // The quotient rounds toward minus infinity. For example, floorDiv(-1, 86400000000) is -1, so
    // one microsecond before 1970 falls on 1969-12-31 with a positive remainder.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// width counts digits only and the sign is extra: 7 with width 2 gives "07", and -5 with width 3
// gives "-005". A longer number is never cut.
void appendPadded(std::string& out, long long value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) out.push_back('-');
    for (int i = static_cast<int>(digits.size()); i < width; ++i) out.push_back('0');
    out += digits;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// These are the letters that always print as numbers. 'M' is handled apart because three or more
// of it print a name.
bool isNumericLetter(char c) {
    return c == 'y' || c == 'd' || c == 'H' || c == 'h' || c == 'm' || c == 's' || c == 'S';
}

}  // namespace

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

Date Date::fromTimeIntervalSince1970(double seconds) {
    // The value is rounded to the nearest microsecond, not truncated.
    return Date(static_cast<std::int64_t>(std::llround(seconds * 1e6)));
}

Date Date::now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return Date(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

std::optional<Date> Date::fromComponents(const DateComponents& c) {
    // The year itself is unchecked. The day limit follows the month and leap year, so February 29
    // is accepted only in leap years.
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > daysInMonth(c.year, c.month) || c.hour < 0 ||
        c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59 || c.microsecond < 0 ||
        c.microsecond > 999999) {
        return std::nullopt;
    }
    std::int64_t days = daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
    std::int64_t seconds = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
    return Date(seconds * kMicrosPerSecond + c.microsecond);
}

DateComponents Date::components() const {
    DateComponents c;
    // Floor division keeps rest in [0, one day) even for moments before 1970.
    std::int64_t days = floorDiv(us_, kMicrosPerDay);
    std::int64_t rest = us_ - days * kMicrosPerDay;
    civilFromDays(days, c.year, c.month, c.day);
    std::int64_t seconds = rest / kMicrosPerSecond;
    c.microsecond = static_cast<int>(rest % kMicrosPerSecond);
    c.hour = static_cast<int>(seconds / 3600);
    c.minute = static_cast<int>((seconds / 60) % 60);
    c.second = static_cast<int>(seconds % 60);
    return c;
}

Date Date::addingSeconds(double seconds) const {
    return Date(us_ + static_cast<std::int64_t>(std::llround(seconds * 1e6)));
}

DateFormat::DateFormat(std::string_view pattern, int utcOffsetSeconds) : pattern_(pattern), offset_(utcOffsetSeconds) {
    std::size_t i = 0;
    // Adjacent literal pieces are merged into one element, so "'at' " plus ':' become a single run
    // that parse compares in one step.
    const auto addLiteral = [&](std::string text) {
        if (!elements_.empty() && elements_.back().letter == 0) {
            elements_.back().literal += text;
        } else {
            elements_.push_back(Element{0, 0, std::move(text)});
        }
    };
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c == '\'') {
            // Outside quotes, a doubled quote is a literal quote.
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                addLiteral("'");
                i += 2;
                continue;
            }
            std::string text;
            ++i;
            for (;;) {
                if (i >= pattern.size()) throw DateFormatError("Date pattern has an open quote: " + pattern_);
                if (pattern[i] == '\'') {
                    // Inside quotes, a doubled quote is one quote and a single quote closes the
                    // text.
                    if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                        text.push_back('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text.push_back(pattern[i++]);
            }
            addLiteral(text);
        } else if (isLetter(c)) {
            int count = 0;
            while (i < pattern.size() && pattern[i] == c) ++count, ++i;
            bool supported = isNumericLetter(c) || c == 'M' || c == 'a';
            if (!supported) throw DateFormatError(std::string("Date pattern letter not supported: ") + c);
            elements_.push_back(Element{c, count, {}});
        } else {
            addLiteral(std::string(1, c));
            ++i;
        }
    }
}

std::string DateFormat::format(Date date) const {
    // The offset shifts the instant before UTC components are taken. With offset 3600, 09:00 UTC
    // prints as 10:00.
    DateComponents c = Date::fromUnixMicroseconds(date.unixMicroseconds() + std::int64_t{offset_} * kMicrosPerSecond)
                           .components();
    std::string out;
    for (const auto& e : elements_) {
        switch (e.letter) {
            case 0: out += e.literal; break;
            case 'y':
                if (e.count == 2) {
                    // The double modulo keeps negative years non-negative: year -1 prints "99".
                    appendPadded(out, ((c.year % 100) + 100) % 100, 2);
                } else {
                    appendPadded(out, c.year, e.count);
                }
                break;
            case 'M':
                if (e.count >= 4) {
                    // Four or more M print the full name, three print the first three letters, and
                    // fewer print the number.
                    out += kMonthNames[c.month - 1];
                } else if (e.count == 3) {
                    out += std::string(kMonthNames[c.month - 1]).substr(0, 3);
                } else {
                    appendPadded(out, c.month, e.count);
                }
                break;
            case 'd': appendPadded(out, c.day, e.count); break;
            case 'H': appendPadded(out, c.hour, e.count); break;
            // Hours 0 and 12 print as 12, and 13 prints as 1.
            case 'h': appendPadded(out, c.hour % 12 == 0 ? 12 : c.hour % 12, e.count); break;
            case 'a': out += c.hour < 12 ? "AM" : "PM"; break;
            case 'm': appendPadded(out, c.minute, e.count); break;
            case 's': appendPadded(out, c.second, e.count); break;
            case 'S': {
                std::string micro;
                appendPadded(micro, c.microsecond, 6);
                // The microsecond is first written as six digits and then truncated to count
                // digits. A count beyond six pads with zeros. For example, 123456 µs with "SSS"
                // gives "123".
                for (int k = 0; k < e.count; ++k) out.push_back(k < 6 ? micro[static_cast<std::size_t>(k)] : '0');
                break;
            }
        }
    }
    return out;
}

std::optional<Date> DateFormat::parse(std::string_view text) const {
    DateComponents c;
    std::optional<int> hour12;
    std::optional<bool> pm;
    bool hour24Set = false;
    std::size_t pos = 0;
    for (std::size_t k = 0; k < elements_.size(); ++k) {
        const Element& e = elements_[k];
        if (e.letter == 0) {
            if (text.substr(pos, e.literal.size()) != e.literal) return std::nullopt;
            pos += e.literal.size();
            continue;
        }
        if (e.letter == 'a') {
            std::string_view two = text.substr(pos, 2);
            // Exactly two characters are read. Only these four spellings are accepted.
            if (two == "AM" || two == "am") {
                pm = false;
            } else if (two == "PM" || two == "pm") {
                pm = true;
            } else {
                return std::nullopt;
            }
            pos += 2;
            continue;
        }
        if (e.letter == 'M' && e.count >= 3) {
            bool found = false;
            // The names are compared case-sensitively in month order, and the first match wins.
            for (int m = 0; m < 12 && !found; ++m) {
                std::string name = e.count == 3 ? std::string(kMonthNames[m]).substr(0, 3) : kMonthNames[m];
                if (text.substr(pos, name.size()) == name) {
                    c.month = m + 1;
                    pos += name.size();
                    found = true;
                }
            }
            if (!found) return std::nullopt;
            continue;
        }
        // A numeric field.
        const auto numericAt = [&](std::size_t i) {
            return i < elements_.size() && (isNumericLetter(elements_[i].letter) ||
                                             (elements_[i].letter == 'M' && elements_[i].count <= 2));
        };
        // A field that abuts another numeric field takes exactly its own width.
        bool abutting = numericAt(k + 1) || (k > 0 && numericAt(k - 1));
        // A free-standing field reads up to 9 digits for y and S, or up to 2 digits (or count, if
        // larger) for the others. So "d/M/y" reads "5/3/2026" as 5, 3, 2026.
        std::size_t maxDigits = abutting ? static_cast<std::size_t>(e.count)
                                : (e.letter == 'y' || e.letter == 'S') ? 9
                                                                        : 2;
        if (!abutting && e.count > 2 && e.letter != 'y' && e.letter != 'S') maxDigits = static_cast<std::size_t>(e.count);
        std::size_t start = pos;
        long long value = 0;
        while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + (text[pos] - '0');
            ++pos;
        }
        std::size_t digits = pos - start;
        // An abutting field must fill its whole width. Any field needs at least one digit.
        if (digits == 0 || (abutting && digits != maxDigits)) return std::nullopt;
        switch (e.letter) {
            case 'y':
                if (e.count == 2 && digits == 2) {
                    // base is the start of the century that holds the start year. With 1950, base
                    // is 1900, so "49" gives 1949, which is below 1950 and becomes 2049, while
                    // "50" gives 1950.
                    int base = twoDigitStartYear_ - ((twoDigitStartYear_ % 100) + 100) % 100;
                    long long year = base + value;
                    if (year < twoDigitStartYear_) year += 100;
                    c.year = static_cast<int>(year);
                } else {
                    // Up to 9 digits can arrive here, so years above 999999 are refused before the
                    // narrowing cast.
                    if (value > 999999) return std::nullopt;
                    c.year = static_cast<int>(value);
                }
                break;
            case 'M': c.month = static_cast<int>(value); break;
            case 'd': c.day = static_cast<int>(value); break;
            case 'H':
                c.hour = static_cast<int>(value);
                hour24Set = true;
                break;
            case 'h':
                if (value < 1 || value > 12) return std::nullopt;
                hour12 = static_cast<int>(value);
                break;
            case 'm': c.minute = static_cast<int>(value); break;
            case 's': c.second = static_cast<int>(value); break;
            case 'S': {
                // Scale the digits to microseconds (digits beyond the sixth are dropped).
                long long micro = value;
                std::size_t n = digits;
                while (n > 6) micro /= 10, --n;
                while (n < 6) micro *= 10, ++n;
                c.microsecond = static_cast<int>(micro);
                break;
            }
        }
    }
    // Text left over after the last element makes the parse fail.
    if (pos != text.size()) return std::nullopt;
    if (hour12) {
        if (hour24Set) return std::nullopt;
        // Without an 'a' field, pm counts as false. So "12" with h gives hour 0, "12 PM" gives 12,
        // and "3 PM" gives 15. Mixing h with H is refused.
        c.hour = (*hour12 % 12) + (pm.value_or(false) ? 12 : 0);
    } else if (pm && hour24Set && (*pm != (c.hour >= 12))) {
        return std::nullopt;
    }
    // fromComponents checks every range, including the day against the month.
    auto date = Date::fromComponents(c);
    if (!date) return std::nullopt;
    // The components were read at the offset, so the offset is subtracted to reach UTC. With
    // offset 3600, "10:00" becomes 09:00 UTC.
    return Date::fromUnixMicroseconds(date->unixMicroseconds() - std::int64_t{offset_} * kMicrosPerSecond);
}

}  // namespace tvx::platform
