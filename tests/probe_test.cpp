// The five family probes against emulated devices of every family.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "hidemu/hidemu.hpp"
#include "hidemu/keyboards.hpp"
#include "hidemu/keypads.hpp"
#include "quillon_configurator/probe.hpp"

namespace {

namespace probe = quillon_configurator::probe;
using quillon_configurator::device::DeviceInfoExtened;

// Makes probe pauses free.
void no_pause(std::chrono::milliseconds) {}

// The same short timeouts as the driver tests: 150 ms per reply, 50 ms per ping.
probe::Timing fast() {
    probe::Timing t;
    t.pause = &no_pause;
    t.reply_timeout_ms = 150;
    t.ping_timeout_ms = 50;
    return t;
}

using Probe = std::optional<DeviceInfoExtened> (*)(const hid_device_info&, const probe::Timing&);
// A probe and the name that prefixes its matches in probe_all's strings.
struct Family {
    const char* name;
    Probe run;
};
const Family kProbes[] = {{"4k", &probe::probe_4k},
                          {"3k", &probe::probe_3k},
                          {"21se", &probe::probe_21se},
                          {"v3", &probe::probe_v3},
                          {"kb", &probe::probe_kb}};

// The list is freed at scope end, so the hid pointers in probe results stay valid only inside that
// scope.
struct Enumeration {
    hid_device_info* head = hid_enumerate(0, 0);
    ~Enumeration() { hid_free_enumeration(head); }
};

// Every probe over every record: "family path" for each result, with its fields.
std::vector<std::string> probe_all(const hid_device_info* head,
                                   std::vector<DeviceInfoExtened>* results = nullptr) {
    std::vector<std::string> found;
    for (const hid_device_info* r = head; r != nullptr; r = r->next) {
        // Every record is tried against all five probes, so a device two probes accept shows up
        // twice.
        for (const Family& f : kProbes) {
            if (auto info = f.run(*r, fast())) {
                found.push_back(std::string(f.name) + " " + r->path);
                // A result's hid must point back to the enumerated record it came from.
                EXPECT_EQ(info->hid, r);
                if (results) results->push_back(*info);
            }
        }
    }
    return found;
}

class ProbeTest : public ::testing::Test {
  protected:
    void SetUp() override { hidemu::reset(); }
    void TearDown() override {
        // Checked after every test: all handles opened by the probes have been closed again.
        EXPECT_EQ(hidemu::open_handles(), 0u) << "a probe keeps no handle open";
        hidemu::reset();
    }
};

TEST_F(ProbeTest, EachFamilyIsRecognisedWithItsNameVersionAndSerial) {
    hidemu::add_keypad(hidemu::KeypadFamily::FourKey, "/dev/hidraw0");
    hidemu::add_keypad(hidemu::KeypadFamily::SeV2, "/dev/hidraw1");
    hidemu::add_keypad(hidemu::KeypadFamily::SeV21, "/dev/hidraw2");
    auto v3 = hidemu::add_keyboard(hidemu::KeyboardFamily::V3, "/dev/hidraw3");
    auto kb = hidemu::add_keyboard(hidemu::KeyboardFamily::Tarn60, "/dev/hidraw4");
    kb.keyboard->set_firmware_version("0.1.2");

    Enumeration e;
    std::vector<DeviceInfoExtened> results;
    // Exactly one entry per device, in enumeration order, so each device is matched only by its
    // own family's probe.
    EXPECT_EQ(probe_all(e.head, &results),
              (std::vector<std::string>{"4k /dev/hidraw0", "3k /dev/hidraw1", "21se /dev/hidraw2",
                                        "v3 /dev/hidraw3", "kb /dev/hidraw4"}));
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0].device_name, "Quillon");
    EXPECT_EQ(results[0].serial_number, std::nullopt) << "the 4-key keypad carries none";
    EXPECT_EQ(results[1].serial_number, std::nullopt);
    EXPECT_EQ(results[2].serial_number, "QK0000000001");
    EXPECT_EQ(results[3].device_name, "QuillonV3");
    EXPECT_EQ(results[3].serial_number, "TK0000000001");
    EXPECT_EQ(results[4].device_name, "Tarn60");
    EXPECT_EQ(results[4].firmware_version, "0.1.2");
}

TEST_F(ProbeTest, SilentSecondInterfaceAndForeignProductIdArePassedOver) {
    hidemu::add_keyboard(hidemu::KeyboardFamily::Tarn60, "/dev/hidraw0");
    auto second = hidemu::keyboard_spec(hidemu::KeyboardFamily::Tarn60, "/dev/hidraw1");
    // A second interface of the same keyboard, under a different interface number.
    second.interface_number = 0;
    auto silent = hidemu::add_device(second);  // no responder: never answers
    hidemu::DeviceSpec foreign =
        hidemu::keyboard_spec(hidemu::KeyboardFamily::Tarn60, "/dev/hidraw2");
    // This device answers pings, yet it must never be opened because of its product id.
    foreign.product_id = 0x1234;
    auto other = hidemu::add_device(foreign);
    other.set_responder(hidemu::make_ping_device());

    Enumeration e;
    EXPECT_EQ(probe_all(e.head), (std::vector<std::string>{"kb /dev/hidraw0"}));
    // The silent device was not reported, and any handle opened on it was closed again.
    EXPECT_EQ(silent.open_handles(), 0u);
    bool opened = false;
    for (const auto& c : other.calls())
        opened = opened || c.op == hidemu::Op::Open;
    EXPECT_FALSE(opened) << "a foreign product id is not opened";
}

TEST_F(ProbeTest, RefusedNameGivesAnEmptyName) {
    auto v3 = hidemu::add_keyboard(hidemu::KeyboardFamily::V3, "/dev/hidraw0");
    // The V3 keyboard answers the next request of id 8 with a reply of id 2 and no data.
    v3.keyboard->answer_next(8, {hidemu::Message{2, {}}});
    Enumeration e;
    testing::internal::CaptureStderr();
    std::vector<DeviceInfoExtened> results;
    probe_all(e.head, &results);
    // The captured refusal trace is discarded to keep test output quiet.
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].device_name, "");
    // The firmware version is still read after the name was refused.
    EXPECT_EQ(results[0].firmware_version, "1.0.0");
}

TEST_F(ProbeTest, KeyboardFamiliesDrainTheNewHandleBeforeThePing) {
    auto kb = hidemu::add_keyboard(hidemu::KeyboardFamily::Tarn60, "/dev/hidraw0");
    Enumeration e;
    probe_all(e.head);
    // The calls on the new handle up to its first write.
    const auto before_ping = [](const hidemu::Device& d) {
        std::vector<hidemu::Op> ops;
        for (const auto& c : d.calls()) {
            if (c.op == hidemu::Op::Write) break;
            ops.push_back(c.op);
        }
        return ops;
    };
    const auto kb_ops = before_ping(kb.device);
    // At least Open and two non-blocking switches, with any drain reads between them.
    ASSERT_GE(kb_ops.size(), 3u);
    EXPECT_EQ(kb_ops.front(), hidemu::Op::Open);
    EXPECT_EQ(kb_ops[1], hidemu::Op::SetNonblocking) << "drained in non-blocking mode";
    EXPECT_EQ(kb_ops.back(), hidemu::Op::SetNonblocking);
}

}  // namespace
