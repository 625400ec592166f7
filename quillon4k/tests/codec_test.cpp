// The 4-key records in their three encodings: the device blob, the command JSON and the raw
// configuration text.

#include <gtest/gtest.h>

#include <sstream>

#include "quillon4k/cbor.hpp"
#include "quillon4k/config.hpp"

namespace {

using namespace quillon4k;
using Blob = std::vector<std::uint8_t>;

// Reads whitespace-separated hex tokens, one byte each. Reading stops at the first token that does
// not parse as hex.
Blob hex(std::string_view text) {
    Blob out;
    std::istringstream in{std::string(text)};
    unsigned byte = 0;
    while (in >> std::hex >> byte)
        out.push_back(static_cast<std::uint8_t>(byte));
    return out;
}

// The default key blob, written out by the encoding rules: a map of 5, "ks" with four per-key
// maps (Z, X, C, V), "jet" 120, "cr" false, "kf" true, "ehs" true.
const Blob kDefaultKeyBlob =
    hex("A5 62 6B 73 84"
        " A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 86 18 1D 00 00 00 00 00"
        " A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 86 18 1B 00 00 00 00 00"
        " A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 86 06 00 00 00 00 00"
        " A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 86 18 19 00 00 00 00 00"
        " 63 6A 65 74 18 78 62 63 72 F4 62 6B 66 F5 63 65 68 73 F5");

// The default light blob: a map of 24 entries, keys and values in declared order.
const Blob kDefaultLightBlob =
    hex("B8 18 61 63 84 1A 00 FF FF FF 1A 00 FF FF FF 1A 00 FF FF FF 1A 00 FF FF FF"
        " 62 6B 6D 07 63 6B 6D 73 00 62 6D 62 18 32 62 73 74 18 78 63 72 66 73 18 64"
        " 63 63 63 72 01 62 66 64 F5 62 72 73 02 62 62 73 08 63 61 6B 74 19 01 F4"
        " 63 69 6B 74 00 63 62 63 73 03 63 72 64 73 02 63 72 72 63 19 01 90"
        " 63 74 67 73 0A 63 6C 66 74 18 32 63 63 77 70 F5 63 72 63 6D F4"
        " 64 73 6C 6D 73 02 62 61 73 18 50 62 69 64 18 18"
        " 63 6C 73 63 1A 00 FF FF FF 63 68 73 63 1A 00 FF 00 00");

// ---- device blob ------------------------------------------------------------------------

TEST(Quillon4kCborTest, DefaultsEncodeToTheExactBlobs) {
    // The blob's size is checked first, so a mistyped table fails on its own before the encoding
    // is compared.
    EXPECT_EQ(kDefaultKeyBlob.size(), 119u);
    EXPECT_EQ(cbor::to_cbor(cbor::Keyboard{}), kDefaultKeyBlob);
    EXPECT_EQ(kDefaultLightBlob.size(), 151u);
    EXPECT_EQ(cbor::to_cbor(cbor::Light{}), kDefaultLightBlob);
}

// CBOR stores integers up to 23 in the initial byte, up to 255 with one more byte and up to 65535
// with two more. Here every number stays at 23 or below, giving 115 bytes. In the large record
// each key adds 9 bytes, because three thresholds and six codes at 255 take two bytes instead of
// one. The debounce adds 2 more, so 115 + 36 + 2 = 153.
TEST(Quillon4kCborTest, KeyBlobLengthFollowsTheWidthOfEachNumber) {
    cbor::Keyboard small;
    for (auto& key : small.key_configs)
        key = cbor::KeyRTConfig{1, 2, 3, {4, 5, 6, 7, 8, 9}};
    small.jitters_elimination_time = 23;
    cbor::Keyboard large;
    for (auto& key : large.key_configs) {
        key = cbor::KeyRTConfig{255, 255, 255, {255, 255, 255, 255, 255, 255}};
    }
    large.jitters_elimination_time = 65535;
    EXPECT_EQ(cbor::to_cbor(small).size(), 115u);
    EXPECT_EQ(cbor::to_cbor(large).size(), 153u);
}

TEST(Quillon4kCborTest, RecordsRoundTripThroughTheirBlobs) {
    cbor::Keyboard keyboard;
    // The values sit at the ends of their widths: 200, 0, 0xFF and the largest u16. The colours
    // include 0xFFFFFFFF, whose full top byte survives the device form.
    keyboard.key_configs[2] = cbor::KeyRTConfig{200, 0, 99, {0xE0, 0xE7, 4, 0xFB, 0, 0}};
    keyboard.jitters_elimination_time = 65535;
    keyboard.enable_hs = false;
    cbor::Light light;
    light.led_colors = {0, 0xABCDEF, 0xFFFFFFFF, 0x123456};
    light.led_mode = 255;  // the decoder checks widths only
    light.random_rain_chance = 65535;
    light.random_color_mode = true;
    for (const cbor::Keyboard& k : {cbor::Keyboard{}, keyboard}) {
        EXPECT_EQ(cbor::keyboard_from_cbor(cbor::to_cbor(k)), k);
    }
    for (const cbor::Light& l : {cbor::Light{}, light}) {
        EXPECT_EQ(cbor::light_from_cbor(cbor::to_cbor(l)), l);
    }
}

// The defaults go from device to interface and back to device unchanged. A colour with a non-zero
// top byte would not, because unpack drops that byte and pack writes zero.
TEST(Quillon4kCborTest, DefaultsSurviveTheInterfaceFormByteForByte) {
    const auto key = config::Key::try_from(cbor::Keyboard{});
    const auto light = config::Light::try_from(cbor::Light{});
    ASSERT_TRUE(key && light);
    EXPECT_EQ(cbor::to_cbor(cbor::Keyboard::from(*key)), kDefaultKeyBlob);
    EXPECT_EQ(cbor::to_cbor(cbor::Light::from(*light)), kDefaultLightBlob);
}

TEST(Quillon4kCborTest, MalformedBlobsAreParseFailures) {
    // Returns true only when both readers refuse the blob with a parse failure. A blob that either
    // reader accepts, or that fails in another way, counts as not refused.
    const auto refused = [](const Blob& blob) {
        const auto key = cbor::keyboard_from_cbor(blob);
        const auto light = cbor::light_from_cbor(blob);
        return !key && key.error().is<quillon::error::ConfigCborParseFailed>() && !light &&
               light.error().is<quillon::error::ConfigCborParseFailed>();
    };
    // Every blob cut short, the empty one included.
    for (const Blob* full : {&kDefaultKeyBlob, &kDefaultLightBlob}) {
        // n runs from 0 to size minus 1, so every proper prefix is tried, from the empty blob up
        // to one byte short. The full blob itself is not tried.
        for (std::size_t n = 0; n < full->size(); ++n) {
            EXPECT_TRUE(refused(Blob(full->begin(), full->begin() + static_cast<long>(n)))) << n;
        }
    }
    // Without "ehs", the last key of the key blob.
    Blob no_ehs(kDefaultKeyBlob.begin(), kDefaultKeyBlob.end() - 5);
    no_ehs[0] = 0xA4;
    EXPECT_FALSE(cbor::keyboard_from_cbor(no_ehs));
    // "ehs" given twice.
    Blob twice = kDefaultKeyBlob;
    // The header is raised to six entries and a second ehs entry is appended, so the only fault is
    // the repeated key.
    twice[0] = 0xA6;
    twice.insert(twice.end(), {0x63, 0x65, 0x68, 0x73, 0xF4});
    EXPECT_FALSE(cbor::keyboard_from_cbor(twice));
    // Each record's blob is not the other's.
    EXPECT_FALSE(cbor::keyboard_from_cbor(kDefaultLightBlob));
    EXPECT_FALSE(cbor::light_from_cbor(kDefaultKeyBlob));
}

TEST(Quillon4kCborTest, TrailingBytesAreNotLookedAt) {
    Blob padded = kDefaultLightBlob;
    // Forty zero bytes follow the map. The reader stops at the map's end, so the result equals the
    // default.
    padded.resize(padded.size() + 40, 0);
    EXPECT_EQ(cbor::light_from_cbor(padded), cbor::Light{});
}

TEST(Quillon4kCborTest, DebugForms) {
    // The debug text uses the long names from Describe and prints bindings and packed colours as
    // plain decimal numbers. For example, 0xFFFFFF prints as 16777215.
    EXPECT_EQ(cbor::debug(cbor::Keyboard{}),
              "Keyboard { KeyConfigs: [KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, "
              "DeadZone: 15, KeyData: [29, 0, 0, 0, 0, 0] }, KeyRTConfig { PressPercentage: 8, "
              "ReleasePercentage: 8, DeadZone: 15, KeyData: [27, 0, 0, 0, 0, 0] }, KeyRTConfig { "
              "PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: [6, 0, 0, 0, 0, 0] "
              "}, KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: "
              "[25, 0, 0, 0, 0, 0] }], JittersEliminationTime: 120, ContinuousReport: false, "
              "KalmanFilter: true, EnableHS: true }");
    EXPECT_EQ(cbor::debug(cbor::Light{}),
              "Light { led_colors: [16777215, 16777215, 16777215, 16777215], led_mode: 7, "
              "led_mode_sleep: 0, max_brightness: 50, sleep_time: 120, rainbow_flow_speed: 100, "
              "color_change_rate: 1, is_flow_delay: true, rainbow_speed: 2, breathing_speed: 8, "
              "max_keep_time: 500, min_keep_time: 0, breaths_before_color_switch: 3, "
              "rain_drop_speed: 2, random_rain_chance: 400, tap_to_glow_speed: 10, "
              "max_lum_freeze_time: 50, change_color_when_pressed: true, random_color_mode: "
              "false, speed_light_mode_speed: 2, attenuation_speed: 80, increase_difficulty: 24, "
              "low_speed_color: 16777215, high_speed_color: 16711680 }");
}

// ---- command arguments and results ----------------------------------------------------------

config::Key default_key() {
    // The interface defaults are taken from the device defaults, so these tests follow any change
    // to the defaults in cbor.hpp.
    return *config::Key::try_from(cbor::Keyboard{});
}
config::Light default_light() {
    return *config::Light::try_from(cbor::Light{});
}

// Compact JSON for default_key(): members in Describe order with no spaces, and each binding
// written as its codes' numbers.
const std::string kDefaultKeyJson =
    R"({"keys":[{"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[29,0,0,0,0,0]},)"
    R"({"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[27,0,0,0,0,0]},)"
    R"({"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[6,0,0,0,0,0]},)"
    R"({"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[25,0,0,0,0,0]}],)"
    R"("jitters_elimination_time":120,"continuous_report":false,"kalman_filter":true,"enable_hs":true})";

