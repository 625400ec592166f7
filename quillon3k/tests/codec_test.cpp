// The SE v2 records in their three encodings: the device blob, the command JSON and the raw
// configuration text.

#include <gtest/gtest.h>

#include <sstream>

#include "quillon3k/cbor.hpp"
#include "quillon3k/config.hpp"

namespace {

using namespace quillon3k;
using quillon::keycode::KeyCode;
using Blob = std::vector<std::uint8_t>;

// Reads whitespace-separated hex pairs. Reading stops at the first token that does not parse, so a
// typo quietly shortens the blob.
Blob hex(std::string_view text) {
    Blob out;
    std::istringstream in{std::string(text)};
    unsigned byte = 0;
    while (in >> std::hex >> byte)
        out.push_back(static_cast<std::uint8_t>(byte));
    return out;
}

// Written out by the encoding rules: "ks" with three per-key maps (Z, X, C), "sbd" Escape,
// "jet" 15, "cr" false, "kf" true.
const Blob kDefaultKeyBlob =
    hex("A5 62 6B 73 83"
        " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 18 1D 00 00 00 00 00"
        " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 18 1B 00 00 00 00 00"
        " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 06 00 00 00 00 00"
        " 63 73 62 64 86 18 29 00 00 00 00 00"
        " 63 6A 65 74 0F 62 63 72 F4 62 6B 66 F5");

// The blob for a default cbor::Light, whose debug form shows all colors as 0xFFFFFFFF, mode 3,
// brightness 50 and sleep 120.
const Blob kDefaultLightBlob =
    hex("A4 61 63 83 1A FF FF FF FF 1A FF FF FF FF 1A FF FF FF FF"
        " 62 6B 6D 03 62 6D 62 18 32 62 73 74 18 78");

// Red, green and blue, Solid, brightness 50, sleep after 120 s.
const Blob kPrimariesBlob =
    hex("A4 61 63 83 1A 00 FF 00 00 19 FF 00 18 FF 62 6B 6D 03 62 6D 62 18 32 62 73 74 18 78");

cbor::Light primaries() {
    cbor::Light light;
    // These colors have no 0xFF top byte, unlike what pack produces, so this record tests raw
    // device words rather than converted ones.
    light.led_colors = {0xFF0000, 0x00FF00, 0x0000FF};
    return light;
}

// ---- device blob ------------------------------------------------------------------------

TEST(Quillon3kCborTest, RecordsEncodeToTheExactBlobs) {
    // The literal's length is checked on its own, so a hex typo shows up apart from any encoder
    // change.
    EXPECT_EQ(kDefaultKeyBlob.size(), 101u);
    EXPECT_EQ(cbor::to_cbor(cbor::Keyboard{}), kDefaultKeyBlob);
    EXPECT_EQ(kDefaultLightBlob.size(), 33u);
    EXPECT_EQ(cbor::to_cbor(cbor::Light{}), kDefaultLightBlob);
    EXPECT_EQ(kPrimariesBlob.size(), 28u);
    EXPECT_EQ(cbor::to_cbor(primaries()), kPrimariesBlob);
}

// CBOR stores an integer below 24 in one byte, up to 255 in two, up to 65535 in three and up to
// 2^32-1 in five. The small keyboard keeps every number below 24, which gives 98 bytes.
TEST(Quillon3kCborTest, BlobLengthsFollowTheWidthOfEachNumber) {
    cbor::Keyboard small;
    for (auto& key : small.key_configs)
        key = cbor::KeyRTConfig{1, 2, 3, {4, 5, 6, 7, 8, 9}};
    small.side_btn_key_data = {1, 2, 3, 4, 5, 6};
    small.jitters_elimination_time = 0;
    cbor::Keyboard large;
    for (auto& key : large.key_configs) {
        key = cbor::KeyRTConfig{255, 255, 255, {255, 255, 255, 255, 255, 255}};
    }
    large.side_btn_key_data.fill(255);
    large.jitters_elimination_time = 65535;
    EXPECT_EQ(cbor::to_cbor(small).size(), 98u);
    // 3 keys × 9 numbers growing by one byte each, plus 6 side-button bytes, is 33, and 65535 adds
    // 2 more: 98 + 35 = 133.
    EXPECT_EQ(cbor::to_cbor(large).size(), 133u);
    // All small values give 19 bytes. Three 0xFFFFFFFF colors add 4 each, 255 adds 1 twice, and
    // 65535 adds 2: 19 + 16 = 35.
    EXPECT_EQ(cbor::to_cbor(cbor::Light{{1, 2, 3}, 4, 5, 6}).size(), 19u);
    EXPECT_EQ(
        cbor::to_cbor(cbor::Light{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 255, 255, 65535}).size(),
        35u);
}

TEST(Quillon3kCborTest, RecordsRoundTripThroughTheirBlobs) {
    cbor::Keyboard keyboard;
    keyboard.key_configs[0] = cbor::KeyRTConfig{0, 255, 7, {0xE1, 4, 5, 6, 7, 8}};
    keyboard.side_btn_key_data = {0xE0, 6, 0, 0, 0, 0};
    keyboard.continuous_report = true;
    // Both the default record and one with wide values in the first key must decode back equal to
    // what was encoded.
    for (const cbor::Keyboard& k : {cbor::Keyboard{}, keyboard}) {
        EXPECT_EQ(cbor::keyboard_from_cbor(cbor::to_cbor(k)), k);
    }
    // Mode 200 survives the blob round trip because the device record holds any byte; only
    // Light::try_from would refuse it.
    for (const cbor::Light& l : {cbor::Light{}, primaries(), cbor::Light{{0, 1, 2}, 200, 0, 0}}) {
        EXPECT_EQ(cbor::light_from_cbor(cbor::to_cbor(l)), l);
    }
    const auto key = config::Key::try_from(cbor::Keyboard{});
    const auto light = config::Light::try_from(cbor::Light{});
    ASSERT_TRUE(key && light);
    // Going device to interface and back gives the exact default blobs again, so try_from and from
    // invert each other for the defaults.
    EXPECT_EQ(cbor::to_cbor(cbor::Keyboard::from(*key)), kDefaultKeyBlob);
    EXPECT_EQ(cbor::to_cbor(cbor::Light::from(*light)), kDefaultLightBlob);
}

TEST(Quillon3kCborTest, OtherShapesOfTheSameRecordDecode) {
    // Another key order, and a map of indefinite length closed by a break.
    const Blob reordered =
        hex("A4 62 73 74 18 78 62 6D 62 18 32 62 6B 6D 03 61 63 83 1A 00 FF 00 00 19 FF 00 18 FF");
    Blob indefinite = kPrimariesBlob;
    // In CBOR, 0xBF opens an indefinite-length map and 0xFF closes it, so only the header byte
    // changes and a break is appended.
    indefinite[0] = 0xBF;
    indefinite.push_back(0xFF);
    // A short light blob as the keypad sends it: padded with zeros to 62 bytes.
    Blob padded = kPrimariesBlob;
    // Trailing zeros after a complete map are ignored when decoding.
    padded.resize(62, 0);
    for (const Blob& blob : {reordered, indefinite, padded}) {
        EXPECT_EQ(cbor::light_from_cbor(blob), primaries());
    }
    // The side button's binding as a byte string.
    Blob bytes = kDefaultKeyBlob;
    const Blob sbd_array = hex("63 73 62 64 86 18 29 00 00 00 00 00");
    const Blob sbd_bytes = hex("63 73 62 64 46 29 00 00 00 00 00");
    // The side-button entry is swapped in place, so the rest of the default blob stays byte for
    // byte the same.
    const auto at = std::search(bytes.begin(), bytes.end(), sbd_array.begin(), sbd_array.end());
    ASSERT_NE(at, bytes.end());
    bytes.erase(at, at + static_cast<long>(sbd_array.size()));
    bytes.insert(at, sbd_bytes.begin(), sbd_bytes.end());
    EXPECT_EQ(cbor::keyboard_from_cbor(bytes), cbor::Keyboard{});
}

TEST(Quillon3kCborTest, MalformedBlobsAreParseFailures) {
    for (const Blob* full : {&kDefaultKeyBlob, &kDefaultLightBlob}) {
        // Every proper prefix, including the empty blob at n = 0, must fail in both decoders with
        // the parse error kind.
        for (std::size_t n = 0; n < full->size(); ++n) {
            const Blob cut(full->begin(), full->begin() + static_cast<long>(n));
            const auto key = cbor::keyboard_from_cbor(cut);
            const auto light = cbor::light_from_cbor(cut);
            ASSERT_FALSE(key.has_value() || light.has_value()) << n;
            EXPECT_TRUE(key.error().is<quillon::error::ConfigCborParseFailed>()) << n;
            EXPECT_TRUE(light.error().is<quillon::error::ConfigCborParseFailed>()) << n;
        }
    }
    // Without "sbd".
    const Blob no_sbd =
        hex("A4 62 6B 73 83"
            " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 18 1D 00 00 00 00 00"
            " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 18 1B 00 00 00 00 00"
            " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 06 00 00 00 00 00"
            " 63 6A 65 74 0F 62 63 72 F4 62 6B 66 F5");
    // A required field that is missing fails the decode, even though the map is otherwise well
    // formed.
    EXPECT_FALSE(cbor::keyboard_from_cbor(no_sbd));
    // "km" 256 does not fit its byte; "st" as a boolean is no number.
    EXPECT_FALSE(cbor::light_from_cbor(
        hex("A4 61 63 83 00 00 00 62 6B 6D 19 01 00 62 6D 62 00 62 73 74 00")));
    EXPECT_FALSE(
        cbor::light_from_cbor(hex("A4 61 63 83 00 00 00 62 6B 6D 00 62 6D 62 00 62 73 74 F5")));
}

TEST(Quillon3kCborTest, DebugForms) {
    // The keyboard's debug text uses capitalized field names, while the light's uses the
    // snake_case names.
    EXPECT_EQ(cbor::debug(cbor::Keyboard{}),
              "Keyboard { KeyConfigs: [KeyRTConfig { PressPercentage: 10, ReleasePercentage: 10, "
              "DeadZone: 20, KeyData: [29, 0, 0, 0, 0, 0] }, KeyRTConfig { PressPercentage: 10, "
              "ReleasePercentage: 10, DeadZone: 20, KeyData: [27, 0, 0, 0, 0, 0] }, KeyRTConfig { "
              "PressPercentage: 10, ReleasePercentage: 10, DeadZone: 20, KeyData: [6, 0, 0, 0, 0, "
              "0] }], SideBtnKeyData: [41, 0, 0, 0, 0, 0], JittersEliminationTime: 15, "
              "ContinuousReport: false, KalmanFilter: true }");
    EXPECT_EQ(cbor::debug(cbor::Light{}),
              "Light { led_colors: [4294967295, 4294967295, 4294967295], led_mode: 3, "
              "max_brightness: 50, sleep_time: 120 }");
}

// ---- command arguments and results ----------------------------------------------------------

config::Key default_key() {
    // Safe to dereference: Key::try_from never fails, and the default Light's mode byte 3 is in
    // range.
    return *config::Key::try_from(cbor::Keyboard{});
}
config::Light default_light() {
    return *config::Light::try_from(cbor::Light{});
}

// Compact JSON with members in the order of the Describe record; the test cases below edit this
// text.
const std::string kDefaultLightJson =
    R"({"led_colors":[{"red":255,"green":255,"blue":255},{"red":255,"green":255,"blue":255},)"
    R"({"red":255,"green":255,"blue":255}],"lighting_mode":3,"max_brightness":50,"sleep_time":120})";

TEST(Quillon3kJsonTest, RecordsAreWrittenCompactAndReadBack) {
    EXPECT_EQ(quillon::codec::json::write(default_light()), kDefaultLightJson);
    EXPECT_EQ(quillon::codec::json::write(default_key()),
              R"({"keys":[{"press_percentage":10,"release_percentage":10,"dead_zone":20,)"
              R"("key_data":[29,0,0,0,0,0]},{"press_percentage":10,"release_percentage":10,)"
              R"("dead_zone":20,"key_data":[27,0,0,0,0,0]},{"press_percentage":10,)"
              R"("release_percentage":10,"dead_zone":20,"key_data":[6,0,0,0,0,0]}],)"
              R"("side_btn":[41,0,0,0,0,0],"jitters_elimination_time":15,)"
              R"("continuous_report":false,"kalman_filter":true})");

    config::Key key = default_key();
    // Unset places in the array default to None, so the combination also round-trips with empty
    // places.
    key.side_btn = {KeyCode::LCtrl, KeyCode::C};
    config::Light light = default_light();
    light.lighting_mode = config::LightingMode::Off;
    // Wraps a record as the `config` member, which is the shape read_argument looks up.
    const auto args = [](const std::string& record) {
        return nlohmann::json{{"config", nlohmann::json::parse(record)}};
    };
    EXPECT_EQ(
        config::read_key_argument("set_key_config_3k", args(quillon::codec::json::write(key))),
        key);
    EXPECT_EQ(config::read_light_argument("set_light_config_3k",
                                          args(quillon::codec::json::write(light))),
              light);
}

TEST(Quillon3kJsonTest, ArrayFormsAndUnknownMembersRead) {
    // Array forms are read by position in Describe order: keys, side_btn, time, continuous_report,
    // kalman_filter.
    const std::string array_key =
        R"([[[8,8,15,[29,0,0,0,0,0]],[8,8,15,[27,0,0,0,0,0]],[8,8,15,[6,0,0,0,0,0]]],)"
        R"([41,0,0,0,0,0],15,false,true])";
    const auto key = config::read_key_argument(
        "set_key_config_3k", nlohmann::json{{"config", nlohmann::json::parse(array_key)}});
    ASSERT_TRUE(key.has_value()) << key.error();
    // The other five places in the binding are None, so the comparison needs only the one code.
    EXPECT_EQ(key->keys[1], (config::KeyConfig{8, 8, 15, {KeyCode::X}}));
    EXPECT_EQ(key->side_btn[0], KeyCode::Escape);
    EXPECT_TRUE(key->kalman_filter);

    nlohmann::json light = nlohmann::json::parse(kDefaultLightJson);
    // A color may also be given as a three-element array instead of an object.
    light["led_colors"][0] = nlohmann::json::parse("[255,0,0]");
    light["extra"] = "anything";
    // Unknown members are ignored even when their value has an unrelated type.
    light["led_colors"][1]["alpha"] = nlohmann::json::array();
    const auto read = config::read_light_argument("set_light_config_3k", {{"config", light}});
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->led_colors[0], (config::Rgb{255, 0, 0}));
    EXPECT_EQ(read->led_colors[1], (config::Rgb{255, 255, 255}));
}

