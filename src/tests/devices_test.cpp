// The device list's studio-bootloader entries and the refresh of the shared enumeration.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "command_test_support.hpp"
#include "hidemu/bootloaders.hpp"
#include "hidemu/hidemu.hpp"
#include "hidemu/keyboards.hpp"
#include "hidemu/keypads.hpp"
#include "quillon/utf8.hpp"

#include "quillon_configurator/cmd21se.hpp"
#include "quillon_configurator/cmd3k.hpp"
#include "quillon_configurator/cmd4k.hpp"
#include "quillon_configurator/cmdkbd.hpp"
#include "quillon_configurator/cmdv3.hpp"
#include "quillon_configurator/device_info.hpp"
#include "quillon_configurator/devices.hpp"

namespace {

namespace d = quillon_configurator::devices;
using quillon_configurator::state::HidContext;

// Builds a device spec under the maker's vendor id. Tests that model another maker's device
// overwrite vendor_id afterward, and a nullopt serial models an interface that reports no serial
// number.
hidemu::DeviceSpec spec(std::string path, std::uint16_t pid, std::optional<std::string> serial) {
    hidemu::DeviceSpec s;
    s.path = std::move(path);
    s.vendor_id = d::kVendorId;
    s.product_id = pid;
    s.serial = std::move(serial);
    return s;
}

// The last four characters of the serial pick the name, and the rest is kept as the serial number.
// For example, "ABCDFB01" gives Tarn60 and "ABCD", and "FB02" gives QuillonV3. Any other suffix
// gives Unknown, and so does lowercase "fb01", so the match is case-sensitive. Fewer than four
// characters also gives Unknown with an empty rest.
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
    // Each case also checks that the remainder is valid UTF-8, which shows the split counts
    // characters, not bytes. "AB€€€€" loses four three-byte characters and keeps "AB".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        const auto split = d::split_studio_serial(c.serial);
        EXPECT_EQ(split.device_name, c.name);
        EXPECT_EQ(split.serial_number, c.rest);
        // from_utf8 takes bytes, so the remainder is copied into a byte vector first.
        const std::vector<std::uint8_t> bytes(split.serial_number.begin(),
                                              split.serial_number.end());
        EXPECT_TRUE(quillon::utf8::from_utf8(bytes).has_value());
    }
}

// The studio filter keeps only records with the maker's vendor id and the studio bootloader
// product id. That drops the 4-key record on hidraw1 and the foreign-vendor record on hidraw3,
// which leaves two entries. Zero open handles and no calls on the serial-less device show that the
// filter works from the enumeration alone and never opens a device.
TEST(StudioFilterTest, ListsStudioBootloadersWithoutOpeningThem) {
    hidemu::reset();
    hidemu::add_device(spec("/dev/hidraw0", d::kProductIdStudioIap, "ABCDFB01"));
    hidemu::add_device(spec("/dev/hidraw1", d::kProductId4k, "ABCDFB02"));
    auto none = hidemu::add_device(spec("/dev/hidraw2", d::kProductIdStudioIap, std::nullopt));
    auto other_vendor = spec("/dev/hidraw3", d::kProductIdStudioIap, "FB02");
    other_vendor.vendor_id = 0x1234;
    hidemu::add_device(other_vendor);

    // A fresh enumeration taken after all four devices were added, so it lists each of them.
    const auto all = quillon_configurator::state::Enumeration::all();
    const auto found = d::studio_iap_device_filter(all.records());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].device_name, "Tarn60");
    EXPECT_EQ(found[0].firmware_version, "IAP");
    EXPECT_EQ(found[0].serial_number, "ABCD");
    EXPECT_STREQ(found[0].hid->path, "/dev/hidraw0");
    EXPECT_EQ(found[1].device_name, "Unknown");
    // A record without a serial number keeps nullopt rather than an empty string, and its name
    // falls back to Unknown.
    EXPECT_EQ(found[1].serial_number, std::nullopt);
    EXPECT_EQ(hidemu::open_handles(), 0u);
    EXPECT_TRUE(none.calls().empty());
    hidemu::reset();
}

// The two interfaces are added before the context is built, so its initial enumeration holds one
// record without a serial and one with "SN1".
class RefreshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hidemu::reset();
        hidemu::add_device(spec("/dev/hidraw0", d::kProductId4k, std::nullopt));
        hidemu::add_device(spec("/dev/hidraw1", d::kProductIdV21se, "SN1"));
        // emplace runs after the devices exist; building the context earlier would start it from
        // an empty list.
        context_.emplace();
    }
    void TearDown() override { hidemu::reset(); }
    std::optional<HidContext> context_;
};

