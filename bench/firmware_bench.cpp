// Firmware updates. An old-bootloader upload (write and verify) of a 60 KiB image against the
// emulated bootloader with the real 1 ms pause after every chunk: the figure is the ratio of
// the wall time to its floor, the number of pauses times 1 ms. And the Intel HEX reader over a
// 1 MiB file, in MB/s of text.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "../src/tests/slot_double.hpp"
#include "hidemu/bootloaders.hpp"
#include "hidemu/hidemu.hpp"
#include "quillon_configurator/cmdiap.hpp"
#include "sorrel_studio_iap/parser.hpp"

namespace {

namespace cmdiap = quillon_configurator::cmdiap;

struct CountingSink : quillon_configurator::events::EventSink {
    std::size_t events = 0;
    quillon_configurator::error::Result<void> emit(std::string_view,
                                                   const nlohmann::json&) override {
        ++events;
        return {};
    }
};

void plain_sleep(std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
}

/// The upload with the client's pause (range 0) or a plain sleep as the pause (range 1, for
/// comparison: it wakes up late by the timer slack after every chunk).
void BM_OldBootloaderUpload60KiB(benchmark::State& state) {
    hidemu::reset();
    auto device = hidemu::add_device(hidemu::old_bootloader_spec("/dev/hidraw9"));
    device.set_responder(std::make_shared<hidemu::OldBootloader>());
    TestSlot<cmdiap::IapClient> slot;
    hid_iap::iap::Timing timing;
    if (state.range(0) == 1) timing.pause = &plain_sleep;
    if (!cmdiap::connect_iap(slot, timing)) {
        state.SkipWithError("no bootloader");
        return;
    }
    std::vector<std::uint8_t> image(60 * 1024);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 31);
    image[52] = 0x73;
    image[53] = 0x00;
    image[54] = 0x10;
    image[55] = 0x00;

    std::size_t pauses = 0;
    std::chrono::nanoseconds wall{0};
    for (auto _ : state) {
        CountingSink sink;
        const auto start = std::chrono::steady_clock::now();
        auto started = cmdiap::iap_start(slot, image);
        auto flushed = cmdiap::iap_flush(slot, sink);
        wall += std::chrono::steady_clock::now() - start;
        if (!started || *started == 0 || !flushed) {
            state.SkipWithError("upload failed");
            break;
        }
        pauses += sink.events;  // one pause before every event
    }
    state.counters["pauses_per_upload"] =
        static_cast<double>(pauses) / static_cast<double>(state.iterations());
    state.counters["ratio_to_floor"] =
        static_cast<double>(wall.count()) / (static_cast<double>(pauses) * 1e6);
    hidemu::reset();
}
BENCHMARK(BM_OldBootloaderUpload60KiB)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

std::string hex_file(std::size_t text_size) {
    std::string out;
    std::uint32_t address = 0x0800'0000;
    std::uint32_t upper = 0xFFFF'FFFF;
    while (out.size() < text_size) {
        if ((address >> 16) != upper) {
            upper = address >> 16;
            const unsigned sum = 2 + 4 + (upper >> 8) + (upper & 0xFF);
            out += fmt::format(":02000004{:04X}{:02X}\r\n", upper, (0x100 - (sum & 0xFF)) & 0xFF);
        }
        unsigned sum = 16 + ((address >> 8) & 0xFF) + (address & 0xFF);
        out += fmt::format(":10{:04X}00", address & 0xFFFF);
        for (int i = 0; i < 16; ++i) {
            const auto b = static_cast<std::uint8_t>(address * 7 + static_cast<unsigned>(i));
            out += fmt::format("{:02X}", b);
            sum += b;
        }
        out += fmt::format("{:02X}\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        address += 16;
    }
    return out + ":00000001FF\r\n";
}

void BM_ReadHexFile1MiB(benchmark::State& state) {
    const std::string text = hex_file(1 << 20);
    for (auto _ : state) {
        auto parts = sorrel_studio_iap::parser::HexParser(text).parse();
        if (!parts || parts->empty()) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(parts->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadHexFile1MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
