/*
 * Checks how KeyRTStatus and KeyState are written through the codec. JSON keeps the members in a
 * fixed order and writes the key state as a number. The press percentage is written as the
 * shortest decimal text that reads back as the same float, and non-finite values are written as
 * null. Fixed arrays and vectors both become JSON arrays, and the debug form names the state
 * instead of numbering it.
 */
#include "quillon/models.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

namespace codec = quillon::codec;
using quillon::models::KeyRTStatus;
using quillon::models::KeyState;

// The key state is written as its number: Pressed is 0 and Calibrating is 2, with Released as 1 in
// the tests below.
TEST(KeyRTStatus, JsonHasTheMembersInOrder) {
    EXPECT_EQ(codec::json::write(KeyRTStatus{1800, 1500, 37.0f, KeyState::Pressed}),
              R"({"adc_value":1800,"linear_value":1500,"press_percentage":37.0,"key_state":0})");
    EXPECT_EQ(codec::json::write(KeyRTStatus{0, 65535, 12.5f, KeyState::Calibrating}),
              R"({"adc_value":0,"linear_value":65535,"press_percentage":12.5,"key_state":2})");
}

// Whole values keep a trailing ".0". Very small or very large values are written as plain decimals
// with no exponent, so 1e-7 becomes 0.0000001 and 3e9 becomes 3000000000.0.
TEST(KeyRTStatus, PressPercentageIsTheShortestF32Text) {
    const std::vector<std::pair<float, std::string>> cases = {
        {100.0f, "100.0"},
        {37.5f, "37.5"},
        {0.0f, "0.0"},
        {0.1f, "0.1"},
        {12.3f, "12.3"},
        {-2.5f, "-2.5"},
        {1e-7f, "0.0000001"},
        {3e9f, "3000000000.0"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& [value, text] : cases) {
        const std::string json = codec::json::write(KeyRTStatus{0, 0, value, KeyState::Released});
        EXPECT_EQ(json, R"({"adc_value":0,"linear_value":0,"press_percentage":)" + text +
                            R"(,"key_state":1})");
    }
    // Every written value reads back as the same f32.
    for (float v = 0.0f; v < 100.0f; v += 0.37f) {
        // plain_decimal is checked by round trip: each value reached by stepping 0.37 from 0
        // towards 100 must parse back with from_chars to exactly the same float.
        const std::string text = codec::plain_decimal(v);
        float back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, v) << text;
    }
}

TEST(KeyRTStatus, CollectionShapes) {
    // A value-initialised array has all members zero, so each element shows key_state 0, the
    // number that Pressed is written as.
    const std::array<KeyRTStatus, 4> four{};
    EXPECT_EQ(codec::json::write(four),
              "[" +
                  std::string(
                      R"({"adc_value":0,"linear_value":0,"press_percentage":0.0,"key_state":0})") +
                  "," + R"({"adc_value":0,"linear_value":0,"press_percentage":0.0,"key_state":0})" +
                  "," + R"({"adc_value":0,"linear_value":0,"press_percentage":0.0,"key_state":0})" +
                  "," + R"({"adc_value":0,"linear_value":0,"press_percentage":0.0,"key_state":0})" +
                  "]");
    // An empty vector writes as "[]" with no whitespace.
    EXPECT_EQ(codec::json::write(std::vector<KeyRTStatus>{}), "[]");
    EXPECT_EQ(codec::json::write(std::vector<KeyRTStatus>{{1, 2, 3.0f, KeyState::Released}}),
              R"([{"adc_value":1,"linear_value":2,"press_percentage":3.0,"key_state":1}])");
}

TEST(KeyState, FromU8AndDebug) {
    EXPECT_EQ(quillon::models::key_state_from_u8(0), KeyState::Pressed);
    EXPECT_EQ(quillon::models::key_state_from_u8(2), KeyState::Calibrating);
    // No state is defined for 3, so the conversion yields none instead of a KeyState.
    EXPECT_FALSE(quillon::models::key_state_from_u8(3).has_value());
    // to_debug prints the enum by its name, unlike JSON, which writes its number.
    EXPECT_EQ(codec::to_debug(KeyRTStatus{1, 2, 0.5f, KeyState::Calibrating}),
              "KeyRTStatus { adc_value: 1, linear_value: 2, press_percentage: 0.5, key_state: "
              "Calibrating }");
}

}  // namespace
