// The V3 configuration in its three encodings: the device blob, the command JSON and the TOML
// table of the raw configuration.

#include <gtest/gtest.h>

#include "blob_entries.hpp"
#include "quillonv3/cbor.hpp"
#include "quillonv3/config.hpp"
#include "reader_cases.hpp"

namespace {

using namespace quillonv3;
using namespace test_bytes;
using quillon::keycode::KeyCode;
using quillon::keycode::KeyValue;
namespace codec = quillon::codec;

// Expected device blob for a default cbor::Device, assembled from repeated pieces: seven identical
// key records, the key-map bytes followed by 32 zero bytes, the single-value settings and five
// identical pair records. The 32 zeros match the empty second and third slots of the 48-byte key
// map. The first test pins the length at 276 bytes, so any change to field order or encoding shows
// up.
const Blob kDefaultBlob = [] {
    Blob out = hex("AD 62 6B 73 87");
    for (int i = 0; i < 7; ++i)
        out = concat({out, hex("A5 61 70 10 61 72 10 61 64 18 1E 62 72 64 00 61 65 F5")});
    out = concat({out,
                  hex("62 6B 6D 98 30 01 01 01 01 01 01 01 04 18 1D 18 1B 06 18 19 14 18 1A"
                      " 08 18 CD"),
                  Blob(32, 0),
                  hex("63 6A 65 74 18 78 62 68 72 F5 62 6B 70 F5 62 61 63 F5 62 68 66 01"
                      " 62 6D 62 18 1E 61 63 1A FF FF FF FF 63 73 70 63 00 62 73 6F 85")});
    for (int i = 0; i < 5; ++i)
        out = concat({out, hex("A2 61 31 00 61 32 00")});
    return concat({out, hex("62 6C 6D 03 62 73 74 18 78")});
}();

// Re-encodes a default device with the value under one key swapped for raw CBOR bytes, keeping
// every other entry and its order, so each case changes exactly one field. indefinite selects the
// indefinite-length map form.
Blob with_value(std::string_view key, Blob value, bool indefinite = false) {
    Entries e = entries_of(cbor::Device{});
    entry(e, key).value = std::move(value);
    return map_of(e, indefinite);
}

// Builds a ks value by hand: an array header announcing n, then n default key records, so the
// decoder sees a count other than seven without any other field changing.
Blob key_records(std::size_t n) {
    codec::cbor::Writer w;
    w.array(n);
    Blob out = w.take();
    for (std::size_t i = 0; i < n; ++i)
        out = concat({out, codec::cbor::encode(cbor::KeyRTConfig{})});
    return out;
}

// Bytes 1, 2, 3 and so on, so every position can be told apart. Past 255 the cast wraps:
// counted(300)[255] is 0 and [256] is 1.
Blob counted(std::size_t n) {
    Blob bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    return bytes;
}

// ---- device blob ------------------------------------------------------------------------

TEST(QuillonV3CborTest, DefaultEncodesToTheExactBlob) {
    // Byte-for-byte comparison in both directions: encoding the default must give exactly this
    // blob, and decoding it must give the default back.
    EXPECT_EQ(kDefaultBlob.size(), 276u);
    EXPECT_EQ(cbor::CborConvertor::to_cbor(cbor::Device{}), kDefaultBlob);
    EXPECT_EQ(cbor::CborConvertor::from_cbor(kDefaultBlob), cbor::Device{});
    // A record of extreme values still round-trips through the blob alone, because the codec only
    // needs each field to fit its type; socd_pair_count 9 passes here although the conversion
    // allows at most 5.
    cbor::Device other;
    other.key_configs[6] = {255, 0, 254, 1, false};
    other.key_map.fill(0xFF);
    other.led_mode = 255;  // only the conversion back tests the mode
    other.sleep_timeout = 65535;
    other.socd_pair_count = 9;
    EXPECT_EQ(cbor::CborConvertor::from_cbor(cbor::CborConvertor::to_cbor(other)), other);
}

TEST(QuillonV3CborTest, BlobsTheDecoderAcceptsAndRefuses) {
    Entries extra = entries_of(cbor::Device{});
    // Index 13 follows the thirteen known entries, so the unknown fourteenth, which holds a nested
    // indefinite array, must be skipped.
    extra.insert(extra.begin() + 13, {"xyz", hex("A1 61 61 9F 01 02 FF")});
    Entries first_extra = entries_of(cbor::Device{});
    // An unknown entry nested 255 levels deep decodes while 256 levels fails, which pins the
    // decoder's nesting limit between the two.
    first_extra.insert(first_extra.begin(), {"xyz", nested(255)});
    Entries too_deep = first_extra;
    too_deep.front().value = nested(256);
    Entries ks_last = entries_of(cbor::Device{});
    // Moving the first entry to the back makes ks come last. With eight records it then decodes,
    // but the same count fails when other entries follow it or when the map is indefinite.
    std::rotate(ks_last.begin(), ks_last.begin() + 1, ks_last.end());
    entry(ks_last, "ks").value = key_records(8);
    Entries lm_twice = entries_of(cbor::Device{});
    // A copy of lm placed at index 2 gives the map two lm entries, which the decoder refuses.
    lm_twice.insert(lm_twice.begin() + 2, entry(lm_twice, "lm"));

    // Each case is a name, a blob and whether from_cbor must accept it. lm 11 passes here because
    // the blob only needs a u8, while 256 and 65536 overflow u8 and u16. A non-minimal eight-byte
    // integer is accepted but a float is not. km needs at least 48 values, given as integers or as
    // a byte string in any chunking, and longer ones decode. Bytes after the map are accepted.
    const std::vector<BlobCase> cases = {
        {"indefinite map", map_of(entries_of(cbor::Device{}), true), true},
        {"fourteenth entry", map_of(extra), true},
        {"unknown entry at the nesting limit", map_of(first_extra), true},
        {"unknown entry past the nesting limit", map_of(too_deep), false},
        {"without st", map_of(without(entries_of(cbor::Device{}), "st")), false},
        {"without lm", map_of(without(entries_of(cbor::Device{}), "lm")), false},
        {"lm twice", map_of(lm_twice), false},
        {"lm 11", with_value("lm", hex("0B")), true},
        {"lm 256", with_value("lm", hex("19 01 00")), false},
        {"st 65536", with_value("st", hex("1A 00 01 00 00")), false},
        {"st in eight bytes", with_value("st", hex("1B 00 00 00 00 00 00 00 78")), true},
        {"st as a float", with_value("st", hex("FA 42 F0 00 00")), false},
        {"km of 48 integers", with_value("km", codec::cbor::encode(counted(48))), true},
        {"km of 47 integers", with_value("km", codec::cbor::encode(counted(47))), false},
        {"km of 48 bytes", with_value("km", byte_string(counted(48))), true},
        {"km of 47 bytes", with_value("km", byte_string(counted(47))), false},
        {"km of 48 bytes in chunks", with_value("km", byte_string(counted(48), {40, 0, 8})), true},
        {"km of 47 bytes in chunks", with_value("km", byte_string(counted(47), {40, 7})), false},
        {"km of 255 bytes", with_value("km", byte_string(counted(255))), true},
        {"km of 256 bytes", with_value("km", byte_string(counted(256))), true},
        {"km of 300 bytes in chunks", with_value("km", byte_string(counted(300), {150, 150})),
         true},
        {"ks of 6 records", with_value("ks", key_records(6)), false},
        {"ks of 8 records followed by keys", with_value("ks", key_records(8)), false},
        {"ks of 8 records last", map_of(ks_last), true},
        {"ks of 8 records last in an indefinite map", map_of(ks_last, true), false},
        {"a keyboard blob", codec::cbor::encode(larkspire::cbor::Device{}), false},
        {"bytes after the map", concat({kDefaultBlob, hex("00 FF")}), true},
    };
    expect_decoding(cases, kDefaultBlob, &cbor::CborConvertor::from_cbor);
}

// A 300-byte key map split into chunks of 17 and 283 bytes keeps its first 48 bytes, 1 to 48,
// across the chunk boundary.
TEST(QuillonV3CborTest, KeyMapFromBytesAndModeElevenReachTheConversion) {
    const auto from_bytes =
        cbor::CborConvertor::from_cbor(with_value("km", byte_string(counted(300), {17, 283})));
    ASSERT_TRUE(from_bytes.has_value());
    EXPECT_EQ(from_bytes->key_map, [] {
        keymap::KeyMap expected{};
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<std::uint8_t>(i + 1);
        return expected;
    }());
    // lm 11 gets through decoding and is refused only by the conversion to the config form, with
    // the field name and value.
    const auto eleven = cbor::CborConvertor::from_cbor(with_value("lm", hex("0B")));
    ASSERT_TRUE(eleven.has_value());
    EXPECT_EQ(config::Device::try_from(*eleven).error(),
              (quillon::error::ConfigDataCheckFailed{"led_mode", 11}));
}

// ---- JSON -------------------------------------------------------------------------------

constexpr std::string_view kKeyJson =
    R"({"press_percentage":8,"release_percentage":8,"dead_zone":15,"release_dead_zone":0,)"
    R"("rt_enabled":true})";

// Expected compact JSON for the default record. It has seven identical key objects, then eight
// layer rows whose slot 0 holds keyboard 29, 27, 6, 25, 20, 26, 8 and media 205 and whose slots 1
// and 2 are None, then the remaining members in this fixed order.
std::string default_json() {
    std::string keys;
    for (int i = 0; i < 7; ++i)
        keys += (i ? "," : "") + std::string(kKeyJson);
    std::string layer;
    for (const char* first :
         {R"({"t":"Keyboard","c":29})", R"({"t":"Keyboard","c":27})", R"({"t":"Keyboard","c":6})",
          R"({"t":"Keyboard","c":25})", R"({"t":"Keyboard","c":20})", R"({"t":"Keyboard","c":26})",
          R"({"t":"Keyboard","c":8})", R"({"t":"Media","c":205})"}) {
        layer +=
            (layer.empty() ? "[" : ",[") + std::string(first) + R"(,{"t":"None"},{"t":"None"}])";
    }
    return R"({"keys":[)" + keys + R"(],"layer":[)" + layer +
           R"(],"jitters_elimination_time":15,"high_reportrate":true,"key_proof":true,)"
           R"("auto_calibration":true,"hall_filter":1,"max_brightness":30,)"
           R"("led_color":{"red":255,"green":255,"blue":255},"socd_key_pairs":[],"led_mode":3,)"
           R"("sleep_timeout":120})";
}

// The config form of the default device. The dereference relies on that conversion succeeding,
// which the conversion tests check.
config::Device interface_default() {
    return *config::Device::try_from(cbor::Device{});
}

// Writing must match default_json character for character, and both the parsed-value reader and
// the text reader must give the record back.
TEST(QuillonV3JsonTest, DefaultRecordIsOneCompactLine) {
    const std::string text = codec::json::write(interface_default());
    EXPECT_EQ(text, default_json());
    EXPECT_EQ(codec::json::read<config::Device>(nlohmann::json::parse(text)), interface_default());
    EXPECT_EQ(codec::json::read_text<config::Device>(text), interface_default());
}

TEST(QuillonV3JsonTest, ArgumentsAndTheirMessages) {
    const nlohmann::json good = nlohmann::json::parse(default_json());
    // with swaps one member of the good document. keys(n) builds a keys array of n copies of the
    // first key object.
    const auto with = [&](std::string_view member, nlohmann::json value) {
        return test_text::with_member(good, member, std::move(value));
    };
    const auto keys = [&](std::size_t n) {
        return nlohmann::json(std::vector<nlohmann::json>(n, good["keys"][0]));
    };
    // The twelve members as a positional array in the order the reader expects; it reads just like
    // the object form.
    nlohmann::json array_form = nlohmann::json::array();
    for (const char* name : {"keys", "layer", "jitters_elimination_time", "high_reportrate",
                             "key_proof", "auto_calibration", "hall_filter", "max_brightness",
                             "led_color", "socd_key_pairs", "led_mode", "sleep_timeout"}) {
        array_form.push_back(good[name]);
    }
    // Erasing index 11 removes sleep_timeout and leaves 11 elements.
    nlohmann::json short_array = array_form;
    short_array.erase(11);
    // Row 4 of the layer is cut to two entries here and grown to four below, to test the
    // exact-three rule from both sides.
    nlohmann::json short_layer = good["layer"];
    short_layer[4].erase(2);
    nlohmann::json long_layer = good["layer"];
    long_layer[4].push_back(long_layer[4][0]);
    nlohmann::json positional_key = good;
    // Key 2 given positionally, which the reader accepts next to object-form keys.
    positional_key["keys"][2] = {8, 8, 15, 0, true};

    // Each case gives the document and either "read" for success or the exact message. Some values
    // read here that later stages refuse: debounce 8192 is refused only when converting to the
    // device, and nine pairs read but only five reach the device. Keyboard code 165 is refused,
    // while mouse and media take any byte.
    const std::vector<test_text::JsonCase> cases = {
        {"extra member", with("extra", {1, 2}), "read"},
        {"array form", array_form, "read"},
        {"key record as an array", positional_key, "read"},
        {"array form of 11", short_array,
         "invalid length 11, expected struct Device with 12 elements"},
        {"a string", "keys", "invalid type: string \"keys\", expected struct Device"},
        {"led_mode 10", with("led_mode", 10), "read"},
        {"led_mode 11", with("led_mode", 11),
         "invalid value: 11, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10"},
        {"led_mode 256", with("led_mode", 256), "invalid value: integer `256`, expected u8"},
        {"led_mode as a name", with("led_mode", "Solid"),
         "invalid type: string \"Solid\", expected u8"},
        {"debounce 2.5", with("jitters_elimination_time", 2.5),
         "invalid type: floating point `2.5`, expected u16"},
        {"debounce 8192 reads", with("jitters_elimination_time", 8192), "read"},
        {"6 keys", with("keys", keys(6)), "invalid length 6, expected an array of size 7"},
        {"8 keys", with("keys", keys(8)), "invalid length 8, expected fewer elements in array"},
        {"layer entry of 2", with("layer", short_layer),
         "invalid length 2, expected an array of size 3"},
        {"layer entry of 4", with("layer", long_layer),
         "invalid length 4, expected fewer elements in array"},
        {"9 pairs", with("socd_key_pairs", nlohmann::json(std::vector<nlohmann::json>(9, {1, 2}))),
         "read"},
        {"pairs null", with("socd_key_pairs", nullptr), "invalid type: null, expected a sequence"},
        {"pair as a number", with("socd_key_pairs", {3}),
         "invalid type: integer `3`, expected struct SOCDKeyPairs"},
        {"key record as a string", with("keys", std::vector<nlohmann::json>(7, "k")),
         "invalid type: string \"k\", expected struct KeyConfig"},
        {"keyboard value with no key code",
         with("layer",
              [&] {
                  nlohmann::json layer = good["layer"];
                  layer[0][1] = {{"t", "Keyboard"}, {"c", 0xA5}};
                  return layer;
              }()),
         "invalid value: 165, expected one of: "},
        {"mouse and media with any code",
         with("layer",
              [&] {
                  nlohmann::json layer = good["layer"];
                  layer[0][1] = {{"t", "Mouse"}, {"c", 255}};
                  layer[0][2] = {{"t", "Media"}, {"c", 0}};
                  return layer;
              }()),
         "read"},
    };
    test_text::expect_json_reads<config::Device>(cases);
    // A missing member comes out of read_device_argument with the argument and command names put
    // in front of the reader's message.
    nlohmann::json missing = good;
    missing.erase("sleep_timeout");
    EXPECT_EQ(config::read_device_argument("set_key_config_v3", {{"config", missing}}).error(),
              "invalid args `config` for command `set_key_config_v3`: missing field "
              "`sleep_timeout`");
    // Nine pairs pass the argument reader, and converting to the device form keeps five of them.
    const auto nine = config::read_device_argument(
        "set_key_config_v3",
        {{"config",
          with("socd_key_pairs", nlohmann::json(std::vector<nlohmann::json>(9, {1, 2})))}});
    ASSERT_TRUE(nine.has_value());
    EXPECT_EQ(cbor::Device::try_from(*nine)->socd_pair_count, 5);
}

// ---- TOML -------------------------------------------------------------------------------

// The raw configuration's root: the record under `key`.
struct Raw {
    config::Device key;
    // Names the record Config with a single field, so the TOML form places the device under a key
    // table.
    static constexpr auto describe = codec::record("Config", codec::field("key", &Raw::key));
    bool operator==(const Raw&) const = default;
};

// TOML writes the layer as inline arrays first, then the scalars with empty pairs as an inline [],
// then each key record as a [[key.keys]] table, and led_color as a subtable at the end.
TEST(QuillonV3TomlTest, TableUnderKey) {
    Raw raw{interface_default()};
    const std::string text = codec::toml::write(raw);
    EXPECT_TRUE(text.starts_with(
        "[key]\nlayer = [[{ t = \"Keyboard\", c = 29 }, { t = \"None\" }, { t = \"None\" }], "))
        << text;
    EXPECT_NE(text.find("\nsocd_key_pairs = []\nled_mode = 3\nsleep_timeout = 120\n\n[[key.keys]]\n"
                        "press_percentage = 8\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("\n[key.led_color]\nred = 255\ngreen = 255\nblue = 255\n")) << text;
    EXPECT_EQ(codec::toml::read<Raw>(text), raw);

    // With pairs present, socd_key_pairs leaves the scalar section and becomes
    // [[key.socd_key_pairs]] tables after led_color; both forms read back.
    raw.key.socd_key_pairs = {{1, 2}, {3, 4}};
    const std::string with_pairs = codec::toml::write(raw);
    EXPECT_EQ(with_pairs.find("socd_key_pairs = []"), std::string::npos);
    EXPECT_TRUE(with_pairs.ends_with(
        "[key.led_color]\nred = 255\ngreen = 255\nblue = 255\n\n[[key.socd_key_pairs]]\nkey1 = "
        "1\nkey2 = 2\n\n[[key.socd_key_pairs]]\nkey1 = 3\nkey2 = 4\n"))
        << with_pairs;
    EXPECT_EQ(codec::toml::read<Raw>(with_pairs), raw);
}

TEST(QuillonV3TomlTest, ReadingRules) {
    const std::string text = codec::toml::write(Raw{interface_default()});
    // One complete key table including its trailing blank line, so replacing it removes or
    // duplicates a whole record.
    const std::string key_table =
        "[[key.keys]]\npress_percentage = 8\nrelease_percentage = 8\n"
        "dead_zone = 15\nrelease_dead_zone = 0\nrt_enabled = true\n\n";
    const auto replaced = [&](std::string_view from, std::string_view to) {
        return test_text::replaced(text, from, to);
    };
    // The TOML reader is looser than the JSON one in places: an eighth key table, an unknown key
    // and a layer row longer than three all read. Six key tables, a two-entry row, wrong types and
    // a missing field fail with messages in the same style.
    const std::vector<test_text::TomlCase> cases = {
        {"eight key tables", replaced(key_table, key_table + key_table), "read"},
        {"six key tables", replaced(key_table, ""),
         "invalid length 6, expected an array of size 7"},
        {"unknown key", replaced("led_mode = 3", "led_mode = 3\nglow = \"x\""), "read"},
        {"led_mode 11", replaced("led_mode = 3", "led_mode = 11"),
         "invalid value: 11, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10"},
        {"negative", replaced("hall_filter = 1", "hall_filter = -1"),
         "invalid value: integer `-1`, expected u8"},
        {"float", replaced("sleep_timeout = 120", "sleep_timeout = 120.0"),
         "invalid type: floating point `120.0`, expected u16"},
        {"quoted number", replaced("max_brightness = 30", "max_brightness = \"30\""),
         "invalid type: string \"30\", expected u8"},
        {"missing field", replaced("sleep_timeout = 120\n", ""), "missing field `sleep_timeout`"},
        {"layer entries beyond three", replaced("{ t = \"None\" }], ", "{ t = \"None\" }, 5], "),
         "read"},
        {"layer entry of two", replaced(", { t = \"None\" }], ", "], "),
         "invalid length 2, expected an array of size 3"},
    };
    test_text::expect_toml_reads<Raw>(cases);
    // A fully positional document, with nested arrays for the record, the key records and the
    // layer bindings plus an extra trailing string, reads as the default.
    const auto positional = codec::toml::read<Raw>(
        "key = [[[8, 8, 15, 0, true], [8, 8, 15, 0, true], [8, 8, 15, 0, true], "
        "[8, 8, 15, 0, true], [8, 8, 15, 0, true], [8, 8, 15, 0, true], [8, 8, 15, 0, true]], "
        "[[[\"Keyboard\", 29], {t = \"None\"}, {t = \"None\"}], [[\"Keyboard\", 27], {t = "
        "\"None\"}, {t = \"None\"}], [[\"Keyboard\", 6], {t = \"None\"}, {t = \"None\"}], "
        "[[\"Keyboard\", 25], {t = \"None\"}, {t = \"None\"}], [[\"Keyboard\", 20], {t = "
        "\"None\"}, {t = \"None\"}], [[\"Keyboard\", 26], {t = \"None\"}, {t = \"None\"}], "
        "[[\"Keyboard\", 8], {t = \"None\"}, {t = \"None\"}], [[\"Media\", 205], {t = \"None\"}, "
        "{t = \"None\"}]], 15, true, true, true, 1, 30, [255, 255, 255], [], 3, 120, \"more\"]\n");
    EXPECT_EQ(positional, Raw{interface_default()});
}

}  // namespace
