#include "nfc/step/mrz_parsing.h"

#include <algorithm>
#include <chrono>

#include "nfc/step/mrz_repair.h"
#include "platform/foundation/unicode.h"
#include "platform/foundation/utf8.h"

namespace tvx {

namespace {

using platform::CodePoint;
using Line = std::vector<CodePoint>;

Line decode(std::string_view text) { return platform::codePointsLossy(text); }
std::string encode(const Line& line) { return platform::fromCodePoints(line); }

// Positions `from` … `to` (inclusive), cut at the end of the line.
Line slice(const Line& line, std::size_t from, std::size_t to) {
    if (from >= line.size() || to < from) return {};
    return Line(line.begin() + static_cast<std::ptrdiff_t>(from),
                line.begin() + static_cast<std::ptrdiff_t>(std::min(to + 1, line.size())));
}
Line sliceToEnd(const Line& line, std::size_t from) {
    return from >= line.size() ? Line{} : Line(line.begin() + static_cast<std::ptrdiff_t>(from), line.end());
}
std::string field(const Line& line, std::size_t from, std::size_t to) { return encode(slice(line, from, to)); }
std::string at(const Line& line, std::size_t position) { return field(line, position, position); }

Line withoutFillers(Line line) {
    line.erase(std::remove(line.begin(), line.end(), U'<'), line.end());
    return line;
}

bool isWhitespace(CodePoint c) { return platform::unicode::isWhitespaceOrNewline(c); }

Line trimmed(const Line& line) {
    std::size_t begin = 0, end = line.size();
    while (begin < end && isWhitespace(line[begin])) ++begin;
    while (end > begin && isWhitespace(line[end - 1])) --end;
    return Line(line.begin() + static_cast<std::ptrdiff_t>(begin), line.begin() + static_cast<std::ptrdiff_t>(end));
}

Line fillersToSpaces(Line line) {
    std::replace(line.begin(), line.end(), U'<', U' ');
    return line;
}

bool startsWith(const Line& line, std::u32string_view prefix) {
    return line.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), line.begin());
}

std::optional<std::size_t> find(const Line& line, std::u32string_view what, std::size_t from = 0) {
    if (what.empty() || line.size() < what.size()) return std::nullopt;
    for (std::size_t i = from; i + what.size() <= line.size(); ++i) {
        if (std::equal(what.begin(), what.end(), line.begin() + static_cast<std::ptrdiff_t>(i))) return i;
    }
    return std::nullopt;
}

// Splits at every occurrence of `separator`, left to right, without overlap.
std::vector<Line> split(const Line& line, std::u32string_view separator) {
    std::vector<Line> pieces;
    std::size_t start = 0;
    while (auto hit = find(line, separator, start)) {
        pieces.emplace_back(line.begin() + static_cast<std::ptrdiff_t>(start),
                            line.begin() + static_cast<std::ptrdiff_t>(*hit));
        start = *hit + separator.size();
    }
    pieces.push_back(sliceToEnd(line, start));
    return pieces;
}

std::string join(const std::vector<Line>& pieces, std::size_t from, const std::string& separator) {
    std::string out;
    for (std::size_t i = from; i < pieces.size(); ++i) {
        if (i > from) out += separator;
        out += encode(pieces[i]);
    }
    return out;
}

void fillTD3Names(MRZResult& result, const Line& line1) {
    // Surnames and given names are separated by the first "<<"; "<" inside each is a space.
    Line names = sliceToEnd(line1, 5);
    auto separator = find(names, U"<<");
    Line surnames = separator ? Line(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(*separator)) : names;
    Line given = separator ? sliceToEnd(names, *separator + 2) : Line{};
    result.surnames = encode(trimmed(fillersToSpaces(surnames)));
    result.givenNames = encode(trimmed(fillersToSpaces(given)));
}

void fillTD1Names(MRZResult& result, const Line& line3) {
    if (line3.empty()) return;
    Line n = trimmed(fillersToSpaces(line3));
    auto pieces = split(n, U"  ");
    if (pieces.size() > 1) {
        result.surnames = encode(trimmed(pieces[0]));
        result.givenNames = encode(trimmed(pieces[1]));
        return;
    }
    auto words = split(n, U" ");
    if (words.size() < 2) {
        result.surnames = encode(n);
        return;
    }
    result.surnames = encode(words[0]);
    result.givenNames = join(words, 1, " ");
}

}  // namespace

