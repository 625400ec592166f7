// The kit proven on small records: JSON object and array forms, missing fields in declared
// order, exact lengths, the writer, the debug form, and the order in which errors are met.

#include <gtest/gtest.h>

#include <functional>

#include "codec_test_records.hpp"

namespace {

using namespace codec_test;
using nlohmann::json;

// Writes the sample config with the kit and parses that text back with nlohmann. Every mutation
// case therefore starts from a fresh, valid object.
json config_json() {
    return json::parse(codec::json::write(sample_config()));
}

// Reduces a read to "ok" or its error text, so a table can compare success and failure with one
// string.
template <class T>
std::string read_value(const json& value) {
    const auto read = codec::json::read<T>(value);
    return read ? "ok" : read.error();
}

// A named edit applied to a copy of a valid value, together with the outcome expected when that
// copy is read.
struct MutationCase {
    std::string name;
    std::function<void(json&)> change;
    std::string expected;  // "ok" or the failure text
};

// Each case edits a fresh copy of the sample config and reads it as Config. Unknown keys at any
// depth are ignored. Integers are range-checked against the field width. Floats, even whole ones
// like 8.0, and strings of digits are type errors for integer fields. A fixed array must match its
// length exactly, and its length is judged before any surplus element's kind.
TEST(RecordJson, ObjectFormMessages) {
    const std::vector<MutationCase> cases = {
        {"unchanged", [](json&) {}, "ok"},
        {"unknown keys are skipped at every level",
         [](json& c) {
             c["zzz"] = "not a field";
             c["key"]["keys"][1]["note"] = json::array({1, 2});
             c["light"]["led_colors"][0]["alpha"] = nullptr;
         },
         "ok"},
        {"missing field", [](json& c) { c["light"].erase("sleep_time"); },
         "missing field `sleep_time`"},
        {"first missing field in declared order",
         [](json& c) {
             // sleep_time is erased first, yet lighting_mode is reported, because missing fields
             // are sought in the order the record declares them.
             c["light"].erase("sleep_time");
             c["light"].erase("lighting_mode");
         },
         "missing field `lighting_mode`"},
        {"missing nested field", [](json& c) { c["light"]["led_colors"][2].erase("blue"); },
         "missing field `blue`"},
        {"null record", [](json& c) { c["light"] = nullptr; },
         "invalid type: null, expected struct Light"},
        {"null field", [](json& c) { c["light"]["sleep_time"] = nullptr; },
         "invalid type: null, expected u16"},
        {"u8 above range", [](json& c) { c["key"]["keys"][0]["press_percentage"] = 256; },
         "invalid value: integer `256`, expected u8"},
        {"negative u8", [](json& c) { c["key"]["keys"][0]["press_percentage"] = -1; },
         "invalid value: integer `-1`, expected u8"},
        {"fraction", [](json& c) { c["key"]["keys"][0]["press_percentage"] = 12.5; },
         "invalid type: floating point `12.5`, expected u8"},
        {"whole float", [](json& c) { c["key"]["keys"][0]["press_percentage"] = 8.0; },
         "invalid type: floating point `8.0`, expected u8"},
        {"digits in a string", [](json& c) { c["key"]["keys"][0]["press_percentage"] = "8"; },
         "invalid type: string \"8\", expected u8"},
        {"u16 maximum", [](json& c) { c["key"]["jitters_elimination_time"] = 65535; }, "ok"},
        {"u16 above range", [](json& c) { c["key"]["jitters_elimination_time"] = 65536; },
         "invalid value: integer `65536`, expected u16"},
        {"integer for a boolean", [](json& c) { c["key"]["continuous_report"] = 0; },
         "invalid type: integer `0`, expected a boolean"},
        {"fixed list as object", [](json& c) { c["light"]["led_colors"] = json::object(); },
         "invalid type: map, expected an array of length 3"},
        {"fixed list too short", [](json& c) { c["key"]["keys"].erase(2); },
         "invalid length 2, expected an array of length 3"},
        {"fixed list too long, however bad the surplus",
         [](json& c) { c["key"]["keys"].push_back("not a key"); },
         "invalid length 4, expected fewer elements in array"},
        {"element of the wrong kind", [](json& c) { c["key"]["keys"][1] = 5; },
         "invalid type: integer `5`, expected struct KeyConfig"},
        {"record in array form",
         [](json& c) { c["key"]["keys"][1] = json::parse("[8,8,15,[29,0,0,0,0,0]]"); }, "ok"},
        {"record array too short", [](json& c) { c["key"]["keys"][1] = json::parse("[8,8,15]"); },
         "invalid length 3, expected struct KeyConfig with 4 elements"},
        {"colour as array", [](json& c) { c["light"]["led_colors"][0] = json::parse("[255,0,0]"); },
         "ok"},
        {"colour as integer", [](json& c) { c["light"]["led_colors"][0] = 16711680; },
         "invalid type: integer `16711680`, expected struct Rgb"},
        {"colour array too short",
         [](json& c) { c["light"]["led_colors"][0] = json::parse("[255,0]"); },
         "invalid length 2, expected struct Rgb with 3 elements"},
        {"key code out of the table", [](json& c) { c["key"]["side_btn"][0] = 0xA5; },
         "invalid value: 165, expected one of: 0, 1, 2"},  // prefix, see below
        // Members are visited in sorted key order: kalman_filter sorts before keys.
        {"errors met in key order",
         [](json& c) {
             // Emptying keys would give a length error, but kalman_filter is met first in sorted
             // order, so its boolean error is the one reported.
             c["key"]["keys"] = json::array();
             c["key"]["kalman_filter"] = 1;
         },
         "invalid type: integer `1`, expected a boolean"},
        {"a present bad value before a missing field",
         [](json& c) {
             // continuous_report is missing and side_btn holds a wrong kind. The present bad value
             // is reported ahead of the missing field.
             c["key"].erase("continuous_report");
             c["key"]["side_btn"] = 3;
         },
         "invalid type: integer `3`, expected an array of length 6"},
    };
    for (const auto& c : cases) {
        json value = config_json();
        c.change(value);
        const std::string got = read_value<Config>(value);
        // The key code message goes on to list every allowed code, so only its start is compared.
        if (c.name == "key code out of the table") {
            EXPECT_TRUE(got.starts_with(c.expected)) << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
}

// A record may also arrive as a JSON array whose elements fill the fields in declared order. For
// Key that order is keys, side_btn, jitters_elimination_time, continuous_report and kalman_filter.
// Too few elements gives a message naming the record and its five fields. Too many gives a
// different text that does not name the record.
TEST(RecordJson, ArrayFormIsPositional) {
    const std::string key_array =
        "[[[8,8,15,[29,0,0,0,0,0]],[8,8,15,[27,0,0,0,0,0]],[8,8,15,[6,0,0,0,0,0]]],"
        "[224,4,0,0,0,0],15,false,true]";
    const auto read = codec::json::read<Key>(json::parse(key_array));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, sample_config().key);

    json shorter = json::parse(key_array);
    shorter.erase(4);
    EXPECT_EQ(read_value<Key>(shorter), "invalid length 4, expected struct Key with 5 elements");
    json longer = json::parse(key_array);
    longer.push_back(true);
    EXPECT_EQ(read_value<Key>(longer), "invalid length 6, expected fewer elements in array");
    EXPECT_EQ(read_value<Key>(json::parse("[]")),
              "invalid length 0, expected struct Key with 5 elements");
    // An element fails before the length is looked at.
    json bad = json::parse(key_array);
    // Index 2 is jitters_elimination_time, a u16, so the string there fails before the short
    // length of 4 is judged.
    bad[2] = "x";
    bad.erase(4);
    EXPECT_EQ(read_value<Key>(bad), "invalid type: string \"x\", expected u16");
}

// A one-field record whose declared name differs from its C++ name. It checks that messages use
// the declared name and the singular "element".
struct One {
    std::uint8_t only = 0;
    static constexpr auto describe =
        codec::record("NormalKeyConfig", codec::field("only", &One::only));
};

TEST(RecordJson, SingularElementText) {
    EXPECT_EQ(read_value<One>(json::array()),
              "invalid length 0, expected struct NormalKeyConfig with 1 element");
}

// Optional fields accept null or absence. A list field accepts any length, including zero, with
// elements in object or array form, but it must be present and not null. The fields described with
// codec::array_size word their length errors as "an array of size N" rather than "length N".
TEST(RecordJson, OptionalAndListFields) {
    json value = json::parse(codec::json::write(sample_layers()));
    // Two writes of the same value must give the same text.
    EXPECT_EQ(value.dump(), json::parse(codec::json::write(sample_layers())).dump());
    const std::vector<MutationCase> cases = {
        {"null optional", [](json& c) { c["label"] = nullptr; }, "ok"},
        {"missing optional", [](json& c) { c.erase("label"); }, "ok"},
        {"optional of the wrong type", [](json& c) { c["label"] = 5; },
         "invalid type: integer `5`, expected a string"},
        {"list may be empty", [](json& c) { c["socd_key_pairs"] = json::array(); }, "ok"},
        {"list of any length",
         [](json& c) { c["socd_key_pairs"] = json::parse(R"([[1,2],{"key1":3,"key2":4},[5,6]])"); },
         "ok"},
        {"null list", [](json& c) { c["socd_key_pairs"] = nullptr; },
         "invalid type: null, expected a sequence"},
        {"missing list", [](json& c) { c.erase("socd_key_pairs"); },
         "missing field `socd_key_pairs`"},
        {"bad list element", [](json& c) { c["socd_key_pairs"] = json::parse("[[1,2],[3]]"); },
         "invalid length 1, expected struct SOCDKeyPairs with 2 elements"},
        {"layer too short", [](json& c) { c["normal_layer"].erase(0); },
         "invalid length 3, expected an array of size 4"},
        {"table row too long",
         [](json& c) { c["layer"][1].push_back(json::parse(R"({"t":"None"})")); },
         "invalid length 4, expected fewer elements in array"},
        {"table row too short", [](json& c) { c["layer"][1].erase(0); },
         "invalid length 2, expected an array of size 3"},
    };
    for (const auto& c : cases) {
        // Each case edits its own copy, so edits never carry over between cases.
        json v = value;
        c.change(v);
        EXPECT_EQ(read_value<Layers>(v), c.expected) << c.name;
    }
    json with_pairs = value;
    // A list mixing array-form and object-form pairs reads to the same pairs, and a present label
    // fills the optional.
    with_pairs["socd_key_pairs"] = json::parse(R"([[1,2],{"key1":3,"key2":4}])");
    with_pairs["label"] = "hi";
    const auto read = codec::json::read<Layers>(with_pairs);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->socd_key_pairs, (std::vector<SocdPair>{{1, 2}, {3, 4}}));
    EXPECT_EQ(read->label, std::optional<std::string>("hi"));
}

// The writer emits compact JSON with fields in declared order, not sorted order. Key values write
// as a tag t plus a code c, with c left out for None. The empty optional label writes as null.
TEST(RecordJson, WriterIsCompactInDeclaredOrder) {
    EXPECT_EQ(
        codec::json::write(sample_config().light),
        R"({"led_colors":[{"red":255,"green":0,"blue":0},{"red":0,"green":255,"blue":0},)"
        R"({"red":0,"green":0,"blue":255}],"lighting_mode":3,"max_brightness":50,"sleep_time":120})");
    EXPECT_EQ(
        codec::json::write(sample_config().key.keys[0]),
        R"({"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[29,0,0,0,0,0]})");
    EXPECT_EQ(
        codec::json::write(sample_layers()),
        R"({"normal_layer":[{"t":"Keyboard","c":29},{"t":"None"},{"t":"Media","c":205},)"
        R"({"t":"Mouse","c":1}],"layer":[[{"t":"Keyboard","c":4},{"t":"None"},{"t":"Custom","c":7}],)"
        R"([{"t":"None"},{"t":"None"},{"t":"None"}]],"socd_key_pairs":[],)"
        R"("led_color":{"red":1,"green":2,"blue":3},"label":null})");
    // What is written reads back equal.
    const auto back = codec::json::read<Config>(json::parse(codec::json::write(sample_config())));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, sample_config());
}