TEST(Quillon4kJsonTest, RecordsAreWrittenCompactInDeclaredOrder) {
    EXPECT_EQ(quillon::codec::json::write(default_key()), kDefaultKeyJson);
    const std::string light = quillon::codec::json::write(default_light());
    // Only the two ends of the light JSON are fixed here. Colours are written as objects with red,
    // green and blue members, and effects as their plain numbers.
    EXPECT_TRUE(light.starts_with(
        R"({"led_colors":[{"red":255,"green":255,"blue":255},{"red":255,"green":255,"blue":255},)"
        R"({"red":255,"green":255,"blue":255},{"red":255,"green":255,"blue":255}],)"
        R"("lighting_mode":7,"lighting_mode_sleep":0,"max_brightness":50,)"))
        << light;
    EXPECT_TRUE(light.ends_with(R"("low_speed_color":{"red":255,"green":255,"blue":255},)"
                                R"("high_speed_color":{"red":255,"green":0,"blue":0}})"))
        << light;
}

TEST(Quillon4kJsonTest, WrittenRecordsReadBackAsArguments) {
    config::Light light = default_light();
    light.lighting_mode = config::LightingMode::SpeedLightMode;
    light.led_colors[1] = {1, 2, 3};
    light.is_flow_delay = false;
    config::Key key = default_key();
    key.keys[1].key_data[5] = quillon::keycode::KeyCode::MediaCalc;
    key.jitters_elimination_time = 65535;

    // Wraps a written record under the "config" member, as a command's arguments carry it.
    const auto args = [](const std::string& record) {
        return nlohmann::json{{"config", nlohmann::json::parse(record)}};
    };
    EXPECT_EQ(
        config::read_key_argument("set_key_config_4k", args(quillon::codec::json::write(key))),
        key);
    EXPECT_EQ(config::read_light_argument("set_light_config_4k",
                                          args(quillon::codec::json::write(light))),
              light);
}

