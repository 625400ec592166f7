/*
 * Tests HidDevice over the hidemu emulated HID layer. It covers opening by enumeration record, by
 * vendor, product and serial, or by path, and reading the serial number, including non-ASCII text.
 * It also covers writing, blocking and timed reads, and the rule that every failure maps to
 * Disconnect. The clear_buffer tests check the exact call sequence it leaves in the device's call
 * record: switch to non-blocking, read until nothing is left or a read fails, then switch back.
 * Each test starts with one emulated device, and TearDown checks that no handle was left open
 * before the emulator is reset.
 */
#include "quillon_configurator/device.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "hidemu/hidemu.hpp"

namespace {

using hidemu::Bytes;
using hidemu::Op;
using quillon::error::Disconnect;
using quillon_configurator::device::HidDevice;

// Every emulated device shares vendor 0x5D3E. The product defaults to 0xFE07, so open_serial with
// that pair can match several devices, and the serial is absent unless given.
hidemu::DeviceSpec spec(std::string path, std::optional<std::string> serial = std::nullopt,
                        std::uint16_t product_id = 0xFE07) {
    hidemu::DeviceSpec s;
    s.path = std::move(path);
    s.vendor_id = 0x5D3E;
    s.product_id = product_id;
    s.serial = std::move(serial);
    return s;
}

// A 64-byte input report whose first byte tags it, so the reports read can be told apart.
Bytes report(std::uint8_t first) {
    Bytes r(64, 0);
    r[0] = first;
    return r;
}

std::string path_of(HidDevice& d) {
    const hid_device_info* info = hid_get_device_info(d.handle());
    // The path comes from hidapi's info on the open handle; it is empty when hidapi returns null.
    return info != nullptr ? info->path : "";
}

class HidDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override { device_ = hidemu::add_device(spec("/dev/hidraw0", "SN-0")); }
    void TearDown() override {
        // Every HidDevice must have closed its handle before the emulator is wiped.
        EXPECT_EQ(hidemu::open_handles(), 0u);
        hidemu::reset();
    }

    HidDevice open() {
        auto d = HidDevice::open_path("/dev/hidraw0");
        EXPECT_TRUE(d.has_value());
        return std::move(*d);
    }

    // The calls after the handle was opened.
    std::vector<hidemu::Call> calls_after_open() const {
        // The record begins with the Open made by open(); dropping it lets tests index from the
        // first call HidDevice itself made.
        auto calls = device_->calls();
        if (!calls.empty() && calls.front().op == Op::Open) calls.erase(calls.begin());
        return calls;
    }

    std::optional<hidemu::Device> device_;
};

TEST_F(HidDeviceTest, OpensByPathRecordAndIds) {
    hidemu::add_device(spec("/dev/hidraw1", "SN-1"));
    hidemu::add_device(spec("/dev/hidraw2", std::nullopt, 0xFB01));

    // Only /dev/hidraw2 has product 0xFB01, so the first record of the list must open that path.
    hid_device_info* list = hid_enumerate(0x5D3E, 0xFB01);
    ASSERT_NE(list, nullptr);
    auto from_record = HidDevice::open(*list);
    hid_free_enumeration(list);
    ASSERT_TRUE(from_record);
    EXPECT_EQ(path_of(*from_record), "/dev/hidraw2");

    struct Case {
        std::uint16_t product_id;
        std::optional<std::string> serial;
        std::string path;  // empty: Disconnect
    };
    // With no serial, the product pair alone opens /dev/hidraw0 here. An unknown serial, or a
    // product no device has, gives Disconnect.
    const std::vector<Case> cases = {
        {0xFE07, std::nullopt, "/dev/hidraw0"},
        {0xFE07, "SN-1", "/dev/hidraw1"},
        {0xFE07, "SN-9", ""},
        {0xFA00, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        auto d = HidDevice::open_serial(0x5D3E, c.product_id, c.serial);
        if (c.path.empty()) {
            ASSERT_FALSE(d);
            EXPECT_EQ(d.error(), Disconnect{});
        } else {
            ASSERT_TRUE(d) << c.path;
            EXPECT_EQ(path_of(*d), c.path);
        }
    }
    // An unknown path and a zeroed enumeration record both fail as Disconnect.
    EXPECT_EQ(HidDevice::open_path("/dev/hidraw9").error(), Disconnect{});
    hid_device_info empty{};
    EXPECT_EQ(HidDevice::open(empty).error(), Disconnect{});
}

TEST_F(HidDeviceTest, SerialNumber) {
    // The serial includes a character beyond the 16-bit range. serial_number() must return it as
    // the same UTF-8 text, and open_serial must match on that text.
    hidemu::add_device(spec("/dev/hidraw1", "\u00e9t\u00e9-\u4e2d-\U0001F600"));
    hidemu::add_device(spec("/dev/hidraw2"));
    EXPECT_EQ(open().serial_number(), "SN-0");
    auto unicode = HidDevice::open_path("/dev/hidraw1");
    ASSERT_TRUE(unicode);
    EXPECT_EQ(unicode->serial_number(), "\u00e9t\u00e9-\u4e2d-\U0001F600");
    auto none = HidDevice::open_path("/dev/hidraw2");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->serial_number(), std::nullopt);
    auto by_serial = HidDevice::open_serial(0x5D3E, 0xFE07, "\u00e9t\u00e9-\u4e2d-\U0001F600");
    ASSERT_TRUE(by_serial);
    EXPECT_EQ(path_of(*by_serial), "/dev/hidraw1");
}

