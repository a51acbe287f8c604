/*
 * Tests the parser of key = value strings tables, first from text and then from raw bytes.
 * parseStringsText handles block and line comments, quoted and bare tokens, escapes and repeated
 * keys. On malformed input it throws StringsParseError, which carries the 1-based line where
 * parsing failed. parseStringsTable takes bytes, picks the text encoding from a leading byte order
 * mark, and throws on bytes it cannot read as text.
 */
#include <gtest/gtest.h>

#include "platform/foundation/strings_table.h"

using namespace tvx;
using namespace tvx::platform;

TEST(StringsTable, ReadsEntriesCommentsAndEscapes) {
    const char* text = R"(/* Header comment
   over two lines */
"accept_key" = "Accept";   // trailing comment
"quote" = "He said \"hi\" \\ done";
"lines"="a\nb\tc";
"unicode" = "Vi\U1EC7t \u00e9 \U0041";
"emoji" = "\UD83D\UDE00";
"raw" = "Tiếng Việt";
bare_key = bare.value-1;
"lone";
"accept_key" = "Accept again";
"empty" = "";
"octal" = "\101\60";
)";
    auto table = parseStringsText(text);
    EXPECT_EQ(table.at("accept_key"), "Accept again");  // the later entry wins
    EXPECT_EQ(table.at("quote"), "He said \"hi\" \\ done");
    EXPECT_EQ(table.at("lines"), "a\nb\tc");
    EXPECT_EQ(table.at("unicode"), "Vi\xE1\xBB\x87t \xC3\xA9 A");
    // The two \U escapes are the halves of a surrogate pair and must join into one character;
    // either half alone is refused in the malformed cases below.
    EXPECT_EQ(table.at("emoji"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(table.at("raw"), "Tiếng Việt");
    EXPECT_EQ(table.at("bare_key"), "bare.value-1");
    // A key with no value maps to itself.
    EXPECT_EQ(table.at("lone"), "lone");
    EXPECT_EQ(table.at("empty"), "");
    // Octal escapes are read with three digits and with two.
    EXPECT_EQ(table.at("octal"), "A0");
    // Eleven entries give ten keys, because the repeated accept_key counts once; the comments add
    // none.
    EXPECT_EQ(table.size(), 10u);
}

TEST(StringsTable, EmptyAndCommentOnlyTablesAreEmpty) {
    EXPECT_TRUE(parseStringsText("").empty());
    // A table holding only comments and whitespace gives no entries rather than an error.
    EXPECT_TRUE(parseStringsText("  // nothing\n/* still nothing */\n").empty());
}

TEST(StringsTable, MalformedTablesAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        std::size_t line;
    };
    const Case cases[] = {
        {"\"a\" = \"b\"", 1},                 // missing semicolon
        {"\"a\" = \"b\";\n\"c\" \"d\";", 2},  // missing equals sign
        {"\"a\" = ;", 1},                     // missing value
        {"\"a\" = \"b;\n", 1},                // unterminated text
        {"\"a\" = \"b\";\n/* open", 2},       // unterminated comment
        {"= \"b\";", 1},                      // missing key
        {"\"a\" = \"\\UD83D\";", 1},          // lone high surrogate
        {"\"a\" = \"\\UDE00\";", 1},          // lone low surrogate
        {"\"a\" = \"\\Uzz\";", 1},            // escape without digits
        {"\"a\" = \"\xC3\";", 1},             // invalid UTF-8
        {"\"a\" = \"b\";\n\n\"c\" = \"d\" junk;", 3},
    };
    for (const auto& c : cases) {
        try {
            parseStringsText(c.text);
            // Reached only when nothing was thrown, so a parser that accepts malformed text fails
            // here instead of passing silently.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const StringsParseError& e) {
            EXPECT_EQ(e.line(), c.line) << c.text << " -> " << e.description();
        }
    }
}

TEST(StringsTable, DecodesByteOrderMarks) {
    // The UTF-8 byte order mark must be skipped before parsing, or the first key would not be
    // found.
    Bytes utf8Bom = {0xEF, 0xBB, 0xBF};
    auto body = bytesOf("\"k\" = \"v\";");
    utf8Bom.insert(utf8Bom.end(), body.begin(), body.end());
    EXPECT_EQ(parseStringsTable(utf8Bom).at("k"), "v");

    // "k" = "é"; in UTF-16 little- and big-endian.
    std::u16string text = u"\"k\" = \"\u00e9\";";
    Bytes le = {0xFF, 0xFE}, be = {0xFE, 0xFF};
    // After FF FE each 16-bit unit is written low byte first; after FE FF it is written high byte
    // first.
    for (char16_t u : text) {
        le.push_back(static_cast<std::uint8_t>(u & 0xFF));
        le.push_back(static_cast<std::uint8_t>(u >> 8));
        be.push_back(static_cast<std::uint8_t>(u >> 8));
        be.push_back(static_cast<std::uint8_t>(u & 0xFF));
    }
    // Both byte orders must decode to the same UTF-8 value.
    EXPECT_EQ(parseStringsTable(le).at("k"), "\xC3\xA9");
    EXPECT_EQ(parseStringsTable(be).at("k"), "\xC3\xA9");
    // With one byte removed, the last 16-bit unit is incomplete, so parsing must throw.
    le.pop_back();  // odd length
    EXPECT_THROW(parseStringsTable(le), StringsParseError);
    // Bytes that start with a binary property list header are refused rather than read as text.
    EXPECT_THROW(parseStringsTable(bytesOf("bplist00xxxx")), StringsParseError);
}