TEST(RecordJson, FailureLeavesTheTargetUntouched) {
    // The key part reads, the light part fails: nothing of the key part reaches the target.
    json value = config_json();
    value["key"]["jitters_elimination_time"] = 1;
    value["light"]["sleep_time"] = "x";
    // Converts to the kit's node form first, so the lower-level Codec read can be called directly
    // with a caller-owned target and reader.
    const auto node = codec::json::from_value(value, nullptr);
    ASSERT_TRUE(node.has_value());
    codec::json::Reader r(codec::json::Mode::Value);
    // The target starts as the sample, so any partial write by the failed read would show as a
    // difference.
    Config target = sample_config();
    // jitters_elimination_time was set to 1 in the JSON, yet target must still hold the sample's
    // 15 after the read fails.
    EXPECT_FALSE(codec::Codec<Config>::read_json(*node, target, r));
    EXPECT_EQ(target, sample_config());
    EXPECT_EQ(r.message(), "invalid type: string \"x\", expected u16");
}

// 300 nested arrays exceed the reader's depth limit. The depth error is reported in place of any
// shape error for Config.
TEST(RecordJson, DeepValuesAreRefused) {
    json deep = json::array();
    for (int i = 0; i < 300; ++i)
        deep = json::array({std::move(deep)});
    EXPECT_EQ(read_value<Config>(deep), "recursion limit exceeded");
}

