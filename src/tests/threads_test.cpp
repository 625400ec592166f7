/*
 * Tests FairMutex, WorkerPool, SerialQueue and the order in which Dispatcher runs commands. Most
 * tests hold a lock or a latch so that waiters or tasks pile up, then release it and check the
 * order they ran in and the pool's thread count. eventually polls a condition with a deadline, and
 * callers wrap it in ASSERT or EXPECT. The Ordering fixture builds a Dispatcher whose commands
 * record overlap and the thread they ran on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "dispatch_harness.hpp"
#include "quillon_configurator/dispatcher.hpp"
#include "quillon_configurator/fair_mutex.hpp"
#include "quillon_configurator/worker_pool.hpp"

namespace {

using namespace quillon_configurator;
using namespace quillon_configurator::dispatch;
using namespace std::chrono_literals;

// Spins until `done` holds, failing the test after 10 s.
template <class Pred>
bool eventually(Pred done) {
    // The deadline is taken once, and each poll sleeps 1 ms, so a condition that never holds costs
    // about 10 s before false comes back.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The main thread holds the lock while five waiters queue one at a time. Each waiter must show up
// in waiting() before the next one starts, so waiter i draws ticket i. order needs no lock of its
// own because it is only written while m is held.
TEST(FairMutex, ServesWaitersInArrivalOrder) {
    FairMutex m;
    m.lock();
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 5; ++i) {
        waiters.emplace_back([&, i] {
            const std::lock_guard lock(m);
            order.push_back(i);
        });
        // The next waiter starts only once this one has drawn its ticket.
        ASSERT_TRUE(eventually([&] { return m.waiting() == static_cast<std::size_t>(i + 1); }));
    }
    // try_lock fails while the lock is held and the waiters are queued.
    EXPECT_FALSE(m.try_lock());
    m.unlock();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // Once every waiter has run and left, the mutex is free again.
    EXPECT_TRUE(m.try_lock());
    m.unlock();
}

// Ten tasks block on slot. An eleventh, unrelated task must still finish within 10 s, so the
// blocked tasks cannot starve the pool. through stays 0 until slot is released.
TEST(WorkerPool, TasksBlockedOnOneMutexLeaveTheOthersRunning) {
    WorkerPool pool({.core_threads = 2, .max_threads = 64, .idle_timeout = 10ms});
    FairMutex slot;
    slot.lock();
    std::atomic<int> through{0};
    // Each lambda captures by reference. That is fine because slot and through outlive every task
    // the test waits on.
    for (int i = 0; i < 10; ++i) {
        pool.submit([&] {
            const std::lock_guard lock(slot);
            ++through;
        });
    }
    std::promise<void> other;
    pool.submit([&] { other.set_value(); });
    EXPECT_EQ(other.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(through, 0);
    slot.unlock();
    ASSERT_TRUE(eventually([&] { return through == 10; }));
    // The threads beyond the core ones end once idle.
    EXPECT_TRUE(eventually([&] { return pool.thread_count() == 2; }));
}

// With one thread at most, the first task holds the only thread on the latch and the five after it
// have to queue. The last task is submitted after the release, and one thread runs tasks first in,
// first out, so waiting for it shows that all five ran. That same single thread is why order needs
// no lock.
TEST(WorkerPool, PastTheLimitTasksQueueInOrder) {
    WorkerPool pool({.core_threads = 1, .max_threads = 1, .idle_timeout = 10s});
    std::latch release(1);
    std::vector<int> order;
    pool.submit([&] { release.wait(); });
    for (int i = 0; i < 5; ++i)
        pool.submit([&, i] { order.push_back(i); });
    EXPECT_EQ(pool.thread_count(), 1u);
    release.count_down();
    std::promise<void> last;
    pool.submit([&] { last.set_value(); });
    ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// The queue's first task blocks, and 100 more queue behind it. A plain pool task still runs
// meanwhile, and the thread count stays at 2 or below, so the queue holds at most one thread. The
// final queued task signals that everything before it has run.
TEST(WorkerPool, ASerialQueueHoldsOneThreadAndKeepsItsOrder) {
    WorkerPool pool({.core_threads = 1, .max_threads = 64, .idle_timeout = 10s});
    SerialQueue queue(pool);
    std::latch release(1);
    std::vector<int> order;  // written by the queue's tasks, one at a time
    queue.submit([&] { release.wait(); });
    for (int i = 0; i < 100; ++i)
        queue.submit([&, i] { order.push_back(i); });
    // Other tasks run meanwhile, beside the one thread the queue holds.
    std::promise<void> other;
    pool.submit([&] { other.set_value(); });
    EXPECT_EQ(other.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_LE(pool.thread_count(), 2u);
    release.count_down();
    std::promise<void> last;
    queue.submit([&] { last.set_value(); });
    ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
}

// Only the first thread start is refused, because refusals starts at 1. The loop runs the same
// steps through the pool and through a serial queue on it.
TEST(WorkerPool, AFailedThreadStartLeavesThePoolAndItsQueuesWorking) {
    // Through the pool itself and through a serial queue of it.
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "serial queue" : "pool");
        std::atomic<int> refusals{1};  // thread starts still to refuse
        WorkerPool::Options options{.core_threads = 1, .max_threads = 2, .idle_timeout = 10s};
        options.start_thread = [&](std::function<void()> body) {
            if (refusals > 0) {
                --refusals;
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
            }
            return std::thread(std::move(body));
        };
        std::atomic<int> dropped{0};
        std::promise<void> ran;
        // The pool sits in an optional so the test can destroy it with reset before checking
        // dropped.
        std::optional<WorkerPool> pool(std::in_place, options);
        SerialQueue queue(*pool);
        const auto submit = [&](std::function<void()> task) {
            queued ? queue.submit(std::move(task)) : pool->submit(std::move(task));
        };
        // The refused submit throws the system_error from start_thread back to the caller. dropped
        // must still be 0 after the pool is gone, so this task never runs.
        EXPECT_THROW(submit([&] { ++dropped; }), std::system_error);
        EXPECT_EQ(pool->thread_count(), 0u) << "an entry without a thread stays";
        // The second start succeeds, so this task runs even though the first start failed.
        submit([&] { ran.set_value(); });
        EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready)
            << "nothing runs after the failed start";
        pool.reset();  // runs what is queued and joins every thread it lists
        EXPECT_EQ(dropped, 0) << "the refused task ran after all";
    }
}

// Commands that record how they ran.
struct Ordering : testing::Test {
    // inside counts how many sync_step runs are in progress at once. overlapped records that it
    // ever went above one.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> on_caller{false};
    // The fixture is built on the test's own thread, so this holds the caller's thread id.
    std::thread::id caller = std::this_thread::get_id();
    std::latch async_release{1};
    std::promise<void> async_started;

    // The Dispatcher is declared last, so every field its commands touch is already initialised.
    // The table comes from a lambda that is invoked on the spot. The second argument is null here.
    Dispatcher dispatcher{[this] {
                              std::vector<Command> table;
                              table.push_back(command(
                                  "sync_step", Run::Sync,
                                  [this](int n) {
                                      // fetch_add returns the old count, so a nonzero value means
                                      // another sync_step was already inside. The yield widens the
                                      // window in which an overlap could be seen.
                                      if (inside.fetch_add(1) != 0) overlapped = true;
                                      if (std::this_thread::get_id() == caller) on_caller = true;
                                      std::this_thread::yield();
                                      inside.fetch_sub(1);
                                      return n;
                                  },
                                  arg<int>("n")));
                              // async_wait reports that it has started, then blocks until
                              // async_release opens, so it stays in progress for as long as the
                              // test needs.
                              table.push_back(command("async_wait", Run::Async, [this] {
                                  async_started.set_value();
                                  async_release.wait();
                                  return std::string("late");
                              }));
                              table.push_back(command("async_quick", Run::Async,
                                                      [] { return std::string("quick"); }));
                              return table;
                          }(),
                          nullptr};
};

// Fifty calls go out in order 0 to 49. Each reply checks that its answer equals its own n and
// records n.
TEST_F(Ordering, SynchronousCommandsRunOneAtATimeInCallOrderOffTheCaller) {
    std::mutex m;
    std::vector<int> answered;
    for (int n = 0; n < 50; ++n) {
        dispatcher("sync_step", {{"n", n}}, Reply([&, n](Answer a) {
                       EXPECT_EQ(a.json, std::to_string(n));
                       const std::lock_guard lock(m);
                       answered.push_back(n);
                   }));
    }
    // answered is locked because replies arrive on pool threads.
    ASSERT_TRUE(eventually([&] {
        const std::lock_guard lock(m);
        return answered.size() == 50;
    }));
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(answered, expected);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(on_caller);
}

// async_wait is blocked while a synchronous command and a later asynchronous one are both
// answered. After that, slow is still pending, and it finishes with "late" only once the latch
// opens.
TEST_F(Ordering, ASynchronousCommandIsAnsweredWhileAnAsynchronousOneRuns) {
    auto slow = dispatch_test::call(dispatcher, "async_wait");
    async_started.get_future().wait();
    EXPECT_EQ(dispatch_test::call_and_wait(dispatcher, "sync_step", {{"n", 1}}).json, "1");
    // A later asynchronous command overtakes the earlier one.
    EXPECT_EQ(dispatch_test::call_and_wait(dispatcher, "async_quick").json, R"("quick")");
    EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
    async_release.count_down();
    EXPECT_EQ(dispatch_test::wait(slow).json, R"("late")");
}

}  // namespace