// refresh_devices answers true only when the attached set differs from what the context held. A
// repeat refresh with nothing changed answers false, and after the removal the context holds two
// records again.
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
    // Same path as before, so this counts as no change even though product id and serial both
    // differ.
    EXPECT_FALSE(d::refresh_devices(*context_));
    // A new path with a serial number the old list had.
    hidemu::remove_device("/dev/hidraw1");
    hidemu::add_device(spec("/dev/hidraw5", d::kProductIdV21se, "SN1"));
    // The path is new, but "SN1" was in the old list, so the serial match makes this no change.
    EXPECT_FALSE(d::refresh_devices(*context_));
    // ... and one it did not have.
    hidemu::remove_device("/dev/hidraw5");
    hidemu::add_device(spec("/dev/hidraw6", d::kProductIdV21se, "SN2"));
    // "SN2" was never listed, so this refresh reports a change.
    EXPECT_TRUE(d::refresh_devices(*context_));
    // Without a serial number: the same ids under a new path match.
    hidemu::remove_device("/dev/hidraw0");
    hidemu::add_device(spec("/dev/hidraw0", d::kProductId4k, std::nullopt));
    EXPECT_FALSE(d::refresh_devices(*context_));
    hidemu::remove_device("/dev/hidraw0");
    hidemu::add_device(spec("/dev/hidraw7", d::kProductId4k, std::nullopt));
    // No serial and a new path, but vendor and 4-key product id match a record without a serial,
    // so no change is reported.
    EXPECT_FALSE(d::refresh_devices(*context_));
    hidemu::remove_device("/dev/hidraw7");
    hidemu::add_device(spec("/dev/hidraw8", d::kProductId3k, std::nullopt));
    EXPECT_TRUE(d::refresh_devices(*context_)) << "no old record had these ids";
}

namespace q = quillon_configurator;

/// The slots connect_device fills, fresh and empty.
struct Slots {
    // One slot per driver kind connect_device can fill; each is a lockable optional, and a fresh
    // Slots holds nothing.
    q::state::DeviceHandleIap iap;
    q::state::DeviceHandle4k k4;
    q::state::DeviceHandle3k k3;
    q::state::DeviceHandleV21se v21se;
    q::state::DeviceHandleTarn60 kb;
    q::state::DeviceHandleV3 v3;
    q::state::DeviceHandleSnlIap studio;

    /// Which slots hold something.
    std::string filled() {
        // The order here (4k, 3k, 21se, kb, v3, iap, studio) differs from declaration order, so
        // expected strings follow it, e.g. "3k 21se ". Each lock is released at the end of its own
        // expression.
        std::string out;
        out += k4.lock()->has_value() ? "4k " : "";
        out += k3.lock()->has_value() ? "3k " : "";
        out += v21se.lock()->has_value() ? "21se " : "";
        out += kb.lock()->has_value() ? "kb " : "";
        out += v3.lock()->has_value() ? "v3 " : "";
        out += iap.lock()->has_value() ? "iap " : "";
        out += studio.lock()->has_value() ? "studio " : "";
        return out;
    }
};

class ConnectDeviceTest : public ::testing::Test {
  protected:
    // Every test in this fixture starts with one device of each kind on hidraw0 to hidraw6.
    void SetUp() override { attach_all(); }
    /// One device of every kind, enumerated by a fresh context.
    void attach_all() {
        // Resetting first lets attach_all be called again inside a loop and still start from the
        // same seven devices.
        hidemu::reset();
        hidemu::add_keypad(hidemu::KeypadFamily::FourKey, "/dev/hidraw0");
        hidemu::add_keypad(hidemu::KeypadFamily::SeV2, "/dev/hidraw1");
        hidemu::add_keypad(hidemu::KeypadFamily::SeV21, "/dev/hidraw2");
        hidemu::add_device(hidemu::old_bootloader_spec("/dev/hidraw3"));
        hidemu::add_device(hidemu::studio_bootloader_spec("/dev/hidraw4", "ABCDFB01"));
        hidemu::add_keyboard(hidemu::KeyboardFamily::Tarn60, "/dev/hidraw5");
        hidemu::add_keyboard(hidemu::KeyboardFamily::V3, "/dev/hidraw6");
        // The context is built last, so its enumeration lists all seven; later changes to the
        // emulator reach it only through refresh_devices.
        context_.emplace();
    }
    void TearDown() override { hidemu::reset(); }

