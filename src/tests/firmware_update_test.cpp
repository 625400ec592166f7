// The studio-bootloader client and the firmware update command over the real HID transport
// against the emulated studio bootloader, with a recording desktop layer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../sorrel_studio_iap/tests/hex_text.hpp"
#include "hidemu/bootloaders.hpp"
#include "hidemu/hidemu.hpp"
#include "quillon_configurator/firmware_update.hpp"
#include "slot_double.hpp"
#include "sorrel_studio_iap/parser.hpp"
#include "support/decimal_comma.hpp"

namespace {

namespace qc = quillon_configurator;
using hidemu::BootFault;
using hidemu::Bytes;
using nlohmann::json;
using qc::device::HidDevice;
using sorrel_studio_iap::iap::FilePart;
using namespace std::chrono_literals;

// The application address the emulated bootloader reports and the first page the image is written
// to.
constexpr std::uint32_t kApp = 0x0800'4000;

/// The desktop layer of the update, recording what the command asks of it.
struct FakeUi : qc::FirmwareUpdateUi {
    std::optional<std::filesystem::path> file;
    std::vector<std::string> calls;  // "pick", "open", "disable", "event <payload>"
    std::vector<float> progress;
    std::optional<std::string> fail;  // the call that fails with a Framework error
    std::function<void()> on_event;
    // When set, every dialog and every event must arrive while the command holds the slot.
    TestSlot<qc::StudioClient>* slot = nullptr;  // held by the command for its whole run