// light selects both the reader and the command name used in the message. args is parsed before
// the call, so it must be valid JSON text.
struct ArgumentCase {
    std::string name;
    bool light;
    std::string args;  // JSON text of the arguments object
    std::string error;
};

TEST(Quillon4kJsonTest, UnreadableArgumentsAnswerThePlainText) {
    // A default record with one member replaced, as JSON text.
    const auto with = [](bool light, const std::string& member, const std::string& value) {
        nlohmann::json record = nlohmann::json::parse(
            light ? quillon::codec::json::write(default_light()) : kDefaultKeyJson);
        if (value.empty()) {
            record.erase(member);
        } else {
            record[member] = nlohmann::json::parse(value);
        }
        return nlohmann::json{{"config", record}}.dump();
    };
    // A missing config and a non-object arguments value give the same message. Arrays are read as
    // positional records: in "hall key too short" the first element is refused before the outer
    // array's length is counted. In "enable_hs sorts before keys" the record has both an empty
    // keys array and a non-boolean enable_hs, and the expected message is the enable_hs one.
    const std::vector<ArgumentCase> cases = {
        {"no config", false, "{}",
         "invalid args `config` for command `set_key_config_4k`: command set_key_config_4k "
         "missing required key config"},
        {"not an object", false, "[1]",
         "invalid args `config` for command `set_key_config_4k`: command set_key_config_4k "
         "missing required key config"},
        {"null", true, R"({"config":null})",
         "invalid args `config` for command `set_light_config_4k`: invalid type: null, expected "
         "struct Light"},
        {"effect 12", true, with(true, "lighting_mode", "12"),
         "invalid args `config` for command `set_light_config_4k`: invalid value: 12, expected "
         "one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11"},
        {"sleep effect 256", true, with(true, "lighting_mode_sleep", "256"),
         "invalid args `config` for command `set_light_config_4k`: invalid value: integer "
         "`256`, expected u8"},
        {"no lighting_mode_sleep", true, with(true, "lighting_mode_sleep", ""),
         "invalid args `config` for command `set_light_config_4k`: missing field "
         "`lighting_mode_sleep`"},
        {"colours as an object", true, with(true, "led_colors", R"({"red":1})"),
         "invalid args `config` for command `set_light_config_4k`: invalid type: map, expected "
         "an array of length 4"},
        {"three hall keys", false,
         with(false, "keys",
              "[[8,8,15,[4,0,0,0,0,0]],[8,8,15,[4,0,0,0,0,0]],[8,8,15,[4,0,0,0,0,0]]]"),
         "invalid args `config` for command `set_key_config_4k`: invalid length 3, expected an "
         "array of length 4"},
        {"hall key too short", false, with(false, "keys", "[[8,8,15]]"),
         "invalid args `config` for command `set_key_config_4k`: invalid length 3, expected "
         "struct KeyConfig with 4 elements"},
        {"enable_hs sorts before keys", false,
         R"({"config":{"keys":[],"jitters_elimination_time":120,"continuous_report":false,"kalman_filter":true,"enable_hs":1}})",
         "invalid args `config` for command `set_key_config_4k`: invalid type: integer `1`, "
         "expected a boolean"},
        {"debounce 65536", false, with(false, "jitters_elimination_time", "65536"),
         "invalid args `config` for command `set_key_config_4k`: invalid value: integer "
         "`65536`, expected u16"},
    };
    // Every case's args is JSON text, either dumped by with() or written out directly, and is
    // parsed before the reader runs.
    for (const auto& c : cases) {
        const nlohmann::json args = nlohmann::json::parse(c.args);
        const std::string error =
            c.light ? config::read_light_argument("set_light_config_4k", args).error()
                    : config::read_key_argument("set_key_config_4k", args).error();
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// A JSON binary value as the whole arguments object is refused, and the message names the bytes
// payload.
TEST(Quillon4kJsonTest, BytesPayloadIsRefused) {
    const auto args = nlohmann::json::binary({1, 2, 3});
    EXPECT_EQ(config::read_key_argument("set_key_config_4k", args).error(),
              "invalid args `config` for command `set_key_config_4k`: command set_key_config_4k "
              "expected a value for key config but the IPC call used a bytes payload");
}

// ---- raw configuration text -----------------------------------------------------------------

config::Config default_config() {
    return config::Config{default_key(), default_light()};
}

// getline drops each newline, so a blank line becomes an empty string and no empty entry follows
// the final newline.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(Quillon4kTomlTest, DefaultTextHasTheLayout) {
    const std::string text = config::write_raw_config(default_config());
    ASSERT_TRUE(text.ends_with("blue = 0\n"));
    // The text ends with exactly one newline after the last value, with no blank line at the end.
    ASSERT_FALSE(text.ends_with("\n\n"));
    const std::vector<std::string> lines = lines_of(text);
    // The 82 lines break down as follows. The [key] table has four scalars, followed by four
    // [[key.keys]] blocks of five lines each. Then come [light] with 21 scalars, four colour
    // blocks and the two colour tables. A blank line sits before every header after the first.
    // Scalars are written before nested tables, so led_colors, though declared first, appears
    // after increase_difficulty.
    ASSERT_EQ(lines.size(), 82u);
    const std::vector<std::pair<std::size_t, std::string>> expected = {
        {1, "[key]"},
        {2, "jitters_elimination_time = 120"},
        {3, "continuous_report = false"},
        {4, "kalman_filter = true"},
        {5, "enable_hs = true"},
        {6, ""},
        {7, "[[key.keys]]"},
        {8, "press_percentage = 8"},
        {9, "release_percentage = 8"},
        {10, "dead_zone = 15"},
        {11, "key_data = [29, 0, 0, 0, 0, 0]"},
        {29, "key_data = [25, 0, 0, 0, 0, 0]"},
        {30, ""},
        {31, "[light]"},
        {32, "lighting_mode = 7"},
        {33, "lighting_mode_sleep = 0"},
        {52, "increase_difficulty = 24"},
        {53, ""},
        {54, "[[light.led_colors]]"},
        {55, "red = 255"},
        {72, "blue = 255"},
        {73, ""},
        {74, "[light.low_speed_color]"},
        {78, ""},
        {79, "[light.high_speed_color]"},
        {80, "red = 255"},
        {82, "blue = 0"},
    };
    for (const auto& [number, line] : expected)
        EXPECT_EQ(lines[number - 1], line) << number;
    // Starting at index 1 skips the first header, which has no line above it. Every later header
    // must follow a blank line.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].starts_with("[")) {
            EXPECT_EQ(lines[i - 1], "") << i + 1;
        }
    }
}

