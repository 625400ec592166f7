/*
 * Checks the 3-key keypad's conversion between device records and interface records. The defaults
 * are mapped both ways, and the effect-number check is traced at its edges. A colour's top byte is
 * tested on the way in and on the way out, and edited bindings are passed through a key report to
 * the device bytes and back.
 */
#include <gtest/gtest.h>

#include "quillon3k/cbor.hpp"
#include "quillon3k/config.hpp"

namespace {

using namespace quillon3k;
using quillon::error::ConfigDataCheckFailed;
using quillon::keycode::KeyCode;
using Codes = std::array<KeyCode, 6>;
using Bytes = std::array<std::uint8_t, 6>;

// Up to six bytes become a six-code binding, and unused places keep their value-initialised code.
// Callers pass at most six bytes, since i indexes the six-place array without a check.
Codes codes(std::initializer_list<std::uint8_t> bytes) {
    Codes out{};
    std::size_t i = 0;
    for (std::uint8_t b : bytes)
        out[i++] = KeyCode::from_u8(b);
    return out;
}

TEST(Quillon3kConvertTest, DefaultsConvertToTheInterfaceDefaultsAndBack) {
    const cbor::Keyboard keyboard;
    const auto key = config::Key::try_from(keyboard);
    ASSERT_TRUE(key.has_value());
    const std::array<std::uint8_t, 3> bound = {29, 27, 6};
    for (std::size_t i = 0; i < 3; ++i) {
        // Each of the three default keys must read as 10, 10, 20 with its own single-code binding.
        // The index is streamed so that a failure names the key.
        EXPECT_EQ(key->keys[i], (config::KeyConfig{10, 10, 20, codes({bound[i]})})) << i;
    }
    EXPECT_EQ(key->side_btn, codes({41}));
    EXPECT_EQ(key->jitters_elimination_time, 15);
    EXPECT_FALSE(key->continuous_report);
    EXPECT_TRUE(key->kalman_filter);
    // Converting back must give the device default exactly, so these default values lose nothing
    // on the round trip.
    EXPECT_EQ(cbor::Keyboard::from(*key), keyboard);

    const cbor::Light light;
    const auto interface_light = config::Light::try_from(light);
    ASSERT_TRUE(interface_light.has_value());
    const config::Light expected{
        {config::Rgb{255, 255, 255}, config::Rgb{255, 255, 255}, config::Rgb{255, 255, 255}},
        config::LightingMode::Solid,
        50,
        120};
    EXPECT_EQ(*interface_light, expected);
    EXPECT_EQ(cbor::Light::from(*interface_light), light);
    // The device default colour has 0xFF in its top byte, yet the round trip above still compares
    // equal to it.
    EXPECT_EQ(light.led_colors[0], 0xFFFFFFFFu);
}

TEST(Quillon3kConvertTest, EffectNumbersZeroToThreeConvert) {
    // 0 and 3 are the two ends of the accepted range. 4, 7 and 255 must each fail, and the error
    // carries the field name and the raw number.
    for (int mode : {0, 3, 4, 7, 255}) {
        cbor::Light device;
        device.led_mode = static_cast<std::uint8_t>(mode);
        const auto light = config::Light::try_from(device);
        if (mode <= 3) {
            ASSERT_TRUE(light.has_value()) << mode;
            EXPECT_EQ(static_cast<int>(light->lighting_mode), mode);
        } else {
            ASSERT_FALSE(light.has_value()) << mode;
            EXPECT_EQ(light.error(), quillon::error::Error(ConfigDataCheckFailed{
                                         "lighting_mode", static_cast<std::uint64_t>(mode)}));
        }
    }
    cbor::Light device;
    device.led_mode = 7;
    // The error's text form is fixed: the kind, the key and the data, separated by commas.
    EXPECT_EQ(config::Light::try_from(device).error().to_string(),
              "config_data_check_failed, key: lighting_mode, data: 7");
}

TEST(Quillon3kConvertTest, ColoursAreWrittenWithAFullTopByte) {
    cbor::Light device;
    // With a zero top byte, only the low three bytes form the colour. Writing back sets the top
    // byte to 0xFF, so the device value comes back as 0xFF123456 and not as it went in.
    device.led_colors[1] = 0x00123456;
    const auto light = config::Light::try_from(device);
    ASSERT_TRUE(light.has_value());
    EXPECT_EQ(light->led_colors[1], (config::Rgb{0x12, 0x34, 0x56}));
    EXPECT_EQ(cbor::Light::from(*light).led_colors[1], 0xFF123456u);
}

TEST(Quillon3kConvertTest, BindingsPassThroughTheKeyReport) {
    config::Key key = *config::Key::try_from(cbor::Keyboard{});
    key.side_btn = codes({0xE0, 6});
    // The expected bytes below hold only 0xE1 and then 6. This shows the report drops the repeated
    // 6 and the 2, and places 0xE1 first.
    key.keys[1].key_data = codes({6, 0xE1, 6, 2});
    key.jitters_elimination_time = 15;
    const cbor::Keyboard device = cbor::Keyboard::from(key);
    EXPECT_EQ(device.side_btn_key_data, (Bytes{0xE0, 6, 0, 0, 0, 0}));
    EXPECT_EQ(device.key_configs[1].key_data, (Bytes{0xE1, 6, 0, 0, 0, 0}));
    EXPECT_EQ(device.jitters_elimination_time, 15);
    // Reading back yields the codes the report kept, not the four that were set.
    EXPECT_EQ(config::Key::try_from(device)->keys[1].key_data, codes({0xE1, 6}));
}

}  // namespace
