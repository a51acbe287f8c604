/*
 * Pulls MRZ fields out of a DG1 file, and the face or signature image out of DG2 or DG7, with a
 * generic ASN.1 node parser. parseDG1 finds the MRZ bytes, splits them into lines and picks TD1,
 * TD2 or TD3 by line count and width. The TD parsers pad each line with '<' and cut fields at
 * fixed columns. extractFaceImage tries a fixed two-level lookup and then a bounded depth-first
 * search. It strips a facial-record header and flags JPEG 2000.
 */
#include "nfc/lds/data_group_parser.h"

#include <algorithm>

#include "nfc/chip/asn1.h"
#include "nfc/lds/data_group.h"
#include "nfc/lds/data_group2_7.h"

namespace tvx {

namespace {

using Node = TVXCoreNFCASN1Parser::Node;

std::string removeFillers(std::string text) {
    // Removes every '<', even inside a field, so "A<B" becomes "AB".
    text.erase(std::remove(text.begin(), text.end(), '<'), text.end());
    return text;
}

std::string trimSpaces(const std::string& text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t start = 0, end = text.size();
    while (start < end && isSpace(text[start])) ++start;
    while (end > start && isSpace(text[end - 1])) --end;
    return text.substr(start, end - start);
}

std::string fitLine(const std::string& line, std::size_t width) {
    // Truncates or pads with '<' to exactly width, so later fixed-column slices never run past the
    // end.
    std::string out = line.substr(0, width);
    out.resize(width, '<');
    return out;
}

std::string slice(const std::string& line, std::size_t first, std::size_t last) {
    // Both ends are inclusive, so slice(line, 2, 4) is three characters.
    return line.substr(first, last - first + 1);
}

// Fields are split on "<<" and words on '<'. For example, "AB<<CD<EF<<<" gives last name "AB" and
// first name "CD EF"; the trailing "<" part trims to empty and is skipped.
void splitNames(const std::string& field, std::string& lastName, std::string& firstName) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t found = field.find("<<", start);
        std::string part = field.substr(start, found == std::string::npos ? std::string::npos : found - start);
        std::replace(part.begin(), part.end(), '<', ' ');
        parts.push_back(trimSpaces(part));
        if (found == std::string::npos) break;
        start = found + 2;
    }
    lastName = parts.empty() ? "" : parts[0];
    firstName.clear();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        if (!firstName.empty()) firstName += " ";
        firstName += parts[i];
    }
}

// The MRZ bytes of a DG1 file: the 5F1F element inside the outer template, else a scan.
std::optional<Bytes> mrzBytes(ByteView file) {
    const auto elements = TVXCoreNFCASN1Parser::parse(file);
    if (elements.empty()) return std::nullopt;
    // Only the first top-level element is examined, and within it only its first child with tag
    // 0x5F; an empty value there falls through to the byte scan.
    const Node& outer = elements.front();
    if (outer.isConstructed) {
        for (const Node& element : TVXCoreNFCASN1Parser::parse(outer.value)) {
            if (element.tag != 0x5F) continue;
            if (!element.value.empty()) return element.value;
            break;
        }
    }
    // Each candidate needs five bytes from i, the most a tag with a 0x82 length takes; a zero
    // length or one running past the end moves the scan on.
    for (std::size_t i = 0; i + 5 <= file.size(); ++i) {
        if (file[i] != 0x5F || file[i + 1] != 0x1F) continue;
        const std::uint8_t l = file[i + 2];
        std::size_t length = 0, start = 0;
        if (l < 0x80) {
            length = l;
            start = i + 3;
        } else if (l == 0x81 && i + 3 < file.size()) {
            length = file[i + 3];
            start = i + 4;
        } else if (l == 0x82 && i + 4 < file.size()) {
            length = static_cast<std::size_t>((file[i + 3] << 8) | file[i + 4]);
            start = i + 5;
        } else {
            continue;
        }
        if (length == 0 || start > file.size() || length > file.size() - start) continue;
        return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start),
                     file.begin() + static_cast<std::ptrdiff_t>(start + length));
    }
    return std::nullopt;
}

