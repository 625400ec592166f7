// Dispatch overhead: the round trip of a no-op synchronous and of a no-op asynchronous command,
// from the call into the dispatcher to its answer, as a ratio to the round trip of a name that
// is not in the table (matched, refused and answered on the calling thread) measured in the
// same run. The caller waits for each answer before the next call, as one page call after the
// other does. The synchronous and asynchronous round trips include the hand-over to the
// command thread or a pool thread and back, which the unknown name does not have; a bare
// hand-over to a thread and back is measured too, as the floor of those two.
//
// Rounds of the four measurements are interleaved and the median round is reported.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "quillon_configurator/dispatcher.hpp"

namespace {

using namespace quillon_configurator::dispatch;
using Clock = std::chrono::steady_clock;

constexpr int kCallsPerRound = 2000;
constexpr int kRounds = 41;

// The caller's side: the answer arrives on any thread and is waited for.
struct Waiter {
    std::atomic<bool> done{false};
    Reply reply() {
        done.store(false, std::memory_order_relaxed);
        return Reply([this](Answer) { done.store(true, std::memory_order_release); });
    }
    void wait() {
        while (!done.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
};

double round_ns(Dispatcher& d, std::string_view name, Waiter& w) {
    const nlohmann::json payload = nlohmann::json::object();
    const auto start = Clock::now();
    for (int i = 0; i < kCallsPerRound; ++i) {
        d(name, payload, w.reply());
        w.wait();
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCallsPerRound;
}

// A bare hand-over to another thread and back, with the same queue-and-condition-variable
// wake-up the command thread uses.
class Echo {
  public:
    Echo() : thread_([this] { loop(); }) {}
    ~Echo() {
        {
            const std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    double round_ns(Waiter& w) {
        const auto start = Clock::now();
        for (int i = 0; i < kCallsPerRound; ++i) {
            w.done.store(false, std::memory_order_relaxed);
            {
                const std::lock_guard lock(m_);
                pending_ = &w;
            }
            cv_.notify_one();
            w.wait();
        }
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
               kCallsPerRound;
    }

  private:
    void loop() {
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return stop_ || pending_ != nullptr; });
            if (stop_) return;
            Waiter* w = std::exchange(pending_, nullptr);
            lock.unlock();
            w->done.store(true, std::memory_order_release);
            lock.lock();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    Waiter* pending_ = nullptr;
    bool stop_ = false;
    std::thread thread_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    std::vector<Command> table;
    table.push_back(command("noop_sync", Run::Sync, [] {}));
    table.push_back(command("noop_async", Run::Async, [] {}));
    Dispatcher dispatcher(std::move(table), nullptr);
    Echo echo;
    Waiter w;

    std::vector<double> unknown, sync, async, handover;
    for (int r = 0; r < kRounds + 1; ++r) {
        const double u = round_ns(dispatcher, "no_such_command", w);
        const double s = round_ns(dispatcher, "noop_sync", w);
        const double a = round_ns(dispatcher, "noop_async", w);
        const double h = echo.round_ns(w);
        if (r == 0) continue;  // warm-up
        unknown.push_back(u);
        sync.push_back(s);
        async.push_back(a);
        handover.push_back(h);
    }
    const double u = median(unknown), s = median(sync), a = median(async), h = median(handover);
    std::printf("round trip, median of %d rounds of %d calls\n", kRounds, kCallsPerRound);
    std::printf("  unknown name            %9.0f ns\n", u);
    std::printf("  no-op synchronous       %9.0f ns   ratio %.2f\n", s, s / u);
    std::printf("  no-op asynchronous      %9.0f ns   ratio %.2f\n", a, a / u);
    std::printf("  bare thread hand-over   %9.0f ns\n", h);
    std::printf("  ratio to unknown name + hand-over: synchronous %.2f, asynchronous %.2f\n",
                s / (u + h), a / (u + h));
    return 0;
}
