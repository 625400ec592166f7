// The TOML reader and writer of the kit on the keypad-shaped test records.

#include <gtest/gtest.h>

#include "codec_test_records.hpp"

namespace {

using namespace codec_test;

const std::string kSampleText = R"([key]
side_btn = [224, 4, 0, 0, 0, 0]
jitters_elimination_time = 15
continuous_report = false
kalman_filter = true

[[key.keys]]
press_percentage = 8
release_percentage = 8
dead_zone = 15
key_data = [29, 0, 0, 0, 0, 0]

[[key.keys]]
press_percentage = 8
release_percentage = 8
dead_zone = 15
key_data = [27, 0, 0, 0, 0, 0]

[[key.keys]]
press_percentage = 8
release_percentage = 8
dead_zone = 15
key_data = [6, 0, 0, 0, 0, 0]

[light]
lighting_mode = 3
max_brightness = 50
sleep_time = 120

[[light.led_colors]]
red = 255
green = 0
blue = 0

[[light.led_colors]]
red = 0
green = 255
blue = 0

[[light.led_colors]]
red = 0
green = 0
blue = 255
)";

// Replaces only the first occurrence. A missing pattern fails the check and returns the text
// unchanged, so the case still runs.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Finds the n-th occurrence, counting from 0, by starting each search one past the previous hit.
// Matches that overlap are therefore counted.
std::string nth_replaced(std::string text, const std::string& from, const std::string& to, int n) {
    std::size_t at = 0;
    for (int i = 0; i <= n; ++i) {
        at = text.find(from, i == 0 ? 0 : at + 1);
        EXPECT_NE(at, std::string::npos) << from;
    }
    text.replace(at, from.size(), to);
    return text;
}

// The writer's output must equal kSampleText byte for byte.
TEST(TomlWriter, CompactLayout) {
    const std::string text = codec::toml::write(sample_config());
    EXPECT_EQ(text, kSampleText);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 43);
}

// Under [key], the array of arrays and the empty list stay inline on one line. The arrays of
// tables and the record field follow as [[key.normal_layer]] and [key.led_color] blocks, because
// TOML puts plain entries before sub-tables. A None key value writes only its tag, and the empty
// label is left out.
TEST(TomlWriter, KeyValuesListsAndOptionals) {
    LayersDoc doc{sample_layers()};
    EXPECT_EQ(codec::toml::write(doc), R"([key]
layer = [[{ t = "Keyboard", c = 4 }, { t = "None" }, { t = "Custom", c = 7 }], [{ t = "None" }, { t = "None" }, { t = "None" }]]
socd_key_pairs = []

[[key.normal_layer]]
t = "Keyboard"
c = 29

[[key.normal_layer]]
t = "None"

[[key.normal_layer]]
t = "Media"
c = 205

[[key.normal_layer]]
t = "Mouse"
c = 1

[key.led_color]
red = 1
green = 2
blue = 3
)");
    // With one pair set, socd_key_pairs moves from an inline [] to a [[key.socd_key_pairs]] block
    // placed after the normal layer blocks. The label is written with its quotes and newline
    // escaped.
    doc.key.socd_key_pairs = {{1, 2}};
    doc.key.label = "a \"b\"\n";
    const std::string text = codec::toml::write(doc);
    EXPECT_NE(text.find("label = \"a \\\"b\\\"\\n\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[[key.normal_layer]]\nt = \"Mouse\"\nc = 1\n\n[[key.socd_key_pairs]]\n"
                        "key1 = 1\nkey2 = 2\n\n[key.led_color]\n"),
              std::string::npos)
        << text;
    // The edited document must read back equal, escaped label included.
    const auto back = codec::toml::read<LayersDoc>(text);
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, doc);
}

TEST(TomlReader, WrittenTextReadsBack) {
    const auto read = codec::toml::read<Config>(kSampleText);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(*read, sample_config());
}

