// The keyboard's interface record as command JSON and as the TOML table of the raw
// configuration.

#include <gtest/gtest.h>

#include "key_map_bytes.hpp"
#include "larkspire/cbor.hpp"
#include "larkspire/config.hpp"
#include "reader_cases.hpp"

namespace {

using namespace larkspire;
namespace codec = quillon::codec;

// Checks how the interface record is written and read as command JSON and as a TOML table. The
// JSON tests compare the writer's output with a text built from the stored default key map, then
// read altered inputs whose expected results are "read", an exact message or a message prefix. The
// TOML tests wrap the record in a field named key, check the layout of the written tables, then
// read edited copies of that text.
config::Device interface_default() {
    return *config::Device::try_from(cbor::Device{});
}

// A binding in JSON, from its stored kind and code.
std::string binding_json(std::uint8_t kind, std::uint8_t code) {
    // The stored kind indexes the names, so only kinds 0 to 4 can be given, and kind 0 is written
    // without a code member; kind 4 with code 0xB6 gives {"t":"Media","c":182}.
    static const char* const kNames[] = {"None", "Keyboard", "Custom", "Mouse", "Media"};
    if (kind == 0) return R"({"t":"None"})";
    return std::string(R"({"t":")") + kNames[kind] + R"(","c":)" + std::to_string(code) + "}";
}

// The default record's JSON, its layers from the stored bytes of the default key map.
std::string default_json() {
    const auto map = test_bytes::default_key_map();
    std::string keys;
    std::string layers[2];
    // The text is compared byte for byte, so the member order and the absence of spaces here must
    // match the writer's output exactly.
    for (std::size_t i = 0; i < 64; ++i) {
        keys += std::string(i ? "," : "") +
                R"({"press_percentage":16,"release_percentage":16,"dead_zone":30,)"
                R"("release_dead_zone":0,"rt_enabled":true})";
        for (std::size_t l = 0; l < 2; ++l) {
            // Layer l's kind byte is at 128*l + i, and its code byte is 64 bytes later.
            layers[l] += (i ? "," : "") + binding_json(map[128 * l + i], map[128 * l + 64 + i]);
        }
    }
    return R"({"keys":[)" + keys + R"(],"normal_layer":[)" + layers[0] + R"(],"fn_layer":[)" +
           layers[1] +
           R"(],"jitters_elimination_time":120,"high_reportrate":true,"key_proof":true,)"
           R"("auto_calibration":true,"hall_filter":1,"max_brightness":50,)"
           R"("led_color":{"red":255,"green":255,"blue":255},"socd_key_pairs":[]})";
}

TEST(LarkspireJsonTest, DefaultRecordIsTheExactText) {
    const std::string text = codec::json::write(interface_default());
    EXPECT_EQ(text.size(), 9455u);
    EXPECT_EQ(text, default_json());
    // Reading both the parsed value and the raw text gives back the default record.
    EXPECT_EQ(codec::json::read<config::Device>(nlohmann::json::parse(text)), interface_default());
    EXPECT_EQ(codec::json::read_text<config::Device>(text), interface_default());
}

TEST(LarkspireJsonTest, ArgumentsAndTheirMessages) {
    const nlohmann::json good = nlohmann::json::parse(default_json());
    const auto with = [&](std::string_view member, nlohmann::json value) {
        return test_text::with_member(good, member, std::move(value));
    };
    // Builds an array of n copies of the member's first element, used for the length cases.
    const auto repeated = [&](std::string_view member, std::size_t n) {
        return nlohmann::json(std::vector<nlohmann::json>(n, good[std::string(member)][0]));
    };
    // The eleven members in the order written, as a bare array, which the reader accepts as the
    // record; one more element makes it too long.
    nlohmann::json array_form = nlohmann::json::array();
    for (const char* name : {"keys", "normal_layer", "fn_layer", "jitters_elimination_time",
                             "high_reportrate", "key_proof", "auto_calibration", "hall_filter",
                             "max_brightness", "led_color", "socd_key_pairs"}) {
        array_form.push_back(good[name]);
    }
    nlohmann::json long_array = array_form;
    long_array.push_back(0);
    // Nested records may also be arrays: key 0 and the colour take their fields by position.
    nlohmann::json positional = good;
    positional["keys"][0] = {16, 16, 30, 0, true};
    positional["led_color"] = {255, 255, 255};
    // socd_key_pairs must be present; leaving it out is an error, and so is a null.
    nlohmann::json missing = good;
    missing.erase("socd_key_pairs");
    // Fn key 13 is None in the default record, so replacing it changes a single binding.
    const auto with_binding = [&](nlohmann::json binding) {
        nlohmann::json layer = good["fn_layer"];
        layer[13] = std::move(binding);
        return with("fn_layer", layer);
    };

    // Fixed arrays need exactly 64 entries, and too few or too many are reported differently. The
    // pair list has no upper bound when read, since seven pairs read; only conversion to the
    // device form cuts it to five. A result ending in ": " is matched as a prefix, so the list
    // after "expected one of" is not checked.
    const std::vector<test_text::JsonCase> cases = {
        {"extra member", with("comment", "x"), "read"},
        {"array form", array_form, "read"},
        {"nested records as arrays", positional, "read"},
        {"array form of 12", long_array, "invalid length 12, expected fewer elements in array"},
        {"a number", 5, "invalid type: integer `5`, expected struct Device"},
        {"missing pairs", missing, "missing field `socd_key_pairs`"},
        {"pairs null", with("socd_key_pairs", nullptr), "invalid type: null, expected a sequence"},
        {"seven pairs",
         with("socd_key_pairs", std::vector<nlohmann::json>(7, {{"key1", 1}, {"key2", 2}})),
         "read"},
        {"pair of one value", with("socd_key_pairs", {{1}}),
         "invalid length 1, expected struct SOCDKeyPairs with 2 elements"},
        {"63 keys", with("keys", repeated("keys", 63)),
         "invalid length 63, expected an array of size 64"},
        {"65 keys", with("keys", repeated("keys", 65)),
         "invalid length 65, expected fewer elements in array"},
        {"63 normal bindings", with("normal_layer", repeated("normal_layer", 63)),
         "invalid length 63, expected an array of size 64"},
        {"65 Fn bindings", with("fn_layer", repeated("fn_layer", 65)),
         "invalid length 65, expected fewer elements in array"},
        {"key record without rt_enabled",
         with("keys", std::vector<nlohmann::json>(64, {{"press_percentage", 1},
                                                       {"release_percentage", 1},
                                                       {"dead_zone", 1},
                                                       {"release_dead_zone", 1}})),
         "missing field `rt_enabled`"},
        {"key record as text", with("keys", std::vector<nlohmann::json>(64, "k")),
         "invalid type: string \"k\", expected struct KeyConfig"},
        {"fractional debounce", with("jitters_elimination_time", 2.5),
         "invalid type: floating point `2.5`, expected u16"},
        {"debounce 65536", with("jitters_elimination_time", 65536),
         "invalid value: integer `65536`, expected u16"},
        {"hall filter 256", with("hall_filter", 256), "invalid value: integer `256`, expected u8"},
        {"switch as a number", with("key_proof", 1),
         "invalid type: integer `1`, expected a boolean"},
        {"keyboard binding with no key code", with_binding({{"t", "Keyboard"}, {"c", 0xA5}}),
         "invalid value: 165, expected one of: "},
        {"keyboard binding as an array", with_binding({"Keyboard", 4}), "read"},
        {"mouse binding 255", with_binding({{"t", "Mouse"}, {"c", 255}}), "read"},
        {"media binding 0", with_binding({{"t", "Media"}, {"c", 0}}), "read"},
        {"media binding 256", with_binding({{"t", "Media"}, {"c", 256}}),
         "invalid value: integer `256`, expected u8"},
        {"unknown kind", with_binding({{"t", "Macro"}, {"c", 1}}),
         "unknown variant `Macro`, expected one of `None`, `Keyboard`, `Custom`, `Mouse`, `Media`"},
    };
    test_text::expect_json_reads<config::Device>(cases);
    EXPECT_EQ(codec::json::read<config::Device>(array_form), interface_default());
    EXPECT_EQ(codec::json::read<config::Device>(positional), interface_default());
    // read_device_argument adds the argument name and the command to the reader's message.
    EXPECT_EQ(config::read_device_argument("set_key_config_kb", {{"config", missing}}).error(),
              "invalid args `config` for command `set_key_config_kb`: missing field "
              "`socd_key_pairs`");
}

// ---- TOML -------------------------------------------------------------------------------

struct Raw {
    // Wrapping the record in a field named key makes the writer put it under [key], with nested
    // record arrays as [[key.keys]] and the like.
    config::Device key;
    static constexpr auto describe = codec::record("Config", codec::field("key", &Raw::key));
    bool operator==(const Raw&) const = default;
};

TEST(LarkspireTomlTest, TableUnderKey) {
    Raw raw{interface_default()};
    const std::string text = codec::toml::write(raw);
    // Scalars and the empty pair list come first, inline; arrays of records follow as arrays of
    // tables, and the colour table ends the text.
    EXPECT_TRUE(
        text.starts_with("[key]\njitters_elimination_time = 120\nhigh_reportrate = true\n"
                         "key_proof = true\nauto_calibration = true\nhall_filter = 1\n"
                         "max_brightness = 50\nsocd_key_pairs = []\n\n[[key.keys]]\n"
                         "press_percentage = 16\nrelease_percentage = 16\n"
                         "dead_zone = 30\nrelease_dead_zone = 0\nrt_enabled = true\n\n"))
        << text;
    EXPECT_NE(text.find("\n[[key.normal_layer]]\nt = \"Keyboard\"\nc = 41\n\n"), std::string::npos);
    // Fn key 34 is None, written with t alone, and key 35 is the Media binding with code 182.
    EXPECT_NE(text.find("\n[[key.fn_layer]]\nt = \"None\"\n\n[[key.fn_layer]]\nt = \"Media\"\n"
                        "c = 182\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("\n\n[key.led_color]\nred = 255\ngreen = 255\nblue = 255\n"));
    EXPECT_EQ(codec::toml::read<Raw>(text), raw);

    // With one pair, the list is no longer written inline; it becomes an array of tables after the
    // colour table.
    raw.key.socd_key_pairs = {{10, 12}};
    const std::string with_pair = codec::toml::write(raw);
    EXPECT_TRUE(
        with_pair.ends_with("blue = 255\n\n[[key.socd_key_pairs]]\nkey1 = 10\nkey2 = 12\n"));
    EXPECT_EQ(codec::toml::read<Raw>(with_pair), raw);
}

TEST(LarkspireTomlTest, ReadingRules) {
    const std::string text = codec::toml::write(Raw{interface_default()});
    // The first key's table; the cases below duplicate or remove it.
    const std::string key_table =
        "[[key.keys]]\npress_percentage = 16\nrelease_percentage = 16\n"
        "dead_zone = 30\nrelease_dead_zone = 0\nrt_enabled = true\n\n";
    const auto replaced = [&](std::string_view from, std::string_view to) {
        return test_text::replaced(text, from, to);
    };
    // Unlike JSON, 65 key tables read while 63 fail. Unknown keys are skipped whatever their value
    // type, but a key record must use named fields, not positions. Each replacement hits the first
    // match only: "= 120" is the debounce line and "c = 41" is normal key 0. A date given for an
    // integer is reported as a map.
    const std::vector<test_text::TomlCase> cases = {
        {"65 key tables", replaced(key_table, key_table + key_table), "read"},
        {"63 key tables", replaced(key_table, ""),
         "invalid length 63, expected an array of size 64"},
        {"unknown key", replaced("hall_filter = 1\n", "hall_filter = 1\nnotes = [1, \"a\"]\n"),
         "read"},
        {"unknown key in a key table",
         replaced("rt_enabled = true\n", "rt_enabled = true\nextra = 1979-05-27\n"), "read"},
        {"positional key record", replaced(key_table, "[[key.keys]]\n0 = 1\n\n"),
         "missing field `press_percentage`"},
        {"missing pairs", replaced("socd_key_pairs = []\n", ""), "missing field `socd_key_pairs`"},
        {"debounce 65536", replaced("= 120", "= 65536"),
         "invalid value: integer `65536`, expected u16"},
        {"negative brightness", replaced("max_brightness = 50", "max_brightness = -50"),
         "invalid value: integer `-50`, expected u8"},
        {"switch as text", replaced("key_proof = true", "key_proof = \"true\""),
         "invalid type: string \"true\", expected a boolean"},
        {"float filter", replaced("hall_filter = 1", "hall_filter = 1.0"),
         "invalid type: floating point `1.0`, expected u8"},
        {"date filter", replaced("hall_filter = 1", "hall_filter = 1979-05-27"),
         "invalid type: map, expected u8"},
        {"binding with no key code", replaced("c = 41\n", "c = 165\n"),
         "invalid value: 165, expected one of: "},
    };
    test_text::expect_toml_reads<Raw>(cases);
    // The colour table is at the end, so removing it leaves the position that text.find gives for
    // socd_key_pairs valid. The inline table, with its members in another order, is inserted
    // before that line inside [key].
    const auto inline_table = codec::toml::read<Raw>(
        replaced("[key.led_color]\nred = 255\ngreen = 255\nblue = 255\n", "")
            .replace(text.find("socd_key_pairs"), 0,
                     "led_color = { blue = 255, red = 255, green = 255 }\n"));
    // The inline table reads the same as the standard one, whatever its member order.
    EXPECT_EQ(inline_table, Raw{interface_default()});
}

}  // namespace
