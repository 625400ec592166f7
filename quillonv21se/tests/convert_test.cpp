/*
 * Checks the SE v2.1 conversions between the device form (cbor::Keyboard, cbor::Light) and the
 * interface form (config::Key, config::Light). The default device records convert to the expected
 * interface values and back to equal records. Lighting-mode bytes above 10 are refused with a
 * ConfigDataCheckFailed that names the field and the byte. Colours gain a full top byte when
 * written. Bindings are reordered on their way through the key report.
 */
#include <gtest/gtest.h>

#include "quillonv21se/cbor.hpp"
#include "quillonv21se/config.hpp"

namespace {

using namespace quillonv21se;
using quillon::error::ConfigDataCheckFailed;
using quillon::keycode::KeyCode;
using Codes = std::array<KeyCode, 6>;
using Bytes = std::array<std::uint8_t, 6>;

// Fills slots from the front; the slots left unnamed stay value-initialised, so codes({41}) is
// code 41 followed by five defaults.
Codes codes(std::initializer_list<std::uint8_t> bytes) {
    Codes out{};
    std::size_t i = 0;
    for (std::uint8_t b : bytes)
        out[i++] = KeyCode::from_u8(b);
    return out;
}

TEST(QuillonV21seConvertTest, DefaultsConvertToTheInterfaceDefaultsAndBack) {
    const cbor::Keyboard keyboard;
    const auto key = config::Key::try_from(keyboard);
    ASSERT_TRUE(key.has_value());
    const std::array<std::uint8_t, 3> hall = {29, 27, 6};
    const std::array<std::uint8_t, 3> normal = {41, 67, 68};
    for (std::size_t i = 0; i < 3; ++i) {
        // Each default hall key carries the trigger values 10, 10 and 20 and a single bound code.
        EXPECT_EQ(key->hall_keys[i], (config::HallKeyConfig{10, 10, 20, codes({hall[i]})})) << i;
        EXPECT_EQ(key->normal_keys[i].key_data, codes({normal[i]})) << i;
    }
    EXPECT_EQ(key->jitters_elimination_time, 120);
    EXPECT_FALSE(key->continuous_report);
    EXPECT_TRUE(key->kalman_filter);
    // Converting back must give exactly the default device record, so the defaults survive a round
    // trip.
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
}

TEST(QuillonV21seConvertTest, EffectNumbersZeroToTenConvert) {
    // 0 and 10 are the ends of the accepted range; 11 is the first byte refused and 255 the last.
    for (int mode : {0, 10, 11, 255}) {
        cbor::Light device;
        device.led_mode = static_cast<std::uint8_t>(mode);
        const auto light = config::Light::try_from(device);
        if (mode <= 10) {
            ASSERT_TRUE(light.has_value()) << mode;
            EXPECT_EQ(static_cast<int>(light->lighting_mode), mode);
        } else {
            ASSERT_FALSE(light.has_value()) << mode;
            // The refusal carries the field name and the byte as received.
            EXPECT_EQ(light.error(), quillon::error::Error(ConfigDataCheckFailed{
                                         "lighting_mode", static_cast<std::uint64_t>(mode)}));
        }
    }
    cbor::Light device;
    device.led_mode = 11;
    // The text form is "key" and "data" joined after the error kind.
    EXPECT_EQ(config::Light::try_from(device).error().to_string(),
              "config_data_check_failed, key: lighting_mode, data: 11");
}

TEST(QuillonV21seConvertTest, ColoursAreWrittenWithAFullTopByte) {
    cbor::Light device;
    // The stored colour has a zero top byte, yet it still reads as red 255, green 128, blue 0.
    device.led_colors[0] = 0x00FF8000;
    const auto light = config::Light::try_from(device);
    ASSERT_TRUE(light.has_value());
    EXPECT_EQ(light->led_colors[0], (config::Rgb{255, 128, 0}));
    // Writing it back sets the top byte to 0xFF, so this record does not survive a round trip
    // unchanged.
    EXPECT_EQ(cbor::Light::from(*light).led_colors[0], 0xFFFF8000u);
}

TEST(QuillonV21seConvertTest, BindingsPassThroughTheKeyReport) {
    config::Key key = *config::Key::try_from(cbor::Keyboard{});
    key.normal_keys[2].key_data = codes({0xE3});
    key.hall_keys[0].key_data = codes({4, 4, 0xE2, 5});
    const cbor::Keyboard device = cbor::Keyboard::from(key);
    // A lone code lands in the first slot and the remaining five slots are zero.
    EXPECT_EQ(device.side_btn_key_configs[2].key_data, (Bytes{0xE3, 0, 0, 0, 0, 0}));
    // 4, 4, 0xE2, 5 is written as 0xE2, 4, 5: the 0xE2 code moves to the front and the repeated 4
    // is kept once.
    EXPECT_EQ(device.key_configs[0].key_data, (Bytes{0xE2, 4, 5, 0, 0, 0}));
    EXPECT_EQ(device.jitters_elimination_time, 120);
    // Reading the record back gives the reordered list, not the list that was set.
    EXPECT_EQ(config::Key::try_from(device)->hall_keys[0].key_data, codes({0xE2, 4, 5}));
}

}  // namespace