// Each text is laid out unlike kSampleText, yet must read to sample_config. The texts use inline
// tables, records in array form, keys in any order, dotted keys, a hexadecimal integer and unknown
// keys holding any TOML type. Surplus elements in lists and lists of tables are dropped, where
// JSON would refuse them.
TEST(TomlReader, OtherFormsReadTheSame) {
    const std::vector<std::string> texts = {
        // keys in another order, inline tables, dotted keys
        R"(light = { sleep_time = 120, max_brightness = 50, lighting_mode = 3, led_colors = [
  { red = 255, green = 0, blue = 0 }, [0, 255, 0], { blue = 255, green = 0, red = 0 }] }
[key]
kalman_filter = true
continuous_report = false
jitters_elimination_time = 15
side_btn = [224, 4, 0, 0, 0, 0]
keys = [[8, 8, 15, [29, 0, 0, 0, 0, 0]], { press_percentage = 8, release_percentage = 8, dead_zone = 15, key_data = [27, 0, 0, 0, 0, 0] }, [8, 8, 15, [6, 0, 0, 0, 0, 0], "surplus"]]
)",
        // dotted keys from the root, and surplus list elements ignored
        R"(key.side_btn = [224, 4, 0, 0, 0, 0, 99]
key.jitters_elimination_time = 0xF
key.continuous_report = false
key.kalman_filter = true
key.keys = [[8, 8, 15, [29, 0, 0, 0, 0, 0, 0]], [8, 8, 15, [27, 0, 0, 0, 0, 0]], [8, 8, 15, [6, 0, 0, 0, 0, 0]], "ignored"]
light = [[[255, 0, 0], [0, 255, 0], [0, 0, 255], [1, 1, 1]], 3, 50, 120, "ignored"]
)",
        // unknown keys anywhere, with values of any kind
        replaced(replaced(replaced(kSampleText, "[light]\n", "[light]\nnote = \"x\"\n"),
                          "kalman_filter = true\n",
                          "kalman_filter = true\nextra = 1979-05-27\n[key.sub]\na = [1, 2]\n"),
                 "blue = 255\n", "blue = 255\nalpha = 1.5\n"),
        // a fifth element of a list of tables changes nothing
        kSampleText + "\n[[light.led_colors]]\nred = 1\ngreen = 1\nblue = 1\n",
    };
    for (const auto& text : texts) {
        const auto read = codec::toml::read<Config>(text);
        ASSERT_TRUE(read.has_value()) << read.error().to_string() << "\n" << text;
        EXPECT_EQ(*read, sample_config()) << text;
    }
}

// path is the chain of keys from the root down to the failure; array indices never appear in it.
struct FailCase {
    std::string text;
    std::string message;
    std::vector<std::string> path;
};

