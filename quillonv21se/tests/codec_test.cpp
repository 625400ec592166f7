// The SE v2.1 records in their three encodings: the device blob, the command JSON and the raw
// configuration text.

#include <gtest/gtest.h>

#include <sstream>

#include "quillonv21se/cbor.hpp"
#include "quillonv21se/config.hpp"

namespace {

using namespace quillonv21se;
using quillon::keycode::KeyCode;
using Blob = std::vector<std::uint8_t>;

// Turns whitespace-separated hex tokens into bytes; reading stops at the first token that does not
// parse as hex, and empty text gives an empty blob.
Blob hex(std::string_view text) {
    Blob out;
    std::istringstream in{std::string(text)};
    unsigned byte = 0;
    while (in >> std::hex >> byte)
        out.push_back(static_cast<std::uint8_t>(byte));
    return out;
}

// Written out by the encoding rules: "ks" with three per-key maps (Z, X, C), "sb" with three
// ordinary-key maps (Escape, F10, F11), "jet" 120, "cr" false, "kf" true.
const Blob kDefaultKeyBlob =
    hex("A5 62 6B 73 83"
        " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 18 1D 00 00 00 00 00"
        " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 18 1B 00 00 00 00 00"
        " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 06 00 00 00 00 00"
        " 62 73 62 83"
        " A1 62 6B 64 86 18 29 00 00 00 00 00"
        " A1 62 6B 64 86 18 43 00 00 00 00 00"
        " A1 62 6B 64 86 18 44 00 00 00 00 00"
        " 63 6A 65 74 18 78 62 63 72 F4 62 6B 66 F5");

const Blob kDefaultLightBlob =
    hex("A4 61 63 83 1A FF FF FF FF 1A FF FF FF FF 1A FF FF FF FF"
        " 62 6B 6D 03 62 6D 62 18 32 62 73 74 18 78");

// ---- device blob ------------------------------------------------------------------------

TEST(QuillonV21seCborTest, DefaultsEncodeToTheExactBlobs) {
    // The exact sizes pin the layout: every number must be written in its shortest CBOR width, as
    // the next test shows.
    EXPECT_EQ(kDefaultKeyBlob.size(), 130u);
    EXPECT_EQ(cbor::to_cbor(cbor::Keyboard{}), kDefaultKeyBlob);
    EXPECT_EQ(kDefaultLightBlob.size(), 33u);
    EXPECT_EQ(cbor::to_cbor(cbor::Light{}), kDefaultLightBlob);
}

// CBOR gives a number below 24 no extra byte, 24 to 255 one extra byte and 256 to 65535 two. The
// defaults carry six extra bytes (bindings 29, 27, 41, 67, 68 and jet 120) over a record whose
// numbers are all below 24, so small is 130 − 6 = 124. Large adds 9 extra bytes per hall key, 6
// per ordinary key and 2 for 65535: 124 + 27 + 18 + 2 = 171.
TEST(QuillonV21seCborTest, BlobLengthsFollowTheWidthOfEachNumber) {
    cbor::Keyboard small;
    for (auto& key : small.key_configs)
        key = cbor::KeyRTConfig{1, 2, 3, {4, 5, 6, 7, 8, 9}};
    for (auto& key : small.side_btn_key_configs)
        key.key_data = {1, 2, 3, 4, 5, 6};
    small.jitters_elimination_time = 0;
    cbor::Keyboard large;
    for (auto& key : large.key_configs) {
        key = cbor::KeyRTConfig{255, 255, 255, {255, 255, 255, 255, 255, 255}};
    }
    for (auto& key : large.side_btn_key_configs)
        key.key_data.fill(255);
    large.jitters_elimination_time = 65535;
    EXPECT_EQ(cbor::to_cbor(small).size(), 124u);
    EXPECT_EQ(cbor::to_cbor(large).size(), 171u);
}

TEST(QuillonV21seCborTest, RecordsRoundTripThroughTheirBlobs) {
    cbor::Keyboard keyboard;
    keyboard.side_btn_key_configs[1].key_data = {0xE3, 0, 0, 0, 0, 0};
    keyboard.key_configs[2].dead_zone = 0;
    keyboard.kalman_filter = false;
    // Both the default record and a changed one must decode to equal records, including 0xE3 in a
    // binding, a zero dead zone and a false flag.
    for (const cbor::Keyboard& k : {cbor::Keyboard{}, keyboard}) {
        EXPECT_EQ(cbor::keyboard_from_cbor(cbor::to_cbor(k)), k);
    }
    // 0xFF8000 has a zero top byte, unlike the defaults, and sleep_time 65535 takes the widest
    // encoding.
    for (const cbor::Light& l : {cbor::Light{}, cbor::Light{{0, 0xFF8000, 7}, 10, 1, 65535}}) {
        EXPECT_EQ(cbor::light_from_cbor(cbor::to_cbor(l)), l);
    }
    const auto key = config::Key::try_from(cbor::Keyboard{});
    const auto light = config::Light::try_from(cbor::Light{});
    ASSERT_TRUE(key && light);
    // Passing the defaults through the interface form and back must give the same blobs, so
    // Light::from has to restore the 0xFF top byte that unpack drops, and the bindings must come
    // back as the same six bytes.
    EXPECT_EQ(cbor::to_cbor(cbor::Keyboard::from(*key)), kDefaultKeyBlob);
    EXPECT_EQ(cbor::to_cbor(cbor::Light::from(*light)), kDefaultLightBlob);
}

TEST(QuillonV21seCborTest, MalformedBlobsAreParseFailures) {
    for (const Blob* full : {&kDefaultKeyBlob, &kDefaultLightBlob}) {
        // Every proper prefix, from the empty blob up to one byte short, must fail in both
        // readers, and with ConfigCborParseFailed rather than any other error.
        for (std::size_t n = 0; n < full->size(); ++n) {
            const Blob cut(full->begin(), full->begin() + static_cast<long>(n));
            const auto key = cbor::keyboard_from_cbor(cut);
            const auto light = cbor::light_from_cbor(cut);
            ASSERT_FALSE(key.has_value() || light.has_value()) << n;
            EXPECT_TRUE(key.error().is<quillon::error::ConfigCborParseFailed>()) << n;
            EXPECT_TRUE(light.error().is<quillon::error::ConfigCborParseFailed>()) << n;
        }
    }
    // Only two ordinary keys: the array ends before the third.
    const Blob two_normal_keys =
        hex("A5 62 6B 73 83"
            " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 18 1D 00 00 00 00 00"
            " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 18 1B 00 00 00 00 00"
            " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 06 00 00 00 00 00"
            " 62 73 62 82"
            " A1 62 6B 64 86 18 29 00 00 00 00 00"
            " A1 62 6B 64 86 18 43 00 00 00 00 00"
            " 63 6A 65 74 18 78 62 63 72 F4 62 6B 66 F5");
    // This blob is complete CBOR, so the reader must also refuse an array of ordinary keys with
    // fewer than three entries.
    EXPECT_FALSE(cbor::keyboard_from_cbor(two_normal_keys));
    // An ordinary key given as a byte string instead of a map.
    Blob as_bytes = kDefaultKeyBlob;
    const Blob first = hex("A1 62 6B 64 86 18 29 00 00 00 00 00");
    // Finds the first ordinary key's map by its bytes; ASSERT_NE stops the test if the default
    // blob no longer contains it.
    const auto at = std::search(as_bytes.begin(), as_bytes.end(), first.begin(), first.end());
    ASSERT_NE(at, as_bytes.end());
    const Blob bytes = hex("46 29 00 00 00 00 00");
    // Swaps the map for a byte string holding the same six bytes; the reader must refuse a byte
    // string where a map is expected.
    as_bytes.erase(at, at + static_cast<long>(first.size()));
    as_bytes.insert(at, bytes.begin(), bytes.end());
    EXPECT_FALSE(cbor::keyboard_from_cbor(as_bytes));
}

TEST(QuillonV21seCborTest, DebugForms) {
    // Debug names are the first name in each field description, not the short CBOR keys; numbers
    // print in decimal, so the colour 0xFFFFFFFF prints as 4294967295.
    EXPECT_EQ(cbor::debug(cbor::Keyboard{}),
              "Keyboard { KeyConfigs: [KeyRTConfig { PressPercentage: 10, ReleasePercentage: 10, "
              "DeadZone: 20, KeyData: [29, 0, 0, 0, 0, 0] }, KeyRTConfig { PressPercentage: 10, "
              "ReleasePercentage: 10, DeadZone: 20, KeyData: [27, 0, 0, 0, 0, 0] }, KeyRTConfig { "
              "PressPercentage: 10, ReleasePercentage: 10, DeadZone: 20, KeyData: [6, 0, 0, 0, 0, "
              "0] }], SideBtnKeyConfigs: [NormalKeyConfig { KeyData: [41, 0, 0, 0, 0, 0] }, "
              "NormalKeyConfig { KeyData: [67, 0, 0, 0, 0, 0] }, NormalKeyConfig { KeyData: [68, "
              "0, 0, 0, 0, 0] }], JittersEliminationTime: 120, ContinuousReport: false, "
              "KalmanFilter: true }");
    EXPECT_EQ(cbor::debug(cbor::Light{}),
              "Light { led_colors: [4294967295, 4294967295, 4294967295], led_mode: 3, "
              "max_brightness: 50, sleep_time: 120 }");
}

// ---- command arguments and results ----------------------------------------------------------

config::Key default_key() {
    // Interface defaults come from converting the device defaults, so these tests follow the
    // device record's defaults.
    return *config::Key::try_from(cbor::Keyboard{});
}
config::Light default_light() {
    return *config::Light::try_from(cbor::Light{});
}

TEST(QuillonV21seJsonTest, RecordsAreWrittenCompactAndReadBack) {
    // Compact JSON with no spaces, members in declared order, and each binding as six code
    // numbers.
    EXPECT_EQ(quillon::codec::json::write(default_key()),
              R"({"hall_keys":[{"press_percentage":10,"release_percentage":10,"dead_zone":20,)"
              R"("key_data":[29,0,0,0,0,0]},{"press_percentage":10,"release_percentage":10,)"
              R"("dead_zone":20,"key_data":[27,0,0,0,0,0]},{"press_percentage":10,)"
              R"("release_percentage":10,"dead_zone":20,"key_data":[6,0,0,0,0,0]}],)"
              R"("normal_keys":[{"key_data":[41,0,0,0,0,0]},{"key_data":[67,0,0,0,0,0]},)"
              R"({"key_data":[68,0,0,0,0,0]}],"jitters_elimination_time":120,)"
              R"("continuous_report":false,"kalman_filter":true})");

    config::Key key = default_key();
    key.normal_keys[0].key_data = {KeyCode::LGui};
    config::Light light = default_light();
    light.lighting_mode = config::LightingMode::TapToGlowMode;
    // Wraps a written record under "config", the member that both readers look up.
    const auto args = [](const std::string& record) {
        return nlohmann::json{{"config", nlohmann::json::parse(record)}};
    };
    EXPECT_EQ(
        config::read_key_argument("set_key_config_21se", args(quillon::codec::json::write(key))),
        key);
    EXPECT_EQ(config::read_light_argument("set_light_config_21se",
                                          args(quillon::codec::json::write(light))),
              light);
}

// Each reader error keeps the library's reason after a prefix naming the member and command. The
// cases show a struct given as an array must have its field count, lighting modes run 0 to 10, and
// key_data holds at most six codes.
TEST(QuillonV21seJsonTest, UnreadableArgumentsAnswerThePlainText) {
    const auto light_with = [](const std::string& member, const std::string& value) {
        nlohmann::json record = nlohmann::json::parse(quillon::codec::json::write(default_light()));
        record[member] = nlohmann::json::parse(value);
        return record;
    };
    const auto key_with = [](const std::string& member, const std::string& value) {
        nlohmann::json record = nlohmann::json::parse(quillon::codec::json::write(default_key()));
        record[member] = nlohmann::json::parse(value);
        return record;
    };
    struct Case {
        bool light;
        nlohmann::json config;
        std::string error;
    };
    const std::vector<Case> cases = {
        {true, nullptr, "invalid type: null, expected struct Light"},
        {true, light_with("lighting_mode", "11"),
         "invalid value: 11, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10"},
        {true, light_with("lighting_mode", "true"), "invalid type: boolean `true`, expected u8"},
        {false, key_with("normal_keys", "[[],[],[]]"),
         "invalid length 0, expected struct NormalKeyConfig with 1 element"},
        {false, key_with("hall_keys", "[[8,8,15]]"),
         "invalid length 3, expected struct HallKeyConfig with 4 elements"},
        {false, key_with("hall_keys", "[5]"),
         "invalid type: integer `5`, expected struct HallKeyConfig"},
        {false, key_with("normal_keys", R"([{"key_data":[1,2,3,4,5,6,7]}])"),
         "invalid length 7, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        const nlohmann::json args = {{"config", c.config}};
        const std::string command = c.light ? "set_light_config_21se" : "set_key_config_21se";
        const std::string error = c.light ? config::read_light_argument(command, args).error()
                                          : config::read_key_argument(command, args).error();
        // Message layout: the member in backticks, the command in backticks, then the reason.
        EXPECT_EQ(error, "invalid args `config` for command `" + command + "`: " + c.error)
            << c.config.dump();
    }
}

// ---- raw configuration text -----------------------------------------------------------------

const std::string kDefaultText = R"([key]
jitters_elimination_time = 120
continuous_report = false
kalman_filter = true

[[key.hall_keys]]
press_percentage = 10
release_percentage = 10
dead_zone = 20
key_data = [29, 0, 0, 0, 0, 0]

[[key.hall_keys]]
press_percentage = 10
release_percentage = 10
dead_zone = 20
key_data = [27, 0, 0, 0, 0, 0]

[[key.hall_keys]]
press_percentage = 10
release_percentage = 10
dead_zone = 20
key_data = [6, 0, 0, 0, 0, 0]

[[key.normal_keys]]
key_data = [41, 0, 0, 0, 0, 0]

[[key.normal_keys]]
key_data = [67, 0, 0, 0, 0, 0]

[[key.normal_keys]]
key_data = [68, 0, 0, 0, 0, 0]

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
    return config::Config{default_key(), default_light()};
}

// Must match byte for byte: key section first, then light, plain values before arrays of tables,
// and a blank line between tables, giving 51 newlines.
TEST(QuillonV21seTomlTest, DefaultTextIsLaidOutExactly) {
    const std::string text = config::write_raw_config(default_config());
    EXPECT_EQ(text, kDefaultText);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 51);
    EXPECT_EQ(config::read_raw_config(text), default_config());