std::optional<std::string> MRZParsing::selectMRZLine(const std::string& candidate) {
    std::string line;
    bool zoneAlphabet = true, fillerOrDigit = false;
    for (char c : candidate) {
        if (c == ' ') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const bool digitOrFiller = (c >= '0' && c <= '9') || c == '<';
        zoneAlphabet = zoneAlphabet && (digitOrFiller || (c >= 'A' && c <= 'Z'));
        fillerOrDigit = fillerOrDigit || digitOrFiller;
        line += c;
    }
    // Every zone line has a filler or a digit (names have fillers, the data lines digits).
    if (zoneAlphabet && fillerOrDigit && MRZRepair::isZoneLineLength(line.size())) return line;
    return std::nullopt;
}

std::vector<std::string> MRZParsing::selectMRZLines(const std::vector<std::string>& candidates) {
    std::vector<std::string> lines;
    for (const auto& candidate : candidates) {
        if (auto line = selectMRZLine(candidate)) lines.push_back(std::move(*line));
    }
    return lines;
}

bool MRZParsing::checkDigitsHold(const MRZResult& result) {
    return std::all_of(result.checkDigits.begin(), result.checkDigits.end(), [](const auto& entry) { return entry.second; });
}

std::optional<MRZResult> MRZParsing::parseMRZLines(const std::vector<std::string>& lines, bool guessFromCheckDigits) {
    std::vector<std::string> normalised;
    for (const auto& line : lines) {
        std::string out;
        for (char c : line) {
            if (c != ' ') out += c;
        }
        normalised.push_back(std::move(out));
    }
    if (normalised.size() < 2) return std::nullopt;
    const bool ascii = std::all_of(normalised.begin(), normalised.end(), [](const std::string& line) {
        return std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    });
    if (ascii) normalised = MRZRepair::repairZone(std::move(normalised), guessFromCheckDigits);
    Line first = decode(normalised[0]);
    if (startsWith(first, U"P")) return parseTD3(normalised);
    if (startsWith(first, U"ID")) return parseTD1(normalised);
    return std::nullopt;
}

std::optional<MRZResult> MRZParsing::parseTD3(const std::vector<std::string>& lines) {
    if (lines.size() != 2) return std::nullopt;
    Line line1 = decode(lines[0]);
    Line line2 = decode(lines[1]);
    MRZResult result;
    result.documentType = field(line1, 0, 1);
    result.countryCode = field(line1, 2, 4);
    fillTD3Names(result, line1);
    result.documentNumber = encode(withoutFillers(slice(line2, 0, 8)));
    result.nationality = field(line2, 10, 12);
    const std::string birth = field(line2, 13, 18);
    const std::string expiry = field(line2, 21, 26);
    result.dateOfBirth = parseMRZDate(birth, false);
    result.sex = at(line2, 20);
    result.expiryDate = parseMRZDate(expiry, true);
    std::string personal = encode(withoutFillers(slice(line2, 28, 41)));
    if (!personal.empty()) result.personalNumber = personal;
    result.checkDigits["documentNumber"] = validateCheckDigit(at(line2, 9), result.documentNumber);
    result.checkDigits["dateOfBirth"] = validateCheckDigit(at(line2, 19), birth);
    result.checkDigits["expiryDate"] = validateCheckDigit(at(line2, 27), expiry);
    // The personal number's digit is a filler, counting 0, when there is no personal number; the
    // composite digit covers the number, the dates and the personal number with their digits. A
    // line cut before them fails both: what it lacks cannot be checked.
    const std::string personalCheck = at(line2, 42);
    result.checkDigits["personalNumber"] =
        validateCheckDigit(personalCheck == "<" ? "0" : personalCheck, field(line2, 28, 41));
    result.checkDigits["composite"] =
        validateCheckDigit(at(line2, 43), field(line2, 0, 9) + field(line2, 13, 19) + field(line2, 21, 42));
    result.rawMRZLines = lines;
    return result;
}