TEST_F(HidDeviceTest, WritesAndReadsReports) {
    // The responder echoes each output report without its first byte. So the 65-byte write with
    // 0x42 at index 1 comes back as a 64-byte input with 0x42 at index 0.
    device_->set_responder([](hidemu::Device& d, std::span<const std::uint8_t> r) {
        d.send_input(Bytes(r.begin() + 1, r.end()));
    });
    HidDevice d = open();
    Bytes out(65, 0);
    out[1] = 0x42;
    // write reports all 65 bytes, including the leading one, and the emulator records the data
    // unchanged.
    EXPECT_EQ(d.write(out), 65u);
    EXPECT_EQ(device_->output_reports().at(0).data, out);

    std::array<std::uint8_t, 64> in{};
    EXPECT_EQ(d.read(in), 64u);
    EXPECT_EQ(in[0], 0x42);
    // With nothing queued, a timed read returns 0 both at once and after waiting 10 ms.
    EXPECT_EQ(d.read_timeout(in, 0), 0u);  // nothing waiting is no error
    EXPECT_EQ(d.read_timeout(in, 10), 0u);
}

TEST_F(HidDeviceTest, EveryFailureIsDisconnect) {
    struct Case {
        const char* name;
        std::function<void(hidemu::Device&)> arm;
        std::function<quillon::error::Result<void>(HidDevice&)> op;
    };
    std::array<std::uint8_t, 64> in{};
    const Bytes out(65, 0);
    auto write = [&](HidDevice& d) -> quillon::error::Result<void> {
        if (auto r = d.write(out); !r) return std::unexpected(r.error());
        return {};
    };
    auto read = [&](HidDevice& d) -> quillon::error::Result<void> {
        if (auto r = d.read(in); !r) return std::unexpected(r.error());
        return {};
    };
    auto read_timeout = [&](HidDevice& d) -> quillon::error::Result<void> {
        if (auto r = d.read_timeout(in, 1000); !r) return std::unexpected(r.error());
        return {};
    };
    auto clear = [](HidDevice& d) { return d.clear_buffer(); };
    auto unplug = [](hidemu::Device& dev) { dev.unplug(); };
    // Each case resets the emulator, opens a fresh handle, arms one fault, then runs one operation
    // whose error must be Disconnect. The index of fail_set_nonblocking_at picks which switch
    // fails: 0 is the switch to non-blocking, 1 is the switch back.
    const std::vector<Case> cases = {
        {"write fails", [](hidemu::Device& dev) { dev.fail_write_at(0); }, write},
        {"unplug at write", [](hidemu::Device& dev) { dev.unplug_at_write(0); }, write},
        {"write unplugged", unplug, write},
        {"read fails", [](hidemu::Device& dev) { dev.fail_next_read(); }, read},
        {"read unplugged", unplug, read},
        {"timed read fails", [](hidemu::Device& dev) { dev.fail_reads(true); }, read_timeout},
        {"timed read unplugged", unplug, read_timeout},
        {"switch to non-blocking fails",
         [](hidemu::Device& dev) { dev.fail_set_nonblocking_at(0); }, clear},
        {"switch back fails", [](hidemu::Device& dev) { dev.fail_set_nonblocking_at(1); }, clear},
        {"clear unplugged", unplug, clear},
    };
    for (const Case& c : cases) {
        hidemu::reset();
        device_ = hidemu::add_device(spec("/dev/hidraw0"));
        HidDevice d = open();
        c.arm(*device_);
        const auto result = c.op(d);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), Disconnect{}) << c.name;
    }
}