TEST(Quillon3kJsonTest, UnreadableArgumentsAnswerThePlainText) {
    // There is no closing bracket and no fifth element, so each case completes the array
    // differently.
    const std::string array_key =
        R"([[[8,8,15,[29,0,0,0,0,0]],[8,8,15,[27,0,0,0,0,0]],[8,8,15,[6,0,0,0,0,0]]],)"
        R"([41,0,0,0,0,0],15,false)";
    const auto light_with = [](const std::string& member, const std::string& value) {
        nlohmann::json record = nlohmann::json::parse(kDefaultLightJson);
        // An empty value means remove the member rather than replace it.
        if (value.empty()) {
            record.erase(member);
        } else {
            record[member] = nlohmann::json::parse(value);
        }
        return record;
    };
    // lighting_mode comes before sleep_time in the record, so only the first missing field in that
    // order is reported.
    nlohmann::json no_mode_no_sleep = light_with("sleep_time", "");
    no_mode_no_sleep.erase("lighting_mode");
    struct Case {
        bool light;
        nlohmann::json config;
        std::string error;
    };
    // The 4 vs 256 cases show the two-step mode check: width first, then the effect list. JSON
    // refuses an extra array element, while the TOML test below accepts one.
    const std::vector<Case> cases = {
        {true, light_with("sleep_time", ""), "missing field `sleep_time`"},
        {true, no_mode_no_sleep, "missing field `lighting_mode`"},
        {true, light_with("lighting_mode", "4"), "invalid value: 4, expected one of: 0, 1, 2, 3"},
        {true, light_with("lighting_mode", "256"), "invalid value: integer `256`, expected u8"},
        {true, light_with("led_colors", R"({"a":1})"),
         "invalid type: map, expected an array of length 3"},
        {true, light_with("led_colors", "[16711680,0,0]"),
         "invalid type: integer `16711680`, expected struct Rgb"},
        {true, light_with("led_colors", R"([{"red":1,"green":2},[1,2,3],[1,2,3]])"),
         "missing field `blue`"},
        {true, light_with("led_colors", "[[255,0],[1,2,3],[1,2,3]]"),
         "invalid length 2, expected struct Rgb with 3 elements"},
        {true, light_with("max_brightness", "12.5"),
         "invalid type: floating point `12.5`, expected u8"},
        {false, nlohmann::json::parse(array_key + "]"),
         "invalid length 4, expected struct Key with 5 elements"},
        {false, nlohmann::json::parse(array_key + ",true,1]"),
         "invalid length 6, expected fewer elements in array"},
        {false, nlohmann::json::parse(array_key + ",0]"),
         "invalid type: integer `0`, expected a boolean"},
        {false, nlohmann::json::parse(R"([[[8,8,15]],[41,0,0,0,0,0],15,false,true])"),
         "invalid length 3, expected struct KeyConfig with 4 elements"},
    };
    for (const auto& c : cases) {
        const nlohmann::json args = {{"config", c.config}};
        const std::string command = c.light ? "set_light_config_3k" : "set_key_config_3k";
        const std::string error = c.light ? config::read_light_argument(command, args).error()
                                          : config::read_key_argument(command, args).error();
        // The whole text must match, so this checks both the prefix from read_argument and the
        // codec's message.
        EXPECT_EQ(error, "invalid args `config` for command `" + command + "`: " + c.error)
            << c.config.dump();
    }
}

