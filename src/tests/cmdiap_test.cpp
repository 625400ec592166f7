// The old-bootloader client and its commands over the real HID transport against the emulated
// old bootloader.

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include "hid_iap/iap.hpp"
#include "hidemu/bootloaders.hpp"
#include "hidemu/hidemu.hpp"
#include "hidemu/keypads.hpp"
#include "quillon_configurator/cmdiap.hpp"
#include "slot_double.hpp"

namespace {

using hid_iap::iap::IAPState;
using hidemu::BootFault;
using hidemu::Bytes;
using nlohmann::json;
using IapSlot = TestSlot<quillon_configurator::cmdiap::IapClient>;
namespace cmdiap = quillon_configurator::cmdiap;
using namespace std::chrono_literals;

// Counts the calls to count_pause. It is reset in SetUp and per case, and is atomic because the
// pause function is called through the timing struct.
std::atomic<int> g_pauses{0};
// Takes the place of the client's real pause. Each pause must be exactly 1 ms, and tests expect
// one pause per progress event.
void count_pause(std::chrono::milliseconds d) {
    EXPECT_EQ(d, 1ms);
    ++g_pauses;
}

// Reply and erase timeouts of 100 ms keep the silent and unplugged cases short.
hid_iap::iap::Timing fast_timing() {
    hid_iap::iap::Timing t;
    t.pause = &count_pause;
    t.reply_timeout_ms = 100;
    t.erase_timeout_ms = 100;
    return t;
}

/// Records every event, and can refuse them.
struct RecordingSink : quillon_configurator::events::EventSink {
    std::vector<std::pair<std::string, json>> events;
    bool refuse = false;
    /// Flash contents seen while each event was sent: the progress must be live.
    std::function<void()> on_emit;
    // When set, emit checks that the slot is locked while an event goes out: progress is sent from
    // inside the upload, not after it.
    TestSlot<quillon_configurator::cmdiap::IapClient>* slot = nullptr;  // held during the upload
    // Records the event before calling on_emit, so inside on_emit events.size() already counts the
    // current event. A refusing sink records nothing and returns a Framework error.
    quillon_configurator::error::Result<void> emit(std::string_view event,
                                                   const json& payload) override {
        EXPECT_TRUE(slot == nullptr || slot->held());
        if (refuse) return std::unexpected(quillon_configurator::error::Framework{"closed"});
        events.emplace_back(std::string(event), payload);
        if (on_emit) on_emit();
        return {};
    }
    // Each event must be named "iap_process". The result is the list of payloads, in emit order,
    // for comparison with expected_events.
    json payloads() const {
        json out = json::array();
        for (const auto& [name, payload] : events) {
            EXPECT_EQ(name, "iap_process");
            out.push_back(payload);
        }
        return out;
    }
};

/// An image the bootloader takes: counting bytes, with the acceptance bytes at offset 52.
Bytes image(std::size_t size, bool magic = true) {
    // Byte i is the low 8 bits of i * 7 + i / 251. For example, i = 251 gives 1758, stored as 222.
    // Images under 56 bytes get no acceptance bytes even with magic set.
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    if (magic && size >= 56) {
        b[52] = 0x73;
        b[53] = 0x00;
        b[54] = 0x10;
        b[55] = 0x00;
    }
    return b;
}

/// The "iap_process" payloads of a whole upload of `size` bytes.
json expected_events(std::size_t size) {
    // Per pass, one payload per 60-byte chunk carries the bytes done so far (capped at size) and
    // the pass number, and then a closing payload follows. For size 130 the first pass is [60,1]
    // [120,1] [130,1] [0,1] and the second is [60,2] [120,2] [130,2] [130,2]. The 16-bit cast
    // turns a count of 65'536 into 0.
    json out = json::array();
    for (int pass = 1; pass <= 2; ++pass) {
        for (std::size_t done = 60; done < size + 60; done += 60)
            out.push_back({static_cast<std::uint16_t>(std::min(done, size)), pass});
        out.push_back({pass == 1 ? 0 : static_cast<std::uint16_t>(size), pass});
    }
    return out;
}

// The error's JSON text, which the tests compare with literal strings.
std::string text(const quillon_configurator::error::Error& e) {
    return e.to_json().dump();
}

class CmdIapTest : public ::testing::Test {
  protected:
    // Each test starts with a connected client on an emulated old bootloader at /dev/hidraw3.
    // Setting sink_.slot makes every emit check that the slot is held.
    void SetUp() override {
        g_pauses = 0;
        bootloader_ = std::make_shared<hidemu::OldBootloader>();
        device_ = hidemu::add_device(hidemu::old_bootloader_spec("/dev/hidraw3"));
        device_->set_responder(bootloader_);
        ASSERT_TRUE(cmdiap::connect_iap(slot_, fast_timing()));
        ASSERT_TRUE(slot_.client.has_value());
        sink_.slot = &slot_;
    }
    void TearDown() override { hidemu::reset(); }

