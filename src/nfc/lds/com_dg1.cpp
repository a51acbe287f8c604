/*
 * Decodes the COM and DG1 files from the cursor that DataGroup leaves after the outer tag and
 * length. COM expects three elements in a fixed order. It turns the two-byte decimal pieces of its
 * versions into dotted strings and its tag list into file names. DG1 picks a TD1, TD2 or TD3 slice
 * table by MRZ length and stores each slice under its element tag as hexadecimal text.
 */
#include "nfc/lds/com_dg1.h"

#include <cstdint>
#include <utility>

#include "nfc/chip/chip_log.h"
#include "nfc/chip/document_reading_error.h"

namespace tvx {

using Kind = DocumentReadingError::Kind;

namespace {

// A 2-byte piece read as UTF-8 (up to its first zero byte) and then as a decimal integer.
std::optional<long> pieceNumber(const Bytes& value, std::size_t offset) {
    // Callers check the value size first, so offset+2 bytes always exist. For example, the bytes
    // "0107" give 1 at offset 0 and 7 at offset 2, and COM then reports version "1.7".
    std::string text;
    for (std::size_t i = offset; i < offset + 2; ++i) {
        if (value[i] == 0) break;
        text.push_back(static_cast<char>(value[i]));
    }
    // Empty text, a lone sign or any non-digit gives none, and COM then leaves that version empty.
    if (text.empty()) return std::nullopt;
    long number = 0;
    std::size_t start = 0;
    if (text[0] == '+' || text[0] == '-') start = 1;
    if (start == text.size()) return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        number = number * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -number : number;
}

// An unlisted tag gives an empty name, which COM skips.
std::string comName(std::uint8_t tag) {
    switch (tag) {
        case 0x60: return "Common";
        case 0x61: return "DG1";
        case 0x75: return "DG2";
        case 0x63: return "DG3";
        case 0x76: return "DG4";
        case 0x65: return "DG5";
        case 0x66: return "DG6";
        case 0x67: return "DG7";
        case 0x68: return "DG8";
        case 0x69: return "DG9";
        case 0x6A: return "DG10";
        case 0x6B: return "DG11";
        case 0x6C: return "DG12";
        case 0x6D: return "DG13";
        case 0x6E: return "DG14";
        case 0x6F: return "DG15";
        case 0x70: return "DG16";
        case 0x77: return "SecurityData";
        default: return "";
    }
}

// Both ends are inclusive byte offsets into the MRZ.
struct Range {
    std::size_t first;
    std::size_t last;
};

}  // namespace

// The argument is unused; reading goes through the DataGroup cursor. A tag out of order throws
// InvalidResponse, while a version of the wrong size or with non-digits only leaves that string
// empty.
void COM::parse(const Bytes&) {
    if (readNextTag() != 0x5F01) throw DocumentReadingError(Kind::InvalidResponse);
    Bytes value = readValue(readNextLength());
    if (value.size() == 4) {
        const auto major = pieceNumber(value, 0), minor = pieceNumber(value, 2);
        if (major && minor) version_ = std::to_string(*major) + "." + std::to_string(*minor);
    }
    if (readNextTag() != 0x5F36) throw DocumentReadingError(Kind::InvalidResponse);
    value = readValue(readNextLength());
    if (value.size() == 6) {
        const auto a = pieceNumber(value, 0), b = pieceNumber(value, 2), c = pieceNumber(value, 4);
        if (a && b && c) unicodeVersion_ = std::to_string(*a) + "." + std::to_string(*b) + "." + std::to_string(*c);
    }
    if (readNextTag() != 0x5C) throw DocumentReadingError(Kind::InvalidResponse);
    value = readValue(readNextLength());
    for (std::uint8_t tag : value) {
        const std::string name = comName(tag);
        if (!name.empty()) dataGroupsPresent_.push_back(name);
    }
    // The list is written as quoted, comma-separated names inside brackets, for example ["DG1",
    // "DG2"].
    Log::log(1, [this] {
        std::string list = "[";
        for (std::size_t i = 0; i < dataGroupsPresent_.size(); ++i) {
            if (i) list += ", ";
            list += "\"" + dataGroupsPresent_[i] + "\"";
        }
        return "DG Found - " + list + "]";
    });
}

void DataGroup1::parse(const Bytes&) {
    if (readNextTag() != 0x5F1F) throw DocumentReadingError(Kind::InvalidResponse);
    const Bytes mrz = readValue(readNextLength());
    // 72 bytes select TD2 and 90 select TD1. Any other length of at least 88 (88, 89 or above 90)
    // is read as TD3, and shorter ones throw.
    if (mrz.size() == 72) {
        parseTD2(mrz);
    } else if (mrz.size() == 90) {
        parseTD1(mrz);
    } else {
        if (mrz.size() < 88) throw DocumentReadingError(Kind::InvalidResponse);
        parseTD3(mrz);
    }
    // The whole MRZ is kept under its own tag; text that is not valid UTF-8 removes the key
    // instead.
    if (auto text = utf8Text(mrz)) {
        elements_["5F1F"] = *text;
    } else {
        elements_.erase("5F1F");
    }
}

namespace {

void store(std::map<std::string, std::string>& elements, const Bytes& mrz,
           const std::vector<std::pair<std::string, Range>>& table) {
    for (const auto& [key, range] : table) {
        // The slice length is last-first+1, so {5, 35} takes 31 bytes. A slice that is not valid
        // UTF-8 erases its key, so no earlier value stays behind.
        const ByteView piece = ByteView(mrz).subspan(range.first, range.last - range.first + 1);
        if (auto text = utf8Text(piece)) {
            elements[key] = *text;
        } else {
            elements.erase(key);
        }
    }
}

}  // namespace

void DataGroup1::parseTD1(const Bytes& mrz) {
    store(elements_, mrz,
          {{"5F03", {0, 1}},   {"5F28", {2, 4}},   {"5A", {5, 13}},   {"5F04", {14, 14}}, {"5F57", {30, 35}},
           {"5F05", {36, 36}}, {"5F35", {37, 37}}, {"59", {38, 43}},  {"5F06", {44, 44}}, {"5F2C", {45, 47}},
           {"5F07", {59, 59}}, {"5B", {60, 89}}});
    const ByteView view(mrz);
    // This element joins bytes 15 to 29 and 48 to 58. An invalid part contributes an empty string,
    // so the key is always set.
    elements_["53"] = utf8Text(view.subspan(15, 15)).value_or("") + utf8Text(view.subspan(48, 11)).value_or("");
}

void DataGroup1::parseTD2(const Bytes& mrz) {
    store(elements_, mrz,
          {{"5F03", {0, 1}},   {"5F28", {2, 4}},   {"5A", {36, 44}},  {"5F04", {45, 45}}, {"53", {64, 70}},
           {"5F57", {49, 54}}, {"5F05", {55, 55}}, {"5F35", {56, 56}}, {"59", {57, 62}}, {"5F06", {63, 63}},
           {"5F2C", {46, 48}}, {"5F07", {71, 71}}, {"5B", {5, 35}}});
}

void DataGroup1::parseTD3(const Bytes& mrz) {
    store(elements_, mrz,
          {{"5F03", {0, 1}},   {"5F28", {2, 4}},   {"5A", {44, 52}},  {"5F04", {53, 53}}, {"53", {72, 85}},
           {"5F57", {57, 62}}, {"5F05", {63, 63}}, {"5F35", {64, 64}}, {"59", {65, 70}}, {"5F06", {71, 71}},
           {"5F2C", {54, 56}}, {"5F07", {87, 87}}, {"5B", {5, 43}},   {"5F02", {86, 86}}});
}

std::string rawValue(DocTypeEnum type) {
    switch (type) {
        case DocTypeEnum::TD1: return "TD1";
        case DocTypeEnum::TD2: return "TD2";
        case DocTypeEnum::OTHER: return "OTHER";
    }
    return "OTHER";
}

std::optional<DocTypeEnum> docTypeFromRawValue(const std::string& raw) {
    // The inverse of rawValue; any other string gives none.
    if (raw == "TD1") return DocTypeEnum::TD1;
    if (raw == "TD2") return DocTypeEnum::TD2;
    if (raw == "OTHER") return DocTypeEnum::OTHER;
    return std::nullopt;
}

}  // namespace tvx
