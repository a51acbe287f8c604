#pragma once
// Localization tables in the ".strings" format:
//
//     /* A comment */
//     "accept_key" = "Accept";   // another comment
//     "multi_line" = "First\nSecond \"quoted\" \U00E9";
//
// Keys and values are quoted texts (or bare words of letters, digits and _ $ + / : . -); an
// entry may also be a lone key ("key";), which maps the key to itself. Escapes: \" \\ \' \n \t \r
// \a \b \f \v, \U or \u with one to four hexadecimal digits (a surrogate pair written as two
// escapes joins into one character), and up to three octal digits; any other escaped character
// stands for itself. A later entry replaces an earlier one with the same key. The file is UTF-8
// (a byte-order mark is allowed) or UTF-16 with its byte-order mark.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "platform/foundation/bytes.h"
#include "platform/foundation/error.h"

namespace tvx::platform {

using StringsTable = std::map<std::string, std::string>;

class StringsParseError : public Error {
public:
    StringsParseError(std::string reason, std::size_t line)
        : Error("Localization table, line " + std::to_string(line) + ": " + reason), line_(line) {}
    std::size_t line() const noexcept { return line_; }

private:
    std::size_t line_;
};

// Parses the bytes of a table file; throws StringsParseError on any fault (the whole table is
// refused, never half-read).
StringsTable parseStringsTable(ByteView data);
// Parses UTF-8 text.
StringsTable parseStringsText(std::string_view text);

}  // namespace tvx::platform