std::optional<MRZResult> MRZParsing::parseTD1(const std::vector<std::string>& lines) {
    if (lines.size() < 2) return std::nullopt;
    Line line1 = decode(lines[0]);
    Line line2 = decode(lines[1]);
    Line line3 = lines.size() > 2 ? decode(lines[2]) : Line{};
    // A two-line zone of 36-character lines is a TD2 document, whose fields sit elsewhere.
    if (lines.size() == 2 && line1.size() == 36 && line2.size() == 36) return std::nullopt;
    if (line1.size() < 30 || line2.size() < 15) return std::nullopt;
    MRZResult result;
    result.documentType = field(line1, 0, 1);
    result.countryCode = field(line1, 2, 4);
    fillTD1Names(result, line3);
    if (auto filler = find(line1, U"<"); filler && *filler >= 12) {
        result.documentNumber = field(line1, *filler - 12, *filler - 1);
    }
    result.nationality = line2.size() < 18 ? "VNM" : field(line2, 15, 17);
    const std::string birth = field(line2, 0, 5);
    const std::string expiry = field(line2, 8, 13);
    result.dateOfBirth = parseMRZDate(birth, false);
    result.sex = at(line2, 7) == "M" ? "Male" : "Female";
    result.expiryDate = parseMRZDate(expiry, true);
    // The document number field (positions 5-13) has its digit at 14. On the Vietnamese card it
    // holds the last nine digits of the twelve-digit number that follows.
    const std::string shortNumber = field(line1, 5, 13);
    result.checkDigits["documentNumber"] = validateCheckDigit(at(line1, 14), shortNumber);
    result.checkDigits["dateOfBirth"] = validateCheckDigit(at(line2, 6), birth);
    result.checkDigits["expiryDate"] = validateCheckDigit(at(line2, 14), expiry);
    // The composite digit covers line 1 from the number on and line 2's dates and optional data
    // with their digits. A line 2 cut before it fails: what it lacks cannot be checked.
    result.checkDigits["composite"] =
        validateCheckDigit(at(line2, 29), field(line1, 5, 29) + field(line2, 0, 6) + field(line2, 8, 14) + field(line2, 18, 28));
    // The chip key takes the last nine of `documentNumber`'s twelve characters: that is the
    // number its field holds only where the twelve are laid out as on the Vietnamese card (the
    // full number, ending in the field's nine). Any other card would give a key made of other
    // characters, with every check digit holding. The twelve are digits whatever the country code
    // reads, which no check digit covers: a letter there is a misread that a check digit may not
    // see (G for 6, U for 0, L for 1, J for 9).
    const std::string& full = result.documentNumber;
    const bool keyNumberIsTheField = full.size() == 12 && full.compare(3, 9, shortNumber) == 0;
    const bool allDigits = std::all_of(full.begin(), full.end(), [](char c) { return c >= '0' && c <= '9'; });
    result.checkDigits["fullDocumentNumber"] = keyNumberIsTheField && allDigits;
    result.rawMRZLines = lines;
    return result;
}

std::optional<TVXDate> MRZParsing::parseMRZDate(std::string_view text, bool isExpiry) {
    if (text.size() != 6) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    auto pair = [&](std::size_t i) { return (text[i] - '0') * 10 + (text[i + 1] - '0'); };
    const int yy = pair(0), month = pair(2), day = pair(4);
    using namespace std::chrono;
    auto compose = [&](int year) {
        return year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    };
    year_month_day date = compose(2000 + yy);
    // A birth date never lies in the future: such a year belongs to the previous century.
    if (!isExpiry && date.ok() && sys_days(date) > floor<days>(system_clock::now())) date = compose(1900 + yy);
    if (!date.ok()) return std::nullopt;
    return TVXDate(sys_days(date));
}

bool MRZParsing::validateCheckDigit(std::string_view checkCharacter, std::string_view text) {
    static const int weights[3] = {7, 3, 1};
    long sum = 0;
    std::size_t i = 0;
    for (CodePoint c : decode(text)) {
        const int weight = weights[i % 3];
        if (c >= '0' && c <= '9') {
            sum += static_cast<long>(c - '0') * weight;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            sum += static_cast<long>(c - 55) * weight;
        } else if (platform::unicode::isLetter(c)) {
            sum += -55L * weight;
        }
        ++i;
    }
    return std::to_string(sum % 10) == checkCharacter;
}

}  // namespace tvx
