/*
 * Builds an MRZResult from a recognition answer: it parses the day/month/year dates, splits the
 * full name and derives a two-letter country code. It then derives the chip access key from the
 * document number and the birth and expiry dates. buildMRZKey assembles the key from formatMRZDate
 * and mrzCheckDigit and checks its length with characters, which counts UTF-8 code points rather
 * than bytes. Failures travel as MRZKeyError inside Result, and generateMRZKeyOrThrow turns such a
 * failure into an exception.
 */
#include "core/mrz_result.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/service_answers.h"
#include "platform/foundation/date.h"
#include "platform/foundation/utf8.h"

namespace tvx {
namespace {

std::string keyErrorText(MRZResult::MRZKeyError::Case c) {
    using C = MRZResult::MRZKeyError::Case;
    switch (c) {
        case C::invalidMRZFormat: return "invalidMRZFormat";
        case C::keyGenerationFailed: return "keyGenerationFailed";
        case C::invalidKeyLength: return "invalidKeyLength";
        case C::invalidInput: return "invalidInput";
    }
    return {};
}

// Splits UTF-8 text into its characters (code points), so that cutting never splits one; a
// malformed byte is a character of its own.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    // Each piece is exactly the byte span decodeUtf8 consumed from start.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        platform::decodeUtf8(text, i);
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

std::string joined(const std::vector<std::string_view>& pieces, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < pieces.size(); ++i) out += pieces[i];
    return out;
}

}  // namespace

MRZResult::MRZKeyError::MRZKeyError(Case c) : Error(keyErrorText(c)), case_(c) {}

std::optional<TVXDate> parseMRZSourceDate(std::string_view text) {
    // Day and month of one or two digits, a year of one to four.
    static const platform::DateFormat format("d/M/yyyy");
    // Rejects a year longer than four digits by measuring from the last '/': "01/02/1990" gives
    // 10-5=5 and is kept, while "01/02/19900" gives 6 and is rejected; text without '/' gives 0
    // and is left to the parser.
    if (text.size() - std::min(text.find_last_of('/'), text.size()) > 5) return std::nullopt;
    const auto parsed = format.parse(text);
    if (!parsed) return std::nullopt;
    const platform::DateComponents c = parsed->components();
    const std::optional<int> day = c.day, month = c.month, year = c.year;
    std::chrono::year_month_day ymd{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                    std::chrono::day(static_cast<unsigned>(*day))};
    // Rejects a day the month lacks, e.g. 31/2/2020, should the parser yield one.
    if (!ymd.ok()) return std::nullopt;
    // A date is held in the clock's ticks; days outside what they can count give no date.
    const std::chrono::sys_days days(ymd);
    // ceil and floor keep only whole days that lie between the clock's earliest and latest ticks,
    // so the cast below cannot overflow.
    const auto first = std::chrono::ceil<std::chrono::days>(TVXDate::min());
    const auto last = std::chrono::floor<std::chrono::days>(TVXDate::max());
    if (days < first || days > last) return std::nullopt;
    return std::chrono::time_point_cast<TVXDate::duration>(days);
}

std::string formatMRZDate(TVXDate date) {
    auto days = std::chrono::floor<std::chrono::days>(date);
    std::chrono::year_month_day ymd(days);
    // Keeps two digits; the +100 maps a negative remainder into 0-99, e.g. -5 becomes 95.
    int year = static_cast<int>(ymd.year()) % 100;
    if (year < 0) year += 100;
    // Eight bytes hold the six digits and the terminator; the year is 0-99, the month 1-12 and the
    // day 1-31, so the output is always six characters.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d%02u%02u", year, static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buffer;
}

int mrzCheckDigit(std::string_view text) {
    static constexpr int weights[3] = {7, 3, 1};
    int sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        int value;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'A' && c <= 'Z') {
            value = c - 'A' + 10;
        } else if (c == '<' || c == ' ') {
            value = 0;
        } else {
            // A single other character, such as a lowercase 'a', makes the whole digit 0.
            return 0;
        }
        // Weights cycle 7, 3, 1, e.g. "520727": 35+6+0+49+6+7 = 103, so the digit is 3.
        sum += value * weights[i % 3];
    }
    return sum % 10;
}

