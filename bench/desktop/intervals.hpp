#pragma once
// The round trip of a no-op call as the host sees it: the page sends its next call as soon as the
// previous answer has arrived, so the time between two consecutive calls arriving is one full
// round trip (page -> host -> page -> host). The page's own clock is too coarse for this.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

class RoundTrips {
  public:
    void call_arrived() {
        auto now = std::chrono::steady_clock::now();
        if (seen_++ > kWarmUp)
            gaps_.push_back(std::chrono::duration<double, std::micro>(now - last_).count());
        last_ = now;
    }

    /// Prints "rtt P50 P99" in microseconds.
    void report() {
        std::sort(gaps_.begin(), gaps_.end());
        auto at = [&](double q) {
            return gaps_.empty()
                       ? 0.0
                       : gaps_[std::min(
                             gaps_.size() - 1,
                             static_cast<std::size_t>(q * static_cast<double>(gaps_.size())))];
        };
        // fmt, not printf: the host runs under the locale GTK took from the environment.
        fmt::print("rtt {:.1f} {:.1f}\n", at(0.5), at(0.99));
        std::fflush(stdout);
    }

  private:
    static constexpr int kWarmUp = 200;
    int seen_ = 0;
    std::chrono::steady_clock::time_point last_;
    std::vector<double> gaps_;
};