// ---- raw configuration text -----------------------------------------------------------------

const std::string kDefaultText = R"([key]
side_btn = [41, 0, 0, 0, 0, 0]
jitters_elimination_time = 15
continuous_report = false
kalman_filter = true

[[key.keys]]
press_percentage = 10
release_percentage = 10
dead_zone = 20
key_data = [29, 0, 0, 0, 0, 0]

[[key.keys]]
press_percentage = 10
release_percentage = 10
dead_zone = 20
key_data = [27, 0, 0, 0, 0, 0]

[[key.keys]]
press_percentage = 10
release_percentage = 10
dead_zone = 20
key_data = [6, 0, 0, 0, 0, 0]

[light]
lighting_mode = 3
max_brightness = 50
sleep_time = 120

[[light.led_colors]]
red = 255
green = 255
blue = 255

[[light.led_colors]]
red = 255
green = 255
blue = 255

[[light.led_colors]]
red = 255
green = 255
blue = 255
)";

config::Config default_config() {
    // The default device records converted, matching kDefaultText.
    return config::Config{default_key(), default_light()};
}

TEST(Quillon3kTomlTest, DefaultTextIsLaidOutExactly) {
    const std::string text = config::write_raw_config(default_config());
    EXPECT_EQ(text, kDefaultText);
    // 43 newlines pins the layout: one blank line between tables and a trailing newline at the
    // end.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 43);
    EXPECT_EQ(config::read_raw_config(text), default_config());
}

