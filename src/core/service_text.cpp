/*
 * Classifies and reshapes service texts by decoding UTF-8 into code points, testing or slicing
 * those, and encoding the result back; the platform's Unicode tables supply the categories and the
 * lowercasing.
 */
#include "core/service_text.h"

#include "platform/foundation/unicode.h"
#include "platform/foundation/utf8.h"

namespace tvx::service_text {

std::vector<char32_t> decode(std::string_view text) { return platform::codePointsLossy(text); }

std::string encode(const std::vector<char32_t>& scalars) {
    std::string out;
    // One byte is reserved per scalar, but scalars above U+007F take two to four bytes, so the
    // string may grow past it.
    out.reserve(scalars.size());
    for (char32_t c : scalars) platform::appendUtf8(out, c);
    return out;
}

bool isLetterMarkOrNumber(char32_t c) { return platform::unicode::isAlphanumeric(c); }

// U+0009 is a control character, not category Zs, so it is listed explicitly.
bool isSpace(char32_t c) { return c == 0x09 || platform::unicode::isSpaceSeparator(c); }

bool isSpaceOrLineBreak(char32_t c) {
    return platform::unicode::isSeparator(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85;
}

// Slicing decoded scalars means a multi-byte separator is never split, and invalid input bytes
// come back as U+FFFD; for example "  ok\n" becomes "ok".
std::string trimmed(std::string_view text) {
    auto scalars = decode(text);
    std::size_t b = 0, e = scalars.size();
    while (b < e && isSpaceOrLineBreak(scalars[b])) ++b;
    while (e > b && isSpaceOrLineBreak(scalars[e - 1])) --e;
    return encode(std::vector<char32_t>(scalars.begin() + static_cast<std::ptrdiff_t>(b),
                                        scalars.begin() + static_cast<std::ptrdiff_t>(e)));
}

std::string lower(std::string_view text) { return platform::unicode::lowercased(text); }

}  // namespace tvx::service_text
