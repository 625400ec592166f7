// Commands from several threads, as the command thread and the worker pool run them: exchanges
// with one device never interleave, and families never wait for each other.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "command_test_support.hpp"
#include "hidemu/hidemu.hpp"
#include "hidemu/keypads.hpp"
#include "quillon/codec/codec.hpp"
#include "quillon_configurator/cmd3k.hpp"
#include "quillon_configurator/cmd4k.hpp"

namespace {

namespace q = quillon_configurator;
namespace test = quillon_configurator::test;
using hidemu::KeypadFamily;

class CommandConcurrencyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hidemu::reset();
        k4_ = hidemu::add_keypad(KeypadFamily::FourKey, "/dev/hidraw1");
        k3_ = hidemu::add_keypad(KeypadFamily::SeV2, "/dev/hidraw2");
        k4_.keypad->set_saved_key_config(quillon::codec::cbor::encode(quillon4k::cbor::Keyboard{}));
        k3_.keypad->set_saved_key_config(quillon::codec::cbor::encode(quillon3k::cbor::Keyboard{}));
        // Replies take a moment, so that unserialised exchanges would overlap.
        k4_.device.set_reply_delay(std::chrono::milliseconds(1));
        k3_.device.set_reply_delay(std::chrono::milliseconds(1));
        test::put_driver(slot4k_, "/dev/hidraw1");
        test::put_driver(slot3k_, "/dev/hidraw2");
    }
    void TearDown() override { hidemu::reset(); }

    q::state::DeviceHandle4k slot4k_;
    q::state::DeviceHandle3k slot3k_;
    hidemu::EmulatedKeypad k4_{hidemu::Device(nullptr), nullptr};
    hidemu::EmulatedKeypad k3_{hidemu::Device(nullptr), nullptr};
};

TEST_F(CommandConcurrencyTest, TheRecordShowsExchangesThatOverlap) {
    // The check itself: a request written through a second handle before the first one's reply
    // was read is seen.
    q::state::DeviceHandle4k other;
    test::put_driver(other, "/dev/hidraw1");
    auto a = slot4k_.lock();
    auto b = other.lock();
    k4_.device.clear_calls();
    ASSERT_TRUE((*a)->exchange().write({3, {}}).has_value());
    ASSERT_TRUE((*b)->ping().value());
    EXPECT_GT(test::exchange_record(k4_.device).overlaps, 0u);
}

TEST_F(CommandConcurrencyTest, LivePollsAndCommandsOnOneFamilyNeverInterleave) {
    k4_.device.clear_calls();
    constexpr int kPolls = 40;
    constexpr int kCommands = 10;
    std::atomic<int> failures{0};
    std::thread poller([&] {
        for (int i = 0; i < kPolls; ++i) {
            if (!q::cmd4k::get_debug_value_4k(slot4k_)) ++failures;
        }
    });
    for (int i = 0; i < kCommands; ++i) {
        // A set sends several reports; the status and info reads are short.
        if (!q::cmd4k::set_key_config_4k(slot4k_, q::cmd4k::get_default_key_config_4k()))
            ++failures;
        if (!q::cmd4k::get_key_config_4k(slot4k_)) ++failures;
        if (!q::cmd4k::get_device_info_4k(slot4k_)) ++failures;
    }
    poller.join();
    EXPECT_EQ(failures.load(), 0);
    const auto rec = test::exchange_record(k4_.device);
    EXPECT_EQ(rec.overlaps, 0u);
    EXPECT_EQ(rec.exchanges, static_cast<std::size_t>(kPolls + 4 * kCommands));
    EXPECT_EQ(k4_.keypad->framing_errors(), 0u);
}

TEST_F(CommandConcurrencyTest, FamiliesRunWhileAnotherFamilysSlotIsHeld) {
    auto held = slot3k_.lock();
    auto poll =
        std::async(std::launch::async, [&] { return q::cmd4k::get_debug_value_4k(slot4k_); });
    ASSERT_EQ(poll.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(poll.get().has_value());
}

TEST_F(CommandConcurrencyTest, ACommandWaitingForASlotGoesBeforeAPollThatComesBackForIt) {
    // A poll of a silent keypad holds the slot until its bound and takes it again at once. Its
    // bound (a ping of a second, the keypad being out of step after the first poll) is long
    // beside any moment a busy machine may take the test thread away between noting the count
    // and asking for the slot.
    k4_.device.set_silent(true);
    {
        auto driver = slot4k_.lock();
        auto timing = test::fast_timing();
        timing.ping_timeout_ms = 1'000;
        (*driver)->exchange().set_timing(timing);
    }
    constexpr int kMostPolls = 40;
    std::atomic<int> polls{0};
    std::atomic<bool> done{false};
    std::thread poller([&] {
        for (int i = 0; i < kMostPolls && !done; ++i) {
            (void)q::cmd4k::get_debug_value_4k(slot4k_);
            ++polls;
        }
    });
    while (polls == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int before = polls;
    const auto status = q::cmd4k::get_device_status_4k(slot4k_);
    const int meanwhile = polls - before;
    done = true;
    poller.join();
    EXPECT_FALSE(status.has_value());
    // The poll that held the slot, and at most one that took it before the command asked.
    EXPECT_LE(meanwhile, 2);
}

TEST_F(CommandConcurrencyTest, TwoFamiliesInParallel) {
    k4_.device.clear_calls();
    k3_.device.clear_calls();
    std::atomic<int> failures{0};
    auto work = [&](auto poll, auto command) {
        return [&failures, poll, command] {
            for (int i = 0; i < 20; ++i) {
                if (!poll()) ++failures;
                if (!command()) ++failures;
            }
        };
    };
    std::vector<std::thread> threads;
    threads.emplace_back(work([&] { return q::cmd4k::get_debug_value_4k(slot4k_).has_value(); },
                              [&] { return q::cmd4k::get_key_config_4k(slot4k_).has_value(); }));
    threads.emplace_back(work([&] { return q::cmd3k::get_debug_value_3k(slot3k_).has_value(); },
                              [&] { return q::cmd3k::get_key_config_3k(slot3k_).has_value(); }));
    threads.emplace_back(work([&] { return q::cmd4k::get_debug_value_4k(slot4k_).has_value(); },
                              [&] { return q::cmd3k::get_device_status_3k(slot3k_).has_value(); }));
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(test::exchange_record(k4_.device).overlaps, 0u);
    EXPECT_EQ(test::exchange_record(k3_.device).overlaps, 0u);
}

}  // namespace
