#include "nfc/step/mrz_repair.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace tvx {

namespace {

// Lines as long as a zone line, give or take the characters recognition drops or adds: a cut line
// may be as short as 21 (the shortest kept before); runs of fillers read with extra characters make
// a line of 44 up to 8 longer.
constexpr std::size_t kShortestLine = 21;
constexpr std::size_t kLongestLine = 52;

bool within(std::size_t length, std::size_t from, std::size_t to) { return length >= from && length <= to; }

// Digits and the letters recognition takes them for.
const std::string_view kConfusable[] = {"0OQDU", "1ILT", "2Z", "5S", "6G", "8B"};

// What a character of a document number may have been instead: a letter its digit when most of the
// number is digits, a digit any of its letters when most of it is letters. A swap against the
// number's own make-up would mostly turn a misread that no confusion explains into another wrong
// number whose digit happens to hold.
std::string alternativesOf(char c, bool mostlyDigits, bool mostlyLetters) {
    for (auto group : kConfusable) {
        const auto at = group.find(c);
        if (at == std::string_view::npos) continue;
        if (at == 0) return mostlyLetters ? std::string(group.substr(1)) : std::string();
        return mostlyDigits ? std::string(1, group[0]) : std::string();
    }
    return {};
}

int value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 0;
}

int checkDigitOf(std::string_view text) {
    static const int weights[3] = {7, 3, 1};
    int sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) sum += value(text[i]) * weights[i % 3];
    return sum % 10;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Positions `from` … `to` (inclusive) of the line, where it has them, mended with `mend`.
template <class Mend>
void mendRange(std::string& line, std::size_t from, std::size_t to, Mend mend) {
    for (std::size_t i = from; i <= to && i < line.size(); ++i) line[i] = mend(line[i]);
}

void toLetters(std::string& line, std::size_t from, std::size_t to) { mendRange(line, from, to, MRZRepair::asLetter); }
void toDigits(std::string& line, std::size_t from, std::size_t to) { mendRange(line, from, to, MRZRepair::asDigit); }

// A check digit that may also be left empty as a filler.
void toDigitOrFiller(std::string& line, std::size_t at) {
    if (at < line.size() && line[at] != '<') line[at] = MRZRepair::asDigit(line[at]);
}

void mendDocumentNumber(std::string& line, std::size_t from, std::size_t checkAt) {
    if (checkAt >= line.size()) return;
    if (auto number = MRZRepair::repairDocumentNumber(std::string_view(line).substr(from, checkAt - from), line[checkAt])) {
        line.replace(from, number->size(), *number);
    }
}

// The name field from `from` to the end: letters, misread filler runs at its end made fillers;
// without `guess`, also what follows the given names' end. The surname ends at the first "<<",
// the given names (their parts one filler apart) at the next: only fillers follow them, so a
// character read there is a misread filler.
void mendNames(std::string& line, std::size_t from, bool guess) {
    if (from >= line.size()) return;
    toLetters(line, from, line.size() - 1);
    line.replace(from, std::string::npos, MRZRepair::fillerRunsToFillers(line.substr(from)));
    if (guess) return;
    const auto surnameEnd = line.find("<<", from);
    if (surnameEnd == std::string::npos) return;
    const auto given = line.find_first_not_of('<', surnameEnd);
    if (given == std::string::npos) return;
    const auto givenEnd = line.find("<<", given);
    if (givenEnd != std::string::npos) std::fill(line.begin() + static_cast<std::ptrdiff_t>(givenEnd), line.end(), '<');
}

bool looksLikeFiller(char c) { return c == '<' || std::string_view("KSECX").find(c) != std::string_view::npos; }

bool allFillerLike(std::string_view text) { return std::all_of(text.begin(), text.end(), looksLikeFiller); }

bool holds(std::string_view text, char check) { return isDigit(check) && checkDigitOf(text) == check - '0'; }

// A passport's data line mended to the kind of character each position holds, its document number
// and personal number against their own digits.
void mendPassportDataLine(std::string& second, bool guess = true) {
    toDigits(second, 9, 9);
    toLetters(second, 10, 12);
    toDigits(second, 13, 19);
    toDigits(second, 21, 27);
    toDigitOrFiller(second, 42);
    toDigits(second, 43, 43);
    if (!guess) return;
    mendDocumentNumber(second, 0, 9);
    // The personal number has its own digit (a filler counting 0 when there is none).
    if (second.size() > 42 && second.compare(28, 14, std::string(14, '<')) != 0) {
        const char check = second[42] == '<' ? '0' : second[42];
        if (auto number = MRZRepair::repairDocumentNumber(std::string_view(second).substr(28, 14), check)) {
            second.replace(28, 14, *number);
        }
    }
}

