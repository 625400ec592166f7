// Checking the keyboard's raw configuration text (its default document, about 12.5 KB) against
// parsing the same text with toml++ alone, measured side by side in one run. The figure that
// matters is `ratio_to_parse`: the check's time over the bare parse's.

#include <benchmark/benchmark.h>

#include <chrono>

#include "larkspire/cbor.hpp"
#include "quillon_configurator/rawtext.hpp"

namespace {

void BM_CheckKeyboardText(benchmark::State& state) {
    const quillon_configurator::cmdkbd::Config config{
        *larkspire::config::Device::try_from(larkspire::cbor::Device{})};
    const std::string text = quillon_configurator::rawtext::write(config);
    std::chrono::nanoseconds ours{0};
    std::chrono::nanoseconds theirs{0};
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        // What check_raw_config_kb does: read the text as the keyboard's record.
        const bool ok =
            quillon_configurator::rawtext::read<quillon_configurator::cmdkbd::Config>(text)
                .has_value();
        benchmark::DoNotOptimize(ok);
        const auto b = std::chrono::steady_clock::now();
        auto parsed = ::toml::parse(text);
        benchmark::DoNotOptimize(parsed);
        const auto c = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("the document did not check");
            break;
        }
        ours += b - a;
        theirs += c - b;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["check_us"] = static_cast<double>(ours.count()) / n / 1000.0;
    state.counters["parse_us"] = static_cast<double>(theirs.count()) / n / 1000.0;
    state.counters["ratio_to_parse"] =
        static_cast<double>(ours.count()) / static_cast<double>(theirs.count());
}
BENCHMARK(BM_CheckKeyboardText)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
