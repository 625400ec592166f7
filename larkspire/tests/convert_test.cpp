// The keyboard's conversions between the interface form and the two device forms.

#include <gtest/gtest.h>

#include "larkspire/cbor.hpp"
#include "larkspire/config.hpp"

namespace {

using namespace larkspire;
using quillon::error::ConfigDataCheckFailed;
using quillon::keycode::KeyCode;
using quillon::keycode::KeyValue;

// Checks the conversions between config::Device, the interface record, and the two device records
// cbor::Device and cbor::DeviceOld. interface_default builds by hand the record that try_from
// gives for a default-constructed cbor::Device, and pairs builds distinct SOCD pairs, so each test
// starts from a known record and changes only what it checks. try_from returns an expected-like
// value, read through has_value, * and error.
config::Device interface_default() {
    config::Device d;
    d.keys.fill(config::KeyConfig{16, 16, 30, 0, true});
    const keymap::Layers layers = keymap::default_layers();
    d.normal_layer = layers.normal;
    d.fn_layer = layers.fn;
    d.jitters_elimination_time = 120;
    d.high_reportrate = d.key_proof = d.auto_calibration = true;
    d.hall_filter = 1;
    d.max_brightness = 50;
    d.led_color = {255, 255, 255};
    return d;
}

// Pair i joins keys 2i and 2i+1, so pairs(3) is {0,1},{2,3},{4,5}; each list is a prefix of any
// longer one, which lets a truncated list be compared with pairs(5).
std::vector<config::SOCDKeyPairs> pairs(std::size_t n) {
    std::vector<config::SOCDKeyPairs> out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back({static_cast<std::uint8_t>(2 * i), static_cast<std::uint8_t>(2 * i + 1)});
    }
    return out;
}

TEST(LarkspireConvertTest, DefaultRecordConvertsBothWays) {
    const auto interface = config::Device::try_from(cbor::Device{});
    ASSERT_TRUE(interface.has_value());
    EXPECT_EQ(*interface, interface_default());
    // The bytes written by to_cbor are compared as well as the structs.
    EXPECT_EQ(cbor::to_cbor(cbor::Device::from(*interface)), cbor::to_cbor(cbor::Device{}));
    EXPECT_EQ(cbor::Device::from(*interface), cbor::Device{});
}

TEST(LarkspireConvertTest, ValuesAreCopiedUnchanged) {
    config::Device d = interface_default();
    d.keys[5] = {255, 0, 201, 128, false};
    d.jitters_elimination_time = 65535;
    d.hall_filter = 255;
    d.max_brightness = 0;
    d.led_color = {0x12, 0x34, 0x56};
    const cbor::Device device = cbor::Device::from(d);
    EXPECT_EQ(device.key_configs[5], (cbor::KeyRTConfig{255, 0, 201, 128, false}));
    EXPECT_EQ(device.jitters_elimination_time, 65535);
    EXPECT_EQ(device.hall_filter, 255);
    // Red 0x12, green 0x34 and blue 0x56 are packed high to low below a top byte of 0xFF, giving
    // 0xFF123456.
    EXPECT_EQ(device.led_color, 0xFF123456u);
    EXPECT_EQ(config::Device::try_from(device), d);
}

TEST(LarkspireConvertTest, OnlyFivePairsReachTheDevice) {
    config::Device d = interface_default();
    // Of seven pairs, only the first five, {0,1} to {8,9}, fill the device slots and the count is
    // 5; the last two are dropped without an error.
    d.socd_key_pairs = pairs(7);
    const cbor::Device seven = cbor::Device::from(d);
    EXPECT_EQ(seven.socd_pair_count, 5);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(seven.socd_pairs[i],
                  (cbor::SOCDPairConfig{static_cast<std::uint8_t>(2 * i),
                                        static_cast<std::uint8_t>(2 * i + 1)}));
    }
    EXPECT_EQ(config::Device::try_from(seven)->socd_key_pairs, pairs(5));

    d.socd_key_pairs.clear();
    const cbor::Device none = cbor::Device::from(d);
    EXPECT_EQ(none.socd_pair_count, 0);
    EXPECT_EQ(none.socd_pairs, cbor::SocdSlots{});
    EXPECT_TRUE(config::Device::try_from(none)->socd_key_pairs.empty());
}

