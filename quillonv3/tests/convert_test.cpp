// The V3 conversions: scaling both ways, the refusal of values the device form cannot hold,
// the range tests on the way back, and the 48-byte key map.

#include <gtest/gtest.h>

#include "quillonv3/cbor.hpp"
#include "quillonv3/config.hpp"

namespace {

using namespace quillonv3;
using quillon::error::ConfigDataCheckFailed;
using quillon::keycode::KeyCode;
using quillon::keycode::KeyValue;

// The expected config form of a default device, built field by field. Every key has 8 % press and
// release and dead zone 15, the key codes are those of default_key_map, lighting is Solid and the
// sleep timeout is 120.
config::Device interface_default() {
    config::Device d;
    d.keys.fill(config::KeyConfig{8, 8, 15, 0, true});
    const std::array<KeyCode, 7> hall = {KeyCode::Z, KeyCode::X, KeyCode::C, KeyCode::V,
                                         KeyCode::Q, KeyCode::W, KeyCode::E};
    for (std::size_t k = 0; k < 7; ++k)
        d.layer[k][0] = KeyValue::keyboard(hall[k]);
    d.layer[7][0] = KeyValue::media(0xCD);
    d.jitters_elimination_time = 15;
    d.high_reportrate = d.key_proof = d.auto_calibration = true;
    d.hall_filter = 1;
    d.max_brightness = 30;
    d.led_color = {255, 255, 255};
    d.led_mode = config::LightingMode::Solid;
    d.sleep_timeout = 120;
    return d;
}

// Converting the default device to the config form and back must re-encode to the identical blob.
TEST(QuillonV3ConvertTest, DefaultRecordConvertsBothWays) {
    const auto interface = config::Device::try_from(cbor::Device{});
    ASSERT_TRUE(interface.has_value());
    EXPECT_EQ(*interface, interface_default());
    const auto device = cbor::Device::try_from(*interface);
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(cbor::CborConvertor::to_cbor(*device), cbor::CborConvertor::to_cbor(cbor::Device{}));
}

// Percentages double and the debounce goes up eightfold: 127 becomes 254, 1 becomes 2, 64 becomes
// 128 and 8191 becomes 65528. Converting back divides exactly and gives d again.
TEST(QuillonV3ConvertTest, ScalesOnTheWayToTheDevice) {
    config::Device d = interface_default();
    d.keys[0] = {127, 0, 1, 64, false};
    d.jitters_elimination_time = 8191;
    const auto device = cbor::Device::try_from(d);
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->key_configs[0], (cbor::KeyRTConfig{254, 0, 2, 128, false}));
    EXPECT_EQ(device->jitters_elimination_time, 65528);
    EXPECT_EQ(config::Device::try_from(*device), d);
}

struct RefusalCase {
    std::string name;
    void (*change)(config::Device&);
    ConfigDataCheckFailed refusal;
};

// Values whose doubling or eightfold would wrap: a press point of 128 % would reach the keypad
// as 0 %, a key that fires at once.
TEST(QuillonV3ConvertTest, RefusesValuesTheDeviceFormCannotHold) {
    // The limits are 127 for each percentage, which is doubled into a byte, and 8191 for the
    // debounce, which is multiplied by eight into 16 bits. Checks run key by key in index order:
    // within a key, press, release, dead zone, then release dead zone, and all keys before the
    // debounce. So key 0's release 150 is reported ahead of its release dead zone 129, key 1's
    // press 140 and the debounce.
    const std::vector<RefusalCase> cases = {
        {"press 128",
         [](config::Device& d) { d.keys[0].press_percentage = 128; },
         {"press_percentage", 128}},
        {"press 200",
         [](config::Device& d) { d.keys[6].press_percentage = 200; },
         {"press_percentage", 200}},
        {"release 255",
         [](config::Device& d) { d.keys[3].release_percentage = 255; },
         {"release_percentage", 255}},
        {"dead zone 128", [](config::Device& d) { d.keys[1].dead_zone = 128; }, {"dead_zone", 128}},
        {"release dead zone 130",
         [](config::Device& d) { d.keys[2].release_dead_zone = 130; },
         {"release_dead_zone", 130}},
        {"debounce 8192",
         [](config::Device& d) { d.jitters_elimination_time = 8192; },
         {"jitters_elimination_time", 8192}},
        {"debounce 65535",
         [](config::Device& d) { d.jitters_elimination_time = 65535; },
         {"jitters_elimination_time", 65535}},
        {"keys in order, fields in order",
         [](config::Device& d) {
             d.keys[1].press_percentage = 140;
             d.keys[0].release_dead_zone = 129;
             d.keys[0].release_percentage = 150;
             d.jitters_elimination_time = 9000;
         },
         {"release_percentage", 150}},
        {"percentages before the debounce",
         [](config::Device& d) {
             d.jitters_elimination_time = 9000;
             d.keys[6].dead_zone = 128;
         },
         {"dead_zone", 128}},
    };
    for (const RefusalCase& c : cases) {
        config::Device d = interface_default();
        c.change(d);
        const auto device = cbor::Device::try_from(d);
        ASSERT_FALSE(device.has_value()) << c.name;
        EXPECT_EQ(device.error(), c.refusal) << c.name;
    }
    config::Device d = interface_default();
    d.keys[0].press_percentage = 128;
    // The refusal's text form names the field and its value.
    EXPECT_EQ(cbor::Device::try_from(d).error().to_string(),
              "config_data_check_failed, key: press_percentage, data: 128");
}