// The path ends at the bad field itself, but stops at the enclosing record when a field is
// missing: {"key","keys"} for the missing dead_zone. Date and date-time values count as maps. So a
// date where a record is wanted reads as a map with none of its fields, and 0x10000 is reported in
// decimal as 65536.
TEST(TomlReader, Failures) {
    // The start of the third [[key.keys]] block, up to the first code of its key_data. Cutting it
    // at dead_zone lets a case change or drop dead_zone in that block alone.
    const std::string third_keys =
        "[[key.keys]]\npress_percentage = 8\nrelease_percentage = 8\ndead_zone = 15\nkey_data = [6";
    const std::vector<FailCase> cases = {
        {"", "missing field `key`", {}},
        {kSampleText.substr(0, kSampleText.find("[light]")), "missing field `light`", {}},
        {replaced(kSampleText, "press_percentage = 8", "press_percentage = 8.0"),
         "invalid type: floating point `8.0`, expected u8",
         {"key", "keys", "press_percentage"}},
        {replaced(kSampleText, "press_percentage = 8", "press_percentage = 256"),
         "invalid value: integer `256`, expected u8",
         {"key", "keys", "press_percentage"}},
        {replaced(kSampleText, "press_percentage = 8", "press_percentage = \"8\""),
         "invalid type: string \"8\", expected u8",
         {"key", "keys", "press_percentage"}},
        {replaced(kSampleText, "jitters_elimination_time = 15", "jitters_elimination_time = 65536"),
         "invalid value: integer `65536`, expected u16",
         {"key", "jitters_elimination_time"}},
        {replaced(kSampleText, "jitters_elimination_time = 15", "jitters_elimination_time = -1"),
         "invalid value: integer `-1`, expected u16",
         {"key", "jitters_elimination_time"}},
        {replaced(kSampleText, "jitters_elimination_time = 15",
                  "jitters_elimination_time = 0x10000"),
         "invalid value: integer `65536`, expected u16",
         {"key", "jitters_elimination_time"}},
        {replaced(kSampleText, "kalman_filter = true", "kalman_filter = 1"),
         "invalid type: integer `1`, expected a boolean",
         {"key", "kalman_filter"}},
        {replaced(kSampleText, "kalman_filter = true", "kalman_filter = \"true\""),
         "invalid type: string \"true\", expected a boolean",
         {"key", "kalman_filter"}},
        {replaced(kSampleText, "lighting_mode = 3", "lighting_mode = 300"),
         "invalid value: integer `300`, expected u8",
         {"light", "lighting_mode"}},
        {replaced(kSampleText, "lighting_mode = 3", "lighting_mode = nan"),
         "invalid type: floating point `NaN`, expected u8",
         {"light", "lighting_mode"}},
        {replaced(kSampleText, "lighting_mode = 3", "lighting_mode = 1979-05-27T07:32:00Z"),
         "invalid type: map, expected u8",
         {"light", "lighting_mode"}},
        {replaced(kSampleText, "lighting_mode = 3", "lighting_mode = [3]"),
         "invalid type: sequence, expected u8",
         {"light", "lighting_mode"}},
        {replaced(kSampleText, "key_data = [29, 0, 0, 0, 0, 0]", "key_data = [29, 0, 0, 0, 0]"),
         "invalid length 5, expected an array of length 6",
         {"key", "keys", "key_data"}},
        {replaced(kSampleText, "key_data = [29, 0, 0, 0, 0, 0]", "key_data = { a = 1 }"),
         "invalid type: map, expected an array of length 6",
         {"key", "keys", "key_data"}},
        {replaced(kSampleText, "side_btn = [224, 4, 0, 0, 0, 0]",
                  "side_btn = [224, 4, 0, 0, 0, 165]"),
         "invalid value: 165, expected one of: 0, 1, 2, 3, 4, 5, 6",
         {"key", "side_btn"}},
        {nth_replaced(kSampleText,
                      "[[key.keys]]\npress_percentage = 8\nrelease_percentage = 8\ndead_zone = "
                      "15\nkey_data = [27, 0, 0, 0, 0, 0]\n\n",
                      "", 0),
         "invalid length 2, expected an array of length 3",
         {"key", "keys"}},
        {replaced(kSampleText, third_keys,
                  third_keys.substr(0, third_keys.find("dead_zone")) +
                      "dead_zone = true\nkey_data = [6"),
         "invalid type: boolean `true`, expected u8",
         {"key", "keys", "dead_zone"}},
        {replaced(kSampleText, third_keys,
                  third_keys.substr(0, third_keys.find("dead_zone")) + "key_data = [6"),
         "missing field `dead_zone`",
         {"key", "keys"}},
        {replaced(kSampleText, "[[light.led_colors]]\nred = 255\ngreen = 0\nblue = 0\n",
                  "[[light.led_colors]]\nred = 255\ngreen = 0\n"),
         "missing field `blue`",
         {"light", "led_colors"}},
        {"key = 5\n", "invalid type: integer `5`, expected struct Key", {"key"}},
        {"light = 1979-05-27\n" + kSampleText.substr(0, kSampleText.find("[light]")),
         "missing field `led_colors`",
         {"light"}},
        {"[key]\nkeys = [8, 8, 15, 4]\n",
         "invalid type: integer `8`, expected struct KeyConfig",
         {"key", "keys"}},
        {"[key]\nkeys = [[8, 8, 15]]\n",
         "invalid length 3, expected struct KeyConfig with 4 elements",
         {"key", "keys"}},
        {"[light]\nled_colors = [16711680]\n",
         "invalid type: integer `16711680`, expected struct Rgb",
         {"light", "led_colors"}},
        {"[light]\nled_colors = 5\n",
         "invalid type: integer `5`, expected an array of length 3",
         {"light", "led_colors"}},
        {"key = []\n", "invalid length 0, expected struct Key with 5 elements", {"key"}},
        // Two faults: the first failing value in document order comes before any missing field,
        // and before a later failing value.
        {"[key]\nkalman_filter = 2\nkeys = 5\n",
         "invalid type: integer `2`, expected a boolean",
         {"key", "kalman_filter"}},
        {"[key]\nkeys = 5\nkalman_filter = 2\n",
         "invalid type: integer `5`, expected an array of length 3",
         {"key", "keys"}},
    };
    for (const auto& c : cases) {
        const auto read = codec::toml::read<Config>(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        // The key code list is only checked for its start.
        EXPECT_TRUE(read.error().message.starts_with(c.message)) << read.error().message << "\n"
                                                                 << c.text;
        // Only the key code case has text past the compared prefix; every other message must match
        // whole.
        if (!c.message.starts_with("invalid value: 165")) {
            EXPECT_EQ(read.error().message, c.message);
        }
        EXPECT_EQ(read.error().path, c.path) << c.text;
    }
}

TEST(TomlReader, FailurePlacesTheValue) {
    const auto read = codec::toml::read<Config>(
        replaced(kSampleText, "max_brightness = 50", "max_brightness = \"high\""));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().begin, (codec::toml::Position{27, 18}));
    EXPECT_EQ(read.error().end, (codec::toml::Position{27, 24}));
    EXPECT_EQ(read.error().to_string(),
              "invalid type: string \"high\", expected u8 at line 27 column 18 (key "
              "light.max_brightness)");

    // Text that is not TOML fails with the parser's message and place.
    const auto repeated = codec::toml::read<Config>("[key]\na = 1\na = 2\n");
    ASSERT_FALSE(repeated.has_value());
    EXPECT_NE(repeated.error().message.find("'a'"), std::string::npos) << repeated.error().message;
    EXPECT_EQ(repeated.error().begin.line, 3u);
    EXPECT_TRUE(repeated.error().path.empty());
}