    /// A list entry for the path with these ids, named as given.
    static q::device::DeviceInfoSerdi entry(const std::string& path, std::uint16_t pid,
                                            std::string name, std::string version = "1.0.0") {
        // The path is stored as bytes and the vendor is always the maker's. Tests override
        // vendor_id, serial_number or interface_number afterward to steer how connect_device looks
        // the device up.
        q::device::DeviceInfoSerdi e;
        e.path.assign(path.begin(), path.end());
        e.vendor_id = d::kVendorId;
        e.product_id = pid;
        e.device_name = std::move(name);
        e.firmware_version = std::move(version);
        return e;
    }
    bool connect(Slots& s, const q::device::DeviceInfoSerdi& e,
                 std::chrono::milliseconds studio_wait = d::kStudioSlotWait) {
        // The slots are passed in connect_device's order, which differs from the Slots layout.
        // studio_wait bounds how long it waits for the studio slot's lock.
        return d::connect_device(*context_, s.iap, s.k4, s.k3, s.kb, s.v3, s.v21se, s.studio, e,
                                 studio_wait);
    }

    std::optional<HidContext> context_;
};

// Each entry points at the device of its kind, and the product id picks the slot. The 3-key entry
// named "Quillon SE v3" is refused, so the name must also agree. hidraw9 has no device and fails
// as well. The last log line is the info line naming the device on success and the warning
// otherwise.
TEST_F(ConnectDeviceTest, ChoosesTheSlotByProductIdThenName) {
    struct Case {
        q::device::DeviceInfoSerdi entry;
        std::string filled;  // empty: answers false
    };
    const std::vector<Case> cases = {
        {entry("/dev/hidraw0", d::kProductId4k, "Quillon", "0.1.1"), "4k "},
        {entry("/dev/hidraw1", d::kProductId3k, "Quillon SE v2"), "3k "},
        {entry("/dev/hidraw2", d::kProductIdV21se, "Quillon SE v2.1"), "21se "},
        {entry("/dev/hidraw3", d::kProductIdIap, "Quillon", "IAP"), "iap "},
        {entry("/dev/hidraw4", d::kProductIdStudioIap, "Unknown", "IAP"), "studio "},
        {entry("/dev/hidraw5", d::kProductIdTarn60, "Tarn60"), "kb "},
        {entry("/dev/hidraw6", d::kProductIdV3, "QuillonV3"), "v3 "},
        {entry("/dev/hidraw1", d::kProductId3k, "Quillon SE v3"), ""},
        {entry("/dev/hidraw9", d::kProductId4k, "Quillon"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.device_name + " " + c.entry.firmware_version);
        // Fresh slots and a fresh log capture per case, so filled() and the last line reflect this
        // case alone.
        Slots slots;
        q::test::LogCapture log;
        EXPECT_EQ(connect(slots, c.entry), !c.filled.empty());
        EXPECT_EQ(slots.filled(), c.filled);
        // Only lines logged under the quillon_configurator target are kept.
        const auto lines = log.lines("quillon_configurator|");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), !c.filled.empty()
                                    ? "info|quillon_configurator|连接到设备 " + c.entry.device_name
                                    : "warning|quillon_configurator|连接失败，无法找到设备");
    }
}

// With an empty path, an entry carrying a serial number is found by that serial. One without a
// serial is found by its record ids, and changing interface_number to 1 matches no record.
TEST_F(ConnectDeviceTest, OpensByPathElseBySerialElseByRecord) {
    Slots slots;
    auto by_serial = entry("", d::kProductIdV21se, "Quillon SE v2.1");
    by_serial.serial_number = "QK0000000001";
    EXPECT_TRUE(connect(slots, by_serial));
    auto by_record = entry("", d::kProductId3k, "Quillon SE v2");
    EXPECT_TRUE(connect(slots, by_record));
    by_record.interface_number = 1;
    Slots other;
    EXPECT_FALSE(connect(other, by_record)) << "no record with that interface number";
    EXPECT_EQ(slots.filled(), "3k 21se ");
    // The driver works on the device it was given.
    ASSERT_TRUE(q::cmd3k::get_device_info_3k(slots.k3).has_value());
    EXPECT_EQ(q::cmd3k::get_device_info_3k(slots.k3)->name, "Quillon SE v2");
}