    config::Config changed = default_config();
    // A two-code binding and a non-default effect must also survive writing and reading.
    changed.key.normal_keys[2].key_data = {KeyCode::LShift, KeyCode::MediaMute};
    changed.light.lighting_mode = config::LightingMode::TapToGlowMode;
    EXPECT_EQ(config::read_raw_config(config::write_raw_config(changed)), changed);
}

TEST(QuillonV21seTomlTest, BadTextIsRefusedWithMessageAndKeyPath) {
    // Replaces a whole line including its newline; replacements that keep the line add their own
    // "\n", and an empty one deletes the line. A line not found fails the check and leaves the
    // text unchanged.
    const auto replaced = [](const std::string& from, const std::string& to) {
        std::string text = kDefaultText;
        const auto at = text.find(from + "\n");
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size() + 1, to);
        return text;
    };
    std::string no_normal_keys = kDefaultText;
    // Removes each [[key.normal_keys]] table up to and including the blank line after it,
    // searching again from the start until none remain.
    for (auto at = no_normal_keys.find("[[key.normal_keys]]"); at != std::string::npos;
         at = no_normal_keys.find("[[key.normal_keys]]")) {
        no_normal_keys.erase(at, no_normal_keys.find("\n\n", at) + 2 - at);
    }
    struct Case {
        std::string text;
        std::string message;
        std::vector<std::string> path;
    };
    // 11 fits a u8 but is no effect number, while 300 already fails as a u8, so the two give
    // different messages; the path names tables and fields but never an array index.
    const std::vector<Case> cases = {
        {replaced("lighting_mode = 3", "lighting_mode = 11\n"),
         "invalid value: 11, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10",
         {"light", "lighting_mode"}},
        {replaced("lighting_mode = 3", "lighting_mode = 300\n"),
         "invalid value: integer `300`, expected u8",
         {"light", "lighting_mode"}},
        {replaced("lighting_mode = 3", ""), "missing field `lighting_mode`", {"light"}},
        {no_normal_keys, "missing field `normal_keys`", {"key"}},
        {replaced("key_data = [68, 0, 0, 0, 0, 0]", "key_data = [68, 0, 0, 0, 0]\n"),
         "invalid length 5, expected an array of length 6",
         {"key", "normal_keys", "key_data"}},
    };
    for (const auto& c : cases) {
        const auto read = config::read_raw_config(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error().message, c.message) << c.text;
        EXPECT_EQ(read.error().path, c.path) << c.text;
    }
}

}  // namespace
