/*
 * Tests KeyCode, a key byte with a name for each valid value, and KeyValue, a kind and code pair,
 * then their JSON reading and writing through codec, fixed-size arrays inside records included.
 * Reader results are compared as one string: the value written back on success or the error text
 * on failure.
 */
#include "quillon/keycode.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quillon/kbreport.hpp"

namespace {

namespace codec = quillon::codec;
using quillon::keycode::KeyCode;
using quillon::keycode::KeyValue;

// Valid bytes are 0x00 to 0xA4 (165 values) and 0xE0 to 0xFB (28 values), 193 in all; from_u8
// turns any other byte into 0, try_from_u8 returns an empty optional for it, and all() ends with
// 0xFB.
TEST(KeyCode, FromU8KeepsTheValidRangesAndZeroesTheRest) {
    int valid = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<std::uint8_t>(byte);
        const bool expected_valid = byte <= 0xA4 || (byte >= 0xE0 && byte <= 0xFB);
        EXPECT_EQ(KeyCode::from_u8(b).value(), expected_valid ? b : 0) << byte;
        EXPECT_EQ(KeyCode::try_from_u8(b).has_value(), expected_valid) << byte;
        valid += expected_valid ? 1 : 0;
    }
    EXPECT_EQ(valid, 193);
    EXPECT_EQ(KeyCode::all().size(), 193u);
    EXPECT_EQ(KeyCode::all().back().value(), 0xFB);
}

TEST(KeyCode, NamesFollowTheTable) {
    const std::vector<std::pair<std::uint8_t, std::string_view>> cases = {
        {0x00, "None"},        {0x03, "ErrorUndefined"},
        {0x04, "A"},           {0x1D, "Z"},
        {0x1E, "Kb1"},         {0x26, "Kb9"},
        {0x27, "Kb0"},         {0x28, "Enter"},
        {0x39, "CapsLock"},    {0x3A, "F1"},
        {0x45, "F12"},         {0x59, "Kp1"},
        {0x62, "Kp0"},         {0x67, "KpEqual"},
        {0x68, "F13"},         {0x73, "F24"},
        {0x86, "KpEqualSign"}, {0x87, "Intl1"},
        {0x98, "Lang9"},       {0x9E, "Return"},
        {0xA4, "ExSel"},       {0xE0, "LCtrl"},
        {0xE7, "RGui"},        {0xE8, "MediaPlayPause"},
        {0xEF, "MediaMute"},   {0xED, "MediaVolUp"},
        {0x80, "VolUp"},       {0xFB, "MediaCalc"},
    };
    for (const auto& [byte, name] : cases)
        EXPECT_EQ(KeyCode::from_u8(byte).name(), name) << int(byte);
    // Every valid value has a name of its own.
    std::set<std::string_view> names;
    // Putting every name into a set catches two codes that share a name, such as VolUp at 0x80 and
    // MediaVolUp at 0xED.
    for (KeyCode code : KeyCode::all())
        names.insert(code.name());
    EXPECT_EQ(names.size(), 193u);
}

// The first byte picks the kind (0 None, 1 Keyboard, 2 Custom, 3 Mouse, 4 Media), and any other
// kind gives None whatever the code. Keyboard codes pass through KeyCode::from_u8, so 0xFF becomes
// KeyCode::None, while Custom, Mouse and Media keep the raw byte.
TEST(KeyValue, FromU8) {
    EXPECT_EQ(KeyValue::from_u8(5, 9), KeyValue::none());
    EXPECT_EQ(KeyValue::from_u8(0, 9), KeyValue::none());
    EXPECT_EQ(KeyValue::from_u8(1, 0xFF), KeyValue::keyboard(KeyCode::None));
    EXPECT_EQ(KeyValue::from_u8(1, 0x04), KeyValue::keyboard(KeyCode::A));
    EXPECT_EQ(KeyValue::from_u8(3, 0xFF), KeyValue::mouse(0xFF));
    EXPECT_EQ(KeyValue::from_u8(2, 7), KeyValue::custom(7));
    EXPECT_EQ(KeyValue::from_u8(4, 0xCD), KeyValue::media(0xCD));
    // to_u8 gives the pair back, and None writes a zero code.
    EXPECT_EQ(KeyValue::none().to_u8(), std::make_pair(std::uint8_t{0}, std::uint8_t{0}));
    EXPECT_EQ(KeyValue::media(0xCD).to_u8(), std::make_pair(std::uint8_t{4}, std::uint8_t{0xCD}));
}