// Connecting the same entry twice leaves one open handle on the device, so the first driver's
// handle was closed when the slot was refilled.
TEST_F(ConnectDeviceTest, ReplacesTheSlotsDriverAndClosesTheOldHandle) {
    Slots slots;
    const auto e = entry("/dev/hidraw0", d::kProductId4k, "Quillon");
    ASSERT_TRUE(connect(slots, e));
    auto dev = *hidemu::find_device("/dev/hidraw0");
    EXPECT_EQ(dev.open_handles(), 1u);
    ASSERT_TRUE(connect(slots, e));
    EXPECT_EQ(dev.open_handles(), 1u);
}

// hidraw0 now holds an SE v2. The 4-key entry is refused both before the refresh, while the
// enumeration still shows the old record, and after it.
TEST_F(ConnectDeviceTest, RefusesAnEntryThatNoLongerNamesTheSameKindOfDevice) {
    // The 4-key keypad was unplugged and its hidraw number reused by another device, listed by
    // a refresh or not yet.
    hidemu::remove_device("/dev/hidraw0");
    hidemu::add_keypad(hidemu::KeypadFamily::SeV2, "/dev/hidraw0");
    const auto stale = entry("/dev/hidraw0", d::kProductId4k, "Quillon");
    Slots slots;
    EXPECT_FALSE(connect(slots, stale));
    d::refresh_devices(*context_);
    EXPECT_FALSE(connect(slots, stale));
    // Another maker's device under the path of an entry, or an entry naming a family the
    // device does not belong to.
    auto foreign = hidemu::keypad_spec(hidemu::KeypadFamily::FourKey, "/dev/hidraw8");
    foreign.vendor_id = 0x1234;
    hidemu::add_device(foreign);
    d::refresh_devices(*context_);
    EXPECT_FALSE(connect(slots, entry("/dev/hidraw8", d::kProductId4k, "Quillon")));
    // The old bootloader's product id with a version other than "IAP" is refused.
    EXPECT_FALSE(connect(slots, entry("/dev/hidraw3", d::kProductIdIap, "Quillon", "1.0.0")))
        << "an old bootloader is no 4-key keypad";
    // hidraw1 is an SE v2, so a 4-key entry with that path is refused even with a plausible name.
    EXPECT_FALSE(connect(slots, entry("/dev/hidraw1", d::kProductId4k, "Quillon SE v2.1")));
    EXPECT_EQ(slots.filled(), "");
    // None of the refusals leaves a handle open.
    EXPECT_EQ(hidemu::open_handles(), 0u);
}

