/*
 * Exercises the emulated hidapi through its real C entry points (hid_enumerate, hid_open,
 * hid_read, hid_write and the others) against devices described by DeviceSpec and added with
 * hidemu::add_device. Each opened handle has its own input queue, fed by Device::send_input or by
 * a responder that answers writes. The emulator also logs opens, calls and output reports, which
 * the tests read back. Devices can be unplugged, removed, scheduled to leave or be replaced, and
 * armed with faults. TearDown requires every handle to be closed before hidemu::reset, so each
 * test holds handles in the RAII Handle type.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cwchar>
#include <functional>
#include <future>
#include <thread>

#include "hidemu/hidemu.hpp"

namespace {

using namespace std::chrono_literals;
using hidemu::Bytes;
using hidemu::Clock;
using hidemu::Op;

// Lets unique_ptr call hid_close, so handles close when they leave scope and TearDown's
// open-handle check passes.
struct Closer {
    void operator()(hid_device* h) const { hid_close(h); }
};
using Handle = std::unique_ptr<hid_device, Closer>;

// Builds a spec with vendor 0x5D3E and the given product and serial. All other fields keep their
// defaults.
hidemu::DeviceSpec spec(std::string path, std::uint16_t product_id = 0xFE07,
                        std::optional<std::string> serial = std::nullopt) {
    hidemu::DeviceSpec s;
    s.path = std::move(path);
    s.vendor_id = 0x5D3E;
    s.product_id = product_id;
    s.serial = std::move(serial);
    return s;
}

// `size` zero bytes with the first byte set. report(0, 65) is an output report (id 0 plus 64
// bytes), and report(n) is a 64-byte input report starting with n.
Bytes report(std::uint8_t first, std::size_t size = 64) {
    Bytes r(size, 0);
    if (size > 0) r[0] = first;
    return r;
}

struct Read {
    // The hid_read result: a byte count, 0 for no report, or -1 for an error.
    int n = -1;
    Bytes data;
};

Read read_timeout(hid_device* h, int ms, std::size_t buffer = 64) {
    // The buffer is filled with 0xEE and then trimmed to n, so a result of 0 or -1 leaves `data`
    // empty and only bytes actually returned are compared.
    Bytes data(buffer, 0xEE);
    const int n = hid_read_timeout(h, data.data(), data.size(), ms);
    data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return {n, data};
}

Read read_blocking(hid_device* h, std::size_t buffer = 64) {
    Bytes data(buffer, 0xEE);
    const int n = hid_read(h, data.data(), data.size());
    data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return {n, data};
}

int write(hid_device* h, const Bytes& r) {
    return hid_write(h, r.data(), r.size());
}

std::string path_of(hid_device* h) {
    const hid_device_info* info = hid_get_device_info(h);
    // An empty string when the handle has no device info, for example after an unplug.
    return info != nullptr ? info->path : "";
}

class EmulatorTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Checked before reset, because reset does not close handles (see
        // ResetForgetsDevicesButNotOpenHandles).
        EXPECT_EQ(hidemu::open_handles(), 0u) << "a test left a handle open";
        hidemu::reset();
    }

    static Handle open(const std::string& path) {
        Handle h(hid_open_path(path.c_str()));
        EXPECT_NE(h, nullptr) << path;
        return h;
    }

    // A responder that answers each output report with an input report of its bytes 1..64.
    static void echo(hidemu::Device& d) {
        d.set_responder([](hidemu::Device& dev, std::span<const std::uint8_t> r) {
            // Dropping r[0], the report id, turns a 65-byte write into a 64-byte input whose first
            // byte is the writer's r[1].
            dev.send_input(Bytes(r.begin() + 1, r.end()));
        });
    }
};

TEST_F(EmulatorTest, EnumerationListsPluggedDevicesInOrderByIds) {
    auto a = hidemu::add_device(spec("/dev/hidraw0", 0xFE07, "A1"));
    hidemu::add_device(spec("/dev/hidraw1", 0xFB01));
    auto other = spec("/dev/hidraw2", 0x0001);
    other.vendor_id = 0x1234;
    hidemu::add_device(other);

    struct Case {
        std::uint16_t vendor_id, product_id;
        std::vector<std::string> paths;
    };
    // An id of 0 matches any value. Each expected list follows the order in which the devices were
    // added.
    const std::vector<Case> cases = {
        {0, 0, {"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2"}},
        {0x5D3E, 0, {"/dev/hidraw0", "/dev/hidraw1"}},
        {0x5D3E, 0xFB01, {"/dev/hidraw1"}},
        {0, 0x0001, {"/dev/hidraw2"}},
        {0x5D3E, 0xFA00, {}},
    };
    for (const Case& c : cases) {
        hid_device_info* list = hid_enumerate(c.vendor_id, c.product_id);
        std::vector<std::string> paths;
        for (hid_device_info* d = list; d != nullptr; d = d->next)
            paths.emplace_back(d->path);
        EXPECT_EQ(paths, c.paths) << c.vendor_id << ":" << c.product_id;
        hid_free_enumeration(list);
    }

    a.unplug();
    hid_device_info* list = hid_enumerate(0x5D3E, 0xFE07);
    EXPECT_EQ(list, nullptr);
    // The list is null here, and freeing a null list is expected to do nothing.
    hid_free_enumeration(list);
    EXPECT_EQ(hid_open_path("/dev/hidraw0"), nullptr);
    EXPECT_EQ(hid_open(0x5D3E, 0xFE07, nullptr), nullptr);
}

TEST_F(EmulatorTest, RecordCarriesEveryField) {
    hidemu::DeviceSpec s = spec("/dev/hidraw4", 0xFB02, "SN\u00dc");
    s.interface_number = 2;
    s.manufacturer = "Maker";
    s.release_number = 0x0102;
    s.usage_page = 0xFF60;
    s.usage = 0x61;
    hidemu::add_device(s);

    // Pass 0 checks the record from enumeration and pass 1 the record from an open handle, and
    // both must carry the same fields. The product string was never set, so it stays null.
    for (int pass = 0; pass < 2; ++pass) {
        hid_device_info* list = nullptr;
        Handle h;
        const hid_device_info* info = nullptr;
        if (pass == 0) {
            list = hid_enumerate(0, 0);
            info = list;
        } else {
            h = open("/dev/hidraw4");
            info = hid_get_device_info(h.get());
        }
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->path, "/dev/hidraw4");
        EXPECT_EQ(info->vendor_id, 0x5D3E);
        EXPECT_EQ(info->product_id, 0xFB02);
        EXPECT_EQ(info->interface_number, 2);
        EXPECT_EQ(info->release_number, 0x0102);
        EXPECT_EQ(info->usage_page, 0xFF60);
        EXPECT_EQ(info->usage, 0x61);
        EXPECT_EQ(info->bus_type, HID_API_BUS_USB);
        ASSERT_NE(info->serial_number, nullptr);
        // The UTF-8 serial in the spec comes back as the matching wide string.
        EXPECT_EQ(std::wstring(info->serial_number), L"SN\u00dc");
        ASSERT_NE(info->manufacturer_string, nullptr);
        EXPECT_EQ(std::wstring(info->manufacturer_string), L"Maker");
        EXPECT_EQ(info->product_string, nullptr);
        EXPECT_EQ(info->next, nullptr);
        // On pass 1 `list` is still null, so this also frees a null list.
        hid_free_enumeration(list);
    }
}

TEST_F(EmulatorTest, OpenByIdsTakesTheFirstMatch) {
    hidemu::add_device(spec("/dev/hidraw0", 0xFE07, "A1"));
    hidemu::add_device(spec("/dev/hidraw1", 0xFE07, "B2"));
    hidemu::add_device(spec("/dev/hidraw2", 0xFE07));
    struct Case {
        std::uint16_t vendor_id, product_id;
        const wchar_t* serial;
        std::string path;  // empty: the open fails
    };
    // A null serial ignores serials and takes the first match. An empty serial matches none, not
    // even hidraw2, which has no serial. Ids of 0 with serial B2 still find hidraw1.
    const std::vector<Case> cases = {
        {0x5D3E, 0xFE07, nullptr, "/dev/hidraw0"},
        {0x5D3E, 0xFE07, L"B2", "/dev/hidraw1"},
        {0x5D3E, 0xFE07, L"Z9", ""},
        {0x5D3E, 0xFE07, L"", ""},
        {0, 0, L"B2", "/dev/hidraw1"},
        {0x5D3E, 0xFB01, nullptr, ""},
    };
    for (const Case& c : cases) {
        Handle h(hid_open(c.vendor_id, c.product_id, c.serial));
        EXPECT_EQ(h ? path_of(h.get()) : "", c.path) << c.product_id;
    }
}

TEST_F(EmulatorTest, EveryOpenRequestIsRecordedWhetherItOpensOrNot) {
    hidemu::add_device(spec("/dev/hidraw0", 0xFE07, "A1"));
    Handle a = open("/dev/hidraw0");
    EXPECT_EQ(hid_open_path("/tmp/not-a-device"), nullptr);
    Handle b(hid_open(0x5D3E, 0xFE07, L"A1"));
    EXPECT_EQ(hid_open(0x1234, 0xFE07, nullptr), nullptr);
    // Requests are logged in call order, whether or not they opened. An id-based open records an
    // empty path and its ids.
    const auto requests = hidemu::open_requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/dev/hidraw0");
    EXPECT_TRUE(requests[0].opened);
    EXPECT_EQ(requests[1].path, "/tmp/not-a-device");
    EXPECT_FALSE(requests[1].opened);
    EXPECT_EQ(requests[2].path, "");
    EXPECT_EQ(requests[2].product_id, 0xFE07);
    EXPECT_TRUE(requests[2].opened);
    EXPECT_EQ(requests[3].vendor_id, 0x1234);
    EXPECT_FALSE(requests[3].opened);
    // The handles are closed before reset so the open-handle check in TearDown still holds. The
    // reset also clears the request log.
    a.reset();
    b.reset();
    hidemu::reset();
    EXPECT_TRUE(hidemu::open_requests().empty());
}

TEST_F(EmulatorTest, StringGettersCopyWithinTheBuffer) {
    hidemu::DeviceSpec s = spec("/dev/hidraw0", 0xFE07, "\u00c4B\u20ac");
    s.product = "Keypad";
    hidemu::add_device(s);
    Handle h = open("/dev/hidraw0");

    std::array<wchar_t, 16> text{};
    ASSERT_EQ(hid_get_serial_number_string(h.get(), text.data(), text.size()), 0);
    EXPECT_EQ(std::wstring(text.data()), L"\u00c4B\u20ac");
    ASSERT_EQ(hid_get_product_string(h.get(), text.data(), text.size()), 0);
    EXPECT_EQ(std::wstring(text.data()), L"Keypad");
    // A 3-character buffer holds two characters and the terminator, giving "Ke".
    ASSERT_EQ(hid_get_product_string(h.get(), text.data(), 3), 0);
    EXPECT_EQ(std::wstring(text.data()), L"Ke");
    EXPECT_EQ(hid_get_product_string(h.get(), text.data(), 0), -1);
    // The manufacturer was never set, so the getter fails instead of returning an empty string.
    EXPECT_EQ(hid_get_manufacturer_string(h.get(), text.data(), text.size()), -1);
    EXPECT_EQ(hid_get_indexed_string(h.get(), 1, text.data(), text.size()), -1);

    std::array<unsigned char, 65> buffer{};
    // Feature reports, input-report requests and indexed strings are not emulated and return -1.
    // hid_error still returns text, even for a null handle.
    EXPECT_EQ(hid_send_feature_report(h.get(), buffer.data(), buffer.size()), -1);
    EXPECT_EQ(hid_get_feature_report(h.get(), buffer.data(), buffer.size()), -1);
    EXPECT_EQ(hid_get_input_report(h.get(), buffer.data(), buffer.size()), -1);
    EXPECT_NE(hid_error(h.get()), nullptr);
    EXPECT_NE(hid_error(nullptr), nullptr);
    EXPECT_EQ(hid_init(), 0);
    EXPECT_EQ(hid_version()->minor, HID_API_VERSION_MINOR);
    EXPECT_STREQ(hid_version_str(), HID_API_VERSION_STR);
}

TEST_F(EmulatorTest, EachHandleQueuesWhatArrivesWhileItIsOpen) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    Handle first = open("/dev/hidraw0");
    dev.send_input(report(1));
    Handle second = open("/dev/hidraw0");
    dev.send_input(report(2));
    EXPECT_EQ(dev.open_handles(), 2u);
    // A handle queues only reports sent while it is open: `first` has reports 1 and 2, `second`
    // only report 2.
    EXPECT_EQ(hidemu::queued_reports(first.get()), 2u);
    EXPECT_EQ(hidemu::queued_reports(second.get()), 1u);

    EXPECT_EQ(read_timeout(first.get(), 0).data, report(1));
    EXPECT_EQ(read_timeout(second.get(), 0).data, report(2));
    EXPECT_EQ(read_timeout(first.get(), 0).data, report(2));
    EXPECT_EQ(read_timeout(first.get(), 0).n, 0);
    EXPECT_EQ(read_timeout(second.get(), 0).n, 0);

    // After `second` closes, report 3 reaches `first` alone, and the device counts one open
    // handle.
    second.reset();
    dev.send_input(report(3));
    EXPECT_EQ(read_timeout(first.get(), 0).data, report(3));
    EXPECT_EQ(dev.open_handles(), 1u);
}

TEST_F(EmulatorTest, ReadCopiesAtMostTheBuffer) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    Handle h = open("/dev/hidraw0");
    Bytes counting(64);
    for (std::size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<std::uint8_t>(i);
    dev.send_input(counting);
    dev.send_input(counting);
    dev.send_input(Bytes{9, 8, 7});

    // A 10-byte buffer gets the first 10 bytes and the rest of that report is dropped. The next
    // read returns the second full report, not the tail of the first.
    const Read small = read_timeout(h.get(), 0, 10);
    EXPECT_EQ(small.n, 10);
    EXPECT_EQ(small.data, Bytes(counting.begin(), counting.begin() + 10));
    // A 100-byte buffer still gets 64 bytes, the size of the report.
    EXPECT_EQ(read_timeout(h.get(), 0, 100).data, counting);
    EXPECT_EQ(read_blocking(h.get()).data, (Bytes{9, 8, 7}));
}

TEST_F(EmulatorTest, NonBlockingHandleAnswersZeroAtOnce) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    Handle h = open("/dev/hidraw0");
    ASSERT_EQ(hid_set_nonblocking(h.get(), 1), 0);
    EXPECT_TRUE(hidemu::nonblocking(h.get()));
    // In non-blocking mode hid_read returns 0 at once when the queue is empty.
    EXPECT_EQ(read_blocking(h.get()).n, 0);
    dev.send_input(report(5));
    EXPECT_EQ(read_blocking(h.get()).data, report(5));
    EXPECT_EQ(read_blocking(h.get()).n, 0);

    // An explicit time-out is waited for in either mode.
    dev.send_input(report(6), 20ms);
    // Report 6 becomes due 20 ms later, so the read succeeds only because the explicit time-out is
    // waited for even in non-blocking mode.
    EXPECT_EQ(read_timeout(h.get(), 5000).data, report(6));

    ASSERT_EQ(hid_set_nonblocking(h.get(), 0), 0);
    EXPECT_FALSE(hidemu::nonblocking(h.get()));
}

TEST_F(EmulatorTest, TimedReadWaitsAtMostItsTimeOut) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    Handle h = open("/dev/hidraw0");

    const auto start = Clock::now();
    EXPECT_EQ(read_timeout(h.get(), 30).n, 0);
    // An empty timed read returns 0 only after at least its time-out, while a zero time-out
    // returns at once.
    EXPECT_GE(Clock::now() - start, 30ms);
    EXPECT_EQ(read_timeout(h.get(), 0).n, 0);

    // A report sent by another thread wakes a waiting reader, timed or blocking.
    for (const int ms : {5000, -1}) {
        std::thread producer([&] {
            std::this_thread::sleep_for(20ms);
            dev.send_input(report(7));
        });
        EXPECT_EQ(read_timeout(h.get(), ms).data, report(7));
        producer.join();
    }
}

TEST_F(EmulatorTest, DelayedReportReachesTheHandlesOpenWhenItIsDue) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    Handle early = open("/dev/hidraw0");
    const auto start = Clock::now();
    // A delayed report goes to the handles open when it falls due, not when it was sent. Report 2,
    // sent without delay, reaches `early` first.
    dev.send_input(report(1), 60ms);
    dev.send_input(report(2));
    Handle during = open("/dev/hidraw0");  // opened before the late report is due

    EXPECT_EQ(read_timeout(early.get(), 0).data, report(2));
    EXPECT_EQ(read_timeout(early.get(), 0).n, 0);
    EXPECT_EQ(read_blocking(early.get()).data, report(1));
    EXPECT_GE(Clock::now() - start, 60ms);
    // `during` was opened after report 2 was sent, so it gets only the late report 1.
    EXPECT_EQ(read_timeout(during.get(), 0).data, report(1));
    EXPECT_EQ(read_timeout(during.get(), 0).n, 0);
}

TEST_F(EmulatorTest, UnplugAndCloseWakeABlockedReader) {
    struct Case {
        const char* name;
        std::function<void(hidemu::Device&, Handle&)> act;
    };
    const std::vector<Case> cases = {
        {"unplug", [](hidemu::Device& d, Handle&) { d.unplug(); }},
        {"remove", [](hidemu::Device& d, Handle&) { hidemu::remove_device(d.spec().path); }},
        {"close", [](hidemu::Device&, Handle& h) { h.reset(); }},
    };
    for (const Case& c : cases) {
        // -1 makes a blocking read and 60000 a timed one long enough that only the action can end
        // it.
        for (const int ms : {-1, 60000}) {
            auto dev = hidemu::add_device(spec("/dev/hidraw0"));
            Handle h = open("/dev/hidraw0");
            hid_device* raw = h.get();
            auto reader = std::async(std::launch::async, [raw, ms] {
                return ms < 0 ? read_blocking(raw).n : read_timeout(raw, ms).n;
            });
            // The reader must still be waiting after 30 ms, which shows it was blocked before the
            // action ran.
            EXPECT_EQ(reader.wait_for(30ms), std::future_status::timeout) << c.name;
            c.act(dev, h);
            EXPECT_EQ(reader.get(), -1) << c.name << " " << ms;
            // For the close case the handle is already reset. The global reset frees the path for
            // the next round.
            h.reset();
            hidemu::reset();
        }
    }
}

TEST_F(EmulatorTest, ScheduledUnplugHappensAtItsTime) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    Handle h = open("/dev/hidraw0");
    const auto start = Clock::now();
    dev.unplug_after(300ms);  // still to come when looked at below, on a loaded machine too
    // The unplug is scheduled, so the device is still plugged and listed until 300 ms have passed.
    EXPECT_TRUE(dev.plugged());
    EXPECT_EQ(read_blocking(h.get()).n, -1);  // the waiting reader wakes at that time
    EXPECT_GE(Clock::now() - start, 300ms);
    EXPECT_FALSE(dev.plugged());
    hid_device_info* list = hid_enumerate(0, 0);
    EXPECT_EQ(list, nullptr);
    hid_free_enumeration(list);
}

TEST_F(EmulatorTest, SuccessorTakesThePathWhenItsPredecessorGoes) {
    auto keypad = hidemu::add_device(spec("/dev/hidraw0"));
    Handle h = open("/dev/hidraw0");
    // Rejected because `keypad` still holds the path and has no scheduled departure yet.
    EXPECT_THROW(hidemu::add_device_after(spec("/dev/hidraw0", 0xFE08), 40ms),
                 std::invalid_argument);  // the path is still taken then
    // Schedules `keypad` to leave in 500 ms and the successor to appear on the same path at that
    // instant.
    auto loader = keypad.replace_after(spec("/dev/hidraw0", 0xFE08), 500ms);
    // One instant for both: a reader waking at the unplug finds the successor there.
    ASSERT_NE(keypad.leaves_at(), std::nullopt);
    EXPECT_EQ(keypad.leaves_at(), loader.appears_at());
    // A second successor is refused and leaves the hand-over as it was.
    EXPECT_THROW(keypad.replace_after(spec("/dev/hidraw0", 0xFE09), 900ms), std::invalid_argument);
    EXPECT_EQ(keypad.leaves_at(), loader.appears_at());
    EXPECT_THROW(hidemu::add_device(spec("/dev/hidraw0")), std::invalid_argument);
    // Until the hand-over the successor is neither plugged nor listed, and input sent to it is
    // discarded. Only product 0xFE07 is enumerated.
    EXPECT_FALSE(loader.plugged());
    loader.send_input(report(1));  // dropped
    hid_device_info* list = hid_enumerate(0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->product_id, 0xFE07);
    EXPECT_EQ(list->next, nullptr);
    hid_free_enumeration(list);

    EXPECT_EQ(read_blocking(h.get()).n, -1);  // the predecessor goes
    EXPECT_TRUE(loader.plugged());
    // After the hand-over the path opens the successor (product 0xFE08) with an empty queue: the
    // report dropped earlier was never stored.
    Handle l = open("/dev/hidraw0");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(path_of(l.get()), "/dev/hidraw0");
    EXPECT_EQ(hid_get_device_info(l.get())->product_id, 0xFE08);
    EXPECT_EQ(read_timeout(l.get(), 0).n, 0);

    // A device unplugged before it appears never does.
    auto never = hidemu::add_device_after(spec("/dev/hidraw1"), 10ms);
    never.unplug();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(never.plugged());
    EXPECT_EQ(hid_open_path("/dev/hidraw1"), nullptr);
}

TEST_F(EmulatorTest, UnpluggedDeviceFailsEveryCall) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0", 0xFE07, "S"));
    Handle h = open("/dev/hidraw0");
    dev.send_input(report(1));
    dev.unplug();
    EXPECT_FALSE(dev.plugged());

    std::array<wchar_t, 8> text{};
    // After an unplug every call on the handle fails, including reads of the report queued before
    // it. The queue reads as empty.
    EXPECT_EQ(write(h.get(), report(0, 65)), -1);
    EXPECT_EQ(read_timeout(h.get(), 0).n, -1);
    EXPECT_EQ(read_blocking(h.get()).n, -1);
    EXPECT_EQ(hid_set_nonblocking(h.get(), 1), -1);
    EXPECT_EQ(hid_get_serial_number_string(h.get(), text.data(), text.size()), -1);
    EXPECT_EQ(hid_get_device_info(h.get()), nullptr);
    EXPECT_EQ(hidemu::queued_reports(h.get()), 0u);
    dev.send_input(report(2));
    EXPECT_EQ(read_timeout(h.get(), 0).n, -1);
    // The handle still counts as open until it is closed.
    EXPECT_EQ(hidemu::open_handles(), 1u);
    h.reset();
    EXPECT_EQ(hidemu::open_handles(), 0u);

    // The path is free again for a device plugged in later.
    auto again = hidemu::add_device(spec("/dev/hidraw0"));
    Handle fresh = open("/dev/hidraw0");
    // devices() keeps the unplugged device alongside the new one, and find_device returns the
    // plugged one. A second plugged device on that path, or an empty path, is rejected.
    EXPECT_EQ(hidemu::find_device("/dev/hidraw0"), again);
    EXPECT_EQ(hidemu::devices().size(), 2u);
    EXPECT_THROW(hidemu::add_device(spec("/dev/hidraw0")), std::invalid_argument);
    EXPECT_THROW(hidemu::add_device(spec("")), std::invalid_argument);
}

TEST_F(EmulatorTest, WritesReachTheResponderAndTheRecord) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    std::vector<Bytes> seen;
    // The responder sees the whole report, including the id byte, so `seen` can be compared with
    // `first` and `second` directly.
    dev.set_responder([&](hidemu::Device&, std::span<const std::uint8_t> r) {
        seen.emplace_back(r.begin(), r.end());
    });
    Handle a = open("/dev/hidraw0");
    Handle b = open("/dev/hidraw0");
    Bytes first = report(0, 65);
    first[1] = 0x11;
    const Bytes second{0, 0x22, 0x33};

    const auto before = Clock::now();
    EXPECT_EQ(write(a.get(), first), 65);
    EXPECT_EQ(write(b.get(), second), 3);
    // A report of only the id byte is rejected before it reaches the responder or the record, so
    // `seen` and `out` hold two reports.
    EXPECT_EQ(write(a.get(), Bytes{0}), -1);  // hidraw needs the report id and a byte
    EXPECT_EQ(seen, (std::vector<Bytes>{first, second}));

    const auto out = dev.output_reports();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].data, first);
    // Each record carries the writing handle's id and a time, with times in write order.
    EXPECT_EQ(out[0].handle, hidemu::handle_id(a.get()));
    EXPECT_EQ(out[1].handle, hidemu::handle_id(b.get()));
    EXPECT_NE(out[0].handle, out[1].handle);
    EXPECT_GE(out[0].at, before);
    EXPECT_LE(out[0].at, out[1].at);
    dev.clear_output_reports();
    EXPECT_TRUE(dev.output_reports().empty());

    // Without a responder, writes still succeed but nothing sees them.
    dev.clear_responder();
    EXPECT_EQ(write(a.get(), second), 3);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(EmulatorTest, CallLogRecordsEveryCallOfAHandle) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    Handle h = open("/dev/hidraw0");
    const std::uint64_t id = hidemu::handle_id(h.get());
    dev.send_input(report(1));
    hid_set_nonblocking(h.get(), 1);
    read_blocking(h.get());
    read_blocking(h.get(), 8);
    read_timeout(h.get(), 0, 16);
    write(h.get(), report(0, 65));
    h.reset();

    struct Expected {
        Op op;
        int argument, result;
    };
    // The argument is the buffer length or the mode. The first read returns the queued 64-byte
    // report, and the later non-blocking reads on an empty queue return 0. Open and close are
    // logged too, all under the same handle id.
    const std::vector<Expected> expected = {
        {Op::Open, 0, 0},         {Op::SetNonblocking, 1, 0}, {Op::Read, 64, 64}, {Op::Read, 8, 0},
        {Op::ReadTimeout, 16, 0}, {Op::Write, 65, 65},        {Op::Close, 0, 0},
    };
    const auto calls = dev.calls();
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].op, expected[i].op) << i;
        EXPECT_EQ(calls[i].argument, expected[i].argument) << i;
        EXPECT_EQ(calls[i].result, expected[i].result) << i;
        EXPECT_EQ(calls[i].handle, id) << i;
    }
    dev.clear_calls();
    EXPECT_TRUE(dev.calls().empty());
}

// The faults that fire at the k-th call from now: the calls before succeed, the k-th fails,
// the ones after succeed unless the fault unplugged the device.
TEST_F(EmulatorTest, CountdownFaultsFireAtTheKthCall) {
    struct Case {
        const char* name;
        std::function<void(hidemu::Device&, std::size_t)> arm;
        std::function<int(hid_device*)> call;
        bool unplugs;
    };
    // k counts from zero, so an arming with k = 0 hits the very next call. For k = 2 the write
    // fault fails call 2 only, while the unplug fault also fails call 3.
    const std::vector<Case> cases = {
        {"write", [](hidemu::Device& d, std::size_t k) { d.fail_write_at(k); },
         [](hid_device* h) { return write(h, report(0, 65)); }, false},
        {"unplug", [](hidemu::Device& d, std::size_t k) { d.unplug_at_write(k); },
         [](hid_device* h) { return write(h, report(0, 65)); }, true},
        {"nonblocking", [](hidemu::Device& d, std::size_t k) { d.fail_set_nonblocking_at(k); },
         [](hid_device* h) { return hid_set_nonblocking(h, 1); }, false},
    };
    for (const Case& c : cases) {
        for (std::size_t k = 0; k < 3; ++k) {
            auto dev = hidemu::add_device(spec("/dev/hidraw0"));
            Handle h = open("/dev/hidraw0");
            c.arm(dev, k);
            for (std::size_t i = 0; i < k + 2; ++i) {
                const bool fails = i == k || (c.unplugs && i > k);
                EXPECT_EQ(c.call(h.get()) < 0, fails) << c.name << " k=" << k << " call " << i;
            }
            EXPECT_EQ(dev.plugged(), !c.unplugs) << c.name;
            // The switch to non-blocking succeeded again after the failed call, so the mode ends
            // up set.
            if (c.name == std::string("nonblocking")) {
                EXPECT_TRUE(hidemu::nonblocking(h.get()));
            } else {
                // Only the reports that reached the device are recorded.
                EXPECT_EQ(dev.output_reports().size(), c.unplugs ? k : k + 1) << c.name;
            }
            h.reset();
            // Resets between rounds so "/dev/hidraw0" can be added again for the next k.
            hidemu::reset();
        }
    }
}

TEST_F(EmulatorTest, FailedModeSwitchKeepsTheMode) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    Handle h = open("/dev/hidraw0");
    dev.fail_set_nonblocking_at(0);
    // The failed switch leaves the handle blocking.
    EXPECT_EQ(hid_set_nonblocking(h.get(), 1), -1);
    EXPECT_FALSE(hidemu::nonblocking(h.get()));
}

TEST_F(EmulatorTest, ReadFaults) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    Handle h = open("/dev/hidraw0");
    dev.send_input(report(1));

    dev.fail_next_read();
    // fail_next_read fails a single read without taking the queued report.
    EXPECT_EQ(read_timeout(h.get(), 0).n, -1);
    EXPECT_EQ(read_timeout(h.get(), 0).data, report(1));  // the report stayed queued

    dev.send_input(report(2));
    // fail_reads(true) fails every read, blocking or timed, until it is turned off. The queued
    // report 2 then comes through.
    dev.fail_reads(true);
    EXPECT_EQ(read_blocking(h.get()).n, -1);
    EXPECT_EQ(read_timeout(h.get(), 100).n, -1);
    dev.fail_reads(false);
    EXPECT_EQ(read_blocking(h.get()).data, report(2));

    // A reader already waiting fails as well.
    hid_device* raw = h.get();
    auto reader = std::async(std::launch::async, [raw] { return read_blocking(raw).n; });
    EXPECT_EQ(reader.wait_for(30ms), std::future_status::timeout);
    // A reader already blocked is woken with -1 by fail_next_read.
    dev.fail_next_read();
    EXPECT_EQ(reader.get(), -1);
}

TEST_F(EmulatorTest, SilentDeviceSwallowsOutput) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    echo(dev);
    Handle h = open("/dev/hidraw0");
    dev.set_silent(true);
    // A silent device still accepts and records the write, but no reply arrives within 20 ms.
    EXPECT_EQ(write(h.get(), report(0, 65)), 65);
    EXPECT_EQ(read_timeout(h.get(), 20).n, 0);
    EXPECT_EQ(dev.output_reports().size(), 1u);
    dev.set_silent(false);
    EXPECT_EQ(write(h.get(), report(0, 65)), 65);
    EXPECT_EQ(read_timeout(h.get(), 0).n, 64);
}

TEST_F(EmulatorTest, ResponderExceptionStopsAtTheCInterface) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    dev.set_responder([](hidemu::Device&, std::span<const std::uint8_t>) {
        throw std::runtime_error("responder fault");
    });
    Handle h = open("/dev/hidraw0");
    // The responder's exception turns into a write result of -1 instead of escaping through the C
    // function.
    EXPECT_EQ(write(h.get(), report(0, 65)), -1);
    // The handle and the device stay usable.
    echo(dev);
    EXPECT_EQ(write(h.get(), report(0, 65)), 65);
    EXPECT_EQ(read_timeout(h.get(), 0).n, 64);
}

TEST_F(EmulatorTest, InputFaultsChangeTheReplies) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    echo(dev);
    Handle h = open("/dev/hidraw0");
    Bytes request = report(0, 65);
    request[1] = 0x03;

    dev.set_reply_delay(50ms);
    const auto start = Clock::now();
    write(h.get(), request);
    EXPECT_EQ(read_timeout(h.get(), 0).n, 0);
    // With a 50 ms reply delay an immediate read finds nothing, and a timed read gets the echo
    // after at least 50 ms.
    EXPECT_EQ(read_timeout(h.get(), 5000).n, 64);
    EXPECT_GE(Clock::now() - start, 50ms);
    dev.set_reply_delay(0ms);

    dev.replace_next_reply_id(0x77);
    write(h.get(), request);
    write(h.get(), request);
    // Only the next reply has its first byte replaced. The reply after it keeps 0x03, which echo
    // copies from request[1].
    EXPECT_EQ(read_timeout(h.get(), 0).data[0], 0x77);
    EXPECT_EQ(read_timeout(h.get(), 0).data[0], 0x03);

    dev.truncate_input(5);
    write(h.get(), request);
    const Read cut = read_timeout(h.get(), 0);
    // The reply is cut to 5 bytes with its start intact, and clear_faults brings back the full 64
    // bytes.
    EXPECT_EQ(cut.n, 5);
    EXPECT_EQ(cut.data[0], 0x03);

    dev.clear_faults();
    write(h.get(), request);
    EXPECT_EQ(read_timeout(h.get(), 0).n, 64);
}

TEST_F(EmulatorTest, ResetForgetsDevicesButNotOpenHandles) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    echo(dev);
    Handle h = open("/dev/hidraw0");
    hidemu::reset();
    EXPECT_TRUE(hidemu::devices().empty());
    EXPECT_FALSE(hidemu::find_device("/dev/hidraw0"));
    // reset forgets the device and leaves it unplugged, so writes through the old handle fail. The
    // handle still counts as open until closed.
    EXPECT_FALSE(dev.plugged());
    EXPECT_EQ(write(h.get(), report(0, 65)), -1);
    EXPECT_EQ(hidemu::open_handles(), 1u);
    h.reset();
    EXPECT_EQ(hidemu::open_handles(), 0u);
    // A null handle has id 0.
    EXPECT_EQ(hidemu::handle_id(nullptr), 0u);
}

TEST_F(EmulatorTest, ConcurrentWritersAndReaders) {
    auto dev = hidemu::add_device(spec("/dev/hidraw0"));
    echo(dev);
    Handle a = open("/dev/hidraw0");
    Handle b = open("/dev/hidraw0");
    constexpr int kPerWriter = 200;
    auto writer = [&](hid_device* h, std::uint8_t tag) {
        for (int i = 0; i < kPerWriter; ++i) {
            Bytes r = report(0, 65);
            r[1] = tag;
            r[2] = static_cast<std::uint8_t>(i);
            EXPECT_EQ(write(h, r), 65);
        }
    };
    // Every reply goes to both handles; each handle sees each writer's replies in order.
    auto reader = [&](hid_device* h) {
        std::array<int, 2> next{0, 0};
        for (int i = 0; i < 2 * kPerWriter; ++i) {
            const Read r = read_timeout(h, 5000);
            if (r.n != 64) return false;
            // Byte 0 is the writer's tag, 1 or 2, because echo drops the report id. Subtracting 1
            // gives the index into `next`, which tracks the expected sequence number for that
            // writer.
            const int tag = r.data[0] - 1;
            if (tag < 0 || tag > 1) return false;
            if (r.data[1] != static_cast<std::uint8_t>(next[tag]++)) return false;
        }
        return true;
    };
    auto ra = std::async(std::launch::async, reader, a.get());
    auto rb = std::async(std::launch::async, reader, b.get());
    std::thread w1(writer, a.get(), 1);
    std::thread w2(writer, b.get(), 2);
    w1.join();
    w2.join();
    EXPECT_TRUE(ra.get());
    EXPECT_TRUE(rb.get());
    // Only the 400 writes are recorded as output reports. The echoed replies are input and are not
    // counted.
    EXPECT_EQ(dev.output_reports().size(), 2u * kPerWriter);
}

}  // namespace