TEST(Quillon4kTomlTest, WrittenTextReadsBack) {
    config::Config changed = default_config();
    // A two-code binding, the last effect number as the sleep effect and a colour with three
    // different parts must all survive a write followed by a read.
    changed.key.keys[3].key_data = {quillon::keycode::KeyCode::LCtrl, quillon::keycode::KeyCode::A};
    changed.light.lighting_mode_sleep = config::LightingMode::SpeedLightMode;
    changed.light.high_speed_color = {0, 128, 255};
    for (const config::Config& c : {default_config(), changed}) {
        EXPECT_EQ(config::read_raw_config(config::write_raw_config(c)), c);
    }
}

struct TextCase {
    std::string name;
    std::string text;
    std::string message;
    std::vector<std::string> path;
};

TEST(Quillon4kTomlTest, BadTextIsRefusedWithMessageAndKeyPath) {
    const std::string text = config::write_raw_config(default_config());
    // The default text with one line replaced (or removed).
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        const auto at = changed.find(from + "\n");
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            changed.replace(at, from.size() + 1, to.empty() ? "" : to + "\n");
        }
        return changed;
    };
    // Paths name tables and fields but no array index: the bad press_percentage in a [[key.keys]]
    // block reports key, keys, press_percentage. A missing field reports the table that lacks it,
    // and a non-table value for light reports light's first missing field.
    const std::vector<TextCase> cases = {
        {"effect 12",
         replaced("lighting_mode = 7", "lighting_mode = 12"),
         "invalid value: 12, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11",
         {"light", "lighting_mode"}},
        {"effect 300",
         replaced("lighting_mode_sleep = 0", "lighting_mode_sleep = 300"),
         "invalid value: integer `300`, expected u8",
         {"light", "lighting_mode_sleep"}},
        {"float percentage",
         replaced("press_percentage = 8", "press_percentage = 8.0"),
         "invalid type: floating point `8.0`, expected u8",
         {"key", "keys", "press_percentage"}},
        {"no max_lum_freeze_time",
         replaced("max_lum_freeze_time = 50", ""),
         "missing field `max_lum_freeze_time`",
         {"light"}},
        {"keys as numbers",
         "[key]\nkeys = [8, 8, 15, 4]\n",
         "invalid type: integer `8`, expected struct KeyConfig",
         {"key", "keys"}},
        {"colour as a number",
         "[light]\nlow_speed_color = 16777215\n",
         "invalid type: integer `16777215`, expected struct Rgb",
         {"light", "low_speed_color"}},
        {"light as a date", "light = 1979-05-27\n", "missing field `led_colors`", {"light"}},
    };
    for (const auto& c : cases) {
        const auto read = config::read_raw_config(c.text);
        ASSERT_FALSE(read.has_value()) << c.name;
        EXPECT_EQ(read.error().message, c.message) << c.name;
        EXPECT_EQ(read.error().path, c.path) << c.name;
        // Only the presence of a position is checked here, not its exact line.
        EXPECT_GT(read.error().begin.line, 0u) << c.name;
    }
}