TEST(Quillon3kTomlTest, OtherFormsOfTheSameRecordsRead) {
    config::Config changed = default_config();
    changed.key.side_btn = {KeyCode::LCtrl, KeyCode::C};
    changed.light.led_colors[2] = {1, 2, 3};
    changed.light.lighting_mode = config::LightingMode::Off;
    // Changed values, including an Off mode and a two-code side button, must survive the TOML
    // round trip.
    EXPECT_EQ(config::read_raw_config(config::write_raw_config(changed)), changed);

    // Inline tables, dotted keys, array forms, another order, extra keys and a seventh code.
    const std::string text = R"(
light.sleep_time = 120
light.max_brightness = 50
light.lighting_mode = 3
light.led_colors = [{ red = 255, green = 255, blue = 255 }, [255, 255, 255, 9], { blue = 255, green = 255, red = 255, note = "x" }]
comment = "ignored"

[key]
kalman_filter = true
continuous_report = false
jitters_elimination_time = 15
side_btn = [41, 0, 0, 0, 0, 0, 77]
keys = [[10, 10, 20, [29, 0, 0, 0, 0, 0]], { press_percentage = 10, release_percentage = 10, dead_zone = 20, key_data = [27, 0, 0, 0, 0, 0] }, [10, 10, 20, [6, 0, 0, 0, 0, 0], "extra"]]

[key.unknown]
whatever = [1, 2]
)";
    // Unlike JSON, the TOML reader accepts arrays longer than the record, such as a seventh
    // side-button code or a fourth color value, and ignores the extra items.
    const auto read = config::read_raw_config(text);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(*read, default_config());
}