// Each entry goes first in normal_layer, and a successful read is shown as the JSON the kit writes
// for it. A key value reads from a table with tag t and code c in either order, or from a
// two-element array. t may also be a one-entry table whose key is the variant and whose value is
// an empty table. None takes no c, other variants need one, and variant names are case-sensitive.
TEST(TomlReader, KeyValues) {
    struct Case {
        std::string entry;
        std::string expected;  // JSON of the value read, or the failure
    };
    const std::string variants = "expected one of `None`, `Keyboard`, `Custom`, `Mouse`, `Media`";
    const std::vector<Case> cases = {
        {R"({ t = "Mouse", c = 1, note = "x" })", R"({"t":"Mouse","c":1})"},
        {R"({ c = 4, t = "Keyboard" })", R"({"t":"Keyboard","c":4})"},
        {R"({ t = "None" })", R"({"t":"None"})"},
        {R"({ t = { Media = {} }, c = 205 })", R"({"t":"Media","c":205})"},
        {R"(["Media", 205])", R"({"t":"Media","c":205})"},
        {R"(["Media", 205, "surplus"])", R"({"t":"Media","c":205})"},
        {R"({ t = "None", c = 0 })",
         "invalid type: integer `0`, expected unit variant KeyValue::None"},
        {R"({ t = "Keyboard" })", "missing field `c`"},
        {R"({ c = 4 })", "missing field `t`"},
        {R"({})", "missing field `t`"},
        {R"(1979-05-27)", "missing field `t`"},
        {R"({ t = "keyboard", c = 4 })", "unknown variant `keyboard`, " + variants},
        {R"({ t = "Custom", c = 300 })", "invalid value: integer `300`, expected u8"},
        {R"({ t = "Keyboard", c = 4.0 })", "invalid type: floating point `4.0`, expected u8"},
        {R"({ t = 5, c = 4 })", "wanted string or table"},
        {R"({ t = {}, c = 4 })", "wanted exactly 1 element, found 0 elements"},
        {R"({ t = { Media = {}, Mouse = {} }, c = 4 })",
         "wanted exactly 1 element, more than 1 element"},
        {R"({ t = { Media = 5 }, c = 4 })", "invalid type: integer `5`, expected unit"},
        {R"(["Media"])", "invalid length 1, expected adjacently tagged enum KeyValue"},
        {R"([])", "invalid length 0, expected adjacently tagged enum KeyValue"},
        {R"([5, 5])", "invalid type: integer `5`, expected variant identifier"},
        {R"(5)", "invalid type: integer `5`, expected adjacently tagged enum KeyValue"},
    };
    for (const auto& c : cases) {
        // The rest of the document is valid and carries surplus elements, "surplus" and 5, that
        // TOML drops, so only the entry under test can fail.
        const std::string text = "[key]\nnormal_layer = [" + c.entry +
                                 R"(, { t = "None" }, { t = "None" }, { t = "None" }, "surplus"]
layer = [[{ t = "None" }, { t = "None" }, { t = "None" }], [{ t = "None" }, { t = "None" }, { t = "None" }, 5]]
socd_key_pairs = []
led_color = [1, 2, 3]
)";
        const auto read = codec::toml::read<LayersDoc>(text);
        EXPECT_EQ(read ? codec::json::write(read->key.normal_layer[0]) : read.error().message,
                  c.expected)
            << c.entry;
    }
    // A failure inside a key value table names "t" or "c" in the path.
    const auto read = codec::toml::read<LayersDoc>(R"([[key.normal_layer]]
t = "Keyboard"
c = 300
)");
    ASSERT_FALSE(read.has_value());
    // c = 300 fails, and the path ends in "c" while the index within normal_layer is left out.
    EXPECT_EQ(read.error().path, (std::vector<std::string>{"key", "normal_layer", "c"}));
}