// Six digits whose month and day can be a date's.
bool datelike(std::string_view text) {
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(), isDigit)) return false;
    const int month = (text[2] - '0') * 10 + (text[3] - '0'), day = (text[4] - '0') * 10 + (text[5] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Every check digit of a passport's data line holds and its dates can be dates.
bool passportDataLineHolds(const std::string& line) {
    if (line.size() != 44) return false;
    const std::string_view l(line);
    if (!datelike(l.substr(13, 6)) || !datelike(l.substr(21, 6))) return false;
    const char personalCheck = l[42] == '<' ? '0' : l[42];
    const std::string composite = std::string(l.substr(0, 10)) + std::string(l.substr(13, 7)) + std::string(l.substr(21, 22));
    return holds(l.substr(0, 9), l[9]) && holds(l.substr(13, 6), l[19]) && holds(l.substr(21, 6), l[27]) &&
           holds(l.substr(28, 14), personalCheck) && holds(composite, l[43]);
}

// The personal-number fields a run read between the fixed fields and the last two digits may stand
// for: only fillers when it is all filler-like; otherwise what precedes its end run of filler-like
// characters, with none, some or all of that run up to its first K, filled up with fillers.
std::vector<std::string> personalNumberReadings(std::string_view middle) {
    if (allFillerLike(middle)) return {std::string(14, '<')};
    std::size_t core = middle.size();
    while (core > 0 && looksLikeFiller(middle[core - 1])) --core;
    // No check digit tells a K from a filler (its value is 20): a K in that run is a filler.
    std::size_t end = core;
    while (end < middle.size() && middle[end] != 'K') ++end;
    std::vector<std::string> readings;
    for (std::size_t length = core; length <= end && length <= 14; ++length) {
        std::string field(middle.substr(0, length));
        readings.push_back(field + std::string(14 - length, '<'));
    }
    return readings;
}

// Recognition miscounts runs of fillers (reading them as K, S, E, C or X, adding or dropping some)
// and now and then adds a character. A passport's data line whose checks fail as read is rebuilt
// from its fixed fields (the first 28 characters, or 29 with one from the dates on dropped), the personal
// number read from what lies between them and its last two characters, and those two digits. It
// is taken only when exactly one rebuilt line has every check holding; otherwise it stays as read.
void realignPassportDataLine(std::string& line) {
    {
        std::string asRead = line;
        mendPassportDataLine(asRead);
        if (passportDataLineHolds(asRead)) {
            line = std::move(asRead);
            return;
        }
    }
    if (line.size() < 31) return;
    const std::string_view l(line);
    // The personal number's digit, or its filler when there is no personal number.
    std::string personalChecks;
    const char readCheck = l[l.size() - 2];
    if (looksLikeFiller(readCheck)) personalChecks += '<';
    if (isDigit(MRZRepair::asDigit(readCheck))) personalChecks += MRZRepair::asDigit(readCheck);
    const char composite = l.back();
    // The fixed fields and how many characters of the line they took.
    std::vector<std::pair<std::string, std::size_t>> heads{{std::string(l.substr(0, 28)), 28}};
    if (l.size() >= 32) {
        // Only from the dates on: the composite digit weighs the document number as its own digit
        // does, so it could not tell a wrongly dropped number character, and no check covers the
        // nationality (a character added there is taken to be the one after it).
        // The 29th character is the personal number's first: its reading covers characters there.
        for (std::size_t drop = 13; drop < 28; ++drop) {
            heads.emplace_back(std::string(l.substr(0, drop)) + std::string(l.substr(drop + 1, 28 - drop)), 29);
        }
    }
    std::set<std::string> holding;
    for (const auto& [head, taken] : heads) {
        const auto middle = l.substr(taken, l.size() - 2 - taken);
        for (const auto& personal : personalNumberReadings(middle)) {
            for (char check : personalChecks) {
                std::string candidate = head + personal + check + composite;
                mendPassportDataLine(candidate);
                if (passportDataLineHolds(candidate)) holding.insert(candidate);
            }
        }
    }
    if (holding.size() == 1) line = *holding.begin();
}

void repairPassport(std::vector<std::string>& lines, bool guess) {
    std::string& first = lines[0];
    toLetters(first, 0, 4);
    mendNames(first, 5, guess);
    std::string& second = lines[1];
    if (guess) realignPassportDataLine(second);
    mendPassportDataLine(second, guess);
}

// A card's line whose positions from `from` on hold only fillers, save that the last may be a
// digit (`lastIsDigit`: it always is; otherwise when read as one): when they read filler-like,
// they are made fillers and the line 30 long.
void realignCardEnd(std::string& line, std::size_t from, bool lastIsDigit) {
    if (line.size() <= from + 1 || line.size() > 34) return;
    const char last = line.back();
    const bool digitLast = lastIsDigit ? isDigit(MRZRepair::asDigit(last)) : isDigit(last);
    if (lastIsDigit && !digitLast) return;
    const auto run = std::string_view(line).substr(from, line.size() - from - (digitLast ? 1 : 0));
    if (!allFillerLike(run)) return;
    // A line ending in fillers alone may be cut: it is mended only when it shows a misread filler.
    if (!lastIsDigit && !digitLast && run.find_first_not_of('<') == std::string_view::npos) return;
    line.replace(from, run.size(), std::string(30 - from - (digitLast ? 1 : 0), '<'));
}

void repairCard(std::vector<std::string>& lines, bool guess) {
    std::string& first = lines[0];
    toLetters(first, 0, 4);
    toDigits(first, 14, 14);
    // The Vietnamese card: its nine-digit number, then the twelve-digit one ending in those nine,
    // and fillers. Its numbers are digits whatever its country code reads: no check digit covers
    // the code, so a misread of it must not leave a letter in the number the chip key comes from.
    std::string asNumbers = first;
    toDigits(asNumbers, 5, 13);
    toDigits(asNumbers, 15, 26);
    const bool numbersLaidOut = asNumbers.size() >= 27 && asNumbers.compare(18, 9, asNumbers, 5, 9) == 0;
    if (first.compare(2, 3, "VNM") == 0 || numbersLaidOut) {
        first = std::move(asNumbers);
        if (guess) realignCardEnd(first, 27, false);
    } else {
        if (guess) mendDocumentNumber(first, 5, 14);
    }
    std::string& second = lines[1];
    // Positions 18 to 28 hold optional data, mostly none: fillers before the composite digit.
    if (guess) realignCardEnd(second, 18, true);
    toDigits(second, 0, 6);
    toDigits(second, 8, 14);
    toLetters(second, 15, 17);
    toDigits(second, 29, 29);
    if (lines.size() > 2) mendNames(lines[2], 0, guess);
}

}  // namespace