// The block removed and repeated is the third hall key, bound to C.
TEST(Quillon4kTomlTest, HallKeyBlocksAreCounted) {
    const std::string text = config::write_raw_config(default_config());
    const std::string block =
        "[[key.keys]]\npress_percentage = 8\nrelease_percentage = 8\ndead_zone = 15\n"
        "key_data = [6, 0, 0, 0, 0, 0]\n\n";
    const auto at = text.find(block);
    ASSERT_NE(at, std::string::npos);

    std::string three = text;
    three.erase(at, block.size());
    const auto short_read = config::read_raw_config(three);
    ASSERT_FALSE(short_read.has_value());
    // Dropping one block leaves three, and the reader refuses on the length.
    EXPECT_EQ(short_read.error().message, "invalid length 3, expected an array of length 4");

    std::string five = text;
    // The copy goes in front of the original third block, giving Z, X, C, C, V. The read succeeds
    // with the first four, so keys[3] is the original C block and the V block is not kept.
    five.insert(at, block);
    const auto long_read = config::read_raw_config(five);
    ASSERT_TRUE(long_read.has_value()) << long_read.error().to_string();
    EXPECT_EQ(long_read->key.keys[3].key_data[0], quillon::keycode::KeyCode::C);
}

TEST(Quillon4kTomlTest, EmptyAndHalfTextsNameTheMissingTable) {
    // Empty text reports key, the first table in Config. Text cut just before [light] reports
    // light.
    EXPECT_EQ(config::read_raw_config("").error().message, "missing field `key`");
    const std::string text = config::write_raw_config(default_config());
    const auto light = text.find("[light]");
    EXPECT_EQ(config::read_raw_config(text.substr(0, light)).error().message,
              "missing field `light`");
}

}  // namespace