// The same faults give different first errors. TOML reports red = 300, the first entry in the
// document. JSON visits members sorted by key and reaches blue's string first.
TEST(TomlReader, ErrorOrderDiffersFromJson) {
    // JSON visits object members sorted by key, TOML visits entries in document order.
    const std::string toml_text = "red = 300\nblue = \"x\"\ngreen = 0\n";
    const auto from_toml = codec::toml::read<Rgb>(toml_text);
    ASSERT_FALSE(from_toml.has_value());
    EXPECT_EQ(from_toml.error().message, "invalid value: integer `300`, expected u8");
    const auto from_json =
        codec::json::read<Rgb>(nlohmann::json::parse(R"({"red":300,"blue":"x","green":0})"));
    ASSERT_FALSE(from_json.has_value());
    EXPECT_EQ(from_json.error(), "invalid type: string \"x\", expected u8");
}

// TOML keeps the first six of the seven codes and drops 10, so the sixth, 9, compares equal to
// KeyCode::F. JSON refuses the seventh element instead.
TEST(TomlReader, FixedArraysTakeTheFirstNWhereJsonIsExact) {
    const auto toml = codec::toml::read<KeyConfig>(
        "press_percentage = 1\nrelease_percentage = 2\ndead_zone = 3\nkey_data = [4, 5, 6, 7, 8, "
        "9, 10]\n");
    ASSERT_TRUE(toml.has_value());
    EXPECT_EQ(toml->key_data[5], KeyCode(KeyCode::F));
    const auto json = codec::json::read<KeyConfig>(nlohmann::json::parse(
        R"({"press_percentage":1,"release_percentage":2,"dead_zone":3,"key_data":[4,5,6,7,8,9,10]})"));
    ASSERT_FALSE(json.has_value());
    EXPECT_EQ(json.error(), "invalid length 7, expected fewer elements in array");
}

}  // namespace
