/*
 * Parses one line of a text ASN.1 dump into an ASN1Item, prints an item tree back, and reads
 * printable fields from a wrapped platform certificate on first use. The constructor walks the
 * line with a Scanner. The Scanner reads the four numbers in order, skipping the label before each
 * one, and then splits the rest of the line into a type and an optional value. debugDescription
 * recurses through children, so printing the root prints the whole tree.
 */
#include "nfc/lds/asn1_item.h"

#include <cctype>

namespace tvx {

namespace {

// Separators the scanner steps over between fields. A label ends at '=' or a blank, so skipping
// these lets the next number start cleanly.
bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '=' || c == ':'; }

std::string trim(const std::string& text) {
    std::size_t start = 0, end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(start, end - start);
}

// A forgiving scanner over one dump line.
struct Scanner {
    const std::string& text;
    std::size_t at = 0;

    void skip() {
        while (at < text.size() && isSkipped(text[at])) ++at;
    }
    std::optional<std::int64_t> integer() {
        skip();
        std::size_t end = at;
        if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
        const std::size_t digits = end;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        // At most 18 digits are accepted, so std::stoll cannot overflow an int64. A bare sign or
        // no digits gives none, and at is left just after the skipped separators, so a missing
        // field keeps its -1 default.
        if (end == digits || end - digits > 18) return std::nullopt;
        const std::int64_t value = std::stoll(text.substr(at, end - at));
        at = end;
        return value;
    }
    // Skips a label such as "d", "hl" or "l" up to the next "=" or blank.
    void label() {
        skip();
        while (at < text.size() && text[at] != '=' && text[at] != ' ') ++at;
    }
    std::string upTo(char stop) {
        skip();
        const std::size_t found = text.find(stop, at);
        // When the stop character is absent the result is empty and at stays put, so itemType
        // becomes empty and the whole remainder is later split as type text.
        if (found == std::string::npos) return {};
        std::string out = text.substr(at, found - at);
        at = found;
        return out;
    }
};

}  // namespace

// For "0:d=0  hl=4 l= 300 cons: SEQUENCE" this reads pos 0, depth 0, headerLen 4, length 300,
// itemType "cons" and type "SEQUENCE". A prim line ending "prim: INTEGER :01" gives type "INTEGER"
// and value "01".
ASN1Item::ASN1Item(const std::string& text) : line(text) {
    Scanner scanner{text};
    if (auto v = scanner.integer()) pos = *v;
    scanner.label();
    if (auto v = scanner.integer()) depth = *v;
    scanner.label();
    if (auto v = scanner.integer()) headerLen = *v;
    scanner.label();
    if (auto v = scanner.integer()) length = *v;
    itemType = trim(scanner.upTo(':'));
    scanner.skip();
    std::string rest = scanner.at < text.size() ? text.substr(scanner.at) : std::string();
    if (const auto newline = rest.find('\n'); newline != std::string::npos) rest = rest.substr(0, newline);
    rest = trim(rest);
    // Constructed items keep the whole remainder as their type, colons included.
    if (itemType == "cons") {
        type = rest;
        return;
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Empty pieces are dropped, so repeated colons do not shift the value into the type slot. Only
    // the first two pieces are used.
    while (start <= rest.size()) {
        const std::size_t colon = rest.find(':', start);
        const std::string piece = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (!pieces.empty()) type = trim(pieces[0]);
    if (pieces.size() > 1) value = trim(pieces[1]);
}

std::string ASN1Item::debugDescription() const {
    std::string out = "pos:" + std::to_string(pos) + ", d=" + std::to_string(depth) + ", hl=" +
                      std::to_string(headerLen) + ", l=" + std::to_string(length) + ": " + itemType + ": " + type +
                      " " + value + "\n";
    for (const auto& child : children) out += child->debugDescription();
    return out;
}

const X509Wrapper::ParsedInfo& X509Wrapper::parsedInfo() const {
    // Every field is read once on the first call and cached in the mutable optional. An empty
    // string from the certificate becomes none.
    if (!parsedInfo_) {
        auto nonEmpty = [](std::string text) {
            return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
        };
        parsedInfo_ = ParsedInfo{nonEmpty(cert.serialNumber()),       nonEmpty(cert.signatureAlgorithmOID()),
                                 nonEmpty(cert.publicKeyAlgorithmOID()), nonEmpty(cert.issuer()),
                                 nonEmpty(cert.subject()),              nonEmpty(cert.notBefore()),
                                 nonEmpty(cert.notAfter())};
    }
    return *parsedInfo_;
}

}  // namespace tvx
