/*
 * Tests the JSON layer through one small record. to_json and from_json map its fields with
 * json::put, json::required and json::optional. json::encode and json::write turn the record into
 * text, and json::decodeText parses text back, throwing JsonDecodingError on bad input. The writer
 * test pins exact output text. The decoder test runs a table of inputs that must either decode or
 * throw.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/json/json.h"

using tvx::Json;
using tvx::JsonDecodingError;
namespace json = tvx::json;

namespace {
struct Sample {
    std::string name;
    std::optional<int> count;
    std::optional<std::string> path;
    double ratio = 0;
};
// Keys come out in the order they are put, as the expected texts show. An empty optional puts no
// key at all, so count is missing from the first expected text.
void to_json(Json& j, const Sample& s) {
    json::put(j, "name", s.name);
    json::put(j, "count", s.count);
    json::put(j, "path", s.path);
    json::put(j, "ratio", s.ratio);
}
// required throws when the key is missing or holds the wrong type. optional gives an empty value
// for a missing key or a null, but it still throws on a present value of the wrong type.
void from_json(const Json& j, Sample& s) {
    s.name = json::required<std::string>(j, "name");
    s.count = json::optional<int>(j, "count");
    s.path = json::optional<std::string>(j, "path");
    s.ratio = json::required<double>(j, "ratio");
}
}  // namespace

TEST(JsonWriter, MatchesThePhoneOutput) {
    // The name holds a slash, quotes and a newline, and the path holds a backslash and slashes. So
    // the expected text checks each escape: a slash becomes \/, and the backslash doubles.
    Sample s{"a/b \"q\"\n", std::nullopt, "\\/tmp/x.jpg", 3.0};
    EXPECT_EQ(json::write(json::encode(s)),
              R"({"name":"a\/b \"q\"\n","path":"\\\/tmp\/x.jpg","ratio":3})");
    // Setting 0.1 and 7 checks that a fractional double prints in its short form and that a set
    // optional reappears between name and path.
    s.ratio = 0.1;
    s.count = 7;
    EXPECT_EQ(json::write(json::encode(s)), R"({"name":"a\/b \"q\"\n","count":7,"path":"\\\/tmp\/x.jpg","ratio":0.1})");
}

TEST(JsonDecoder, StrictTable) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"name":"n","ratio":1})", true},
        {R"({"name":"n","ratio":1.5,"count":null,"extra":[1,2]})", true},
        {R"({"name":"n","ratio":1,"count":2.0})", true},     // whole-valued number is an integer
        {R"({"name":"n","ratio":1,"count":2.5})", false},    // not whole
        {R"({"name":"n","ratio":1,"count":"2"})", false},    // optional of the wrong type
        {R"({"name":5,"ratio":1})", false},                  // required of the wrong type
        {R"({"ratio":1})", false},                           // required key missing
        {R"({"name":"n","ratio":"1"})", false},
        {R"([1,2])", false},
        {R"({"name":"n",)", false},                          // not JSON
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.ok) {
            EXPECT_NO_THROW(json::decodeText<Sample>(c.text));
        } else {
            EXPECT_THROW(json::decodeText<Sample>(c.text), JsonDecodingError);
        }
    }
    // 2.0 decodes into the int field as 2, because a number without a fractional part counts as an
    // integer.
    auto s = json::decodeText<Sample>(R"({"name":"n","ratio":1,"count":2.0})");
    EXPECT_EQ(s.count, 2);
}
