/*
 * Converts bytes to and from hexadecimal text and compares byte strings. Both formatters share one
 * helper that takes a digit table and a separator. Parsing pairs up digits while skipping white
 * space.
 */
#include "platform/foundation/bytes.h"

#include "platform/foundation/error.h"

namespace tvx::platform {

namespace {
std::string hexWith(ByteView data, const char* digits, std::string_view separator) {
    std::string out;
    // This slightly over-reserves: n bytes need 2n digits plus only n-1 separators.
    out.reserve(data.size() * (2 + separator.size()));
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i != 0) out.append(separator);
        // The high nibble comes first, so 0xA7 becomes "a7" or "A7".
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string toHex(ByteView data) { return hexWith(data, "0123456789abcdef", ""); }

std::string toHexUpper(ByteView data, std::string_view separator) {
    return hexWith(data, "0123456789ABCDEF", separator);
}

Bytes fromHex(std::string_view hex) {
    Bytes out;
    int high = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
        int v = hexValue(c);
        if (v < 0) throw Error("invalid hexadecimal digit");
        // high holds the first digit of a pair until its partner arrives, so white space between
        // them is allowed: "a 7" still gives 0xA7.
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>((high << 4) | v));
            high = -1;
        }
    }
    if (high >= 0) throw Error("odd number of hexadecimal digits");
    return out;
}

bool constantTimeEquals(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    std::uint8_t diff = 0;
    // Every XOR is ORed into diff instead of returning at the first mismatch, so the loop length
    // depends only on the size.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace tvx::platform