// Reading from text appends "at line L column C" to each message. It also refuses what a value
// reader never sees: repeated keys, trailing text and syntax faults. In the repeated-key text, the
// second "red" ends at column 14, where the duplicate is reported. In [1,2,3,4] read as Rgb, the
// surplus 4 sits at column 8. With 200 opening brackets, the 128th is where depth runs out. Empty
// text fails at column 0.
TEST(RecordJson, TextReaderPositionsAndRepeats) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {R"({"red":1,"green":2,"blue":3})", "ok"},
        {" \n\t{\"red\":1,\"green\":2,\"blue\":3}\r\n", "ok"},
        {R"({"red":1,"red":2,"green":2,"blue":3})", "duplicate field `red` at line 1 column 14"},
        {R"({"red":1,"green":2,"blue":3} x)", "trailing characters at line 1 column 30"},
        {R"({"red":1,"green":2,"blue":3}{})", "trailing characters at line 1 column 29"},
        {R"([1,2,3,4])", "trailing characters at line 1 column 8"},
        {R"([1,2])", "invalid length 2, expected struct Rgb with 3 elements at line 1 column 5"},
        {R"({"red":1})", "missing field `green` at line 1 column 9"},
        {"{\"red\":1,\n \"green\":300,\"blue\":3}",
         "invalid value: integer `300`, expected u8 at line 2 column 12"},
        {R"({"red":"x","green":2,"blue":3})",
         "invalid type: string \"x\", expected u8 at line 1 column 10"},
        {R"({"red":[1],"green":2,"blue":3})",
         "invalid type: sequence, expected u8 at line 1 column 8"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"red":1,})", "trailing comma at line 1 column 10"},
        {R"({"red":01})", "invalid number at line 1 column 9"},
        {R"({"red" 1})", "expected `:` at line 1 column 8"},
        {R"({red:1})", "key must be a string at line 1 column 2"},
        {R"([1 2])", "expected `,` or `]` at line 1 column 4"},
        {R"({"red":tru})", "expected ident at line 1 column 11"},
        {"{\"red\":\"a\tb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
        {R"({"red":"\q"})", "invalid escape at line 1 column 10"},
        {R"({"red":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 15"},
        {"[1,2,", "EOF while parsing a value at line 1 column 5"},
        {std::string(200, '['), "recursion limit exceeded at line 1 column 128"},
    };
    for (const auto& c : cases) {
        const auto read = codec::json::read_text<Rgb>(c.text);
        EXPECT_EQ(read ? std::string("ok") : read.error(), c.expected) << c.text;
    }
    // The array form also reads from text, filling red, green and blue from 1, 2, 3.
    EXPECT_EQ(*codec::json::read_text<Rgb>(R"([1,2,3])"), (Rgb{1, 2, 3}));
}