// ErrorUndefined (0x03) and 0x02 give an empty report, matching the ignored 0x01 to 0x03 of the
// report tests; LGui (0xE3) becomes modifier bit 3 with no slot, and a media code takes a slot.
TEST(KeyCode, ToReport) {
    using Bytes = std::array<std::uint8_t, 6>;
    EXPECT_EQ(KeyCode(KeyCode::ErrorUndefined).to_report(), quillon::kbreport::KbReport{});
    EXPECT_EQ(KeyCode::from_u8(0x02).to_report().to_bytes(), (Bytes{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(KeyCode(KeyCode::LGui).to_report().modifier, 1 << 3);
    EXPECT_EQ(KeyCode(KeyCode::LGui).to_report().keys, (Bytes{}));
    EXPECT_EQ(KeyCode(KeyCode::MediaPlayPause).to_report().keys, (Bytes{0xE8, 0, 0, 0, 0, 0}));
    EXPECT_EQ(KeyCode(KeyCode::Z).to_report().to_bytes(), (Bytes{0x1D, 0, 0, 0, 0, 0}));
    EXPECT_EQ(KeyCode(KeyCode::LCtrl).to_report().to_bytes(), (Bytes{0xE0, 0, 0, 0, 0, 0}));
}

// ---- readers --------------------------------------------------------------------------------

struct ReadCase {
    // JSON text handed to the reader.
    std::string input;
    std::string expected;  // the value written back as JSON, or the failure text
};

// Builds the decimal list of all valid key codes joined by ", ", the same list the reader quotes
// when a byte is no key code.
std::string all_key_codes_list() {
    std::string list;
    for (KeyCode code : KeyCode::all()) {
        if (!list.empty()) list += ", ";
        list += std::to_string(code.value());
    }
    return list;
}

// Parses the input with nlohmann first, so the reader works on a json tree, where an object holds
// each key once and repeated keys cannot be seen, unlike read_text.
template <class T>
std::string read_value(const std::string& input) {
    const auto read = codec::json::read<T>(nlohmann::json::parse(input));
    return read ? codec::json::write(*read) : read.error();
}

// Only integers that fit u8 and are valid codes read: 165 passes the u8 check but fails the code
// check and lists all codes, 256 and -1 fail the u8 range, and any float, even 4.0, is the wrong
// type, as are strings, null and booleans.
TEST(KeyCodeJson, ValueReader) {
    const std::vector<ReadCase> cases = {
        {"4", "4"},
        {"251", "251"},
        {"164", "164"},
        {"165", "invalid value: 165, expected one of: " + all_key_codes_list()},
        {"256", "invalid value: integer `256`, expected u8"},
        {"-1", "invalid value: integer `-1`, expected u8"},
        {"4.5", "invalid type: floating point `4.5`, expected u8"},
        {"4.0", "invalid type: floating point `4.0`, expected u8"},
        {"\"A\"", "invalid type: string \"A\", expected u8"},
        {"null", "invalid type: null, expected u8"},
        {"true", "invalid type: boolean `true`, expected u8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_value<KeyCode>(c.input), c.expected) << c.input;
    // The list of M3 has every key code, ending with 251.
    const std::string m3 = read_value<KeyCode>("200");
    // 200 lies in the gap between 0xA4 and 0xE0; skipping past the ": " before 0 leaves only the
    // list, whose 193 entries are separated by 192 commas.
    const std::string list = m3.substr(m3.find(": 0, 1, 2,") + 2);
    EXPECT_EQ(std::count(list.begin(), list.end(), ','), 192);
    // The tail jumps from 164 straight to 224, where the invalid range is left out.
    EXPECT_TRUE(
        m3.ends_with(", 163, 164, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, "
                     "235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, "
                     "248, 249, 250, 251"));
}

// KeyValue reads as an object with tag t and content c in any order, extra fields ignored, and is
// written back with t first; None takes no c or a null c but refuses a value. The tag is
// case-sensitive and may also be a map with one key whose value is null. A two-element array [tag,
// content] is the other accepted shape, and the content passes the u8 check before the key-code
// check.
TEST(KeyValueJson, ValueReader) {
    const std::string variants = "expected one of `None`, `Keyboard`, `Custom`, `Mouse`, `Media`";
    const std::vector<ReadCase> cases = {
        {R"({"c": 4, "t": "Keyboard"})", R"({"t":"Keyboard","c":4})"},
        {R"({"t": "Keyboard", "c": 4, "x": 1})", R"({"t":"Keyboard","c":4})"},
        {R"({"t": "None"})", R"({"t":"None"})"},
        {R"({"t": "None", "c": null})", R"({"t":"None"})"},
        {R"({"t": "Media", "c": 205})", R"({"t":"Media","c":205})"},
        {R"({"t": "Custom", "c": 255})", R"({"t":"Custom","c":255})"},
        {R"({"t": {"Mouse": null}, "c": 3})", R"({"t":"Mouse","c":3})"},
        {R"({"t": "Keyboard"})", "missing field `c`"},
        {R"({"c": 4})", "missing field `t`"},
        {R"({})", "missing field `t`"},
        {R"({"x": 1})", "missing field `t`"},
        {R"({"t": "keyboard", "c": 4})", "unknown variant `keyboard`, " + variants},
        {R"({"t": "Custom", "c": 300})", "invalid value: integer `300`, expected u8"},
        {R"({"t": "Keyboard", "c": 165})",
         "invalid value: 165, expected one of: " + all_key_codes_list()},
        {R"({"t": "Mouse", "c": "1"})", "invalid type: string \"1\", expected u8"},
        {R"({"t": "None", "c": 0})",
         "invalid type: integer `0`, expected unit variant KeyValue::None"},
        {R"({"t": 5, "c": 4})", "invalid type: integer `5`, expected string or map"},
        {R"({"t": null})", "invalid type: null, expected string or map"},
        {R"({"t": {}, "c": 4})", "invalid value: map, expected map with a single key"},
        {R"({"t": {"Mouse": null, "Media": null}, "c": 4})",
         "invalid value: map, expected map with a single key"},
        {R"({"t": {"Mouse": 5}, "c": 4})", "invalid type: integer `5`, expected unit"},
        {R"({"t": {"Moose": null}, "c": 4})", "unknown variant `Moose`, " + variants},
        {R"(["Media", 205])", R"({"t":"Media","c":205})"},
        {R"(["None", null])", R"({"t":"None"})"},
        {R"(["Media"])", "invalid length 1, expected adjacently tagged enum KeyValue"},
        {R"(["None"])", "invalid length 1, expected adjacently tagged enum KeyValue"},
        {R"([])", "invalid length 0, expected adjacently tagged enum KeyValue"},
        {R"([4, 4])", "invalid type: integer `4`, expected variant identifier"},
        {R"(["Media", 205, 1])", "invalid length 3, expected fewer elements in array"},
        {R"(4)", "invalid type: integer `4`, expected adjacently tagged enum KeyValue"},
        {R"("Keyboard")",
         "invalid type: string \"Keyboard\", expected adjacently tagged enum KeyValue"},
        {R"(null)", "invalid type: null, expected adjacently tagged enum KeyValue"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_value<KeyValue>(c.input), c.expected) << c.input;
}

TEST(KeyValueJson, TextReaderKeepsRepeatedKeysAndTextOrder) {
    const std::vector<ReadCase> cases = {
        {R"({"t":"Keyboard","c":4})", R"({"t":"Keyboard","c":4})"},
        {R"({"c":4,"t":"Keyboard"})", R"({"t":"Keyboard","c":4})"},
        {R"({"t":"Keyboard","t":"Mouse","c":4})", "duplicate field `t` at line 1 column 19"},
        {R"({"c":4,"c":5,"t":"Mouse"})", "duplicate field `c` at line 1 column 10"},
        {R"({"t":"Mouse","c":4,"c":5})", "duplicate field `c` at line 1 column 22"},
        {R"({"c":4,"t":"Mouse","t":"Mouse"})", "duplicate field `t` at line 1 column 22"},
        {R"({"c":4})", "missing field `t` at line 1 column 7"},
        {R"(["Media",205,1])", "trailing characters at line 1 column 14"},
        {R"({"t":5,"c":4})", "expected value at line 1 column 6"},
        {R"({"t":{"Mouse":null},"c":4})", R"({"t":"Mouse","c":4})"},
        {"{\"t\":\"Keyboard\",\n\"c\":300}",
         "invalid value: integer `300`, expected u8 at line 2 column 7"},
    };
    for (const auto& c : cases) {
        const auto read = codec::json::read_text<KeyValue>(c.input);
        EXPECT_EQ(read ? codec::json::write(*read) : read.error(), c.expected) << c.input;
    }
}

// The writer emits compact JSON with t before c and drops c for None; to_debug prints the kind
// name with its content, a key code by its name.
TEST(KeyValueJson, Writer) {
    EXPECT_EQ(codec::json::write(KeyValue::none()), R"({"t":"None"})");
    EXPECT_EQ(codec::json::write(KeyValue::keyboard(KeyCode::Z)), R"({"t":"Keyboard","c":29})");
    EXPECT_EQ(codec::json::write(KeyValue::media(205)), R"({"t":"Media","c":205})");
    EXPECT_EQ(codec::to_debug(KeyValue::keyboard(KeyCode::Z)), "Keyboard(Z)");
    EXPECT_EQ(codec::to_debug(KeyValue::none()), "None");
    EXPECT_EQ(codec::to_debug(KeyValue::mouse(3)), "Mouse(3)");
    // Every key value written reads back equal.
    for (unsigned kind = 0; kind < 5; ++kind) {
        // Codes step by 17 from 0 to 255, sixteen per kind. A keyboard value whose code is no key
        // code already holds KeyCode::None from from_u8, so it too must read back equal.
        for (unsigned code = 0; code < 256; code += 17) {
            const KeyValue v =
                KeyValue::from_u8(static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(code));
            const auto back =
                codec::json::read<KeyValue>(nlohmann::json::parse(codec::json::write(v)));
            ASSERT_TRUE(back.has_value()) << back.error();
            EXPECT_EQ(*back, v);
        }
    }
}

// ---- arrays of key codes and key values
// ----------------------------------------------------------

struct Binding {
    // A plain six-element field, so its length errors say "an array of length 6".
    std::array<KeyCode, 6> key_data{};
    // describe names the record and ties the JSON key key_data to the member.
    static constexpr auto describe =
        codec::record("Binding", codec::field("key_data", &Binding::key_data));
};

struct Layer {
    std::array<KeyValue, 64> keys{};
    std::array<std::array<KeyValue, 3>, 8> table{};
    // Fields marked codec::array_size word their length errors as "an array of size N", nested
    // rows included.
    static constexpr auto describe =
        codec::record("Layer", codec::field("keys", &Layer::keys, codec::array_size),
                      codec::field("table", &Layer::table, codec::array_size));
};

// A JSON array of n numbers, 4 and then zeros, all valid key codes.
std::string numbers(std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i)
        out += i == 0 ? "4" : ",0";
    return out + "]";
}

// A JSON array of n None key values.
std::string key_values(std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i)
        out += std::string(i == 0 ? "" : ",") + R"({"t":"None"})";
    return out + "]";
}

// A short array reports its length against the exact size, a long one is refused once an element
// past the last is found, a non-array is the wrong type, and an element's own error passes
// through.
TEST(KeyArraysJson, FixedLengthsAreExact) {
    const auto binding = [](const std::string& array) {
        const auto r =
            codec::json::read<Binding>(nlohmann::json::parse(R"({"key_data":)" + array + "}"));
        return r ? std::string("ok") : r.error();
    };
    EXPECT_EQ(binding(numbers(6)), "ok");
    EXPECT_EQ(binding(numbers(5)), "invalid length 5, expected an array of length 6");
    EXPECT_EQ(binding(numbers(7)), "invalid length 7, expected fewer elements in array");
    EXPECT_EQ(binding("{}"), "invalid type: map, expected an array of length 6");
    EXPECT_EQ(binding("[4,0,0,300,0,0]"), "invalid value: integer `300`, expected u8");

    const auto layer = [](const std::string& keys, const std::string& table) {
        const auto r = codec::json::read<Layer>(
            nlohmann::json::parse(R"({"keys":)" + keys + R"(,"table":)" + table + "}"));
        return r ? std::string("ok") : r.error();
    };
    std::string table8 = "[";
    for (int i = 0; i < 8; ++i)
        table8 += std::string(i ? "," : "") + key_values(3);
    table8 += "]";
    EXPECT_EQ(layer(key_values(64), table8), "ok");
    EXPECT_EQ(layer(key_values(63), table8), "invalid length 63, expected an array of size 64");
    EXPECT_EQ(layer(key_values(65), table8), "invalid length 65, expected fewer elements in array");
    EXPECT_EQ(layer("5", table8), "invalid type: integer `5`, expected an array of size 64");
    std::string short_row = table8;
    // Swaps the first row, just after the opening bracket, for a two-element row, so the inner
    // size of 3 is reported.
    short_row.replace(1, key_values(3).size(), key_values(2));
    EXPECT_EQ(layer(key_values(64), short_row), "invalid length 2, expected an array of size 3");
    // A table of one row fails the outer size of 8.
    EXPECT_EQ(layer(key_values(64), "[" + key_values(3) + "]"),
              "invalid length 1, expected an array of size 8");
}

}  // namespace
