// The JSON pieces of the kit: descriptions of values, number and string forms, the text parser.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "quillon/codec/codec.hpp"

namespace {

namespace codec = quillon::codec;
namespace json = quillon::codec::json;

// Parses the text and returns the description of the parsed node, or the parser's error text when
// parsing fails, so one expected string covers both outcomes.
std::string describe_text(const std::string& text) {
    std::string error;
    const auto node = json::parse_text(text, &error);
    return node ? json::describe(*node) : error;
}

// Integers keep their exact value across the unsigned and signed 64-bit ranges:
// 18446744073709551615 stays an integer, while one more, 18446744073709551616, becomes floating
// point and prints in plain shortest form as 18446744073709552000.0. "-0" is the integer zero, but
// "-0.0" keeps its sign. Overflow to infinity is refused with a place, while underflow reads as a
// signed zero.
TEST(JsonDescribe, ReaderMessageForms) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"0", "integer `0`"},
        {"-0", "integer `0`"},
        {"-1", "integer `-1`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"-9223372036854775808", "integer `-9223372036854775808`"},
        {"18446744073709551616", "floating point `18446744073709552000.0`"},
        {"4.5", "floating point `4.5`"},
        {"8.0", "floating point `8.0`"},
        {"-0.0", "floating point `-0.0`"},
        {"1e3", "floating point `1000.0`"},
        {"1E-7", "floating point `0.0000001`"},
        {"0.1", "floating point `0.1`"},
        {"1e400", "number out of range at line 1 column 5"},
        // Too small for a double: zero, as the other readers of JSON read it.
        {"1e-400", "floating point `0.0`"},
        {"-12.5e-400", "floating point `-0.0`"},
        {"0.0001e-330", "floating point `0.0`"},
        {"1" + std::string(400, '0') + "e-1", "number out of range at line 1 column 404"},
        {R"("abc")", "string \"abc\""},
        {R"("a\"b\\c\nd\u0001")", "string \"a\\\"b\\\\c\\nd\\u{1}\""},
        {R"("\ud83d\ude00")", "string \"\xF0\x9F\x98\x80\""},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    // The input text is streamed after a failed comparison, so the report names the case.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(describe_text(text), expected) << text;
}

TEST(JsonDescribe, ParsedValuesDescribeAlike) {
    // Values built by nlohmann (a positive number_integer included) describe as parsed text.
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {nlohmann::json(5), "integer `5`"},
        {nlohmann::json(-5), "integer `-5`"},
        {nlohmann::json(5u), "integer `5`"},
        {nlohmann::json(12.5), "floating point `12.5`"},
        {nlohmann::json("x"), "string \"x\""},
        {nlohmann::json::array(), "sequence"},
        {nlohmann::json::object(), "map"},
        {nlohmann::json(nullptr), "null"},
        {nlohmann::json::binary({1, 2}), "sequence"},
    };
    // Binary data has no JSON text form, yet it is expected to describe as a sequence, like an
    // array.
    for (const auto& [value, expected] : cases) {
        // The second argument is left null, as in the parse_text calls that never look at an error
        // text.
        const auto node = json::from_value(value, nullptr);
        ASSERT_TRUE(node.has_value());
        EXPECT_EQ(json::describe(*node), expected) << value.dump();
    }
}

// Each double must print in plain decimal, with no exponent and at least one digit after the
// point. That text must read back through std::from_chars to the identical double, so the form is
// exact. The smallest subnormal, 5e-324, prints as 323 zeros after the point, then 5.
TEST(JsonNumbers, PlainShortestDecimal) {
    const std::vector<std::pair<double, std::string>> doubles = {
        {100.0, "100.0"},
        {0.1, "0.1"},
        {1e30, "1000000000000000000000000000000.0"},
        {1e-7, "0.0000001"},
        {-2.5, "-2.5"},
        {123456.789, "123456.789"},
        {5e-324, "0." + std::string(323, '0') + "5"},
    };
    for (const auto& [value, text] : doubles) {
        EXPECT_EQ(codec::plain_decimal(value), text);
        double back = 0;
        // Text that from_chars cannot read leaves back at 0, which then fails the comparison
        // below.
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value) << text;
    }
    // The float overload prints the shortest text for the float itself, not for the float widened
    // to a double. So 0.1f gives 0.1, and float max gives 3.4028235e38 spelled out.
    EXPECT_EQ(codec::plain_decimal(0.1f), "0.1");
    EXPECT_EQ(codec::plain_decimal(3.4028235e38f), "340282350000000000000000000000000000000.0");
    // Non-finite values are described by name, as NaN and -inf.
    EXPECT_EQ(codec::describe_float(std::numeric_limits<double>::quiet_NaN()),
              "floating point `NaN`");
    EXPECT_EQ(codec::describe_float(-std::numeric_limits<double>::infinity()),
              "floating point `-inf`");
}