Result<std::string, MRZResult::MRZKeyError> buildMRZKey(std::string_view documentNumber, TVXDate dateOfBirth,
                                                         TVXDate expiryDate) {
    using R = Result<std::string, MRZResult::MRZKeyError>;
    std::string birth = formatMRZDate(dateOfBirth);
    std::string expiry = formatMRZDate(expiryDate);
    auto chars = characters(documentNumber);
    std::string document;
    // A 12-character number keeps its last nine characters (positions 3 to 11); any other length
    // is padded with '<' and cut to nine, e.g. "AB123" becomes "AB123<<<<".
    if (chars.size() == 12) {
        document = joined(chars, 3, 12);
    } else {
        std::string filled = std::string(documentNumber) + "<<<<<<<<<";
        document = joined(characters(filled), 0, 9);
    }
    std::string key = document + std::to_string(mrzCheckDigit(document)) + birth +
                      std::to_string(mrzCheckDigit(birth)) + expiry + std::to_string(mrzCheckDigit(expiry));
    // Expected length is 9+1+6+1+6+1 = 24, counted in code points, so a multibyte character in the
    // document part counts as one.
    if (characters(key).size() != 24) return R::failure(MRZResult::MRZKeyError::invalidKeyLength());
    return R::success(std::move(key));
}

Result<std::string, MRZResult::MRZKeyError> MRZResult::generateMRZKey() const {
    // A date that from() could not parse is empty here, so an unreadable date yields invalidInput
    // rather than a key.
    if (!dateOfBirth || !expiryDate) {
        return Result<std::string, MRZKeyError>::failure(MRZKeyError::invalidInput());
    }
    return buildMRZKey(documentNumber, *dateOfBirth, *expiryDate);
}

std::string MRZResult::generateMRZKeyOrThrow() const {
    auto result = generateMRZKey();
    // Throws the MRZKeyError itself, so callers catch it by that type.
    if (!result.ok()) throw result.error();
    return result.value();
}

}  // namespace tvx

namespace tvx {
namespace {
// Keeps empty pieces: "A  B" yields "A", "", "B", and an empty text yields one empty piece.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string current;
    for (char c : text) {
        if (c == separator) {
            pieces.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    pieces.push_back(current);
    return pieces;
}
}  // namespace

std::optional<MRZResult> MRZResult::from(const TVXOCRResponse& response) {
    auto id = response.idNumber();
    auto name = response.fullName();
    auto birth = response.dateOfBirth();
    auto expiry = response.expiredDate();
    auto sex = response.sex();
    auto nationality = response.nationality();
    // All six fields must be present; the dates may still fail to parse and are then left empty.
    if (!id || !name || !birth || !expiry || !sex || !nationality) return std::nullopt;

    MRZResult result;
    result.dateOfBirth = parseMRZSourceDate(*birth);
    result.expiryDate = parseMRZSourceDate(*expiry);
    auto names = splitAt(*name, ' ');
    // The first space-separated word becomes the given names and the rest, rejoined by single
    // spaces, the surnames: "A B C" gives "A" and "B C", while a one-word name leaves the surnames
    // empty.
    result.givenNames = names.front();
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (i > 1) result.surnames += ' ';
        result.surnames += names[i];
    }
    result.documentNumber = *id;
    result.nationality = *nationality;
    auto chars = characters(*nationality);
    // Only the first two characters are uppercased, one byte at a time; a multibyte character is
    // kept whole.
    for (std::size_t i = 0; i < chars.size() && i < 2; ++i) {
        for (char c : chars[i]) result.countryCode += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Falls back to "ID" when the answer has no document type.
    result.documentType = response.documentType().value_or("ID");
    result.sex = *sex;
    // The MRZ lines come comma-separated and stay absent when the answer has none.
    if (auto mrz = response.mrzCode()) result.rawMRZLines = splitAt(*mrz, ',');
    return result;
}

}  // namespace tvx
