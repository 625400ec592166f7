/*
 * Tests the LightingMode type: bytes 0 to 10 name an effect, and any other byte is refused with a
 * message listing the valid values. One case table is read both as a JSON value and as a TOML
 * value and must give identical messages. A small record shows that an absent mode is a missing
 * field and that the mode is written and read as its number.
 */
#include "quillonv3/config.hpp"

#include <gtest/gtest.h>

namespace {

using quillonv3::config::lighting_mode_from_u8;
using quillonv3::config::LightingMode;

constexpr std::string_view kNotAnEffect11 =
    "invalid value: 11, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10";

TEST(QuillonV3LightingModeTest, BytesZeroToTenNameAnEffect) {
    EXPECT_EQ(lighting_mode_from_u8(0), LightingMode::Off);
    EXPECT_EQ(lighting_mode_from_u8(3), LightingMode::Solid);
    EXPECT_EQ(lighting_mode_from_u8(10), LightingMode::TapToGlowMode);
    // 11, 12 and 255 all fail, and each message repeats the byte.
    for (int byte : {11, 12, 255}) {
        const auto mode = lighting_mode_from_u8(static_cast<std::uint8_t>(byte));
        ASSERT_FALSE(mode.has_value());
        EXPECT_EQ(mode.error(), "invalid value: " + std::to_string(byte) +
                                    ", expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10");
    }
}

struct ReadCase {
    std::string value;  // JSON text, also valid as a TOML value
    std::optional<LightingMode> mode;
    std::string error;
};

// Keeps the two failures apart: 11 fits a u8 but names no effect, while 256 and -1 fail the u8
// range itself; non-integers fail on type.
const std::vector<ReadCase> kReadCases = {
    {"0", LightingMode::Off, ""},
    {"10", LightingMode::TapToGlowMode, ""},
    {"11", std::nullopt, std::string(kNotAnEffect11)},
    {"256", std::nullopt, "invalid value: integer `256`, expected u8"},
    {"-1", std::nullopt, "invalid value: integer `-1`, expected u8"},
    {"true", std::nullopt, "invalid type: boolean `true`, expected u8"},
    {"4.5", std::nullopt, "invalid type: floating point `4.5`, expected u8"},
    {"\"3\"", std::nullopt, "invalid type: string \"3\", expected u8"},
};

TEST(QuillonV3LightingModeTest, ReadFromAJsonValue) {
    for (const auto& c : kReadCases) {
        const auto mode = quillon::codec::json::read<LightingMode>(nlohmann::json::parse(c.value));
        if (c.mode) {
            EXPECT_EQ(mode, *c.mode) << c.value;
        } else {
            ASSERT_FALSE(mode.has_value()) << c.value;
            EXPECT_EQ(mode.error(), c.error) << c.value;
        }
    }
}

TEST(QuillonV3LightingModeTest, ReadFromATomlValue) {
    for (const auto& c : kReadCases) {
        const toml::table table = toml::parse("mode = " + c.value);
        const auto mode = quillon::codec::toml::read_node<LightingMode>(*table.get("mode"));
        if (c.mode) {
            EXPECT_EQ(mode, *c.mode) << c.value;
        } else {
            ASSERT_FALSE(mode.has_value()) << c.value;
            EXPECT_EQ(mode.error().message, c.error) << c.value;
            EXPECT_EQ(mode.error().begin.line, 1u) << c.value;
        }
    }
}

// A record holding an effect, as the light records do.
struct WithMode {
    std::uint8_t before = 0;
    LightingMode lighting_mode = LightingMode::Off;
    bool operator==(const WithMode&) const = default;
};

}  // namespace

// The specialization sits outside the anonymous namespace because it must be declared in
// quillon::codec, the template's own namespace.
template <>
struct quillon::codec::Describe<WithMode> {
    static constexpr auto value = record("WithMode", field("before", &WithMode::before),
                                         field("lighting_mode", &WithMode::lighting_mode));
};

namespace {

TEST(QuillonV3LightingModeTest, AnAbsentEffectIsAMissingField) {
    EXPECT_EQ(quillon::codec::json::read<WithMode>(nlohmann::json{{"before", 1}}).error(),
              "missing field `lighting_mode`");
    // With both fields absent, the field that comes first in the record is the one reported.
    EXPECT_EQ(quillon::codec::json::read<WithMode>(nlohmann::json::object()).error(),
              "missing field `before`");
    EXPECT_EQ(quillon::codec::toml::read<WithMode>("before = 1").error().message,
              "missing field `lighting_mode`");
    EXPECT_EQ(quillon::codec::json::write(WithMode{2, LightingMode::RainDropMode}),
              R"({"before":2,"lighting_mode":9})");
    // TOML keys may come in any order, since fields are matched by name.
    EXPECT_EQ(quillon::codec::toml::read<WithMode>("lighting_mode = 9\nbefore = 2\n"),
              (WithMode{2, LightingMode::RainDropMode}));
}

}  // namespace
