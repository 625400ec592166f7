// Device commands against emulated devices, with the drivers' real pacing.
//
//   device_list   five responsive devices (4-key, SE v2, SE v2.1, V3 keypad, keyboard): wall
//                 time of a listing as a ratio to its protocol floor, the output reports it
//                 wrote times the 5 ms pause after each.
//   live polling  get_debug_value_v3 at 20 Hz for 10 s against a V3 keypad that answers each
//                 report 2 ms after it arrived (one USB frame out, one in): p50 and p99
//                 latency as a ratio to that floor, and process CPU time per poll.
//
// Usage: commands_bench [polling seconds (10)] [listings (20)]

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "hidemu/hidemu.hpp"
#include "hidemu/keyboards.hpp"
#include "hidemu/keypads.hpp"
#include "quillon_configurator/cmdv3.hpp"
#include "quillon_configurator/devices.hpp"

namespace {

namespace q = quillon_configurator;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Adds user and system CPU time over all threads of this process, seconds plus microseconds, so
// the difference of two calls is the CPU spent between them.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts the output reports recorded by every emulated device since each was last cleared; the
// listing benchmark clears them before each listing, so this is the count for one listing.
std::size_t output_reports() {
    std::size_t n = 0;
    for (const auto& d : hidemu::devices())
        n += d.output_reports().size();
    return n;
}

// Times `listings` calls of device_list and reports each as a ratio to its floor, e.g. 12 reports
// give a 60 ms floor, and a 66 ms listing gives 1.10. The printed report count is the last
// listing's.
void bench_device_list(int listings) {
    // Clears earlier emulated devices so the listing sees exactly these five.
    hidemu::reset();
    hidemu::add_keypad(hidemu::KeypadFamily::FourKey, "/dev/hidraw0");
    hidemu::add_keypad(hidemu::KeypadFamily::SeV2, "/dev/hidraw1");
    hidemu::add_keypad(hidemu::KeypadFamily::SeV21, "/dev/hidraw2");
    hidemu::add_keyboard(hidemu::KeyboardFamily::V3, "/dev/hidraw3");
    hidemu::add_keyboard(hidemu::KeyboardFamily::Tarn60, "/dev/hidraw4");
    q::state::HidContext context;
    q::state::DeviceHandle4k k4;
    q::state::DeviceHandle3k k3;
    q::state::DeviceHandleTarn60 kb;
    q::state::DeviceHandleV3 v3;
    q::state::DeviceHandleV21se v21se;

    std::vector<double> ratios;
    double worst_ms = 0;
    std::size_t reports = 0;
    for (int i = 0; i < listings; ++i) {
        // Cleared before the clock starts, so output_reports afterwards counts only this listing's
        // reports.
        for (auto& d : hidemu::devices())
            d.clear_output_reports();
        const auto start = Clock::now();
        const auto list = q::devices::device_list(context, k4, k3, kb, v3, v21se);
        const auto wall = Clock::now() - start;
        // Any count other than five stops the run with status 1, since the ratio would then
        // measure different protocol work.
        if (list.size() != 5) {
            std::fprintf(stderr, "device_list found %zu devices\n", list.size());
            std::exit(1);
        }
        reports = output_reports();
        const double floor_ms = 5.0 * static_cast<double>(reports);
        ratios.push_back(ms(wall) / floor_ms);
        worst_ms = std::max(worst_ms, ms(wall));
    }
    // Sorted so the median is at size/2 and the worst ratio is last, e.g. index 10 of 20 listings.
    std::sort(ratios.begin(), ratios.end());
    fmt::print(
        "device_list, 5 devices: {} output reports, floor {:.1f} ms; ratio median {:.3f}, worst "
        "{:.3f} ({:.1f} ms); target <= 1.10\n",
        reports, 5.0 * static_cast<double>(reports), ratios[ratios.size() / 2], ratios.back(),
        worst_ms);
}

void bench_live_polling(int seconds) {
    hidemu::reset();
    auto added = hidemu::add_keyboard(hidemu::KeyboardFamily::V3, "/dev/hidraw0");
    constexpr auto kDeviceTime = std::chrono::milliseconds(2);
    // The 2 ms reply delay is the whole floor the latencies are compared with.
    added.device.set_reply_delay(kDeviceTime);
    q::state::DeviceHandleV3 slot;
    {
        auto hid = q::device::HidDevice::open_path("/dev/hidraw0");
        slot.lock()->emplace(std::move(*hid));
    }

    // 20 Hz is one poll per 50 ms, so 10 s gives 200 polls.
    const int polls = seconds * 20;
    std::vector<double> latency;
    latency.reserve(static_cast<std::size_t>(polls));
    const double cpu_before = cpu_seconds();
    // Start times advance by a fixed 50 ms from the first, so a slow poll shortens the next sleep
    // rather than shifting every later poll.
    auto next = Clock::now();
    for (int i = 0; i < polls; ++i) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(50);
        const auto start = Clock::now();
        const auto r = q::cmdv3::get_debug_value_v3(slot);
        // Latency is recorded before the result is checked; a failed poll then ends the process
        // with status 1.
        latency.push_back(ms(Clock::now() - start));
        if (!r) {
            std::fprintf(stderr, "poll failed: %s\n", r.error().to_json().dump().c_str());
            std::exit(1);
        }
    }
    // Covers every thread of the process, sleeping time excluded.
    const double cpu = cpu_seconds() - cpu_before;
    std::sort(latency.begin(), latency.end());
    const double floor_ms = ms(kDeviceTime);
    // Takes index floor(p*n), capped at n-1: with 200 polls p50 reads index 100 and p99 index 198.
    const auto at = [&](double p) {
        return latency[std::min(latency.size() - 1,
                                static_cast<std::size_t>(p * static_cast<double>(latency.size())))];
    };
    fmt::print(
        "V3 live values at 20 Hz for {} s ({} polls), floor {:.1f} ms: p50 {:.3f} ms (ratio "
        "{:.3f}), "
        "p99 {:.3f} ms (ratio {:.3f}; target <= 1.2); process CPU {:.1f} us per poll\n",
        seconds, polls, floor_ms, at(0.50), at(0.50) / floor_ms, at(0.99), at(0.99) / floor_ms,
        cpu / polls * 1e6);
}

}  // namespace

// Missing arguments use 10 s and 20 listings; atoi gives 0 for text that is not a number.
int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int listings = argc > 2 ? std::atoi(argv[2]) : 20;
    bench_device_list(listings);
    bench_live_polling(seconds);
    // Leaves no emulated devices registered after both benchmarks.
    hidemu::reset();
    return 0;
}