// The temporary directory supplies a regular file, a FIFO, the directory itself and a missing
// path. None of them is a HID device; a FIFO with no writer would block an ordinary open for
// reading.
TEST_F(ConnectDeviceTest, OpensNothingTheEnumerationDoesNotListForTheSlot) {
    // Paths that are no HID device at all, beside devices the enumeration lists otherwise.
    char base[] = "/tmp/quillon-connect-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, which is why base is a writable array and not a string
    // literal.
    ASSERT_NE(::mkdtemp(base), nullptr);
    const std::string dir = base;
    std::ofstream(dir + "/file") << "not a device";
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    auto foreign = hidemu::keypad_spec(hidemu::KeypadFamily::FourKey, "/dev/hidraw8");
    foreign.vendor_id = 0x1234;
    foreign.serial = "F1";
    hidemu::add_device(foreign);
    hidemu::remove_device("/dev/hidraw0");  // the 4-key keypad is gone ...
    hidemu::remove_device("/dev/hidraw1");  // ... and a 4-key keypad took the SE v2's number
    hidemu::add_keypad(hidemu::KeypadFamily::FourKey, "/dev/hidraw1");
    // After this refresh the enumeration lists the foreign keypad on hidraw8 and a 4-key keypad on
    // hidraw1, with nothing on hidraw0.
    d::refresh_devices(*context_);

    // Both lookups carry the foreign vendor id, so the only device they could match is the foreign
    // keypad.
    auto by_serial = entry("", d::kProductId4k, "Quillon");
    by_serial.vendor_id = 0x1234;
    by_serial.serial_number = "F1";
    auto by_record = entry("", d::kProductId4k, "Quillon");
    by_record.vendor_id = 0x1234;
    struct Case {
        std::string name;
        q::device::DeviceInfoSerdi entry;
    };
    const std::vector<Case> cases = {
        {"a regular file", entry(dir + "/file", d::kProductId4k, "Quillon")},
        {"a FIFO", entry(dir + "/fifo", d::kProductId4k, "Quillon")},
        {"a folder", entry(dir, d::kProductId4k, "Quillon")},
        {"a missing path", entry(dir + "/missing", d::kProductId4k, "Quillon")},
        {"another maker's device by path", entry("/dev/hidraw8", d::kProductId4k, "Quillon")},
        {"another maker's device by serial number", by_serial},
        {"another maker's device by ids", by_record},
        {"a device no longer listed", entry("/dev/hidraw0", d::kProductId4k, "Quillon")},
        {"a path listed for another kind", entry("/dev/hidraw2", d::kProductId4k, "Quillon")},
        {"a stale entry of the other kind",
         entry("/dev/hidraw1", d::kProductId3k, "Quillon SE v2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slots slots;
        // Counting open requests, not open handles, also catches an open that was attempted and
        // then closed.
        const auto before = hidemu::open_requests().size();
        EXPECT_FALSE(connect(slots, c.entry));
        EXPECT_EQ(slots.filled(), "");
        EXPECT_EQ(hidemu::open_requests().size(), before) << "something was opened";
    }
    // The listed 4-key keypad under the reused number still connects.
    Slots slots;
    // The listed 4-key keypad on the reused hidraw1 still connects, so the refusals above come
    // from the checks and not from a broken setup.
    EXPECT_TRUE(connect(slots, entry("/dev/hidraw1", d::kProductId4k, "Quillon")));
    EXPECT_EQ(slots.filled(), "4k ");
    std::filesystem::remove_all(dir);
}

// No refresh runs here, so the enumeration keeps the original record while a different interface
// sits at its path. The connect is refused when model, interface number or serial differs,
// including a now-missing serial. The identical spec plugged in again connects.
TEST_F(ConnectDeviceTest, RefusesAnotherUnitOrInterfaceThatTookTheListedPath) {
    // Within a refresh, the listed interface went and another took its hidraw number: the
    // enumeration still lists the old record under that path.
    const auto other_interface = [](hidemu::DeviceSpec s) {
        s.interface_number += 1;
        return s;
    };
    const auto other_serial = [](hidemu::DeviceSpec s) {
        s.serial = "QK0000000002";
        return s;
    };
    const auto no_serial = [](hidemu::DeviceSpec s) {
        s.serial.reset();
        return s;
    };
    const auto same = [](hidemu::DeviceSpec s) { return s; };
    const auto k4 = hidemu::keypad_spec(hidemu::KeypadFamily::FourKey, "/dev/hidraw0");
    const auto v21se = hidemu::keypad_spec(hidemu::KeypadFamily::SeV21, "/dev/hidraw2");
    const auto kb = hidemu::keyboard_spec(hidemu::KeyboardFamily::Tarn60, "/dev/hidraw5");
    const auto studio = hidemu::studio_bootloader_spec("/dev/hidraw4", "ABCDFB01");
    auto v21se_by_serial = entry("", d::kProductIdV21se, "Quillon SE v2.1");
    v21se_by_serial.serial_number = "QK0000000001";
    struct Case {
        std::string name;
        q::device::DeviceInfoSerdi entry;
        hidemu::DeviceSpec now;  // what is plugged at the entry's path at connect time
        bool connects;
    };
    const std::vector<Case> cases = {
        {"another model", entry("/dev/hidraw0", d::kProductId4k, "Quillon"),
         hidemu::keypad_spec(hidemu::KeypadFamily::SeV2, "/dev/hidraw0"), false},
        {"a 4-key keypad's other interface", entry("/dev/hidraw0", d::kProductId4k, "Quillon"),
         other_interface(k4), false},
        {"another SE v2.1 unit", entry("/dev/hidraw2", d::kProductIdV21se, "Quillon SE v2.1"),
         other_serial(v21se), false},
        {"another SE v2.1 unit, entry by serial number", v21se_by_serial, other_serial(v21se),
         false},
        {"an SE v2.1 unit without a serial number",
         entry("/dev/hidraw2", d::kProductIdV21se, "Quillon SE v2.1"), no_serial(v21se), false},
        {"the SE v2.1 unit's other interface",
         entry("/dev/hidraw2", d::kProductIdV21se, "Quillon SE v2.1"), other_interface(v21se),
         false},
        {"another keyboard unit", entry("/dev/hidraw5", d::kProductIdTarn60, "Tarn60"),
         other_serial(kb), false},
        {"the keyboard's other interface", entry("/dev/hidraw5", d::kProductIdTarn60, "Tarn60"),
         other_interface(kb), false},
        {"another studio bootloader",
         entry("/dev/hidraw4", d::kProductIdStudioIap, "Tarn60", "IAP"),
         hidemu::studio_bootloader_spec("/dev/hidraw4", "EFGHFB01"), false},
        // The same interface plugged in again still connects.
        {"the same SE v2.1 unit", entry("/dev/hidraw2", d::kProductIdV21se, "Quillon SE v2.1"),
         same(v21se), true},
        {"the same keyboard interface", entry("/dev/hidraw5", d::kProductIdTarn60, "Tarn60"),
         same(kb), true},
        {"a 4-key keypad's same interface", entry("/dev/hidraw0", d::kProductId4k, "Quillon"),
         same(k4), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // attach_all rebuilds both the emulator and the context, so each case's swap happens after
        // the context has listed the original seven.
        attach_all();
        hidemu::remove_device(c.now.path);
        hidemu::add_device(c.now);
        Slots slots;
        q::test::LogCapture log;
        EXPECT_EQ(connect(slots, c.entry), c.connects);
        EXPECT_EQ(slots.filled().empty(), !c.connects);
        // A refused device must be closed again; a successful one keeps exactly one handle.
        EXPECT_EQ(hidemu::open_handles(), c.connects ? 1u : 0u) << "a refused device kept open";
        const auto lines = log.lines("quillon_configurator|");
        const std::vector<std::string> want = {
            c.connects ? "info|quillon_configurator|连接到设备 " + c.entry.device_name
                       : "warning|quillon_configurator|连接失败，无法找到设备"};
        // Exactly one line per connect, so a refusal never also emits the success line.
        EXPECT_EQ(lines, want) << "a refused connect is never logged as connected";
    }
}

// Holding the studio slot's lock stands in for a running update. With a 20 ms wait the connect
// gives up and answers false.
TEST_F(ConnectDeviceTest, GivesUpOnABusyStudioSlotAndReleasesTheContext) {
    Slots slots;
    // The guard is kept in an optional so reset() can release the lock before the test ends.
    std::optional busy(slots.studio.lock());  // an update in progress
    const auto e = entry("/dev/hidraw4", d::kProductIdStudioIap, "Tarn60", "IAP");
    EXPECT_FALSE(connect(slots, e, std::chrono::milliseconds(20)));
    // The HID context is free again: a refresh does not wait for the update.
    EXPECT_FALSE(d::refresh_devices(*context_));
    busy.reset();
    // With the lock released, the default wait is enough to fill the studio slot.
    EXPECT_TRUE(connect(slots, e));
    EXPECT_EQ(slots.filled(), "studio ");
}

// device_list takes only the five driver slots; the bootloaders it lists are never connected.
class DeviceListTest : public ::testing::Test {
  protected:
    void SetUp() override { hidemu::reset(); }
    void TearDown() override { hidemu::reset(); }

    std::vector<q::device::DeviceInfoSerdi> list() {
        // The context is built on the first call, so devices a test adds before that call are in
        // its enumeration.
        if (!context_) context_.emplace();
        return d::device_list(*context_, slots_.k4, slots_.k3, slots_.kb, slots_.v3, slots_.v21se);
    }

    std::optional<HidContext> context_;
    Slots slots_;
};

/// An interface of the maker's that refuses the ping at once.
void add_refusing(std::string path, std::uint16_t pid) {
    auto dev = hidemu::add_device(spec(std::move(path), pid, std::nullopt));
    auto refuser = std::make_shared<hidemu::PacketDevice>([](const hidemu::Message&) {
        return hidemu::Replies{hidemu::Message{2, {}}};
    });
    dev.set_responder(refuser);
}

TEST_F(DeviceListTest, NothingAttachedIsAnEmptyList) {
    // With no devices the list serialises to an empty JSON array.
    EXPECT_EQ(q::device::to_json(list()), "[]");
}

// The expected output is grouped by kind: 4-key, SE v2, V3, SE v2.1, Tarn60, old bootloader, then
// studio bootloader. Within a kind, enumeration order holds (hidraw7 before hidraw8). The refusing
// interface and the foreign keypad are left out.
TEST_F(DeviceListTest, ListsEveryKindGroupedInOrderWithItsSerialNumbers) {
    // Enumeration order deliberately differs from the order of kinds.
    hidemu::add_device(hidemu::studio_bootloader_spec("/dev/hidraw0", "ABCDFB01"));
    hidemu::add_keyboard(hidemu::KeyboardFamily::Tarn60, "/dev/hidraw1");
    add_refusing("/dev/hidraw2", d::kProductIdTarn60);  // a second keyboard interface
    hidemu::add_keypad(hidemu::KeypadFamily::SeV21, "/dev/hidraw3");
    hidemu::add_device(hidemu::old_bootloader_spec("/dev/hidraw4"));
    hidemu::add_keyboard(hidemu::KeyboardFamily::V3, "/dev/hidraw5");
    hidemu::add_keypad(hidemu::KeypadFamily::SeV2, "/dev/hidraw6");
    hidemu::add_keypad(hidemu::KeypadFamily::FourKey, "/dev/hidraw7");
    hidemu::add_keypad(hidemu::KeypadFamily::FourKey, "/dev/hidraw8");
    auto other = hidemu::keypad_spec(hidemu::KeypadFamily::FourKey, "/dev/hidraw9");
    other.vendor_id = 0x1234;
    hidemu::add_device(other);

    const auto entries = list();
    std::vector<std::string> got;
    for (const auto& e : entries) {
        got.push_back(std::string(e.path.begin(), e.path.end()) + " " + e.device_name + " " +
                      e.firmware_version + " " + e.serial_number.value_or("null"));
    }
    const std::vector<std::string> want = {
        "/dev/hidraw7 Quillon 1.0.0 null",
        "/dev/hidraw8 Quillon 1.0.0 null",
        "/dev/hidraw6 Quillon SE v2 1.0.0 null",
        "/dev/hidraw5 QuillonV3 1.0.0 TK0000000001",
        "/dev/hidraw3 Quillon SE v2.1 1.0.0 QK0000000001",
        "/dev/hidraw1 Tarn60 1.0.0 TK0000000001",
        "/dev/hidraw4 Quillon IAP null",
        "/dev/hidraw0 Tarn60 IAP ABCD",
    };
    EXPECT_EQ(got, want);
    // Every probe closes its handle again.
    EXPECT_EQ(hidemu::open_handles(), 0u) << "every probe closes its handle";
    // The bootloaders were never opened.
    EXPECT_TRUE(hidemu::find_device("/dev/hidraw0")->calls().empty());
    EXPECT_TRUE(hidemu::find_device("/dev/hidraw4")->calls().empty());
}

// The connected keypad is probed by the listing too. Afterward its driver's handle has no queued
// reports, so whatever the probe left behind was drained.
TEST_F(DeviceListTest, DrainsWhatTheProbesLeftOnConnectedDrivers) {
    auto keypad = hidemu::add_keypad(hidemu::KeypadFamily::FourKey, "/dev/hidraw1");
    q::test::put_driver(slots_.k4, "/dev/hidraw1");
    ASSERT_EQ(list().size(), 1u);
    auto driver = slots_.k4.lock();
    EXPECT_EQ(hidemu::queued_reports((*driver)->device().handle()), 0u);
}

// This context was built before the keypad was added, so listings answer from its enumeration and
// stay empty until refresh_devices reports the change.
TEST_F(DeviceListTest, AnswersFromTheSharedEnumerationUntilARefresh) {
    context_.emplace();
    hidemu::add_keypad(hidemu::KeypadFamily::SeV2, "/dev/hidraw1");
    EXPECT_TRUE(list().empty());
    ASSERT_TRUE(d::refresh_devices(*context_));
    EXPECT_EQ(list().size(), 1u);
}

// A poller thread keeps calling the connected 4-key driver while three listings probe both
// keypads. The 1 ms reply delay widens each exchange. No failed poll and no overlapping exchange
// shows the probes and the driver take turns on the device.
TEST_F(DeviceListTest, PollsDuringListingsNeverInterleaveWithTheProbes) {
    auto keypad = hidemu::add_keypad(hidemu::KeypadFamily::FourKey, "/dev/hidraw1");
    hidemu::add_keypad(hidemu::KeypadFamily::SeV2, "/dev/hidraw2");
    keypad.device.set_reply_delay(std::chrono::milliseconds(1));
    q::test::put_driver(slots_.k4, "/dev/hidraw1");
    context_.emplace();
    // Clearing calls here makes the exchange record cover only the polling and listings below.
    keypad.device.clear_calls();
    std::atomic<bool> done{false};
    std::atomic<int> polls{0}, failures{0};
    std::thread poller([&] {
        while (!done) {
            if (q::cmd4k::get_debug_value_4k(slots_.k4)) {
                ++polls;
            } else {
                ++failures;
            }
        }
    });
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list().size(), 2u);
    done = true;
    poller.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(q::test::exchange_record(keypad.device).overlaps, 0u);
}

class FamilyConnectTest : public ::testing::Test {
  protected:
    void SetUp() override { hidemu::reset(); }
    void TearDown() override { hidemu::reset(); }
};

// The refusing keypad on hidraw0 is skipped, and the first keypad that answers is taken while the
// second stays unopened. Debug lines are filtered out, so only the two info lines are compared.
TEST_F(FamilyConnectTest, TakesTheFirstDeviceThatAnswersAndReplacesTheDriver) {
    add_refusing("/dev/hidraw0", d::kProductId4k);
    auto first = hidemu::add_keypad(hidemu::KeypadFamily::FourKey, "/dev/hidraw1");
    auto second = hidemu::add_keypad(hidemu::KeypadFamily::FourKey, "/dev/hidraw2");
    q::state::DeviceHandle4k slot;
    q::test::LogCapture log;
    ASSERT_TRUE(q::cmd4k::connect_4k(slot));
    EXPECT_EQ(first.device.open_handles(), 1u);
    EXPECT_EQ(second.device.open_handles(), 0u);
    const auto info_lines = [&log] {
        auto lines = log.lines();
        std::erase_if(lines, [](const std::string& l) { return l.starts_with("debug|"); });
        return lines;
    };
    EXPECT_EQ(info_lines(),
              (std::vector<std::string>{"info|quillon_configurator::cmd4k|开始连接!",
                                        "info|quillon_configurator::cmd4k|连接到设备"}));
    // A second connect replaces the driver: the first handle is closed.
    ASSERT_TRUE(q::cmd4k::connect_4k(slot));
    // The reconnect picks the same first keypad, and one handle overall remains, so the previous
    // driver's handle was closed.
    EXPECT_EQ(first.device.open_handles(), 1u);
    EXPECT_EQ(hidemu::open_handles(), 1u);
    // With no keypad left the slot keeps its driver, which stays usable.
    first.device.unplug();
    second.device.unplug();
    EXPECT_FALSE(q::cmd4k::connect_4k(slot));
    ASSERT_FALSE(info_lines().empty());
    EXPECT_EQ(info_lines().back(), "warning|quillon_configurator::cmd4k|连接失败，无法找到设备");
    EXPECT_TRUE(slot.lock()->has_value());
}

// Each family's connect opens only its own product. With just an SE v2 and two keyboards attached,
// the 4-key and SE v2.1 connects fail, and the keyboards report their own names.
TEST_F(FamilyConnectTest, EachFamilyConnectsItsOwnDevice) {
    hidemu::add_keypad(hidemu::KeypadFamily::SeV2, "/dev/hidraw0");
    hidemu::add_keyboard(hidemu::KeyboardFamily::V3, "/dev/hidraw1");
    hidemu::add_keyboard(hidemu::KeyboardFamily::Tarn60, "/dev/hidraw2");
    Slots s;
    EXPECT_FALSE(q::cmd4k::connect_4k(s.k4));
    EXPECT_FALSE(q::cmd21se::connect_21se(s.v21se));
    EXPECT_TRUE(q::cmd3k::connect_3k(s.k3));
    EXPECT_TRUE(q::cmdv3::connect_v3(s.v3));
    EXPECT_TRUE(q::cmdkbd::connect_kb(s.kb));
    EXPECT_EQ(s.filled(), "3k kb v3 ");
    EXPECT_EQ(q::cmdkbd::get_device_info_kb(s.kb)->name, "Tarn60");
    EXPECT_EQ(q::cmdv3::get_device_info_v3(s.v3)->name, "QuillonV3");
}

}  // namespace