    std::optional<std::filesystem::path> pick_file(const qc::FileFilter& filter) override {
        EXPECT_TRUE(slot == nullptr || slot->held());
        EXPECT_EQ(filter.name, "Firmware File");
        EXPECT_EQ(filter.extensions, std::vector<std::string>{"hex"});
        calls.push_back("pick");
        return file;
    }
    // open and disable go through call, so each can be made to fail by name.
    qc::error::Result<void> open_modal_progress() override { return call("open"); }
    qc::error::Result<void> disable_main_window() override { return call("disable"); }
    qc::error::Result<void> emit(std::string_view event, const json& payload) override {
        EXPECT_EQ(event, "progress-update");
        EXPECT_TRUE(slot == nullptr || slot->held());
        // A failing event is returned before its value is recorded, so `progress` counts only the
        // events that got through.
        if (auto r = call("event"); !r) return r;
        progress.push_back(payload.get<float>());
        // Appends the payload's JSON text to the "event" entry just logged, as in "event 22.5".
        calls.back() += " " + payload.dump();
        if (on_event) on_event();
        return {};
    }
    qc::error::Result<void> call(const std::string& name) {
        // Only a failing call is left out of `calls`, so the log shows where the update stopped.
        if (fail == name) return std::unexpected(qc::error::Framework{name + " failed"});
        calls.push_back(name);
        return {};
    }
    bool window_opened() const {
        return std::find(calls.begin(), calls.end(), "open") != calls.end();
    }
};

// The byte at image offset i, modulo 256. fill(1) = 13, and fill(256) = (3328 + 1) mod 256 = 1, so
// each 256-byte stretch is shifted.
std::uint8_t fill(std::size_t i) {
    return static_cast<std::uint8_t>(i * 13 + (i >> 8));
}

class FirmwareUpdateTest : public ::testing::Test {
  protected:
    // Each test gets a fresh emulated bootloader on /dev/hidraw7 and a client with a Timing of
    // 100. The directory name includes the pid and the test name, so concurrent runs do not share
    // files.
    void SetUp() override {
        bootloader_ = std::make_shared<hidemu::StudioBootloader>(kApp);
        // It leaves long after its last answer has been read, however busy the machine.
        bootloader_->set_leave_delay(2s);
        device_ = hidemu::add_device(hidemu::studio_bootloader_spec("/dev/hidraw7", "SN00AB12"));
        device_->set_responder(bootloader_);
        auto opened = HidDevice::open_path("/dev/hidraw7");
        ASSERT_TRUE(opened);
        slot_.client.emplace(std::move(*opened), sorrel_studio_iap::iap::Timing{100});
        ui_.slot = &slot_;
        dir_ = std::filesystem::temp_directory_path() /
               ("quillon-fw-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    // Removes every emulated device, so the next SetUp can add /dev/hidraw7 again.
    void TearDown() override {
        hidemu::reset();
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path write_file(const std::string& text) {
        // A new name for each call, so a loop of cases never reads a file written earlier.
        const auto path = dir_ / ("fw" + std::to_string(files_++) + ".hex");
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The next dialog answers with a fresh file holding `text`.
    qc::error::Result<bool> update(const std::string& text) {
        ui_.file = write_file(text);
        return qc::update_firmware_call(slot_, ui_);
    }

    std::vector<Bytes> reports() const {
        std::vector<Bytes> out;
        for (const auto& r : device_->output_reports())
            out.push_back(r.data);
        return out;
    }

    // Errors are compared as their dumped JSON object.
    static std::string text(const qc::error::Error& e) { return e.to_json().dump(); }

    TestSlot<qc::StudioClient> slot_;
    std::shared_ptr<hidemu::StudioBootloader> bootloader_;
    std::optional<hidemu::Device> device_;
    FakeUi ui_;
    std::filesystem::path dir_;
    int files_ = 0;
};

// A full successful run checks four things: the flash contents, which pages were written, the jump
// to the application, and the exact order of dialog, window and event calls.
TEST_F(FirmwareUpdateTest, WritesVerifiesAndStartsTheFirmware) {
    // Four pages, the last one only partly covered.
    const std::size_t size = 3 * 2048 + 100;
    // 3 × 2048 + 100 = 6244 bytes, so the fourth page is written with 100 bytes of data and the
    // rest left at 0xFF.
    auto r = update(hex_text::image(kApp, size, fill) + hex_text::kEnd + "\n");
    ASSERT_TRUE(r) << text(r.error());
    EXPECT_TRUE(*r);

    Bytes expected(4 * 2048, 0xFF);
    for (std::size_t i = 0; i < size; ++i)
        expected[i] = fill(i);
    EXPECT_EQ(bootloader_->read(kApp, 4 * 2048), expected);
    EXPECT_EQ(bootloader_->written_pages(),
              (std::vector<std::uint32_t>{kApp, kApp + 0x800, kApp + 0x1000, kApp + 0x1800}));
    EXPECT_TRUE(bootloader_->jumped());
    EXPECT_EQ(ui_.calls,
              (std::vector<std::string>{"pick", "open", "disable", "event 22.5", "event 45.0",
                                        "event 67.5", "event 90.0", "event 92.5", "event 95.0",
                                        "event 97.5", "event 100.0"}));

    // The exact reports: A7, A0, A1, per part 2 x (A2 + 18 data reports), A4, 4 x A5, A6.
    const auto sent = reports();
    // 3 + 4 × 38 + 1 + 4 + 1 = 161 reports. Each part has two halves, and each half is one A2
    // report plus 18 data reports, so 2 × 19 = 38 per part.
    ASSERT_EQ(sent.size(), 3u + 4 * 38 + 1 + 4 + 1);
    EXPECT_EQ(sent[0], (Bytes{0x00, 0x5A, 0xA7}));
    EXPECT_EQ(sent[1], (Bytes{0x00, 0x5A, 0xA0}));
    EXPECT_EQ(sent[2], (Bytes{0x00, 0x5A, 0xA1}));
    // Every report starts with the report id 0. A2 carries the half's start address big-endian,
    // here kApp.
    EXPECT_EQ(sent[3], (Bytes{0x00, 0x5A, 0xA2, 0x08, 0x00, 0x40, 0x00}));
    // The second half of the first part starts 0x400 (1024 bytes) later.
    EXPECT_EQ(sent[3 + 19], (Bytes{0x00, 0x5A, 0xA2, 0x08, 0x00, 0x44, 0x00}));
    // The 18th data report of the first half. The 17 before it carry 1020 bytes, so this one
    // carries the last 4, fill(1020) to fill(1023), with 4 as its length byte. It is padded with
    // zeros to 65 bytes.
    Bytes eighteenth(65, 0x00);
    eighteenth[1] = 0x5A;
    eighteenth[2] = 0xA3;
    eighteenth[4] = 0x04;
    for (std::size_t k = 0; k < 4; ++k)
        eighteenth[5 + k] = fill(1020 + k);
    EXPECT_EQ(sent[3 + 18], eighteenth);
    EXPECT_EQ(sent[3 + 4 * 38], (Bytes{0x00, 0x5A, 0xA4}));
    EXPECT_EQ(sent[3 + 4 * 38 + 1], (Bytes{0x00, 0x5A, 0xA5, 0x08, 0x00, 0x40, 0x00, 0x00, 0x02}));
    EXPECT_EQ(sent.back(), (Bytes{0x00, 0x5A, 0xA6}));
}

TEST_F(FirmwareUpdateTest, ProgressFollowsThePartCount) {
    // With one part, its single write ends at 90 and its single check at 100.
    EXPECT_EQ(qc::write_progress(0, 1), 90.0f);
    EXPECT_EQ(qc::check_progress(0, 1), 100.0f);
    // Seven parts give 7 write events and 7 check events.
    auto r = update(hex_text::image(kApp, 7 * 2048, fill));
    ASSERT_TRUE(r && *r);
    ASSERT_EQ(ui_.progress.size(), 14u);
    // The first write step is 90 / 7 = 12.857143, written in its shortest float form.
    EXPECT_EQ(ui_.calls[3], "event 12.857143");  // the float's shortest form
    EXPECT_EQ(ui_.progress[6], 90.0f);
    EXPECT_EQ(ui_.progress[13], 100.0f);
}

// The payload must use a point, not the locale's comma. The first check step, 90 + 10 / 7, must
// appear as 91.42857.
TEST_F(FirmwareUpdateTest, ProgressKeepsItsFractionUnderADecimalCommaLocale) {
    const test_locale::DecimalComma locale;
    ASSERT_TRUE(locale.active()) << "no decimal-comma locale could be made";
    auto r = update(hex_text::image(kApp, 7 * 2048, fill));
    ASSERT_TRUE(r && *r);
    ASSERT_EQ(ui_.progress.size(), 14u);
    EXPECT_EQ(ui_.calls[3], "event 12.857143");
    EXPECT_EQ(ui_.calls[10], "event 91.42857");
}

// The extended linear address 0x0800 puts the records at kApp, kApp + 0x800, and again kApp + 2.
// The byte at kApp + 2 goes into the first page, which is written once, so there are two parts and
// events 45, 90, 95, 100.
TEST_F(FirmwareUpdateTest, PagesReachedAgainAreWrittenOnce) {
    const std::string file = hex_text::linear(0x0800) + "\n" + hex_text::data(0x4000, {1, 2}) +
                             "\n" + hex_text::data(0x4800, {3}) + "\n" +
                             hex_text::data(0x4002, {4}) + "\n" + hex_text::kEnd + "\n";
    auto r = update(file);
    ASSERT_TRUE(r) << text(r.error());
    EXPECT_EQ(bootloader_->read(kApp, 4), (Bytes{1, 2, 4, 0xFF}));
    EXPECT_EQ(bootloader_->read(kApp + 0x800, 2), (Bytes{3, 0xFF}));
    EXPECT_EQ(ui_.progress, (std::vector<float>{45, 90, 95, 100}));
}

// Each file that fails to parse or to place ends with invalid_firmware after the dialog alone: no
// window, no entry into the bootloader, no page written.
TEST_F(FirmwareUpdateTest, InvalidFirmwareSendsNothingAndOpensNoWindow) {
    const std::string good = hex_text::image(kApp, 100, fill);
    // {what, file contents, whether the address request goes out}
    struct Case {
        const char* name;
        std::string text;
        bool asks_address;
    };
    // Parse failures stop before any report goes out. Placement failures happen after the address
    // request, so exactly that one report is sent.
    const Case cases[] = {
        {"only the end record", hex_text::kEnd + "\n", false},
        {"no records", "", false},
        {"a malformed record", good + ":0100000001FF\n", false},
        {"not UTF-8", good + "\xFF\xFE\n", false},
        {"first part above the address",
         hex_text::image(kApp + 0x800, 16, fill) + hex_text::image(kApp, 16, fill), true},
        {"first part below the address", hex_text::image(kApp - 0x800, 4096, fill), true},
        {"a later part below the address", good + hex_text::image(kApp - 0x800, 16, fill), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only this case's reports and calls are checked.
        device_->clear_output_reports();
        ui_.calls.clear();
        auto r = update(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(text(r.error()), R"({"type":"invalid_firmware"})");
        EXPECT_EQ(ui_.calls, std::vector<std::string>{"pick"});
        const std::vector<Bytes> address_request{{0x00, 0x5A, 0xA7}};
        EXPECT_EQ(reports(), c.asks_address ? address_request : std::vector<Bytes>{});
        EXPECT_TRUE(bootloader_->written_pages().empty());
        EXPECT_FALSE(bootloader_->entered());
    }
    // A file that cannot be read.
    ui_.file = dir_ / "missing.hex";
    auto r = qc::update_firmware_call(slot_, ui_);
    ASSERT_FALSE(r);
    EXPECT_EQ(text(r.error()), R"({"type":"invalid_firmware"})");
}

// A cancelled dialog answers false with nothing sent. An empty slot answers device_disconnected
// before the dialog is even shown.
TEST_F(FirmwareUpdateTest, CancelledDialogAndEmptySlot) {
    ui_.file.reset();
    EXPECT_EQ(qc::update_firmware_call(slot_, ui_), false);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(ui_.calls, std::vector<std::string>{"pick"});

    TestSlot<qc::StudioClient> empty;
    ui_.calls.clear();
    auto r = qc::update_firmware_call(empty, ui_);
    ASSERT_FALSE(r);
    EXPECT_EQ(text(r.error()), R"({"type":"device_disconnected"})");
    EXPECT_TRUE(ui_.calls.empty());
}

// Each case injects one fault at the k-th time a command is seen, counting from 0. The expected
// columns give the sorrel_iap text, whether the window had opened, and how many progress events
// were sent before the failure.
TEST_F(FirmwareUpdateTest, BootloaderFailuresAnswerTheirTexts) {
    const std::string four_parts = hex_text::image(kApp, 4 * 2048, fill);
    // {what, command, k-th of it, fault, reply length, answer data, window opened, events}
    struct Case {
        const char* name;
        std::uint8_t command;
        std::size_t k;
        BootFault fault;
        std::size_t length;
        const char* data;
        bool window;
        std::size_t events;
    };
    // The length of the faulty address reply picks the parse error, as the texts here show. A
    // window opens only for faults after the A0 exchange. With 36 data reports per part, data
    // report 40 falls in the second part, after one event.
    const Case cases[] = {
        {"address reply of 3 bytes", 0xA7, 0, BootFault::Short, 3, "invalid data, bad offset 4",
         false, 0},
        {"address reply of 5 bytes", 0xA7, 0, BootFault::Short, 5,
         "invalid data, type is too big (4) for 1", false, 0},
        {"address reply of 7 bytes", 0xA7, 0, BootFault::Short, 7,
         "invalid data, type is too big (4) for 3", false, 0},
        {"address reply of 2 bytes", 0xA7, 0, BootFault::Short, 2,
         "ack header error: expected 0x000000A7, actual 0x000000A7", false, 0},
        {"wrong acknowledgement to enter", 0xA0, 0, BootFault::WrongAck, 0,
         "ack header error: expected 0x000000A0, actual 0x000000A1", false, 0},
        {"refused begin", 0xA1, 0, BootFault::Refuse, 0,
         "ack header error: expected 0x000000A1, actual 0x000000A1", true, 0},
        {"2-byte acknowledgement of a half", 0xA3, 17, BootFault::Short, 2,
         "ack header error: expected 0x000000A3, actual 0x000000A3", true, 0},
        {"wrong acknowledgement of part 2's address", 0xA2, 4, BootFault::WrongAck, 0,
         "ack header error: expected 0x000000A2, actual 0x000000A3", true, 2},
        {"CRC mismatch on part 2", 0xA5, 2, BootFault::WrongCrc, 0, nullptr, true, 6},
        {"unplugged after data report 40", 0xA3, 40, BootFault::Vanish, 0,
         "device error: device_disconnected", true, 1},
        {"silent end of download", 0xA4, 0, BootFault::Silent, 0,
         "device error: device_disconnected", true, 4},
        {"silent jump", 0xA6, 0, BootFault::Silent, 0, "device error: device_disconnected", true,
         8},
    };
    // The CRC expected for the third part (index 2, at kApp + 0x1000). The WrongCrc fault answers
    // its bitwise complement.
    const auto parts = sorrel_studio_iap::parser::HexParser(four_parts).parse();
    ASSERT_TRUE(parts);
    const std::uint32_t crc2 = sorrel_studio_iap::crc32::crc32((*parts)[2].data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the emulator, device and client, so a fault from an earlier case cannot carry
        // over.
        hidemu::reset();
        SetUp();
        ui_.calls.clear();
        ui_.progress.clear();
        bootloader_->fault(c.command, c.k, c.fault, c.length);
        auto r = update(four_parts);
        ASSERT_FALSE(r);
        const std::string data = c.data != nullptr
                                     ? c.data
                                     : fmt::format(
                                           "crc error: address: 0x{:08X}, expected 0x{:08X}, "
                                           "actual 0x{:08X}",
                                           kApp + 0x1000, crc2, ~crc2);
        EXPECT_EQ(r.error().to_json(), (json{{"type", "sorrel_iap"}, {"data", data}}));
        EXPECT_EQ(ui_.window_opened(), c.window);
        EXPECT_EQ(ui_.progress.size(), c.events);
    }
}

// A failure in open, disable or event ends the update with a framework error carrying that call's
// text. The main window is only disabled once the progress window has opened, so only an event
// failure comes after disable.
TEST_F(FirmwareUpdateTest, WindowAndEventFailuresAnswerTheFrameworkError) {
    const std::string file = hex_text::image(kApp, 2048, fill);
    for (const char* failing : {"open", "disable", "event"}) {
        SCOPED_TRACE(failing);
        ui_.calls.clear();
        ui_.fail = failing;
        auto r = update(file);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_json(),
                  (json{{"type", "framework"}, {"data", std::string(failing) + " failed"}}));
        // The main window is only disabled once the progress window is open.
        const bool disabled =
            std::find(ui_.calls.begin(), ui_.calls.end(), "disable") != ui_.calls.end();
        EXPECT_EQ(disabled, std::string(failing) == "event");
    }
}

// After the jump, the bootloader unplugs once its leave delay has passed. Then the client's
// operations all fail with a wrapped device disconnect.
TEST(StudioClient, OperationsAfterTheJumpFail) {
    auto bootloader = std::make_shared<hidemu::StudioBootloader>(kApp);
    // Long enough for the jump's answer to be read on a busy machine before the device leaves.
    bootloader->set_leave_delay(300ms);
    auto device = hidemu::add_device(hidemu::studio_bootloader_spec("/dev/hidraw2", "S"));
    device.set_responder(bootloader);
    auto opened = HidDevice::open_path("/dev/hidraw2");
    ASSERT_TRUE(opened);
    qc::StudioClient client(std::move(*opened), {100});
    EXPECT_EQ(client.get_iap_address(), kApp);
    ASSERT_TRUE(client.enter_iap_mode());
    ASSERT_TRUE(client.jump_to_app());
    // Waits at most 10 s, polling every 10 ms, for the emulated device to unplug.
    const auto bound = std::chrono::steady_clock::now() + 10s;
    while (device.plugged() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(device.plugged()) << "the bootloader never left";
    const auto gone = std::unexpected(sorrel_studio_iap::error::IAPError(
        sorrel_studio_iap::error::Device{quillon::error::Disconnect{}}));
    EXPECT_EQ(client.enter_iap_mode(), gone);
    EXPECT_EQ(client.crc_verify_part(FilePart::erased(kApp)), gone);
    EXPECT_EQ(client.write(std::vector<std::uint8_t>{0x5A, 0xA0}), gone);
    // This test has no fixture, so it removes its own device.
    hidemu::reset();
}

}  // namespace
