#pragma once
// Character classes of the service texts, over UTF-8 (internal to the service models).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::service_text {

// Decodes UTF-8; an invalid byte becomes U+FFFD.
std::vector<char32_t> decode(std::string_view text);
std::string encode(const std::vector<char32_t>& scalars);

// Unicode general categories L, M and N.
bool isLetterMarkOrNumber(char32_t c);
// Category Zs and the tab.
bool isSpace(char32_t c);
// Category Z and U+000A ... U+000D, U+0085.
bool isSpaceOrLineBreak(char32_t c);
// Trims spaces and line breaks at both ends.
std::string trimmed(std::string_view text);
// The lower-case form.
std::string lower(std::string_view text);

}  // namespace tvx::service_text
