// The device list's studio-bootloader entries and the refresh of the shared enumeration.

#include <gtest/gtest.h>

#include "hidemu/hidemu.hpp"
#include "quillon/utf8.hpp"
#include "quillon_configurator/devices.hpp"

namespace {

namespace d = quillon_configurator::devices;
using quillon_configurator::state::HidContext;

hidemu::DeviceSpec spec(std::string path, std::uint16_t pid, std::optional<std::string> serial) {
    hidemu::DeviceSpec s;
    s.path = std::move(path);
    s.vendor_id = d::kVendorId;
    s.product_id = pid;
    s.serial = std::move(serial);
    return s;
}

TEST(StudioSerialTest, SplitsOffTheLastFourCharacters) {
    struct Case {
        std::string serial, name, rest;
    };
    const std::vector<Case> cases = {
        {"ABCDFB01", "Tarn60", "ABCD"},
        {"FB02", "QuillonV3", ""},
        {"XYZ", "Unknown", ""},
        {"", "Unknown", ""},
        {"1234FB03", "Unknown", "1234"},
        {"ABCDfb01", "Unknown", "ABCD"},
        // Characters of several bytes: counted as one each, never cut.
        {"序列号FB01", "Tarn60", "序列号"},
        {"AB€€€€", "Unknown", "AB"},
        {"€€€", "Unknown", ""},
        {"Ä😀FB0", "Unknown", "Ä"},
        {"XÄ😀FB", "Unknown", "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        const auto split = d::split_studio_serial(c.serial);
        EXPECT_EQ(split.device_name, c.name);
        EXPECT_EQ(split.serial_number, c.rest);
        const std::vector<std::uint8_t> bytes(split.serial_number.begin(),
                                              split.serial_number.end());
        EXPECT_TRUE(quillon::utf8::from_utf8(bytes).has_value());
    }
}

TEST(StudioFilterTest, ListsStudioBootloadersWithoutOpeningThem) {
    hidemu::reset();
    hidemu::add_device(spec("/dev/hidraw0", d::kProductIdStudioIap, "ABCDFB01"));
    hidemu::add_device(spec("/dev/hidraw1", d::kProductId4k, "ABCDFB02"));
    auto none = hidemu::add_device(spec("/dev/hidraw2", d::kProductIdStudioIap, std::nullopt));
    auto other_vendor = spec("/dev/hidraw3", d::kProductIdStudioIap, "FB02");
    other_vendor.vendor_id = 0x1234;
    hidemu::add_device(other_vendor);

    const auto all = quillon_configurator::state::Enumeration::all();
    const auto found = d::studio_iap_device_filter(all.records());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].device_name, "Tarn60");
    EXPECT_EQ(found[0].firmware_version, "IAP");
    EXPECT_EQ(found[0].serial_number, "ABCD");
    EXPECT_STREQ(found[0].hid->path, "/dev/hidraw0");
    EXPECT_EQ(found[1].device_name, "Unknown");
    EXPECT_EQ(found[1].serial_number, std::nullopt);
    EXPECT_EQ(hidemu::open_handles(), 0u);
    EXPECT_TRUE(none.calls().empty());
    hidemu::reset();
}

class RefreshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hidemu::reset();
        hidemu::add_device(spec("/dev/hidraw0", d::kProductId4k, std::nullopt));
        hidemu::add_device(spec("/dev/hidraw1", d::kProductIdV21se, "SN1"));
        context_.emplace();
    }
    void TearDown() override { hidemu::reset(); }
    std::optional<HidContext> context_;
};

TEST_F(RefreshTest, AnswersWhetherTheAttachedInterfacesChanged) {
    EXPECT_FALSE(d::refresh_devices(*context_));
    hidemu::add_device(spec("/dev/hidraw2", d::kProductId3k, std::nullopt));
    EXPECT_TRUE(d::refresh_devices(*context_));
    EXPECT_FALSE(d::refresh_devices(*context_));
    hidemu::remove_device("/dev/hidraw2");
    EXPECT_TRUE(d::refresh_devices(*context_));
    EXPECT_EQ(context_->lock()->size(), 2u);
}

TEST_F(RefreshTest, MatchesByPathThenSerialThenIds) {
    // An unchanged path counts as unchanged, even when another device now has it.
    hidemu::remove_device("/dev/hidraw0");
    hidemu::add_device(spec("/dev/hidraw0", d::kProductIdTarn60, "OTHER"));
    EXPECT_FALSE(d::refresh_devices(*context_));
    // A new path with a serial number the old list had.
    hidemu::remove_device("/dev/hidraw1");
    hidemu::add_device(spec("/dev/hidraw5", d::kProductIdV21se, "SN1"));
    EXPECT_FALSE(d::refresh_devices(*context_));
    // ... and one it did not have.
    hidemu::remove_device("/dev/hidraw5");
    hidemu::add_device(spec("/dev/hidraw6", d::kProductIdV21se, "SN2"));
    EXPECT_TRUE(d::refresh_devices(*context_));
    // Without a serial number: the same ids under a new path match.
    hidemu::remove_device("/dev/hidraw0");
    hidemu::add_device(spec("/dev/hidraw0", d::kProductId4k, std::nullopt));
    EXPECT_FALSE(d::refresh_devices(*context_));
    hidemu::remove_device("/dev/hidraw0");
    hidemu::add_device(spec("/dev/hidraw7", d::kProductId4k, std::nullopt));
    EXPECT_FALSE(d::refresh_devices(*context_));
    hidemu::remove_device("/dev/hidraw7");
    hidemu::add_device(spec("/dev/hidraw8", d::kProductId3k, std::nullopt));
    EXPECT_TRUE(d::refresh_devices(*context_)) << "no old record had these ids";
}

}  // namespace