TEST(JsonWriter, StringsAreEscapedOnlyWhereJsonRequires) {
    std::string out;
    json::write_string(out, std::string("a\"b\\c\n\t\x01\x7F\xC3\xA9", 11));
    EXPECT_EQ(out, std::string("\"a\\\"b\\\\c\\n\\t\\u0001\x7F\xC3\xA9\""));
    // What is written parses back to the same text.
    const auto node = json::parse_text(out, nullptr);
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->string, std::string("a\"b\\c\n\t\x01\x7F\xC3\xA9", 11));
}

TEST(JsonParser, TextOrderRepeatsAndPlaces) {
    const auto node =
        json::parse_text("{\"b\": 1,\n  \"a\": [true, null],\n  \"b\": \"x\"}", nullptr);
    ASSERT_TRUE(node.has_value());
    ASSERT_EQ(node->members.size(), 3u);
    EXPECT_EQ(node->members[0].key, "b");
    EXPECT_EQ(node->members[1].key, "a");
    EXPECT_EQ(node->members[2].key, "b");
    EXPECT_EQ(node->members[1].value.begin.line, 2u);
    EXPECT_EQ(node->members[1].value.begin.column, 8u);
    EXPECT_EQ(node->members[1].value.end.column, 19u);
    EXPECT_EQ(node->members[2].key_end.line, 3u);
    EXPECT_EQ(node->members[2].key_end.column, 5u);
}

// 0xC3 opens a two-byte sequence but 0x28 cannot continue it. The error lands on column 4, the
// closing quote. The lone trailing surrogate in the second text is refused at column 7, the last
// hex digit of its escape.
TEST(JsonParser, RefusesInvalidUtf8) {
    std::string error;
    EXPECT_FALSE(json::parse_text("\"\xC3\x28\"", &error).has_value());
    EXPECT_EQ(error, "invalid unicode code point at line 1 column 4");
    EXPECT_FALSE(json::parse_text(R"("\udc00")", &error).has_value());
    EXPECT_EQ(error, "invalid unicode code point at line 1 column 7");
}

// Each text is read as a float by the JSON reader, and also by the TOML reader as the entry v =
// text. The two must agree on the value, or both must refuse. A text just past float max that
// still rounds to it is accepted, while one that rounds beyond it is refused. A value below the
// float range reads as zero.
TEST(FloatNarrowing, OutOfRangeIsRefusedByBothReaders) {
    constexpr float kMax = std::numeric_limits<float>::max();
    struct Case {
        const char* text;
        std::optional<float> expected;  // none: refused
    };
    for (const Case c : {Case{"3.4028235e38", kMax}, Case{"-3.4028235e38", -kMax},
                         Case{"3.40282356e38", kMax},  // past the largest float, rounds to it
                         Case{"3.4028236e38", std::nullopt}, Case{"1e39", std::nullopt},
                         Case{"-1e300", std::nullopt}, Case{"1e-50", 0.0f}, Case{"12.5", 12.5f}}) {
        SCOPED_TRACE(c.text);
        const auto from_json = json::read_text<float>(c.text);
        const auto table = ::toml::parse(std::string("v = ") + c.text);
        const auto from_toml = codec::toml::read_node<float>(*table["v"].node());
        if (c.expected) {
            ASSERT_TRUE(from_json.has_value()) << from_json.error();
            EXPECT_EQ(*from_json, *c.expected);
            ASSERT_TRUE(from_toml.has_value()) << from_toml.error().message;
            EXPECT_EQ(*from_toml, *c.expected);
        } else {
            ASSERT_FALSE(from_json.has_value());
            // The JSON refusal names the value as floating point and states the exact accepted
            // range.
            EXPECT_NE(from_json.error().find("invalid value: floating point `"), std::string::npos)
                << from_json.error();
            EXPECT_NE(
                from_json.error().find("expected an f32 between -3.4028235e38 and 3.4028235e38"),
                std::string::npos)
                << from_json.error();
            ASSERT_FALSE(from_toml.has_value());
            // Only the range wording of the TOML message is checked.
            EXPECT_NE(from_toml.error().message.find("expected an f32 between"), std::string::npos)
                << from_toml.error().message;
        }
    }
    // TOML's own infinities and NaN are refused too; the JSON writer could not write them.
    for (const char* text : {"v = inf", "v = -inf", "v = nan"}) {
        // These are TOML's literals for non-finite values; reading any of them as a float must
        // fail.
        const auto table = ::toml::parse(text);
        EXPECT_FALSE(codec::toml::read_node<float>(*table["v"].node()).has_value()) << text;
    }
}

}  // namespace
