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

void mendNames(std::string& line, std::size_t from) {
    if (from >= line.size()) return;
    toLetters(line, from, line.size() - 1);
    line.replace(from, std::string::npos, MRZRepair::fillerRunsToFillers(line.substr(from)));
}

// Recognition miscounts long runs of fillers. A passport's second line that ends in its composite
// digit but is not 44 long has the difference made up in the personal number's filler run; the
// personal-number and composite digits then show whether that was right.
void alignSecondPassportLine(std::string& line) {
    if (line.size() == 44 || line.size() < 31 || !isDigit(MRZRepair::asDigit(line.back()))) return;
    std::size_t best = 0, bestLength = 0;
    for (std::size_t i = 28; i + 2 < line.size();) {
        std::size_t j = i;
        while (j + 2 < line.size() && line[j] == '<') ++j;
        if (j - i > bestLength) best = i, bestLength = j - i;
        i = j == i ? i + 1 : j;
    }
    if (bestLength == 0) return;
    if (line.size() < 44) {
        line.insert(best, 44 - line.size(), '<');
    } else if (bestLength > line.size() - 44) {
        line.erase(best, line.size() - 44);
    }
}

void repairPassport(std::vector<std::string>& lines) {
    std::string& first = lines[0];
    std::string& second = lines[1];
    alignSecondPassportLine(second);
    toLetters(first, 0, 4);
    mendNames(first, 5);
    toDigits(second, 9, 9);
    toLetters(second, 10, 12);
    toDigits(second, 13, 19);
    toDigits(second, 21, 27);
    toDigitOrFiller(second, 42);
    toDigits(second, 43, 43);
    mendDocumentNumber(second, 0, 9);
    // The personal number has its own digit (a filler counting 0 when there is none).
    if (second.size() > 42 && second.compare(28, 14, std::string(14, '<')) != 0) {
        const char check = second[42] == '<' ? '0' : second[42];
        if (auto number = MRZRepair::repairDocumentNumber(std::string_view(second).substr(28, 14), check)) {
            second.replace(28, 14, *number);
        }
    }
}

void repairCard(std::vector<std::string>& lines) {
    std::string& first = lines[0];
    toLetters(first, 0, 4);
    toDigits(first, 14, 14);
    if (first.compare(2, 3, "VNM") == 0) {
        // The Vietnamese card: its nine-digit number, then the twelve-digit one.
        toDigits(first, 5, 13);
        toDigits(first, 15, 26);
    } else {
        mendDocumentNumber(first, 5, 14);
    }
    std::string& second = lines[1];
    toDigits(second, 0, 6);
    toDigits(second, 8, 14);
    toLetters(second, 15, 17);
    toDigits(second, 29, 29);
    if (lines.size() > 2) mendNames(lines[2], 0);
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

std::vector<std::string> MRZRepair::repairZone(std::vector<std::string> lines) {
    if (lines.size() < 2 || lines[0].size() < 2) return lines;
    std::string& first = lines[0];
    const bool passportShape = lines.size() == 2 && within(first.size(), 40, kLongestLine);
    const bool cardShape = lines.size() <= 3 && within(first.size(), 28, 32);
    if (passportShape && std::string_view("RFBD").find(first[0]) != std::string_view::npos) first[0] = 'P';
    if (cardShape && first.compare(0, 2, "ID") != 0 && std::string_view("I1LTJ").find(first[0]) != std::string_view::npos &&
        std::string_view("DO0Q1").find(first[1]) != std::string_view::npos) {
        first.replace(0, 2, "ID");
    }
    if (first[0] == 'P' && lines.size() == 2) {
        repairPassport(lines);
    } else if (first.compare(0, 2, "ID") == 0) {
        repairCard(lines);
    }
    return lines;
}

std::string MRZRepair::fillerRunsToFillers(std::string field) {
    auto looksLikeFiller = [](char c) { return c == '<' || std::string_view("KSECX").find(c) != std::string_view::npos; };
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
