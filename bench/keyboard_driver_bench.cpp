// The Tarn60 keyboard's configuration read and write against the emulated keyboard, with the
// real 5 ms pause after every output report: the figure that matters is the ratio of the wall
// time to the protocol floor (output reports times 5 ms). Also the time of one live-value read
// of all 64 keys (eight requests without pauses).

#include <benchmark/benchmark.h>

#include <chrono>

#include "hidemu/hidemu.hpp"
#include "hidemu/keyboards.hpp"
#include "larkspire/larkspire.hpp"
#include "quillon_configurator/device.hpp"

namespace {

using quillon_configurator::device::HidDevice;
using Driver = larkspire::larkspire::Larkspire<HidDevice>;

struct Setup {
    hidemu::EmulatedKeyboard kb = hidemu::add_keyboard(hidemu::KeyboardFamily::Tarn60,
                                                       "/dev/hidraw9");
    Driver driver{*HidDevice::open_path("/dev/hidraw9")};
    larkspire::config::Device config =
        *larkspire::config::Device::try_from(larkspire::cbor::Device{});

    Setup() {
        kb.keyboard->set_saved_key_config(larkspire::cbor::to_cbor(larkspire::cbor::Device{}));
        (void)driver.get_firmware_version();
    }
};

template <class Op>
void ratio_to_floor(benchmark::State& state, Op op) {
    hidemu::reset();
    {
        Setup s;
        std::size_t reports = 0;
        std::chrono::nanoseconds wall{0};
        for (auto _ : state) {
            s.kb.device.clear_output_reports();
            const auto start = std::chrono::steady_clock::now();
            const bool ok = op(s);
            wall += std::chrono::steady_clock::now() - start;
            if (!ok) {
                state.SkipWithError("exchange failed");
                break;
            }
            reports += s.kb.device.output_reports().size();
        }
        state.counters["reports_per_iteration"] =
            static_cast<double>(reports) / static_cast<double>(state.iterations());
        state.counters["ratio_to_floor"] =
            static_cast<double>(wall.count()) / (static_cast<double>(reports) * 5e6);
    }
    hidemu::reset();
}

void BM_GetKeyConfigKb(benchmark::State& state) {
    ratio_to_floor(state, [](Setup& s) { return s.driver.load_key_config().has_value(); });
}
BENCHMARK(BM_GetKeyConfigKb)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_SetKeyConfigKb(benchmark::State& state) {
    ratio_to_floor(state, [](Setup& s) { return s.driver.set_key_config(s.config).has_value(); });
}
BENCHMARK(BM_SetKeyConfigKb)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_LiveValues64Keys(benchmark::State& state) {
    hidemu::reset();
    {
        Setup s;
        for (auto _ : state) {
            if (!s.driver.get_debug_value()) {
                state.SkipWithError("exchange failed");
                break;
            }
        }
    }
    hidemu::reset();
}
BENCHMARK(BM_LiveValues64Keys)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