// The image inside an ISO/IEC 19794-5 facial record ("FAC\0" …), or the bytes themselves
// when they are not such a record.
std::optional<Bytes> imageOfBlock(const Bytes& value) {
    // Bytes not starting with "FAC\0" are returned unchanged.
    if (value.size() < 4 || value[0] != 0x46 || value[1] != 0x41 || value[2] != 0x43 || value[3] != 0x00) return value;
    // Uses the same layout as DataGroup2::parseFacialRecord: 34 bytes up to the feature points,
    // eight bytes per point, then 12 bytes of image information. The point count sits at bytes 18
    // and 19.
    constexpr std::size_t kFixedHeader = 34, kImageInfo = 12;
    if (value.size() < kFixedHeader) return std::nullopt;
    const std::size_t featurePoints = static_cast<std::size_t>((value[18] << 8) | value[19]);
    const std::size_t start = kFixedHeader + 8 * featurePoints + kImageInfo;
    // A start equal to the size gives an empty image, which extractFaceImage treats as not found
    // after the shallow search.
    if (start > value.size()) return std::nullopt;
    return Bytes(value.begin() + static_cast<std::ptrdiff_t>(start), value.end());
}

// The image element exactly two levels below the outer element (5F/7F, then 5F/04).
std::optional<Bytes> shallowSearch(const std::vector<Node>& top) {
    if (top.empty()) return std::nullopt;
    // When the first element is not constructed, the top list itself is the level searched.
    std::vector<Node> level = top.front().isConstructed ? TVXCoreNFCASN1Parser::parse(top.front().value) : top;
    for (const Node& element : level) {
        // Setting 0x20 lets tags 0x5F and 0x7F both through.
        if ((element.tag | 0x20) != 0x7F) continue;
        if (!element.isConstructed) continue;
        for (const Node& inner : TVXCoreNFCASN1Parser::parse(element.value)) {
            // The first matching child ends the search even when imageOfBlock gives none.
            if (inner.tag == 0x5F || inner.tag == 0x04) return imageOfBlock(inner.value);
        }
    }
    return std::nullopt;
}

