/*
 * Checks the Unicode helpers on single code points and on UTF-8 strings. It covers classification
 * into letters, marks, numbers and separators, case mapping that is strictly one character to one,
 * filtering and trimming by predicate, and the UTF-8 and UTF-16 decoders. The strict UTF-8 reader
 * refuses malformed sequences; the lossy one puts U+FFFD in their place.
 */
#include <gtest/gtest.h>

#include "platform/foundation/unicode.h"
#include "platform/foundation/utf8.h"

using namespace tvx;
using namespace tvx::platform;
using namespace tvx::platform::unicode;

TEST(Unicode, ClassifiesLettersMarksNumbersAndSeparators) {
    struct Case {
        CodePoint c;
        bool letter, mark, number, separator;
    };
    // Tab is none of these classes even though isSpaceOrTab accepts it. The no-break space and the
    // line separator are separators, and 0x10FFFF, the last code point, belongs to no class.
    const Case cases[] = {
        {'A', true, false, false, false},    {'z', true, false, false, false},   {'5', false, false, true, false},
        {0x00E9, true, false, false, false},  // é
        {0x00D7, false, false, false, false},  // ×
        {0x0111, true, false, false, false},  // đ
        {0x01A1, true, false, false, false},  // ơ
        {0x1EC7, true, false, false, false},  // ệ
        {0x0301, false, true, false, false},  // combining acute
        {0x0323, false, true, false, false},  // combining dot below
        {0x0663, false, false, true, false},  // Arabic-Indic three
        {0x00BD, false, false, true, false},  // ½
        {0x4E2D, true, false, false, false},  // 中
        {' ', false, false, false, true},     {0x00A0, false, false, false, true}, {0x2028, false, false, false, true},
        {'\t', false, false, false, false},   {'-', false, false, false, false},   {'!', false, false, false, false},
        {0x1F600, false, false, false, false},  // emoji
        {0x10FFFF, false, false, false, false},
    };
    for (const auto& c : cases) {
        // The code point is printed in hex so that a failure shows which case broke.
        EXPECT_EQ(isLetter(c.c), c.letter) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(isMark(c.c), c.mark) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(isNumber(c.c), c.number) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(isSeparator(c.c), c.separator) << std::hex << static_cast<std::uint32_t>(c.c);
    }
    EXPECT_TRUE(isSpaceOrTab('\t'));
    EXPECT_FALSE(isSpaceOrTab('\n'));
    // 0x2029 must not count as a space separator, while 0x85 must count for isWhitespaceOrNewline.
    EXPECT_FALSE(isSpaceSeparator(0x2029));
    EXPECT_TRUE(isWhitespaceOrNewline(0x85));
}

TEST(Unicode, MapsCaseOneToOne) {
    // ß stays as it is because its uppercase form is two letters and the mapping only changes one
    // character into one character.
    EXPECT_EQ(uppercased("loại đơn ß abc"), "LOẠI ĐƠN ß ABC");
    EXPECT_EQ(lowercased("LOẠI ĐƠN Ǆ"), "loại đơn ǆ");
    EXPECT_EQ(toUpper(0x0101), 0x0100u);  // ā
    // A letter that is already uppercase maps to itself, and so does the digit below.
    EXPECT_EQ(toUpper(0x0100), 0x0100u);
    EXPECT_EQ(toLower(0x0102), 0x0103u);  // Ă
    EXPECT_EQ(toUpper('1'), static_cast<CodePoint>('1'));
}

TEST(Unicode, FiltersAndTrimsTexts) {
    // isAlphanumeric must accept combining marks for the decomposed text in the second case to
    // keep them.
    auto alnumOrSpace = [](CodePoint c) { return isAlphanumeric(c) || c == ' '; };
    // The comma, the exclamation mark and the newline are dropped; letters, digits and spaces
    // stay.
    EXPECT_EQ(filtered("Tiếng Việt, 12!\n", alnumOrSpace), "Tiếng Việt 12");
    // Decomposed Vietnamese keeps its combining marks.
    EXPECT_EQ(filtered("Vie\xCC\xA3\xCC\x82t.", alnumOrSpace), "Vie\xCC\xA3\xCC\x82t");
    // Trimming removes tab, newline, carriage return and the no-break space from both ends.
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\t\n nil \u00A0\r\n"), "nil");
    // A string made only of whitespace trims to empty.
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" \n "), "");
}

TEST(Utf8, DecodesAndRefusesMalformedSequences) {
    EXPECT_EQ(codePoints("aé中😀"), (std::vector<CodePoint>{'a', 0xE9, 0x4E2D, 0x1F600}));
    for (const char* bad : {"\xC3", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xFF"}) {
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
    }
    // Lossy decoding puts U+FFFD in place of the invalid byte and carries on with the next one.
    EXPECT_EQ(codePointsLossy("a\xFF" "b"), (std::vector<CodePoint>{'a', 0xFFFD, 'b'}));
    // A lone surrogate cannot be encoded in UTF-8, so fromCodePoints writes the replacement
    // character for it.
    EXPECT_EQ(fromCodePoints({0x1EC7, 0xD800}), "ệ\xEF\xBF\xBD");
    const std::uint8_t pair[] = {0x3D, 0xD8, 0x00, 0xDE};
    EXPECT_EQ(utf16ToUtf8(pair, false), "😀");
    const std::uint8_t lone[] = {0x3D, 0xD8};
    // The first half of a surrogate pair with nothing after it gives no result.
    EXPECT_FALSE(utf16ToUtf8(lone, false));
}
