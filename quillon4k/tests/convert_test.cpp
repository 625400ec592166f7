/*
 * Checks the conversion between the quillon4k device records (cbor::Keyboard, cbor::Light) and
 * their interface forms (config::Key, config::Light) in both directions. Defaults are converted,
 * compared field by field, then converted back and compared with the untouched device record.
 * config::Light::try_from checks lighting effect numbers, the active mode before the sleep mode.
 * Colours lose their top byte on the way in and come back with it zero. Bindings pass through a
 * key report, so their order and content can change, while plain numbers cross with no range
 * check.
 */
#include <gtest/gtest.h>

#include "quillon4k/cbor.hpp"
#include "quillon4k/config.hpp"

namespace {

using namespace quillon4k;
using quillon::error::ConfigDataCheckFailed;
using quillon::keycode::KeyCode;
using Codes = std::array<KeyCode, 6>;
using Bytes = std::array<std::uint8_t, 6>;

// Builds a six-code binding from up to six bytes, in order; slots not given stay
// value-initialised, so codes({}) is an all-default binding and codes({29}) puts 29 in the first
// slot only.
Codes codes(std::initializer_list<std::uint8_t> bytes) {
    Codes out{};
    std::size_t i = 0;
    for (std::uint8_t b : bytes)
        out[i++] = KeyCode::from_u8(b);
    return out;
}

TEST(Quillon4kConvertTest, DefaultsConvertToTheInterfaceDefaultsAndBack) {
    const cbor::Keyboard keyboard;
    const auto key = config::Key::try_from(keyboard);
    ASSERT_TRUE(key.has_value());
    // Default first codes of the four keys, in key order; every key also carries 8, 8 and 15 from
    // the device defaults.
    const std::array<std::uint8_t, 4> bound = {29, 27, 6, 25};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(key->keys[i], (config::KeyConfig{8, 8, 15, codes({bound[i]})})) << i;
    }
    EXPECT_EQ(key->jitters_elimination_time, 120);
    EXPECT_FALSE(key->continuous_report);
    EXPECT_TRUE(key->kalman_filter);
    EXPECT_TRUE(key->enable_hs);
    // Converting back must give the default device record exactly, so no key field is lost or
    // altered on the way.
    EXPECT_EQ(cbor::Keyboard::from(*key), keyboard);

    const cbor::Light light;
    const auto interface_light = config::Light::try_from(light);
    ASSERT_TRUE(interface_light.has_value());
    const config::Rgb white{255, 255, 255};
    for (const auto& c : interface_light->led_colors)
        EXPECT_EQ(c, white);
    EXPECT_EQ(interface_light->lighting_mode, config::LightingMode::BreatheGlowMode);
    EXPECT_EQ(interface_light->lighting_mode_sleep, config::LightingMode::Off);
    EXPECT_EQ(interface_light->low_speed_color, white);
    EXPECT_EQ(interface_light->high_speed_color, (config::Rgb{255, 0, 0}));
    EXPECT_EQ(interface_light->random_rain_chance, 400);
    // This holds only because the default device colours have a zero top byte; the colour test
    // below shows that a set top byte does not survive.
    EXPECT_EQ(cbor::Light::from(*interface_light), light);
}

