#pragma once
// UTF-8 and UTF-16 conversions over Unicode scalar values (code points without surrogates).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/bytes.h"

namespace tvx::platform {

using CodePoint = char32_t;

// True for U+0000 … U+10FFFF outside the surrogates U+D800 … U+DFFF.
constexpr bool isScalarValue(CodePoint c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Decodes the code point starting at `text[pos]` and moves `pos` past it. A malformed, overlong
// or truncated sequence (or an encoded surrogate) gives none and moves `pos` by one byte.
std::optional<CodePoint> decodeUtf8(std::string_view text, std::size_t& pos);
// Appends the UTF-8 form of a scalar value (anything else becomes U+FFFD).
void appendUtf8(std::string& out, CodePoint c);
std::string utf8(CodePoint c);

bool isValidUtf8(std::string_view text);
// The code points of valid UTF-8 text; none when the text is not valid UTF-8.
std::optional<std::vector<CodePoint>> codePoints(std::string_view text);
// The code points of any text, each malformed byte read as U+FFFD.
std::vector<CodePoint> codePointsLossy(std::string_view text);
std::string fromCodePoints(const std::vector<CodePoint>& points);

// UTF-16 (little- or big-endian code units) to UTF-8; none on an unpaired surrogate or odd length.
std::optional<std::string> utf16ToUtf8(ByteView data, bool bigEndian);

}  // namespace tvx::platform
