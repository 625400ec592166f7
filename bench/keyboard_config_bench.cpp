// Decoding the keyboard's default configuration blob (1565 bytes) into its device record,
// against nlohmann::json::from_cbor of the same bytes into a JSON value, measured side by side
// in one run. The figure that matters is `ratio_to_from_cbor`: our time over theirs.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "larkspire/cbor.hpp"

namespace {

void BM_DecodeDefaultKeyboardBlob(benchmark::State& state) {
    const std::vector<std::uint8_t> blob = larkspire::cbor::to_cbor(larkspire::cbor::Device{});
    std::chrono::nanoseconds ours{0};
    std::chrono::nanoseconds theirs{0};
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        auto record = larkspire::cbor::device_from_cbor(blob);
        benchmark::DoNotOptimize(record);
        const auto b = std::chrono::steady_clock::now();
        auto value = nlohmann::json::from_cbor(blob);
        benchmark::DoNotOptimize(value);
        const auto c = std::chrono::steady_clock::now();
        if (!record || !value.is_object()) {
            state.SkipWithError("decoding failed");
            break;
        }
        ours += b - a;
        theirs += c - b;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = static_cast<double>(ours.count()) / n / 1000.0;
    state.counters["from_cbor_us"] = static_cast<double>(theirs.count()) / n / 1000.0;
    state.counters["ratio_to_from_cbor"] =
        static_cast<double>(ours.count()) / static_cast<double>(theirs.count());
}
BENCHMARK(BM_DecodeDefaultKeyboardBlob)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
