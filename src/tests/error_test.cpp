/*
 * Checks how the application error type and the device and bootloader errors it can wrap are
 * written out. to_json gives a "type" tag, plus a "data" text only for the variants that carry
 * something. to_string gives the texts that end up as that "data".
 */
#include "quillon_configurator/error.hpp"

#include <gtest/gtest.h>

namespace {

namespace app = quillon_configurator::error;
namespace dev = quillon::error;
namespace iap = hid_iap::error;
namespace sorrel = sorrel_studio_iap::error;
using nlohmann::json;

// One error with the exact JSON object expected for it.
struct ObjectCase {
    app::Error error;
    json expected;
};

// Wrapped device and bootloader errors are tagged by their source ("quillon", "sorrel_iap",
// "iap"), with their own text as data. The application's own variants are tagged by what they are.
TEST(AppErrorTest, ObjectTagsAndData) {
    const std::vector<ObjectCase> cases = {
        {dev::Error(dev::Disconnect{}), {{"type", "quillon"}, {"data", "device_disconnected"}}},
        {app::DeviceDisconnected{}, {{"type", "device_disconnected"}}},
        {app::DeviceNotFound{}, {{"type", "device_not_found"}}},
        {app::InvalidFirmware{}, {{"type", "invalid_firmware"}}},
        {dev::Error(dev::ConfigDataCheckFailed{"lighting_mode", 11}),
         {{"type", "quillon"}, {"data", "config_data_check_failed, key: lighting_mode, data: 11"}}},
        {sorrel::IAPError(dev::Error(dev::Disconnect{})),
         {{"type", "sorrel_iap"}, {"data", "device error: device_disconnected"}}},
        {iap::Error(iap::CommandFailed{hid_iap::iap::IAPCommand::Erase}),
         {{"type", "iap"}, {"data", "command failed Erase"}}},
        {app::Network{"timed out"}, {{"type", "network"}, {"data", "timed out"}}},
        {app::Io{"No such file or directory (os error 2)"},
         {{"type", "io"}, {"data", "No such file or directory (os error 2)"}}},
    };
    // Comparing the whole object with EXPECT_EQ would also pass if "data" were null on one side
    // and missing on the other only in a failing way, so its presence is checked as well.
    for (const auto& c : cases) {
        const json got = c.error.to_json();
        EXPECT_EQ(got, c.expected) << got.dump();
        // "data" is absent, not null, for the variants that wrap nothing.
        EXPECT_EQ(got.contains("data"), c.expected.contains("data"));
    }
}

// The fixed texts of the bootloader errors. The failed-command text names the command that failed.
TEST(AppErrorTest, BootloaderErrorTexts) {
    EXPECT_EQ(iap::Error(iap::Hid{}).to_string(), "device_disconnected");
    EXPECT_EQ(iap::Error(iap::NoFirmwareData{}).to_string(), "no_firmware_data");
    EXPECT_EQ(iap::Error(iap::InvalidState{iap::kNotProgramming}).to_string(),
              "IAP is not in programming state");
    EXPECT_EQ(iap::Error(iap::InvalidState{iap::kNotVerifying}).to_string(),
              "IAP is not in verifying state");
    for (auto [cmd, word] : {std::pair{hid_iap::iap::IAPCommand::Program, "Program"},
                             {hid_iap::iap::IAPCommand::Verify, "Verify"},
                             {hid_iap::iap::IAPCommand::End, "End"}}) {
        EXPECT_EQ(iap::Error(iap::CommandFailed{cmd}).to_string(),
                  std::string("command failed ") + word);
    }

    EXPECT_EQ(sorrel::IAPError(sorrel::Io{"permission denied"}).to_string(),
              "io error: permission denied");
    EXPECT_EQ(sorrel::IAPError(sorrel::InvalidData{"bad offset 4"}).to_string(),
              "invalid data, bad offset 4");
    // Header values are written as 0x followed by eight uppercase hex digits, so 0xA0 prints as
    // 0x000000A0.
    EXPECT_EQ(sorrel::IAPError(sorrel::AckHeader{0xA0, 0xA1}).to_string(),
              "ack header error: expected 0x000000A0, actual 0x000000A1");
    // The CRC text gives address, expected and actual values, each padded to eight hex digits, so
    // 0x1 prints as 0x00000001.
    EXPECT_EQ(sorrel::IAPError(sorrel::Crc{0x08004000, 0xDEADBEEF, 0x1}).to_string(),
              "crc error: address: 0x08004000, expected 0xDEADBEEF, actual 0x00000001");
    EXPECT_EQ(sorrel::IAPError(sorrel::BufferFull{}).to_string(), "buffer full");
}

}  // namespace
