/*
 * Checks that each listed Error alternative renders two ways: to_string gives a short snake_case
 * text, with key, data or packet id appended for some, and debug gives the alternative name with
 * its payload in parentheses; an Other message comes through unchanged, non-ASCII text included.
 */
#include "quillon/error.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon::error;

// One expectation row: the error to render and the exact to_string and debug texts it must
// produce.
struct TextCase {
    Error error;
    std::string text;
    std::string debug;
};

TEST(DeviceErrorTest, TextAndDebugForms) {
    const std::vector<TextCase> cases = {
        {InvalidPacket{}, "invalid_packet", "InvalidPacket"},
        {EmptyConfig{}, "empty_config", "EmptyConfig"},
        {Disconnect{}, "device_disconnected", "Disconnect"},
        {ConfigCborParseFailed{"missing key `ks`"}, "config_cbor_parse_failed",
         "ConfigCborParseFailed(missing key `ks`)"},
        {ConfigDataCheckFailed{"lighting_mode", 11},
         "config_data_check_failed, key: lighting_mode, data: 11",
         "ConfigDataCheckFailed(\"lighting_mode\", 11)"},
        {ReadFailed{IoError::unexpected_eof()}, "read_packet_failed",
         "ReadFailed(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })"},
        {UnexceptedResponse{{0x0B, {1, 2}}}, "unexcepted_response, packet_id: 11",
         "UnexceptedResponse(Packet { id: 11, data: [1, 2] })"},
        {Utf8Error{{3, 2}}, "invalid utf-8 sequence of 2 bytes from index 3",
         "Utf8Error(Utf8Error { valid_up_to: 3, error_len: Some(2) })"},
        {Utf8Error{{5, std::nullopt}}, "incomplete utf-8 byte sequence from index 5",
         "Utf8Error(Utf8Error { valid_up_to: 5, error_len: None })"},
        {Other{"在校准轴体时出错"}, "在校准轴体时出错", "Other(\"在校准轴体时出错\")"},
    };
    // The packet id 0x0B shows as decimal 11 in both forms, and a Utf8Error without an error
    // length switches to the incomplete-sequence wording and prints None.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

}  // namespace