bool MRZRepair::isZoneLineLength(std::size_t length) { return within(length, kShortestLine, kLongestLine); }

char MRZRepair::asDigit(char c) {
    switch (c) {
        case 'O': case 'Q': case 'D': case 'U': return '0';
        case 'I': case 'L': case 'T': return '1';
        case 'Z': return '2';
        case 'A': return '4';
        case 'S': return '5';
        case 'G': return '6';
        case 'B': return '8';
        default: return c;
    }
}

char MRZRepair::asLetter(char c) {
    switch (c) {
        case '0': return 'O';
        case '1': return 'I';
        case '2': return 'Z';
        case '4': return 'A';
        case '5': return 'S';
        case '6': return 'G';
        case '8': return 'B';
        default: return c;
    }
}

std::vector<std::string> MRZRepair::repairZone(std::vector<std::string> lines, bool guessFromCheckDigits) {
    if (lines.size() < 2 || lines[0].size() < 2) return lines;
    std::string& first = lines[0];
    const bool passportShape = lines.size() == 2 && within(first.size(), 40, kLongestLine);
    const bool cardShape = lines.size() <= 3 && within(first.size(), 28, 32);
    if (passportShape && std::string_view("RFBD").find(first[0]) != std::string_view::npos) first[0] = 'P';
    // Two lines of 44 characters are a passport's zone, whose first character is its document
    // code's P whatever it was read as (no key depends on it).
    if (lines.size() == 2 && first.size() == 44 && lines[1].size() == 44) first[0] = 'P';
    if (cardShape && first.compare(0, 2, "ID") != 0 && std::string_view("I1LTJ").find(first[0]) != std::string_view::npos &&
        std::string_view("DO0Q1").find(first[1]) != std::string_view::npos) {
        first.replace(0, 2, "ID");
    }
    if (first[0] == 'P' && lines.size() == 2) {
        repairPassport(lines, guessFromCheckDigits);
    } else if (first.compare(0, 2, "ID") == 0) {
        repairCard(lines, guessFromCheckDigits);
    }
    return lines;
}

std::string MRZRepair::fillerRunsToFillers(std::string field) {
    std::size_t start = field.size();
    while (start > 0 && looksLikeFiller(field[start - 1])) --start;
    std::size_t run = 0, longest = 0;
    for (std::size_t i = start; i < field.size(); ++i) {
        run = field[i] == '<' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    if (longest >= 3) std::fill(field.begin() + static_cast<std::ptrdiff_t>(start), field.end(), '<');
    return field;
}

std::optional<std::string> MRZRepair::repairDocumentNumber(std::string_view number, char check) {
    if (!isDigit(check)) return std::nullopt;
    const int wanted = check - '0';
    if (checkDigitOf(number) == wanted) return std::string(number);
    const auto digits = std::count_if(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto letters = std::count_if(number.begin(), number.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    std::set<std::string> holding;
    std::string candidate(number);
    for (std::size_t i = 0; i < number.size(); ++i) {
        for (char a : alternativesOf(number[i], digits > letters, letters > digits)) {
            candidate[i] = a;
            if (checkDigitOf(candidate) == wanted) holding.insert(candidate);
        }
        candidate[i] = number[i];
    }
    if (holding.size() != 1) return std::nullopt;
    return *holding.begin();
}

}  // namespace tvx