TEST_F(HidDeviceTest, ClearBufferWithNothingWaitingReadsOnce) {
    HidDevice d = open();
    ASSERT_TRUE(d.clear_buffer());
    const auto calls = calls_after_open();
    // With no report waiting, one read returning 0 ends the draining, so exactly three calls
    // follow the open.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].op, Op::SetNonblocking);
    EXPECT_EQ(calls[0].argument, 1);
    EXPECT_EQ(calls[1].op, Op::Read);
    EXPECT_EQ(calls[1].result, 0);
    EXPECT_EQ(calls[2].op, Op::SetNonblocking);
    EXPECT_EQ(calls[2].argument, 0);
    EXPECT_FALSE(hidemu::nonblocking(d.handle()));
}

TEST_F(HidDeviceTest, ClearBufferDrainsEveryWaitingReport) {
    HidDevice d = open();
    for (std::uint8_t i = 1; i <= 3; ++i)
        device_->send_input(report(i));
    ASSERT_TRUE(d.clear_buffer());
    EXPECT_EQ(hidemu::queued_reports(d.handle()), 0u);
    EXPECT_FALSE(hidemu::nonblocking(d.handle()));

    std::vector<int> reads;
    for (const auto& c : calls_after_open()) {
        if (c.op == Op::Read) reads.push_back(c.result);
    }
    // Three queued reports give three 64-byte reads, and the fourth read returning 0 stops the
    // loop.
    EXPECT_EQ(reads, (std::vector<int>{64, 64, 64, 0}));
    const auto calls = calls_after_open();
    EXPECT_EQ(calls.back().op, Op::SetNonblocking);
    EXPECT_EQ(calls.back().argument, 0);

    // The handle blocks again: a report sent later is waited for.
    device_->send_input(report(4), std::chrono::milliseconds(20));
    std::array<std::uint8_t, 64> in{};
    ASSERT_EQ(d.read(in), 64u);
    EXPECT_EQ(in[0], 4);
}

TEST_F(HidDeviceTest, ClearBufferSurvivesAFailingRead) {
    HidDevice d = open();
    device_->send_input(report(1));
    device_->send_input(report(2));
    device_->fail_next_read();
    ASSERT_TRUE(d.clear_buffer());
    EXPECT_FALSE(hidemu::nonblocking(d.handle()));
    // A failing read ends the draining without an error, and the handle is still switched back to
    // blocking.
    EXPECT_EQ(hidemu::queued_reports(d.handle()), 2u);  // the draining ended at the failure
}

TEST_F(HidDeviceTest, FailedSwitchToNonBlockingReadsNothing) {
    HidDevice d = open();
    device_->send_input(report(1));
    device_->fail_set_nonblocking_at(0);
    // When the first switch fails, clear_buffer returns Disconnect before any read, so the report
    // stays queued.
    EXPECT_EQ(d.clear_buffer().error(), Disconnect{});
    EXPECT_EQ(hidemu::queued_reports(d.handle()), 1u);
    EXPECT_FALSE(hidemu::nonblocking(d.handle()));
}

TEST_F(HidDeviceTest, MovesAndDropsCloseTheHandleOnce) {
    {
        HidDevice a = open();
        HidDevice b = std::move(a);
        // A moved-from HidDevice holds a null handle and closes nothing when dropped.
        EXPECT_EQ(a.handle(), nullptr);  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(hidemu::open_handles(), 1u);
        HidDevice c = open();
        // Move-assignment closes c's own handle before taking b's, so only one handle stays open.
        c = std::move(b);  // closes c's own handle
        EXPECT_EQ(hidemu::open_handles(), 1u);
    }
    EXPECT_EQ(hidemu::open_handles(), 0u);
}

}  // namespace