    /// The output reports that reached the bootloader, as written.
    std::vector<Bytes> reports() const {
        std::vector<Bytes> out;
        for (const auto& r : device_->output_reports())
            out.push_back(r.data);
        return out;
    }

    IapSlot slot_;
    std::shared_ptr<hidemu::OldBootloader> bootloader_;
    std::optional<hidemu::Device> device_;
    RecordingSink sink_;
};

// The cases show where acceptance lies. 512 bytes and 65'537 bytes are refused, and so is 513
// without the acceptance bytes. 513 through 65'536 bytes with the acceptance bytes are accepted,
// and their size is answered.
TEST_F(CmdIapTest, AcceptedImagesAreWrittenVerifiedAndReported) {
    // {size, magic, what iap_start answers}
    struct Case {
        std::size_t size;
        bool magic;
        std::size_t answer;
    };
    const Case cases[] = {
        {512, true, 0},   {513, false, 0},        {513, true, 513},
        {600, true, 600}, {65'536, true, 65'536}, {65'537, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        device_->clear_output_reports();
        sink_.events.clear();
        g_pauses = 0;
        // Flash starts as 0x5A, so an all-0xFF tail after the upload shows that the whole 64 KiB
        // was erased.
        bootloader_->set_flash(Bytes(65'536, 0x5A));  // erased by the update, not before
        const Bytes img = image(c.size, c.magic);
        auto n = cmdiap::iap_start(slot_, img);
        ASSERT_TRUE(n) << text(n.error());
        EXPECT_EQ(*n, c.answer);
        if (c.answer == 0) {
            // Refused without a word to the device: the bootloader is not erased.
            EXPECT_TRUE(reports().empty());
            continue;
        }
        // Each flush must send exactly one end command.
        const std::size_t ends_before = bootloader_->ends();
        ASSERT_TRUE(cmdiap::iap_flush(slot_, sink_));
        Bytes expected = img;
        expected.resize(65'536, 0xFF);
        EXPECT_EQ(bootloader_->flash(), expected);
        EXPECT_EQ(bootloader_->ends(), ends_before + 1);
        EXPECT_EQ(sink_.payloads(), expected_events(c.size));
        // One pause follows each progress event.
        EXPECT_EQ(g_pauses.load(), static_cast<int>(sink_.events.size()));
        EXPECT_EQ(slot_.client->state(), IAPState::Idle);
    }
}

// start_program is called directly, so images without acceptance bytes and shorter than the
// command allows are programmed.
TEST_F(CmdIapTest, ShortImagesGoInSixtyByteChunksWithExactReports) {
    // The client takes any image; the acceptance test is the command's.
    for (const std::size_t size : {61u, 120u}) {
        SCOPED_TRACE(size);
        device_->clear_output_reports();
        sink_.events.clear();
        const Bytes img = image(size, false);
        ASSERT_EQ(slot_.client->start_program(img), size);
        ASSERT_TRUE(cmdiap::iap_flush(slot_, sink_));
        EXPECT_EQ(sink_.payloads(), expected_events(size));

        const auto sent = reports();
        // Rounds up: 61 bytes make 2 chunks, the second holding 1 byte; 120 bytes also make 2.
        const std::size_t chunks = (size + 59) / 60;
        // One erase report, every chunk once per pass, and one end report: 6 reports for both
        // sizes here.
        ASSERT_EQ(sent.size(), 1 + 2 * chunks + 1);
        // Each report is 65 bytes with byte 0 zero and the command in byte 1. Going by the failure
        // table below, 0x81 is Erase, 0x80 Program and 0x82 Verify.
        Bytes erase(65, 0);
        erase[1] = 0x81;
        EXPECT_EQ(sent.front(), erase);
        for (std::size_t pass = 0; pass < 2; ++pass) {
            for (std::size_t c = 0; c < chunks; ++c) {
                const std::size_t at = c * 60;
                const std::size_t n = std::min<std::size_t>(60, size - at);
                // Chunk layout: byte 2 holds the length, bytes 3 and 4 hold the offset low byte
                // first, and the data starts at byte 5. For the 1-byte chunk of 61: length 1,
                // offset 60, 0.
                Bytes want(65, 0);
                want[1] = pass == 0 ? 0x80 : 0x82;
                want[2] = static_cast<std::uint8_t>(n);
                want[3] = static_cast<std::uint8_t>(at);
                want[4] = static_cast<std::uint8_t>(at >> 8);
                std::copy_n(img.begin() + static_cast<std::ptrdiff_t>(at), n, want.begin() + 5);
                EXPECT_EQ(sent[1 + pass * chunks + c], want) << "pass " << pass << " chunk " << c;
            }
        }
        Bytes end(65, 0);
        end[1] = 0x83;
        end[2] = 0x02;
        EXPECT_EQ(sent.back(), end);
        // Only the image's span is compared; the rest of the flash is not checked here.
        Bytes flash = bootloader_->flash();
        flash.resize(size);
        EXPECT_EQ(flash, img);
    }
}

// The check that progress is sent while the upload runs, not after it: when the first event goes
// out, the device has seen only the erase and the first Program report.
TEST_F(CmdIapTest, EventsAreSentWhileTheUploadRuns) {
    const Bytes img = image(1'200);
    ASSERT_TRUE(cmdiap::iap_start(slot_, img));
    std::size_t programmed_when_first_event = 0;
    sink_.on_emit = [&] {
        if (sink_.events.size() != 1) return;
        const Bytes flash = bootloader_->flash();
        // Counts the written bytes as those that are not 0xFF. An image byte can itself be 0xFF,
        // so the count is bounded rather than exact.
        programmed_when_first_event = static_cast<std::size_t>(std::count_if(
            flash.begin(), flash.begin() + 1'200, [](std::uint8_t b) { return b != 0xFF; }));
        // Only the first chunk is written when its event goes out.
        EXPECT_EQ(device_->output_reports().size(), 2u);
    };
    ASSERT_TRUE(cmdiap::iap_flush(slot_, sink_));
    EXPECT_LE(programmed_when_first_event, 60u);
    EXPECT_GT(programmed_when_first_event, 0u);
}

// Refusals and a wrong acknowledgement fail with "command failed" and the stage. A silent or short
// reply fails with device_disconnected. In every case the client ends Idle.
TEST_F(CmdIapTest, AFailedChunkStopsTheUploadAndNeedsANewStart) {
    // {command byte, k-th request of it, fault, answer text}
    struct Case {
        std::uint8_t command;
        std::size_t k;
        BootFault fault;
        const char* error;
    };
    const Case cases[] = {
        {0x81, 0, BootFault::Refuse, R"({"data":"command failed Erase","type":"iap"})"},
        {0x80, 3, BootFault::Refuse, R"({"data":"command failed Program","type":"iap"})"},
        {0x80, 0, BootFault::WrongAck, R"({"data":"command failed Program","type":"iap"})"},
        {0x82, 5, BootFault::Refuse, R"({"data":"command failed Verify","type":"iap"})"},
        {0x80, 2, BootFault::Silent, R"({"data":"device_disconnected","type":"iap"})"},
        {0x82, 0, BootFault::Silent, R"({"data":"device_disconnected","type":"iap"})"},
        {0x81, 0, BootFault::Silent, R"({"data":"device_disconnected","type":"iap"})"},
        {0x80, 1, BootFault::Short, R"({"data":"device_disconnected","type":"iap"})"},
    };
    const Bytes img = image(1'000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error + std::string(" at ") + std::to_string(c.k));
        sink_.events.clear();
        bootloader_->fault(c.command, c.k, c.fault, 0);
        auto started = cmdiap::iap_start(slot_, img);
        // An erase fault fails iap_start itself, so its error is the one compared, and no flush is
        // made.
        auto failed =
            started ? cmdiap::iap_flush(slot_, sink_)
                    : quillon_configurator::error::Result<void>(std::unexpected(started.error()));
        ASSERT_FALSE(failed);
        EXPECT_EQ(text(failed.error()), c.error);
        EXPECT_EQ(slot_.client->state(), IAPState::Idle);
        // Events stop at the failed chunk: k chunks of its pass went through.
        if (c.command != 0x81) {
            // 1'000 bytes make 17 chunks. A Verify failure at request k follows the 17 first-pass
            // events, the first pass's closing event and k Verify events: 23 for k = 5.
            const std::size_t before = c.command == 0x80 ? c.k : 17 + 1 + c.k;
            EXPECT_EQ(sink_.events.size(), before);
        }
        // Nothing continues from where the failure left off ...
        device_->clear_output_reports();
        sink_.events.clear();
        // After a failure, a flush succeeds and sends nothing, and program() reports that no
        // upload is running.
        EXPECT_TRUE(cmdiap::iap_flush(slot_, sink_));
        EXPECT_TRUE(sink_.events.empty());
        EXPECT_TRUE(reports().empty());
        EXPECT_EQ(slot_.client->program(),
                  std::unexpected(hid_iap::error::Error(
                      hid_iap::error::InvalidState{hid_iap::error::kNotProgramming})));
        // ... but a new start runs the whole upload.
        ASSERT_EQ(cmdiap::iap_start(slot_, img), 1'000u);
        ASSERT_TRUE(cmdiap::iap_flush(slot_, sink_));
        EXPECT_EQ(sink_.payloads(), expected_events(1'000));
    }
}

TEST_F(CmdIapTest, AVanishedBootloaderFailsEveryLaterCommand) {
    // Later commands meet the same device_disconnected error, whether from the flush or from a new
    // start.
    device_->unplug_at_write(4);  // Erase, three Program reports, then gone
    ASSERT_TRUE(cmdiap::iap_start(slot_, image(1'000)));
    auto r = cmdiap::iap_flush(slot_, sink_);
    ASSERT_FALSE(r);
    EXPECT_EQ(text(r.error()), R"({"data":"device_disconnected","type":"iap"})");
    EXPECT_EQ(sink_.events.size(), 3u);
    auto again = cmdiap::iap_start(slot_, image(1'000));
    ASSERT_FALSE(again);
    EXPECT_EQ(text(again.error()), R"({"data":"device_disconnected","type":"iap"})");
}

TEST_F(CmdIapTest, StartDuringATransferErasesAndBeginsAgain) {
    const Bytes first = image(2'000);
    Bytes second = image(700);
    // Both images share the counting pattern over their first 700 bytes. Filling from byte 100
    // makes bytes left over from the first upload's 300 programmed bytes show in the final flash.
    std::fill(second.begin() + 100, second.end(), 0x11);
    ASSERT_TRUE(cmdiap::iap_start(slot_, first));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(slot_.client->program());
    // Five Program steps of 60 bytes leave the offset at 300.
    EXPECT_EQ(slot_.client->offset(), 300);

    ASSERT_EQ(cmdiap::iap_start(slot_, second), 700u);
    // The second start erases again and restarts at offset 0 instead of continuing.
    EXPECT_EQ(bootloader_->erases(), 2u);
    EXPECT_EQ(slot_.client->state(), IAPState::Programming);
    EXPECT_EQ(slot_.client->offset(), 0);
    ASSERT_TRUE(cmdiap::iap_flush(slot_, sink_));
    Bytes expected = second;
    expected.resize(65'536, 0xFF);
    EXPECT_EQ(bootloader_->flash(), expected);
    EXPECT_EQ(sink_.payloads(), expected_events(700));
}

// A second connect leaves one open handle, so the first client's handle was closed. The new client
// is Idle with no upload, so a flush is a no-op.
TEST_F(CmdIapTest, SecondConnectReplacesTheClientAndClosesItsHandle) {
    ASSERT_TRUE(cmdiap::iap_start(slot_, image(700)));
    EXPECT_EQ(device_->open_handles(), 1u);
    ASSERT_TRUE(cmdiap::connect_iap(slot_, fast_timing()));
    EXPECT_EQ(device_->open_handles(), 1u);
    EXPECT_EQ(slot_.client->state(), IAPState::Idle);
    EXPECT_FALSE(slot_.client->firmware().has_value());
    EXPECT_TRUE(cmdiap::iap_flush(slot_, sink_));
    EXPECT_TRUE(sink_.events.empty());
}

// hidemu::reset removes the fixture's bootloader, so this test builds its own slot without a
// device.
TEST_F(CmdIapTest, MissingBootloaderAndEmptySlot) {
    hidemu::reset();
    IapSlot slot;
    auto r = cmdiap::connect_iap(slot, fast_timing());
    ASSERT_FALSE(r);
    EXPECT_EQ(text(r.error()), R"({"type":"device_not_found"})");
    EXPECT_FALSE(slot.client.has_value());

    // A 512-byte image is refused with 0 before the empty slot is looked at. A 513-byte image
    // reaches the slot and gets the plain device_disconnected error, with no "iap" wrapper.
    EXPECT_EQ(cmdiap::iap_start(slot, image(512)), 0u);  // no slot needed to refuse
    auto start = cmdiap::iap_start(slot, image(513));
    ASSERT_FALSE(start);
    EXPECT_EQ(text(start.error()), R"({"type":"device_disconnected"})");
    auto flush = cmdiap::iap_flush(slot, sink_);
    ASSERT_FALSE(flush);
    EXPECT_EQ(text(flush.error()), R"({"type":"device_disconnected"})");

    // An old bootloader that cannot be opened is not found either; a slot keeps its client.
    auto gone = hidemu::add_device(hidemu::old_bootloader_spec("/dev/hidraw9"));
    gone.unplug_after(0ms);
    EXPECT_FALSE(cmdiap::connect_iap(slot, fast_timing()));
}

TEST_F(CmdIapTest, FilterListsOnlyOldBootloaders) {
    hidemu::add_keypad(hidemu::KeypadFamily::FourKey, "/dev/hidraw1");
    hidemu::add_device(hidemu::old_bootloader_spec("/dev/hidraw4"));
    // found keeps pointers into list, so the enumeration is freed only after the checks.
    hid_device_info* list = hid_enumerate(0, 0);
    const auto found = cmdiap::iap_device_filter(list);
    // The keypad at /dev/hidraw1 is left out. The fixture's bootloader and the added one are
    // listed in enumeration order.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_STREQ(found[0].hid->path, "/dev/hidraw3");
    EXPECT_STREQ(found[1].hid->path, "/dev/hidraw4");
    EXPECT_EQ(found[0].device_name, "Quillon");
    EXPECT_EQ(found[0].firmware_version, "IAP");
    EXPECT_EQ(found[0].serial_number, std::nullopt);
    hid_free_enumeration(list);
}

TEST_F(CmdIapTest, RefusedEventIsABrokenInvariant) {
    ASSERT_TRUE(cmdiap::iap_start(slot_, image(700)));
    sink_.refuse = true;
    // A sink refusing an event is not returned as an error: the flush throws std::logic_error.
    EXPECT_THROW((void)cmdiap::iap_flush(slot_, sink_), std::logic_error);
}

// A plain TEST without the fixture, so it calls hidemu::reset itself at the end.
TEST(CmdIapKeypad, ErasedKeypadIsUpdatedThroughItsOldBootloader) {
    auto [device, keypad] = hidemu::add_keypad(hidemu::KeypadFamily::FourKey, "/dev/hidraw0");
    // After an erase request the emulated keypad turns into an old bootloader with no delay.
    keypad->set_bootloader_after_erase(0ms);
    {
        hid_device* h = hid_open_path("/dev/hidraw0");
        ASSERT_NE(h, nullptr);
        const std::uint8_t erase[65] = {0x00, 10, 0x00, 0x00};
        // The raw write must be taken whole: all 65 bytes.
        ASSERT_EQ(hid_write(h, erase, sizeof erase), 65);
        hid_close(h);
    }
    ASSERT_TRUE(keypad->bootloader().has_value());
    IapSlot slot;
    // connect_iap finds the keypad's bootloader by enumeration; no path is given.
    ASSERT_TRUE(cmdiap::connect_iap(slot, fast_timing()));
    RecordingSink sink;
    const Bytes img = image(4'096);
    ASSERT_EQ(cmdiap::iap_start(slot, img), 4'096u);
    ASSERT_TRUE(cmdiap::iap_flush(slot, sink));
    EXPECT_EQ(sink.payloads(), expected_events(4'096));
    hidemu::reset();
}

}  // namespace
