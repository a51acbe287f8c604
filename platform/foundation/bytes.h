#pragma once
// Byte strings and their hexadecimal form.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

namespace platform {

// Lower-case hexadecimal, no separators.
std::string toHex(ByteView data);
// Upper-case hexadecimal with an optional separator between bytes.
std::string toHexUpper(ByteView data, std::string_view separator = "");
// Parses hexadecimal text; white space is ignored. Throws tvx::Error on odd length or a bad digit.
Bytes fromHex(std::string_view hex);

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string stringOf(ByteView data) { return std::string(data.begin(), data.end()); }

// Comparison whose time does not depend on where the inputs differ.
bool constantTimeEquals(ByteView a, ByteView b);

}  // namespace platform
}  // namespace tvx