// "invalid value: 165, expected one of: 0, 1, ..., 164, 224, ..., 251"
std::string not_a_key_code(int byte) {
    std::string text = "invalid value: " + std::to_string(byte) + ", expected one of: ";
    // Lists 0 to 164 and 224 to 251, the values these tests expect a key code to accept; 165 falls
    // in the skipped range, so it is refused.
    for (int code = 0; code <= 251; ++code) {
        if (code > 164 && code < 224) continue;
        if (code > 0) text += ", ";
        text += std::to_string(code);
    }
    return text;
}

TEST(Quillon3kTomlTest, BadTextIsRefusedWithMessageAndKeyPath) {
    const auto replaced = [](const std::string& from, const std::string& to) {
        std::string text = kDefaultText;
        // Matching the trailing newline too keeps the match to one whole line, and an empty
        // replacement removes that line completely.
        const auto at = text.find(from + "\n");
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size() + 1, to.empty() ? "" : to + "\n");
        return text;
    };
    // The third hall key's block without its dead zone, or with a bad one.
    const auto third_block = [](const std::string& dead_zone) {
        std::string text = kDefaultText;
        // Only the third hall key's binding starts with 6, so this finds its block. The 15
        // characters replaced are "dead_zone = 20" plus its newline.
        const auto at = text.find("dead_zone = 20\nkey_data = [6");
        text.replace(at, 15, dead_zone.empty() ? "" : dead_zone + "\n");
        return text;
    };
    struct Case {
        std::string text;
        std::string message;
        std::vector<std::string> path;
    };
    // Paths name tables and keys with no array index. A missing field is reported at its parent's
    // path, and empty text fails on `key` with an empty path.
    const std::vector<Case> cases = {
        {replaced("lighting_mode = 3", "lighting_mode = 4"),
         "invalid value: 4, expected one of: 0, 1, 2, 3",
         {"light", "lighting_mode"}},
        {replaced("side_btn = [41, 0, 0, 0, 0, 0]", ""), "missing field `side_btn`", {"key"}},
        {replaced("kalman_filter = true", "kalman_filter = 1"),
         "invalid type: integer `1`, expected a boolean",
         {"key", "kalman_filter"}},
        {replaced("jitters_elimination_time = 15", "jitters_elimination_time = 65536"),
         "invalid value: integer `65536`, expected u16",
         {"key", "jitters_elimination_time"}},
        {replaced("side_btn = [41, 0, 0, 0, 0, 0]", "side_btn = { a = 1 }"),
         "invalid type: map, expected an array of length 6",
         {"key", "side_btn"}},
        {replaced("side_btn = [41, 0, 0, 0, 0, 0]", "side_btn = [41, 0, 0, 0, 0]"),
         "invalid length 5, expected an array of length 6",
         {"key", "side_btn"}},
        {replaced("side_btn = [41, 0, 0, 0, 0, 0]", "side_btn = [165, 0, 0, 0, 0, 0]"),
         not_a_key_code(165),
         {"key", "side_btn"}},
        {third_block("dead_zone = -1"),
         "invalid value: integer `-1`, expected u8",
         {"key", "keys", "dead_zone"}},
        {third_block(""), "missing field `dead_zone`", {"key", "keys"}},
        {"", "missing field `key`", {}},
        {"[key]\nside_btn = \"x\"\n[light]\nsleep_time = 1\n",
         "invalid type: string \"x\", expected an array of length 6",
         {"key", "side_btn"}},
    };
    // The last case has a valid light table but a bad key table, and the failure is about
    // key.side_btn.
    for (const auto& c : cases) {
        const auto read = config::read_raw_config(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error().message, c.message) << c.text;
        EXPECT_EQ(read.error().path, c.path) << c.text;
    }
}

}  // namespace
