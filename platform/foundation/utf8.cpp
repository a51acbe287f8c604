/*
 * Encodes and decodes UTF-8 and converts UTF-16 to it. decodeUtf8 is the single decoder behind
 * validation and the strict and lossy code-point lists; on failure it advances exactly one byte,
 * so every loop makes progress. appendUtf8 is the single encoder and turns anything that is not a
 * scalar value into U+FFFD.
 */
#include "platform/foundation/utf8.h"

namespace tvx::platform {

std::optional<CodePoint> decodeUtf8(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // The caller must keep pos below text.size(); the lead byte is read without a check.
    std::uint8_t b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t length;
    CodePoint c;
    CodePoint minimum;
    // Lead bytes 110xxxxx, 1110xxxx and 11110xxx start two-, three- and four-byte forms;
    // continuation bytes and F8–FF fall to the else branch.
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, c = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return std::nullopt;
    }
    if (pos + length > text.size()) {
        ++pos;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        std::uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        // Example: E2 82 AC builds 0x2, then 0x82, then 0x20AC.
        c = (c << 6) | (b & 0x3F);
    }
    // minimum rejects overlong forms (C0 80 gives 0); isScalarValue rejects encoded surrogates (ED
    // A0 80) and values above 0x10FFFF (F4 90 80 80).
    if (c < minimum || !isScalarValue(c)) {
        ++pos;
        return std::nullopt;
    }
    pos += length;
    return c;
}

void appendUtf8(std::string& out, CodePoint c) {
    if (!isScalarValue(c)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string utf8(CodePoint c) {
    std::string out;
    appendUtf8(out, c);
    return out;
}

bool isValidUtf8(std::string_view text) {
    // Walks the text without keeping what it decodes.
    std::size_t pos = 0;
    while (pos < text.size()) {
        // ASCII bytes skip the decoder call.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (!decodeUtf8(text, pos)) return false;
    }
    return true;
}

std::optional<std::vector<CodePoint>> codePoints(std::string_view text) {
    std::vector<CodePoint> out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = decodeUtf8(text, pos);
        if (!c) return std::nullopt;
        out.push_back(*c);
    }
    return out;
}

std::vector<CodePoint> codePointsLossy(std::string_view text) {
    std::vector<CodePoint> out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) out.push_back(decodeUtf8(text, pos).value_or(0xFFFD));
    return out;
}

std::string fromCodePoints(const std::vector<CodePoint>& points) {
    std::string out;
    // One byte per code point is only a lower bound on the output size.
    out.reserve(points.size());
    for (CodePoint c : points) appendUtf8(out, c);
    return out;
}

std::optional<std::string> utf16ToUtf8(ByteView data, bool bigEndian) {
    if (data.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(data.size());
    const auto unit = [&](std::size_t i) -> char16_t {
        return bigEndian ? static_cast<char16_t>((data[i] << 8) | data[i + 1])
                         : static_cast<char16_t>((data[i + 1] << 8) | data[i]);
    };
    for (std::size_t i = 0; i < data.size(); i += 2) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate needs a following unit; at the end of the data there is none.
            if (i + 2 >= data.size()) return std::nullopt;
            char16_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((static_cast<CodePoint>(u) - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            // Every remaining unit is a scalar value of the Basic Multilingual Plane.
            appendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace tvx::platform
