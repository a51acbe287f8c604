#pragma once
// Character classes and simple case mapping over Unicode code points.
//
// The classes follow the Unicode general categories (tables generated from the Unicode 14.0
// database by make_unicode_tables.py, covering every script): letters are L (Lu Ll Lt Lm Lo),
// marks M (Mn Mc Me), numbers N (Nd Nl No), separators Z (Zs Zl Zp). For example: Basic Latin
// A-Z a-z (U+0041-005A, U+0061-007A), Latin-1 letters (U+00C0-00FF but × and ÷), Latin
// Extended-A/B (U+0100-024F), Vietnamese letters with their tone marks precomposed in Latin
// Extended Additional (U+1E00-1EFF, "ệ" U+1EC7) and the combining marks used to write them
// decomposed (U+0300-036F), digits 0-9 (U+0030-0039) and every other script's digits.
//
// Case mapping is the simple one-to-one mapping ("ß" stays "ß"; "đ" becomes "Đ").

#include <string>
#include <string_view>

#include "platform/foundation/utf8.h"

namespace tvx::platform::unicode {

bool isLetter(CodePoint c);
bool isMark(CodePoint c);
bool isNumber(CodePoint c);
// Letters, marks and numbers: the "alphanumeric" set.
inline bool isAlphanumeric(CodePoint c) { return isLetter(c) || isMark(c) || isNumber(c); }
// Category Z (space, line and paragraph separators).
bool isSeparator(CodePoint c);
// Category Zs only.
bool isSpaceSeparator(CodePoint c);
// Category Zs and the tab U+0009.
inline bool isSpaceOrTab(CodePoint c) { return c == 0x09 || isSpaceSeparator(c); }
// Category Z, U+0009 … U+000D and U+0085: white space and line breaks.
inline bool isWhitespaceOrNewline(CodePoint c) { return (c >= 0x09 && c <= 0x0D) || c == 0x85 || isSeparator(c); }
// The decimal digits 0-9 of ASCII only.
inline bool isAsciiDigit(CodePoint c) { return c >= '0' && c <= '9'; }

CodePoint toUpper(CodePoint c);
CodePoint toLower(CodePoint c);

// Whole texts (UTF-8 in and out; malformed bytes become U+FFFD).
std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);
// Keeps the code points for which `keep` answers true.
template <class Predicate>
std::string filtered(std::string_view text, Predicate keep) {
    std::string out;
    out.reserve(text.size());
    for (CodePoint c : codePointsLossy(text)) {
        if (keep(c)) appendUtf8(out, c);
    }
    return out;
}
// Removes white space and line breaks at both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

}  // namespace tvx::platform::unicode