// ICAO layout: the biometric data block (5F2E / 7F2E) of DG2 or the displayed image (5F43)
// of DG7, searched through the templates down to a bounded depth.
std::optional<Bytes> deepSearch(const std::vector<Node>& nodes, int depth) {
    // Depths 0 to 6 are searched, seven levels in all.
    if (depth > 6) return std::nullopt;
    for (const Node& node : nodes) {
        // Each constructed node is searched fully before its next sibling, and the first tagged
        // block found wins.
        if (node.fullTag == 0x5F2E || node.fullTag == 0x7F2E || node.fullTag == 0x5F43) return imageOfBlock(node.value);
        if (node.isConstructed) {
            if (auto found = deepSearch(TVXCoreNFCASN1Parser::parse(node.value), depth + 1)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<TVXCoreNFCDataGroupParser::MRZInfo> TVXCoreNFCDataGroupParser::parseDG1(ByteView dg1) {
    const auto mrz = mrzBytes(dg1);
    if (!mrz) return std::nullopt;
    // ASCII is a subset of UTF-8: one check covers both readings.
    const auto text = utf8Text(*mrz);
    if (!text) return std::nullopt;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Lines split on '\n' lose a trailing '\r', and empty lines are dropped.
    while (start <= text->size()) {
        const std::size_t newline = text->find('\n', start);
        std::string line = text->substr(start, newline == std::string::npos ? std::string::npos : newline - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        if (newline == std::string::npos) break;
        start = newline + 1;
    }
    // A single line is cut by its length: 90 gives three lines of 30, 88 two of 44, 72 two of 36.
    // Anything else gives its first 44 characters plus the rest, so a shorter line stays alone and
    // is rejected.
    if (lines.size() == 1) {
        const std::string line = lines[0];
        lines.clear();
        if (line.size() == 90) {
            lines = {line.substr(0, 30), line.substr(30, 30), line.substr(60, 30)};
        } else if (line.size() == 88) {
            lines = {line.substr(0, 44), line.substr(44)};
        } else if (line.size() == 72) {
            lines = {line.substr(0, 36), line.substr(36)};
        } else {
            lines = {line.substr(0, 44)};
            if (line.size() > 44) lines.push_back(line.substr(44));
        }
    }
    // The first line's width decides the format: 30 with three or more lines is TD1, 44 or more is
    // TD3, 36 to 43 is TD2. Anything else, including 30 with only two lines, gives none.
    if (lines.size() < 2) return std::nullopt;
    const std::size_t c = lines[0].size();
    if (lines.size() >= 3 && c == 30) return parseTD1MRZ(lines);
    if (c < 36) return std::nullopt;
    if (c >= 44) return parseTD3MRZ(lines);
    return parseTD2MRZ(lines);
}

TVXCoreNFCDataGroupParser::MRZInfo TVXCoreNFCDataGroupParser::parseTD1MRZ(const std::vector<std::string>& lines) {
    const std::string l1 = fitLine(lines.size() > 0 ? lines[0] : "", 30);
    const std::string l2 = fitLine(lines.size() > 1 ? lines[1] : "", 30);
    const std::string l3 = fitLine(lines.size() > 2 ? lines[2] : "", 30);
    MRZInfo info;
    // Dates and gender keep any '<' they hold; only the codes and the number lose fillers.
    info.documentType = removeFillers(slice(l1, 0, 1));
    info.issuingState = removeFillers(slice(l1, 2, 4));
    info.documentNumber = removeFillers(slice(l1, 5, 13));
    info.dateOfBirth = slice(l2, 0, 5);
    info.gender = slice(l2, 7, 7);
    info.dateOfExpiry = slice(l2, 8, 13);
    info.nationality = removeFillers(slice(l2, 15, 17));
    splitNames(l3, info.lastName, info.firstName);
    return info;
}

namespace {

// Shared by TD2 (width 36) and TD3 (width 44). The name field is line one from column 5 to its
// end, and line two holds the number, nationality, dates and gender at the same columns in both.
TVXCoreNFCDataGroupParser::MRZInfo parseTwoLine(const std::vector<std::string>& lines, std::size_t width, bool td3) {
    const std::string l1 = fitLine(lines.size() > 0 ? lines[0] : "", width);
    const std::string l2 = fitLine(lines.size() > 1 ? lines[1] : "", width);
    TVXCoreNFCDataGroupParser::MRZInfo info;
    info.documentType = removeFillers(slice(l1, 0, 1));
    info.issuingState = removeFillers(slice(l1, 2, 4));
    splitNames(l1.substr(5), info.lastName, info.firstName);
    info.documentNumber = removeFillers(slice(l2, 0, 8));
    info.nationality = removeFillers(slice(l2, 10, 12));
    info.dateOfBirth = slice(l2, 13, 18);
    info.gender = slice(l2, 20, 20);
    info.dateOfExpiry = slice(l2, 21, 26);
    if (td3) {
        // Columns 28 to 41; optionalData is set only when something besides '<' and spaces
        // remains.
        const std::string optional = trimSpaces(removeFillers(slice(l2, 28, 41)));
        if (!optional.empty()) info.optionalData = optional;
    }
    return info;
}

}  // namespace

TVXCoreNFCDataGroupParser::MRZInfo TVXCoreNFCDataGroupParser::parseTD2MRZ(const std::vector<std::string>& lines) {
    return parseTwoLine(lines, 36, false);
}

TVXCoreNFCDataGroupParser::MRZInfo TVXCoreNFCDataGroupParser::parseTD3MRZ(const std::vector<std::string>& lines) {
    return parseTwoLine(lines, 44, true);
}

std::optional<std::pair<Bytes, bool>> TVXCoreNFCDataGroupParser::extractFaceImage(ByteView file) {
    const auto top = TVXCoreNFCASN1Parser::parse(file);
    std::optional<Bytes> image = shallowSearch(top);
    // An empty result counts as not found, so the deep search also runs.
    if (!image || image->empty()) image = deepSearch(top, 0);
    if (!image) return std::nullopt;
    // The flag is false both for JPEG and for bytes matching neither format.
    if (image->size() >= 3 && (*image)[0] == 0xFF && (*image)[1] == 0xD8 && (*image)[2] == 0xFF)
        return std::make_pair(std::move(*image), false);
    // The signature is looked for only within the first 12 bytes.
    const bool jpeg2000 = (image->size() >= 12 && containsJPEG2000Signature(ByteView(*image).first(12))) ||
                          (image->size() >= 4 && (*image)[0] == 0xFF && (*image)[1] == 0x4F && (*image)[2] == 0xFF &&
                           (*image)[3] == 0x51);
    return std::make_pair(std::move(*image), jpeg2000);
}

bool TVXCoreNFCDataGroupParser::containsJPEG2000Signature(ByteView bytes) {
    if (bytes.size() < 4) return false;
    // Matches the four signature bytes at any offset, not only at the start.
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (bytes[i] == 0x6A && bytes[i + 1] == 0x50 && bytes[i + 2] == 0x20 && bytes[i + 3] == 0x20) return true;
    }
    return false;
}

}  // namespace tvx