// Going back divides and rounds down: press 33 becomes 16, release 255 becomes 127, dead zone 1
// becomes 0, debounce 1 and 7 become 0, and 65535 becomes 8191.
TEST(QuillonV3ConvertTest, RoundsDownOnTheWayBack) {
    cbor::Device device;
    device.key_configs[0] = {33, 255, 1, 0, false};
    for (const std::uint16_t jet : {std::uint16_t{1}, std::uint16_t{7}}) {
        device.jitters_elimination_time = jet;
        EXPECT_EQ(config::Device::try_from(device)->jitters_elimination_time, 0) << jet;
    }
    device.jitters_elimination_time = 65535;
    const auto interface = config::Device::try_from(device);
    ASSERT_TRUE(interface.has_value());
    EXPECT_EQ(interface->jitters_elimination_time, 8191);
    EXPECT_EQ(interface->keys[0], (config::KeyConfig{16, 127, 0, 0, false}));
}

// The device's pair count may be at most 5 and its mode at most 10. With both out of range, the
// pair count is reported first, under the key spc.
TEST(QuillonV3ConvertTest, PairCountAndLightingModeAreRangeTested) {
    cbor::Device device;
    device.socd_pairs = {{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}};
    device.socd_pair_count = 5;
    device.led_mode = 10;
    const auto five = config::Device::try_from(device);
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(five->socd_key_pairs.size(), 5u);
    EXPECT_EQ(five->led_mode, config::LightingMode::TapToGlowMode);

    device.led_mode = 11;
    EXPECT_EQ(config::Device::try_from(device).error(), (ConfigDataCheckFailed{"led_mode", 11}));
    device.socd_pair_count = 6;
    EXPECT_EQ(config::Device::try_from(device).error(), (ConfigDataCheckFailed{"spc", 6}));
    device.led_mode = 3;
    EXPECT_EQ(config::Device::try_from(device).error().to_string(),
              "config_data_check_failed, key: spc, data: 6");
}

// Seven pairs are cut to the first five, so pairs[4] is {4, 5} and the way back yields five pairs.
TEST(QuillonV3ConvertTest, PairsAndColour) {
    config::Device d = interface_default();
    for (std::uint8_t i = 0; i < 7; ++i)
        d.socd_key_pairs.push_back({i, static_cast<std::uint8_t>(i + 1)});
    const auto device = cbor::Device::try_from(d);
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->socd_pair_count, 5);
    EXPECT_EQ(device->socd_pairs[4], (cbor::SOCDPairConfig{4, 5}));
    d.socd_key_pairs.resize(5);
    EXPECT_EQ(config::Device::try_from(*device), d);

    d.socd_key_pairs.clear();
    // With no pairs, the device's pair slots equal a value-initialised slot array.
    EXPECT_EQ(cbor::Device::try_from(d)->socd_pairs, cbor::SocdSlots{});

    cbor::Device stored;
    // The low three bytes of the stored colour are red, green and blue. Writing back sets the top
    // byte to 0xFF, so 0x00102030 returns as 0xFF102030.
    stored.led_color = 0x00102030;
    const auto interface = config::Device::try_from(stored);
    EXPECT_EQ(interface->led_color, (config::Rgb{0x10, 0x20, 0x30}));
    EXPECT_EQ(cbor::Device::try_from(*interface)->led_color, 0xFF102030u);
}

