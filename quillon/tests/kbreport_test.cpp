/*
 * Exercises KbReport, which holds a modifier bitmask and six key slots: from_bytes and pressed
 * sort codes 0xE0 to 0xE7 into modifier bits and other codes into slots, while to_bytes writes the
 * set modifiers back as codes ahead of the slots and keeps six.
 */
#include "quillon/kbreport.hpp"

#include <gtest/gtest.h>

namespace {

using quillon::kbreport::KbReport;
using quillon::keycode::KeyCode;
using Bytes = std::array<std::uint8_t, 6>;

// binding is the raw input, slots and modifier the expected parsed state, and written the expected
// to_bytes output.
struct BindingCase {
    Bytes binding;
    Bytes slots;
    std::uint8_t modifier;
    Bytes written;
};

TEST(KbReport, BindingsReadAndWriteBack) {
    const std::vector<BindingCase> cases = {
        // LShift + A
        {{0xE1, 0x04, 0, 0, 0, 0}, {0x04, 0, 0, 0, 0, 0}, 0x02, {0xE1, 0x04, 0, 0, 0, 0}},
        // modifiers move to the front
        {{0x04, 0xE0, 0x05, 0, 0, 0}, {0x04, 0x05, 0, 0, 0, 0}, 0x01, {0xE0, 0x04, 0x05, 0, 0, 0}},
        // a repeated code stands once
        {{0x04, 0x04, 0x05, 0, 0, 0}, {0x04, 0x05, 0, 0, 0, 0}, 0x00, {0x04, 0x05, 0, 0, 0, 0}},
        // 0x01 to 0x03 are ignored, bytes that are no key code read as 0
        {{0x01, 0x02, 0x03, 0xA5, 0xFF, 0x00}, {}, 0x00, {}},
        // RGui
        {{0xE7, 0, 0, 0, 0, 0}, {}, 0x80, {0xE7, 0, 0, 0, 0, 0}},
        // media codes take a slot
        {{0xE8, 0xFB, 0, 0, 0, 0}, {0xE8, 0xFB, 0, 0, 0, 0}, 0x00, {0xE8, 0xFB, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const KbReport report = KbReport::from_bytes(c.binding);
        EXPECT_EQ(report.keys, c.slots);
        EXPECT_EQ(report.modifier, c.modifier);
        EXPECT_EQ(report.to_bytes(), c.written);
    }
}

// With all eight modifier bits set the list holds 0xE0 to 0xE7 and then A and B, ten entries, but
// to_bytes keeps only the first six, so A and B are cut.
TEST(KbReport, ListHasModifiersFirstAndCodesKeepSix) {
    KbReport report;
    report.modifier = 0xFF;
    report.pressed(KeyCode::A);
    report.pressed(KeyCode::B);
    const auto list = report.to_key_code_list();
    ASSERT_EQ(list.size(), 10u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(list[i].value(), 0xE0 + i);
    EXPECT_EQ(list[8], KeyCode(KeyCode::A));
    EXPECT_EQ(list[9], KeyCode(KeyCode::B));
    EXPECT_EQ(report.to_bytes(), (Bytes{0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5}));

    const KbReport empty;
    EXPECT_TRUE(empty.to_key_code_list().empty());
    EXPECT_EQ(empty.to_key_codes(), (std::array<KeyCode, 6>{}));
}

// Codes 0x04 to 0x0A are seven keys, and the seventh finds no free slot. LAlt (0xE2) sets bit 2,
// and writing it first pushes 0x09 past the six-byte limit.
TEST(KbReport, SeventhKeyIsDropped) {
    KbReport report;
    for (std::uint8_t code = 0x04; code < 0x0B; ++code)
        report.pressed(KeyCode::from_u8(code));
    EXPECT_EQ(report.keys, (Bytes{0x04, 0x05, 0x06, 0x07, 0x08, 0x09}));
    report.pressed(KeyCode::LAlt);  // modifiers still fit
    EXPECT_EQ(report.modifier, 0x04);
    EXPECT_EQ(report.to_bytes(), (Bytes{0xE2, 0x04, 0x05, 0x06, 0x07, 0x08}));
}

// Z repeats and None takes no slot, so LCtrl and RShift come out first in bit order, then Z and
// Kb1, then two empty slots.
TEST(KbReport, InterfaceCodesRoundTrip) {
    // The way in from six key codes and back out: modifiers first, repeats gone.
    const std::array<KeyCode, 6> codes = {KeyCode::Z,    KeyCode::LCtrl,  KeyCode::Z,
                                          KeyCode::None, KeyCode::RShift, KeyCode::Kb1};
    KbReport in;
    for (KeyCode code : codes)
        in.pressed(code);
    const KbReport out = KbReport::from_bytes(in.to_bytes());
    EXPECT_EQ(out.to_key_codes(),
              (std::array<KeyCode, 6>{KeyCode::LCtrl, KeyCode::RShift, KeyCode::Z, KeyCode::Kb1,
                                      KeyCode::None, KeyCode::None}));
}

}  // namespace
