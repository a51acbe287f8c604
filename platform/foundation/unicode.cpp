/*
 * Answers category and case questions by binary search over the generated tables, then applies
 * them one code point at a time to whole UTF-8 texts. Texts are decoded lossily, so malformed
 * bytes come back as U+FFFD in every transformed or trimmed result.
 */
#include "platform/foundation/unicode.h"

#include <algorithm>

#include "platform/foundation/unicode_tables.h"

namespace tvx::platform::unicode {
namespace {
using namespace unicode_tables;

// The search relies on the ranges being sorted by first and not overlapping, so that only the
// range just before the upper_bound result can hold c.
bool contains(const Table& table, CodePoint c) {
    const Range* end = table.ranges + table.count;
    const Range* it = std::upper_bound(table.ranges, end, static_cast<std::uint32_t>(c),
                                       [](std::uint32_t v, const Range& r) { return v < r.first; });
    // Example with ranges 0x41–0x5A and 0x61–0x7A: c = 0x60 lands on the second, steps back to the
    // first and fails because 0x60 > 0x5A.
    if (it == table.ranges) return false;
    --it;
    return c <= it->last;
}

CodePoint mapCase(const CaseTable& table, CodePoint c) {
    const CaseRun* end = table.runs + table.count;
    const CaseRun* it = std::upper_bound(table.runs, end, static_cast<std::uint32_t>(c),
                                         [](std::uint32_t v, const CaseRun& r) { return v < r.first; });
    if (it == table.runs) return c;
    --it;
    // Only every stride-th code point from first is mapped: a run 0x100–0x105 with stride 2 and
    // delta 1 maps 0x102 to 0x103 and leaves 0x103 as it is.
    if (c > it->last || (c - it->first) % it->stride != 0) return c;
    // Widened to signed 64 bits so that a negative delta subtracts instead of wrapping.
    return static_cast<CodePoint>(static_cast<std::int64_t>(c) + it->delta);
}
}  // namespace

bool isLetter(CodePoint c) { return contains(kLetterTable, c); }
bool isMark(CodePoint c) { return contains(kMarkTable, c); }
bool isNumber(CodePoint c) { return contains(kNumberTable, c); }
bool isSeparator(CodePoint c) { return contains(kSeparatorTable, c); }
// Removes the line separator U+2028 and paragraph separator U+2029 (Zl and Zp), leaving Zs.
bool isSpaceSeparator(CodePoint c) { return isSeparator(c) && c != 0x2028 && c != 0x2029; }

CodePoint toUpper(CodePoint c) { return mapCase(kUpperTable, c); }
CodePoint toLower(CodePoint c) { return mapCase(kLowerTable, c); }

std::string uppercased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (CodePoint c : codePointsLossy(text)) appendUtf8(out, toUpper(c));
    return out;
}

std::string lowercased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (CodePoint c : codePointsLossy(text)) appendUtf8(out, toLower(c));
    return out;
}

// Trims on decoded code points, so multi-byte white space such as U+0085 is recognised.
std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    auto points = codePointsLossy(text);
    std::size_t begin = 0, end = points.size();
    while (begin < end && isWhitespaceOrNewline(points[begin])) ++begin;
    while (end > begin && isWhitespaceOrNewline(points[end - 1])) --end;
    return fromCodePoints(std::vector<CodePoint>(points.begin() + static_cast<std::ptrdiff_t>(begin),
                                                 points.begin() + static_cast<std::ptrdiff_t>(end)));
}

}  // namespace tvx::platform::unicode