// Each slot s fills 16 bytes starting at 16*s, with the kind for key k at 16*s + k and its code at
// 16*s + 8 + k. Key 7's media binding in slot 2 lands at 39 (kind 4) and 47 (code 0xE9), and key
// 3's custom binding in slot 1 at 19 (kind 2).
TEST(QuillonV3KeyMapTest, SlotsAndKeysArePlacedByBlock) {
    keymap::Layer layer{};
    layer[0][0] = KeyValue::keyboard(KeyCode::A);
    layer[7][2] = KeyValue::media(0xE9);
    layer[3][1] = KeyValue::custom(0);
    const keymap::KeyMap map = keymap::key_map_from_layer(layer);
    keymap::KeyMap expected{};
    expected[0] = 1;
    expected[8] = 0x04;
    expected[32 + 7] = 4;
    expected[32 + 8 + 7] = 0xE9;
    expected[16 + 3] = 2;
    EXPECT_EQ(map, expected);
    EXPECT_EQ(keymap::layer_from_key_map(map), layer);

    // Slot 0 of the default map holds seven keyboard kinds and one media kind, then their codes;
    // every other byte is zero.
    EXPECT_EQ(keymap::default_key_map(), (keymap::KeyMap{1, 1, 1, 1, 1, 1, 1, 4, 0x1D, 0x1B, 0x06,
                                                         0x19, 0x14, 0x1A, 0x08, 0xCD}));
}

// Tries every kind byte against a few codes in key 5, slot 1. Kinds 1 to 4 read as keyboard,
// custom, mouse and media and pack back unchanged, and any other kind reads as none and packs to
// zeros. Keyboard codes 0xA5 and 0xFF pack back as 0.
TEST(QuillonV3KeyMapTest, RawBindingsReadAndPackAgain) {
    for (int kind = 0; kind <= 255; ++kind) {
        for (int code : {0x00, 0x29, 0xA5, 0xFB, 0xFF}) {
            keymap::KeyMap map{};
            map[16 + 5] = static_cast<std::uint8_t>(kind);  // key 5, slot 1
            map[16 + 8 + 5] = static_cast<std::uint8_t>(code);
            const keymap::Layer layer = keymap::layer_from_key_map(map);
            const KeyValue read = layer[5][1];
            const auto byte = static_cast<std::uint8_t>(code);
            KeyValue expected;
            switch (kind) {
                case 1:
                    expected = KeyValue::keyboard(KeyCode::from_u8(byte));
                    break;
                case 2:
                    expected = KeyValue::custom(byte);
                    break;
                case 3:
                    expected = KeyValue::mouse(byte);
                    break;
                case 4:
                    expected = KeyValue::media(byte);
                    break;
                default:
                    expected = KeyValue::none();
            }
            EXPECT_EQ(read, expected) << kind << " " << code;
            const keymap::KeyMap packed = keymap::key_map_from_layer(layer);
            const bool kept = kind >= 1 && kind <= 4;
            EXPECT_EQ(packed[16 + 5], kept ? kind : 0) << kind << " " << code;
            const int kept_code = kind == 1 && (code == 0xA5 || code == 0xFF) ? 0 : code;
            EXPECT_EQ(packed[16 + 8 + 5], kept ? kept_code : 0) << kind << " " << code;
        }
    }
}

// Config to device and back is exact for values within the limits. Device to config and back is
// exact when the percentages are even, the debounce is a multiple of eight and the pairs fit the
// count.
TEST(QuillonV3ConvertTest, RoundTripsUnderTheirConditions) {
    config::Device d = interface_default();
    d.keys[4] = {127, 126, 0, 1, false};
    d.jitters_elimination_time = 8191;
    d.layer[2] = {KeyValue::keyboard(KeyCode::LCtrl), KeyValue::mouse(255), KeyValue::custom(9)};
    d.socd_key_pairs = {{0, 1}, {6, 7}};
    d.led_mode = config::LightingMode::Off;
    d.sleep_timeout = 65535;
    EXPECT_EQ(config::Device::try_from(*cbor::Device::try_from(d)), d);

    cbor::Device device;
    device.key_configs[6] = {254, 0, 2, 100, true};
    device.jitters_elimination_time = 65528;
    device.socd_pair_count = 1;
    device.socd_pairs[0] = {2, 3};
    device.led_mode = 10;
    device.key_map[20] = 3;
    device.key_map[28] = 0x77;
    EXPECT_EQ(cbor::Device::try_from(*config::Device::try_from(device)), device);
}

}  // namespace