// Records print as Name { field: value, ... }. Key values print as a variant with the code in
// parentheses, using key code names such as Z and A where the code is a key code and numbers
// otherwise. An empty optional prints None; a present one prints Some with its string quoted and
// inner quotes escaped.
TEST(RecordDebug, RustLikeForm) {
    EXPECT_EQ(codec::to_debug(Rgb{1, 2, 3}), "Rgb { red: 1, green: 2, blue: 3 }");
    EXPECT_EQ(codec::to_debug(sample_layers()),
              "Layers { normal_layer: [Keyboard(Z), None, Media(205), Mouse(1)], layer: "
              "[[Keyboard(A), None, Custom(7)], [None, None, None]], socd_key_pairs: [], "
              "led_color: Rgb { red: 1, green: 2, blue: 3 }, label: None }");
    Layers labelled = sample_layers();
    labelled.label = "a\"b";
    EXPECT_TRUE(codec::to_debug(labelled).ends_with("label: Some(\"a\\\"b\") }"));
}

}  // namespace

namespace {

// Only two values are named here, yet the codec below is given the bound 3, so 0 through 3 are
// accepted.
enum class Mode : std::uint8_t { Off = 0, Solid = 3 };

// Its one field is read and written through the codec chosen by codec::use instead of the default
// for Mode.
struct ModeHolder {
    Mode mode = Mode::Off;
    static constexpr auto describe = codec::record(
        "Light",
        codec::field("mode", &ModeHolder::mode, codec::use<codec::ByteEnumCodec<Mode, 3>>));
};

// A u8 is read first, so 256 and true fail with u8 messages. Only after that is the number checked
// against 0 up to the bound 3, so 4 fails with the list of accepted numbers. TOML gives the same
// message, and both writers emit the plain number.
TEST(ByteEnumCodec, ReadsTheListedNumbersOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"mode":3})", "ok"},
        {R"({"mode":4})", "invalid value: 4, expected one of: 0, 1, 2, 3"},
        {R"({"mode":256})", "invalid value: integer `256`, expected u8"},
        {R"({"mode":true})", "invalid type: boolean `true`, expected u8"},
        {R"({})", "missing field `mode`"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(read_value<ModeHolder>(json::parse(text)), expected);
    const auto toml = codec::toml::read<ModeHolder>("mode = 4\n");
    ASSERT_FALSE(toml.has_value());
    EXPECT_EQ(toml.error().message, "invalid value: 4, expected one of: 0, 1, 2, 3");
    EXPECT_EQ(codec::json::write(ModeHolder{Mode::Solid}), R"({"mode":3})");
    EXPECT_EQ(codec::toml::write(ModeHolder{Mode::Solid}), "mode = 3\n");
}

}  // namespace
