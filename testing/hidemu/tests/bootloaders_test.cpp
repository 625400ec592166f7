// The emulated bootloaders at the level of raw reports.

#include "hidemu/bootloaders.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hidemu/scenario.hpp"
#include "host_frames.hpp"

namespace {

using hidemu::BootFault;
using hidemu::Bytes;
using hidemu_test::Handle;
using namespace std::chrono_literals;

// Fixture shared by the bootloader tests. TearDown calls hidemu::reset so that devices and
// responders added by one test are gone before the next test reuses the same paths.
class BootloaderTest : public ::testing::Test {
  protected:
    void TearDown() override { hidemu::reset(); }

    /// Writes the report (padded to `size`) and answers the reply's bytes, or nothing.
    static std::optional<Bytes> ask(hid_device* h, Bytes report, std::size_t size = 65,
                                    int ms = 200) {
        // Short reports are padded with zeros up to `size`, so {0, 0x81} goes out as 65 bytes:
        // report id 0 plus 64 payload bytes. A report already longer than `size` is sent
        // unchanged.
        if (report.size() < size) report.resize(size, 0);
        // A short or failed write gives nullopt, the same as a missing reply, so callers cannot
        // tell the two apart.
        if (hid_write(h, report.data(), report.size()) != static_cast<int>(report.size()))
            return std::nullopt;
        // Replies are read into 64 bytes, so a longer reply would arrive cut to 64.
        Bytes buf(64);
        const int n = hid_read_timeout(h, buf.data(), buf.size(), ms);
        // Both a time-out (0) and an error or unplug (-1) become nullopt.
        if (n <= 0) return std::nullopt;
        buf.resize(static_cast<std::size_t>(n));
        return buf;
    }
    // Gives the first n bytes of a reply, or fewer if the reply is shorter. A missing reply gives
    // an empty vector, so comparing it with an expected prefix fails the check instead of
    // dereferencing nothing.
    static Bytes head(const std::optional<Bytes>& b, std::size_t n) {
        if (!b) return {};
        return Bytes(b->begin(), b->begin() + static_cast<std::ptrdiff_t>(std::min(n, b->size())));
    }
};

// Commands as this test uses them: 0x81 erases, 0x80 writes and 0x82 compares. Write and compare
// take a length, two address bytes low byte first, then the data. Byte 1 of the reply is 0 on
// success and 1 on refusal or mismatch.
TEST_F(BootloaderTest, OldBootloaderProgramsLikeFlash) {
    // 256 bytes of flash. The check at the end expects it to read all 0xFF after an erase.
    auto boot = std::make_shared<hidemu::OldBootloader>(256);
    auto device = hidemu::add_device(hidemu::old_bootloader_spec("/dev/hidraw1"));
    device.set_responder(boot);
    Handle h(hid_open_path("/dev/hidraw1"));
    ASSERT_NE(h, nullptr);

    EXPECT_EQ(head(ask(h.get(), {0, 0x81}), 2), (Bytes{0, 0}));
    EXPECT_EQ(head(ask(h.get(), {0, 0x80, 2, 0x10, 0x00, 0xF0, 0x0F}), 2), (Bytes{0, 0}));
    EXPECT_EQ(head(ask(h.get(), {0, 0x82, 2, 0x10, 0x00, 0xF0, 0x0F}), 2), (Bytes{0, 0}));
    // Address 0x11 now holds 0x0F from the write above, not 0xFF, so the compare reports a
    // mismatch.
    EXPECT_EQ(head(ask(h.get(), {0, 0x82, 1, 0x11, 0x00, 0xFF}), 2), (Bytes{0, 1}));
    // Written again without an erase: only bits that were still set can be cleared.
    EXPECT_EQ(head(ask(h.get(), {0, 0x80, 1, 0x10, 0x00, 0x0F}), 2), (Bytes{0, 0}));
    // The AND result is stored, which shows that the write cleared bits instead of replacing the
    // byte.
    EXPECT_EQ(boot->flash()[0x10], 0x00);
    // Beyond the flash, and chunk sizes outside 1..60.
    EXPECT_EQ(head(ask(h.get(), {0, 0x80, 2, 0xFF, 0x00, 1, 2}), 2), (Bytes{0, 1}));
    EXPECT_EQ(head(ask(h.get(), {0, 0x80, 61, 0x00, 0x00}), 2), (Bytes{0, 1}));
    EXPECT_EQ(head(ask(h.get(), {0, 0x80, 0, 0x00, 0x00}), 2), (Bytes{0, 1}));
    // End has no reply.
    EXPECT_EQ(ask(h.get(), {0, 0x83, 0x02}, 65, 20), std::nullopt);
    EXPECT_EQ(boot->ends(), 1u);
    // An erase is still accepted after the end command. It is the second erase, so erases() is 2
    // below, and it restores every byte to 0xFF.
    EXPECT_EQ(head(ask(h.get(), {0, 0x81}), 2), (Bytes{0, 0}));
    EXPECT_EQ(boot->flash(), Bytes(256, 0xFF));
    EXPECT_EQ(boot->erases(), 2u);
}

// Faults are keyed by command and by the zero-based count of that command's occurrences. The 0x81
// fault at index 0 does not shift the 0x80 counter: the first program succeeds, the second is
// refused, the third gets no reply, the fourth gets a one-byte reply, and the fifth unplugs the
// device.
TEST_F(BootloaderTest, ScriptedFaultsCountPerCommand) {
    auto boot = std::make_shared<hidemu::OldBootloader>();
    auto device = hidemu::add_device(hidemu::old_bootloader_spec("/dev/hidraw1"));
    device.set_responder(boot);
    Handle h(hid_open_path("/dev/hidraw1"));
    boot->fault(0x80, 1, BootFault::Refuse);
    boot->fault(0x80, 2, BootFault::Silent);
    boot->fault(0x80, 3, BootFault::Short, 1);
    boot->fault(0x81, 0, BootFault::WrongAck);
    boot->fault(0x80, 4, BootFault::Vanish);
    const Bytes program{0, 0x80, 1, 0, 0, 0x42};
    // WrongAck makes byte 0 of the reply 1 instead of 0, while the status byte stays 0.
    EXPECT_EQ(head(ask(h.get(), {0, 0x81}), 2), (Bytes{1, 0}));
    EXPECT_EQ(head(ask(h.get(), program), 2), (Bytes{0, 0}));
    EXPECT_EQ(head(ask(h.get(), program), 2), (Bytes{0, 1}));
    EXPECT_EQ(ask(h.get(), program, 65, 20), std::nullopt);
    EXPECT_EQ(ask(h.get(), program), Bytes{0});
    EXPECT_EQ(ask(h.get(), program), std::nullopt);
    EXPECT_FALSE(device.plugged());
}

TEST_F(BootloaderTest, StudioBootloaderDownloadsAndChecksPages) {
    // The constructor argument is the application base address that the 0xA7 query reports back.
    auto boot = std::make_shared<hidemu::StudioBootloader>(0x0800'4000);
    // Long enough for the last acknowledgement to be read on a busy machine before it leaves.
    boot->set_leave_delay(300ms);
    auto device = hidemu::add_device(hidemu::studio_bootloader_spec("/dev/hidraw2", "SN-1"));
    device.set_responder(boot);
    Handle h(hid_open_path("/dev/hidraw2"));
    // Every acknowledgement is 0x5A, the command echoed, 0xFF, 0x00. A refusal has 0x00 in place
    // of 0xFF (see the begin-before-enter check below).
    const auto ack = [](std::uint8_t c) { return Bytes{0x5A, c, 0xFF, 0x00}; };

    // The address comes back most significant byte first: 0x08004000 becomes 08 00 40 00.
    EXPECT_EQ(head(ask(h.get(), {0, 0x5A, 0xA7}, 3), 8),
              (Bytes{0x5A, 0xA7, 0xFF, 0x00, 0x08, 0x00, 0x40, 0x00}));
    // Begin before enter is refused; data outside a download is dropped.
    EXPECT_EQ(head(ask(h.get(), {0, 0x5A, 0xA1}, 3), 4), (Bytes{0x5A, 0xA1, 0x00, 0x00}));
    EXPECT_EQ(head(ask(h.get(), {0, 0x5A, 0xA0}, 3), 4), ack(0xA0));
    EXPECT_EQ(head(ask(h.get(), {0, 0x5A, 0xA1}, 3), 4), ack(0xA1));
    // The download address is also sent most significant byte first.
    EXPECT_EQ(head(ask(h.get(), {0, 0x5A, 0xA2, 0x08, 0x00, 0x40, 0x00}, 7), 4), ack(0xA2));
    // 1,024 bytes: 17 reports of 60 and one of 4, one acknowledgement at the end.
    for (int r = 0; r < 18; ++r) {
        // Byte 4 is the chunk length, and the padding fills every data byte of report r with r. So
        // flash offsets 0..1019 hold 0..16 in 60-byte runs, and offsets 1020..1023 hold 17.
        Bytes data{0, 0x5A, 0xA3, 0x00, static_cast<std::uint8_t>(r < 17 ? 60 : 4)};
        data.resize(65, static_cast<std::uint8_t>(r));
        ASSERT_EQ(hid_write(h.get(), data.data(), data.size()), 65);
        if (r < 17) {
            Bytes none(64);
            // A zero time-out shows that no acknowledgement is queued after an intermediate chunk.
            EXPECT_EQ(hid_read_timeout(h.get(), none.data(), none.size(), 0), 0);
        }
    }
    Bytes buf(64);
    ASSERT_GT(hid_read_timeout(h.get(), buf.data(), buf.size(), 200), 0);
    EXPECT_EQ(head(buf, 4), ack(0xA3));
    // Offset 1019 is the last byte of report 16, and offsets 1020 and 1021 come from report 17.
    EXPECT_EQ(boot->read(0x0800'4000 + 1019, 3), (Bytes{16, 17, 17}));
    // Bytes past the 1,024 written keep their erased value.
    EXPECT_EQ(boot->read(0x0800'4000 + 1024, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(head(ask(h.get(), {0, 0x5A, 0xA4}, 3), 4), ack(0xA4));

    Bytes page = boot->read(0x0800'4000, 2048);
    const std::uint32_t crc = hidemu::crc32_mpeg2(page);
    // The reply carries the CRC-32/MPEG-2 of the 2048 bytes read above, most significant byte
    // first, after the usual four-byte acknowledgement.
    EXPECT_EQ(head(ask(h.get(), {0, 0x5A, 0xA5, 0x08, 0x00, 0x40, 0x00, 0x00, 0x02}, 9), 8),
              (Bytes{0x5A, 0xA5, 0xFF, 0x00, static_cast<std::uint8_t>(crc >> 24),
                     static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 8),
                     static_cast<std::uint8_t>(crc)}));
    // The jump command is acknowledged first. The device then unplugs itself after the leave
    // delay, which the loop below waits for with a 10 s bound.
    EXPECT_EQ(head(ask(h.get(), {0, 0x5A, 0xA6}, 3), 4), ack(0xA6));
    EXPECT_TRUE(boot->jumped());
    const auto bound = std::chrono::steady_clock::now() + 10s;
    while (device.plugged() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(device.plugged());
}

TEST_F(BootloaderTest, ScenarioKindsMakeBootloaders) {
    // Numbers are accepted as hex strings or as plain integers (command 167 is 0xA7). A fault
    // without "at" applies to the first occurrence of its command.
    const auto added = hidemu::load_scenario(nlohmann::json::parse(R"({"devices": [
        {"path": "/dev/hidraw0", "vendor_id": "0x5D3E", "product_id": "0xFE08",
         "responder": "old_bootloader", "flash_size": 1024,
         "faults": [{"command": "0x81", "fault": "refuse"}]},
        {"path": "/dev/hidraw1", "vendor_id": "0x5D3E", "product_id": "0xFA00",
         "serial": "ANY-SERIAL-0001", "responder": "studio_bootloader", "address": "0x08008000",
         "faults": [{"command": 167, "at": 1, "fault": "short", "length": 5}]}
    ]})"));
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1].spec().serial, "ANY-SERIAL-0001");
    Handle old(hid_open_path("/dev/hidraw0"));
    // The refuse fault hits only the first 0x81, so the second one succeeds.
    EXPECT_EQ(head(ask(old.get(), {0, 0x81}), 2), (Bytes{0, 1}));
    EXPECT_EQ(head(ask(old.get(), {0, 0x81}), 2), (Bytes{0, 0}));
    Handle studio(hid_open_path("/dev/hidraw1"));
    EXPECT_EQ(head(ask(studio.get(), {0, 0x5A, 0xA7}, 3), 8),
              (Bytes{0x5A, 0xA7, 0xFF, 0x00, 0x08, 0x00, 0x80, 0x00}));
    // The second 0xA7 (at 1) gets the short fault, so the reply is cut to its first 5 bytes.
    EXPECT_EQ(ask(studio.get(), {0, 0x5A, 0xA7}, 3), (Bytes{0x5A, 0xA7, 0xFF, 0x00, 0x08}));

    // Each entry is rejected for one reason: a flash size that is too large, a fault entry without
    // "fault", or an unknown fault name. Each is given a valid path so that a missing path is not
    // what makes it fail.
    for (const char* bad : {R"({"responder": "old_bootloader", "flash_size": 70000})",
                            R"({"responder": "studio_bootloader", "faults": [{"command": 1}]})",
                            R"({"responder": "studio_bootloader",
                                "faults": [{"command": 1, "fault": "melt"}]})"}) {
        auto entry = nlohmann::json::parse(bad);
        entry["path"] = "/dev/hidraw9";
        EXPECT_THROW(hidemu::load_scenario({{"devices", {entry}}}), std::invalid_argument) << bad;
    }
}

}  // namespace