// Only the count decides how many slots are read. Counts 5 and 2 are read, while 6 and 255 are
// refused with the key "spc" and the refused count as data.
TEST(LarkspireConvertTest, PairCountIsRangeTested) {
    cbor::Device device;
    device.socd_pairs = {{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}};
    device.socd_pair_count = 5;
    EXPECT_EQ(config::Device::try_from(device)->socd_key_pairs.size(), 5u);
    device.socd_pair_count = 2;  // slots from the count on are ignored whatever they hold
    EXPECT_EQ(config::Device::try_from(device)->socd_key_pairs,
              (std::vector<config::SOCDKeyPairs>{{1, 2}, {3, 4}}));
    for (const std::uint8_t count : {std::uint8_t{6}, std::uint8_t{255}}) {
        device.socd_pair_count = count;
        const auto refused = config::Device::try_from(device);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), (ConfigDataCheckFailed{"spc", count}));
    }
    // After the loop the count is still 255, which the message shows as its data.
    EXPECT_EQ(config::Device::try_from(device).error().to_string(),
              "config_data_check_failed, key: spc, data: 255");
}

// On reading, only the low three bytes give the colour; on writing, the top byte is always 0xFF.
// So 0x00ABCDEF comes back as 0xFFABCDEF.
TEST(LarkspireConvertTest, ColourTopByteIsIgnoredAndWrittenAsFF) {
    cbor::Device device;
    device.led_color = 0x00ABCDEF;
    const auto interface = config::Device::try_from(device);
    EXPECT_EQ(interface->led_color, (config::Rgb{0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(cbor::Device::from(*interface).led_color, 0xFFABCDEFu);
}

TEST(LarkspireConvertTest, OlderFormHasNoPairs) {
    config::Device d = interface_default();
    d.socd_key_pairs = pairs(3);
    d.max_brightness = 7;
    const cbor::DeviceOld old = cbor::DeviceOld::from(d);
    // Converting to the older form gives the DeviceOld part of the newer one; the three pairs have
    // no place in it.
    EXPECT_EQ(old, static_cast<const cbor::DeviceOld&>(cbor::Device::from(d)));
    // Reading the older form yields no pairs, so the result matches d only after d's pairs are
    // cleared.
    const auto back = config::Device::try_from(old);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->socd_key_pairs.empty());
    d.socd_key_pairs.clear();
    EXPECT_EQ(*back, d);
}

TEST(LarkspireConvertTest, RoundTripsUnderTheirConditions) {
    // Interface form: at most five pairs, bindings that pack unchanged.
    config::Device d = interface_default();
    d.socd_key_pairs = pairs(5);
    d.normal_layer[3] = KeyValue::mouse(0);
    d.normal_layer[4] = KeyValue::media(0xFF);
    d.fn_layer[5] = KeyValue::keyboard(KeyCode::MediaCalc);
    d.fn_layer[6] = KeyValue::none();
    EXPECT_EQ(config::Device::try_from(cbor::Device::from(d)), d);

    // Device form: spc at most 5, empty slots after it, top byte 0xFF, packed key-map entries.
    cbor::Device device;
    device.jitters_elimination_time = 7;
    device.socd_pair_count = 2;
    device.socd_pairs[0] = {63, 0};
    device.socd_pairs[1] = {1, 1};
    device.led_color = 0xFF000000;
    // Index 205 is 192 + 13, the code byte of Fn key 13, whose kind byte is 0 in the default map.
    // try_from reads it as None, and from writes 0 there.
    device.key_map[205] = 0x99;  // code of a None binding (Fn layer, key 13): not kept
    // Bytes 8 and 72 are the kind and code of normal key 8; zeroing both gives a None binding that
    // packs back to the same two zeros.
    device.key_map[8] = 0;
    device.key_map[72] = 0;
    const auto interface = config::Device::try_from(device);
    ASSERT_TRUE(interface.has_value());
    cbor::Device expected = device;
    expected.key_map[205] = 0;
    EXPECT_EQ(cbor::Device::from(*interface), expected);
    expected.key_map[205] = 0x99;
    EXPECT_NE(cbor::Device::from(*interface), expected);
}

}  // namespace