TEST(Quillon4kConvertTest, EffectNumbersAreCheckedActiveFirst) {
    struct Case {
        std::uint8_t mode;
        std::uint8_t sleep;
        std::optional<ConfigDataCheckFailed> error;
    };
    // 11 is accepted and 12 is the first number refused. With both numbers out of range, the error
    // names lighting_mode, so the active mode is checked before the sleep mode.
    const std::vector<Case> cases = {
        {11, 11, std::nullopt},
        {0, 0, std::nullopt},
        {12, 0, ConfigDataCheckFailed{"lighting_mode", 12}},
        {0, 12, ConfigDataCheckFailed{"lighting_mode_sleep", 12}},
        {255, 255, ConfigDataCheckFailed{"lighting_mode", 255}},
    };
    for (const auto& c : cases) {
        cbor::Light device;
        device.led_mode = c.mode;
        device.led_mode_sleep = c.sleep;
        const auto light = config::Light::try_from(device);
        if (!c.error) {
            ASSERT_TRUE(light.has_value()) << int(c.mode) << " " << int(c.sleep);
            EXPECT_EQ(static_cast<std::uint8_t>(light->lighting_mode), c.mode);
            EXPECT_EQ(static_cast<std::uint8_t>(light->lighting_mode_sleep), c.sleep);
        } else {
            ASSERT_FALSE(light.has_value());
            // The expected failure is wrapped in Error because try_from reports the general error
            // type, not the specific one.
            EXPECT_EQ(light.error(), quillon::error::Error(*c.error));
        }
    }
    // The same failure as text: the error kind, then the key and the rejected number.
    cbor::Light device;
    device.led_mode = 12;
    EXPECT_EQ(config::Light::try_from(device).error().to_string(),
              "config_data_check_failed, key: lighting_mode, data: 12");
}

TEST(Quillon4kConvertTest, ColoursDropTheTopByteAndAreWrittenWithoutIt) {
    cbor::Light device;
    // 0xAB123456 unpacks to red 0x12, green 0x34, blue 0x56; the 0xAB is dropped and packing
    // writes 0x00 in its place.
    device.led_colors[2] = 0xAB123456;
    device.high_speed_color = 0x01020304;
    const auto light = config::Light::try_from(device);
    ASSERT_TRUE(light.has_value());
    EXPECT_EQ(light->led_colors[2], (config::Rgb{0x12, 0x34, 0x56}));
    EXPECT_EQ(light->high_speed_color, (config::Rgb{2, 3, 4}));
    const cbor::Light back = cbor::Light::from(*light);
    EXPECT_EQ(back.led_colors[2], 0x00123456u);
    EXPECT_EQ(back.high_speed_color, 0x00020304u);
}

TEST(Quillon4kConvertTest, BindingsPassThroughTheKeyReport) {
    struct Case {
        Codes in;
        Bytes device;
        Codes back;
    };
    // Traced: {0xE1, 4, 4} keeps a single 4, so a duplicate is dropped; {1, 2, 3, 4} keeps only 4,
    // so codes 1 to 3 do not survive; {4, 0xE0, 5} is written with 0xE0 first and the others after
    // it in their order; an empty binding writes six zeros and reads back empty.
    const std::vector<Case> cases = {
        {codes({0xE1, 4, 4}), {0xE1, 4, 0, 0, 0, 0}, codes({0xE1, 4})},
        {codes({1, 2, 3, 4}), {4, 0, 0, 0, 0, 0}, codes({4})},
        {codes({4, 0xE0, 5}), {0xE0, 4, 5, 0, 0, 0}, codes({0xE0, 4, 5})},
        {codes({}), {0, 0, 0, 0, 0, 0}, codes({})},
    };
    for (const auto& c : cases) {
        // Starts from the converted defaults so that only the fourth key's binding differs between
        // cases.
        config::Key key = *config::Key::try_from(cbor::Keyboard{});
        key.keys[3].key_data = c.in;
        const cbor::Keyboard device = cbor::Keyboard::from(key);
        EXPECT_EQ(device.key_configs[3].key_data, c.device);
        EXPECT_EQ(config::Key::try_from(device)->keys[3].key_data, c.back);
    }
}

// press_percentage 200, dead_zone 0 and jitters_elimination_time 65535, the top of its 16-bit
// range, cross both ways unchanged, so neither direction rejects them.
TEST(Quillon4kConvertTest, NumbersPassUnchecked) {
    config::Key key = *config::Key::try_from(cbor::Keyboard{});
    key.keys[0].press_percentage = 200;
    key.keys[0].dead_zone = 0;
    key.jitters_elimination_time = 65535;
    const cbor::Keyboard device = cbor::Keyboard::from(key);
    EXPECT_EQ(device.key_configs[0].press_percentage, 200);
    EXPECT_EQ(device.key_configs[0].dead_zone, 0);
    EXPECT_EQ(device.jitters_elimination_time, 65535);
    EXPECT_EQ(*config::Key::try_from(device), key);
}

}  // namespace
