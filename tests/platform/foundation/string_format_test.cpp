/*
 * Checks formatString against a table of formats and argument lists: arguments filled in order and
 * by position (%2$@), %% as a literal percent, precision and zero or left padding. The lenient
 * cases matter too: a missing argument prints nothing, an unknown or trailing % stays as written,
 * a string given to %d prints as text, and extra arguments are ignored.
 */
#include <gtest/gtest.h>

#include "platform/foundation/string_format.h"

using namespace tvx::platform;

TEST(FormatString, FillsSpecifiersInOrderAndByPosition) {
    struct Case {
        const char* format;
        std::vector<FormatArgument> args;
        const char* expected;
    };
    const Case cases[] = {
        {"Hello %@!", {std::string("Lan")}, "Hello Lan!"},
        {"%d of %ld steps", {2LL, 4LL}, "2 of 4 steps"},
        {"%2$@ %1$@", {std::string("a"), std::string("b")}, "b a"},
        {"100%% sure", {}, "100% sure"},
        {"%.2f s", {1.2345}, "1.23 s"},
        {"%03d|%-4@|", {7LL, std::string("x")}, "007|x   |"},
        {"no args %@", {}, "no args "},
        {"odd %y stays", {}, "odd %y stays"},
        {"trailing %", {}, "trailing %"},
        {"%d", {std::string("text")}, "text"},
        {"plain text", {std::string("unused")}, "plain text"},
    };
    // Streaming the format after the check labels a failure with the case that produced it.
    for (const auto& c : cases) EXPECT_EQ(formatString(c.format, c.args), c.expected) << c.format;
}
