// Set and save of the 4-key keypad's key configuration against the emulated keypad, with the
// real 5 ms pause after every output report. The figure that matters is the ratio of the wall
// time to the protocol floor: the number of output reports times 5 ms.

#include <benchmark/benchmark.h>

#include <chrono>

#include "hidemu/hidemu.hpp"
#include "hidemu/keypads.hpp"
#include "quillon/codec/codec.hpp"
#include "quillon4k/quillon.hpp"
#include "quillon_configurator/device.hpp"

namespace {

using quillon_configurator::device::HidDevice;

void BM_SetAndSaveKeyConfig4k(benchmark::State& state) {
    hidemu::reset();
    auto added = hidemu::add_keypad(hidemu::KeypadFamily::FourKey, "/dev/hidraw9");
    added.keypad->set_saved_key_config(quillon::codec::cbor::encode(quillon4k::cbor::Keyboard{}));
    quillon4k::quillon::Quillon<HidDevice> driver(*HidDevice::open_path("/dev/hidraw9"));
    if (!driver.load_key_config()) {
        state.SkipWithError("load failed");
        return;
    }

    std::size_t reports = 0;
    std::chrono::nanoseconds wall{0};
    for (auto _ : state) {
        added.device.clear_output_reports();
        const auto start = std::chrono::steady_clock::now();
        auto set = driver.set_key_config();
        auto save = driver.save_key_config();
        wall += std::chrono::steady_clock::now() - start;
        if (!set || !save) {
            state.SkipWithError("exchange failed");
            break;
        }
        reports += added.device.output_reports().size();
    }
    const double floor_ns = static_cast<double>(reports) * 5e6;
    state.counters["reports_per_iteration"] =
        static_cast<double>(reports) / static_cast<double>(state.iterations());
    state.counters["ratio_to_floor"] = static_cast<double>(wall.count()) / floor_ns;
    hidemu::reset();
}
BENCHMARK(BM_SetAndSaveKeyConfig4k)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
