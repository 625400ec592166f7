#include "hid_iap/iap.hpp"

#include <algorithm>
#include <thread>

namespace hid_iap::iap {

bool accepts_image(std::span<const std::uint8_t> image) {
    return image.size() > 512 && image.size() <= kMaxImageSize && image[52] == 0x73 &&
           image[53] == 0x00 && image[54] == 0x10 && image[55] == 0x00;
}

std::array<std::uint8_t, kReportSize> erase_report() {
    std::array<std::uint8_t, kReportSize> r{};
    r[1] = static_cast<std::uint8_t>(IAPCommand::Erase);
    return r;
}

std::array<std::uint8_t, kReportSize> chunk_report(IAPCommand command, std::uint16_t offset,
                                                   std::span<const std::uint8_t> chunk) {
    std::array<std::uint8_t, kReportSize> r{};
    const std::size_t n = std::min(chunk.size(), kChunkSize);
    r[1] = static_cast<std::uint8_t>(command);
    r[2] = static_cast<std::uint8_t>(n);
    r[3] = static_cast<std::uint8_t>(offset & 0xFF);
    r[4] = static_cast<std::uint8_t>(offset >> 8);
    std::copy_n(chunk.begin(), n, r.begin() + 5);
    return r;
}

std::array<std::uint8_t, kReportSize> end_report() {
    std::array<std::uint8_t, kReportSize> r{};
    r[1] = static_cast<std::uint8_t>(IAPCommand::End);
    r[2] = 0x02;
    return r;
}

void Timing::precise_sleep(std::chrono::milliseconds d) {
    // A plain sleep overshoots by the timer slack (tens of microseconds), which adds up over
    // the two thousand chunks of an image; sleep most of the time and wait out the rest.
    using Clock = std::chrono::steady_clock;
    constexpr auto kSpin = std::chrono::microseconds(80);
    const auto until = Clock::now() + d;
    if (d > kSpin) std::this_thread::sleep_until(until - kSpin);
    while (Clock::now() < until)
        std::this_thread::yield();
}

}  // namespace hid_iap::iap
