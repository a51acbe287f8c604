/*
 * Reads a strings table. parseStringsTable picks the encoding from a leading byte-order mark,
 * turns UTF-16 into UTF-8 and refuses binary property lists, then hands the text to
 * parseStringsText, which checks the UTF-8 and runs a one-pass Parser. The Parser reads entries
 * made of a key, an optional "= value" and a ';', skipping whitespace and comments between tokens.
 * It tracks the line number so that each error it raises can name where it arose.
 */
#include "platform/foundation/strings_table.h"

#include <optional>

#include "platform/foundation/utf8.h"

namespace tvx::platform {
namespace {

// Characters allowed in an unquoted key or value, so an entry such as key = value; parses without
// quotes.
bool isBareWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    StringsTable parse() {
        StringsTable table;
        skipSpaceAndComments();
        while (pos_ < text_.size()) {
            std::string key = readString("a key");
            skipSpaceAndComments();
            std::string value;
            if (peek() == '=') {
                ++pos_;
                skipSpaceAndComments();
                value = readString("a value");
                skipSpaceAndComments();
            } else {
                // A key without "= value" maps to itself: "OK"; stores OK under OK.
                value = key;
            }
            // Anything other than ';' here fails, including the end of the text, where peek gives
            // '\0'.
            if (peek() != ';') fail("expected \";\" after the entry");
            ++pos_;
            // A later entry for the same key replaces the earlier one.
            table[std::move(key)] = std::move(value);
            skipSpaceAndComments();
        }
        return table;
    }

private:
    [[noreturn]] void fail(const std::string& reason) const { throw StringsParseError(reason, line_); }

    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    // Moves past one character, counting it when it is a newline. The other places that step pos_
    // directly only pass characters that are not newlines, and a // comment stops before its
    // newline.
    void advance() {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
    }

    void skipSpaceAndComments() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                advance();
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
                std::size_t startLine = line_;
                pos_ += 2;
                for (;;) {
                    if (pos_ + 1 >= text_.size()) throw StringsParseError("unterminated comment", startLine);
                    if (text_[pos_] == '*' && text_[pos_ + 1] == '/') {
                        pos_ += 2;
                        break;
                    }
                    advance();
                }
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    std::string readString(const char* what) {
        if (pos_ >= text_.size()) fail(std::string("expected ") + what + ", found the end of the table");
        if (text_[pos_] == '"') return readQuoted();
        if (isBareWordChar(text_[pos_])) {
            std::size_t start = pos_;
            while (pos_ < text_.size() && isBareWordChar(text_[pos_])) ++pos_;
            return std::string(text_.substr(start, pos_ - start));
        }
        // fail never returns, so no value is needed after it.
        fail(std::string("expected ") + what);
    }

    // Reads \U or \u digits (one to four hexadecimal digits).
    CodePoint readHexEscape() {
        CodePoint value = 0;
        int digits = 0;
        // At most four digits are taken. \U00e9 gives U+00E9, while a longer run such as \U1F600
        // stops after 1F60 and leaves the final 0 as text.
        while (digits < 4 && pos_ < text_.size() && hexValue(text_[pos_]) >= 0) {
            value = value * 16 + static_cast<CodePoint>(hexValue(text_[pos_]));
            ++pos_;
            ++digits;
        }
        if (digits == 0) fail("\\U escape without hexadecimal digits");
        return value;
    }

    std::string readQuoted() {
        std::size_t startLine = line_;
        ++pos_;  // opening quote
        std::string out;
        for (;;) {
            if (pos_ >= text_.size()) throw StringsParseError("unterminated text", startLine);
            char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c != '\\') {
                out.push_back(c);
                advance();
                continue;
            }
            ++pos_;
            if (pos_ >= text_.size()) throw StringsParseError("unterminated text", startLine);
            char e = text_[pos_];
            switch (e) {
                case 'n': out.push_back('\n'); ++pos_; break;
                case 't': out.push_back('\t'); ++pos_; break;
                case 'r': out.push_back('\r'); ++pos_; break;
                case 'a': out.push_back('\a'); ++pos_; break;
                case 'b': out.push_back('\b'); ++pos_; break;
                case 'f': out.push_back('\f'); ++pos_; break;
                case 'v': out.push_back('\v'); ++pos_; break;
                case 'U':
                case 'u': {
                    ++pos_;
                    CodePoint c1 = readHexEscape();
                    // A low surrogate is only valid as the second half of a pair.
                    if (c1 >= 0xDC00 && c1 <= 0xDFFF) fail("unpaired surrogate in \\U escape");
                    if (c1 >= 0xD800 && c1 <= 0xDBFF) {
                        if (pos_ + 1 < text_.size() && text_[pos_] == '\\' &&
                            (text_[pos_ + 1] == 'U' || text_[pos_ + 1] == 'u')) {
                            pos_ += 2;
                            CodePoint c2 = readHexEscape();
                            if (c2 < 0xDC00 || c2 > 0xDFFF) fail("unpaired surrogate in \\U escape");
                            // Joins the pair: \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                            // 0x1F600.
                            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                        } else {
                            fail("unpaired surrogate in \\U escape");
                        }
                    }
                    appendUtf8(out, c1);
                    break;
                }
                default:
                    // pos_ still points at the first digit, so the loop reads it and up to two
                    // more digits: \101 gives the value 65, which is written as UTF-8.
                    if (e >= '0' && e <= '7') {
                        CodePoint value = 0;
                        for (int i = 0; i < 3 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++i) {
                            value = value * 8 + static_cast<CodePoint>(text_[pos_] - '0');
                            ++pos_;
                        }
                        appendUtf8(out, value);
                    } else {
                        // \" \\ \' and any other character stand for themselves.
                        out.push_back(e);
                        // advance counts the line when the escaped character is a newline.
                        advance();
                    }
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
};

}  // namespace

StringsTable parseStringsText(std::string_view text) {
    if (!isValidUtf8(text)) throw StringsParseError("the table is not valid UTF-8", 1);
    return Parser(text).parse();
}

StringsTable parseStringsTable(ByteView data) {
    // Data of at least eight bytes that starts with "bplist" is taken as a binary property list
    // and rejected.
    if (data.size() >= 8 && std::string_view(reinterpret_cast<const char*>(data.data()), 6) == "bplist") {
        throw StringsParseError("binary property lists are not supported", 1);
    }
    // FF FE marks little-endian UTF-16 and FE FF marks big-endian. The mark is dropped, and the
    // flag passed to utf16ToUtf8 is true only for FE FF.
    if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        auto text = utf16ToUtf8(data.subspan(2), false);
        if (!text) throw StringsParseError("the table is not valid UTF-16", 1);
        return parseStringsText(*text);
    }
    if (data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        auto text = utf16ToUtf8(data.subspan(2), true);
        if (!text) throw StringsParseError("the table is not valid UTF-16", 1);
        return parseStringsText(*text);
    }
    // A UTF-8 byte-order mark is dropped; text without any mark is taken as UTF-8.
    if (data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) data = data.subspan(3);
    return parseStringsText(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace tvx::platform
