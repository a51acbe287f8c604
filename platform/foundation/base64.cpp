/*
 * Converts bytes to and from standard Base64 text with '=' padding. The encoder turns each group
 * of three bytes into four characters taken from kAlphabet. The decoder looks each character up in
 * kDecode, a 256-entry table built at compile time in which -1 marks any byte outside the
 * alphabet. It can optionally drop unknown characters before checking length and padding.
 */
#include "platform/foundation/base64.h"

#include <array>

namespace tvx::platform {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    // Every entry starts at -1, and only the 64 alphabet characters are overwritten, so '=' also
    // stays -1.
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kDecode = makeDecodeTable();
}  // namespace

std::string base64Encode(ByteView data) {
    std::string out;
    // The output has four characters per started three-byte group; for example, 5 bytes give 8
    // characters.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    std::size_t rest = data.size() - i;
    // For example, the bytes 0x4D 0x61 form v = 0x4D6100, whose 6-bit indices are 19, 22, 4 and 0.
    // The first three become "TWE", and one '=' stands for the missing byte.
    if (rest == 1) {
        std::uint32_t v = data[i] << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.append("==");
    } else if (rest == 2) {
        std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text, Base64DecodingOptions options) {
    std::string filtered;
    if (options.ignoreUnknownCharacters) {
        filtered.reserve(text.size());
        // This keeps alphabet characters and '=' and drops everything else, such as line breaks.
        // Without the option, any such character fails the decode later.
        for (char c : text) {
            if (c == '=' || kDecode[static_cast<unsigned char>(c)] >= 0) filtered.push_back(c);
        }
        text = filtered;
    }
    // Unpadded input whose length is not a multiple of four, such as "TWE", is refused; an empty
    // text decodes to empty bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        // Only the last group may carry padding; its padded positions add zero bits.
        std::size_t significant = last ? 4 - padding : 4;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::int8_t d = 0;
            if (k < significant) {
                d = kDecode[static_cast<unsigned char>(text[i + k])];
                if (d < 0) return std::nullopt;  // "=" inside the text lands here too
            }
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        // 2 significant characters give 1 byte, 3 give 2, and 4 give 3. For example, "TWE=" has 3
        // significant characters and yields 0x4D 0x61.
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (significant > 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (significant > 3) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

}  // namespace tvx::platform
