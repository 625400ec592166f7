// A keypad that stops answering while the page keeps polling its live values: the polls pile up
// on its slot, and everything else still answers in its usual time.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_test_support.hpp"
#include "dispatch_harness.hpp"
#include "hidemu/hidemu.hpp"
#include "hidemu/keypads.hpp"
#include "quillon_configurator/command_table.hpp"
#include "quillon_configurator/dispatcher.hpp"

namespace {

namespace qc = quillon_configurator;
using namespace std::chrono_literals;
using nlohmann::json;
using qc::dispatch::Answer;
using qc::dispatch::Reply;

/// The answer if it came within the bound.
std::optional<Answer> within(std::future<Answer>& answer, std::chrono::milliseconds bound) {
    if (answer.wait_for(bound) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

class SilentDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hidemu::reset();
        silent_ = hidemu::add_keypad(hidemu::KeypadFamily::FourKey, "/dev/hidraw1").device;
        hidemu::add_keypad(hidemu::KeypadFamily::SeV2, "/dev/hidraw2");
        qc::commands::register_device_state(*states_);
        // Drivers with short bounds: a poll of the silent keypad fails after 300 ms, and each
        // one after it as soon as the 100 ms ping that would bring the keypad back in step goes
        // unanswered.
        qc::test::put_driver(states_->get<qc::state::DeviceHandle4k>(), "/dev/hidraw1");
        qc::test::put_driver(states_->get<qc::state::DeviceHandle3k>(), "/dev/hidraw2");
        dispatcher_ = std::make_unique<qc::dispatch::Dispatcher>(
            qc::commands::application_commands(), states_,
            [](const std::string& message) { ADD_FAILURE() << message; });
    }

    void TearDown() override { stop(); }

    /// Unplugs the silent keypad, which fails whatever is still queued for it at once, and
    /// ends the dispatcher once every call is answered.
    void stop() {
        if (silent_) silent_->unplug();
        silent_.reset();
        dispatcher_.reset();
        states_.reset();
        hidemu::reset();
    }

    std::optional<hidemu::Device> silent_;
    std::mutex m_;
    std::vector<int> answered_;  // the polls of the silent keypad, in the order answered
    std::shared_ptr<qc::dispatch::StateRegistry> states_ =
        std::make_shared<qc::dispatch::StateRegistry>();
    std::unique_ptr<qc::dispatch::Dispatcher> dispatcher_;
};

TEST_F(SilentDeviceTest, PollsPilingUpOnASilentKeypadHoldUpNothingElse) {
    silent_->set_silent(true);
    constexpr int kPolls = 200;
    for (int i = 0; i < kPolls; ++i) {
        (*dispatcher_)("get_debug_value_4k", json::object(), Reply([this, i](Answer) {
                           const std::lock_guard lock(m_);
                           answered_.push_back(i);
                       }));
    }

    // Another family's live values: an exchange of a few milliseconds.
    auto live = dispatch_test::call(*dispatcher_, "get_debug_value_3k");
    const auto live_answer = within(live, 2s);
    ASSERT_TRUE(live_answer) << "the other keypad's live values waited for the silent one";
    EXPECT_TRUE(live_answer->ok) << live_answer->json;

    // The list waits for the poll that holds the silent keypad's slot (300 ms at most) and
    // for its own ping of the silent keypad (1 s), not for the polls queued behind it.
    auto list = dispatch_test::call(*dispatcher_, "device_list");
    const auto list_answer = within(list, 5s);
    ASSERT_TRUE(list_answer) << "the device list waited for the polls of the silent keypad";
    ASSERT_TRUE(list_answer->ok) << list_answer->json;
    const json entries = json::parse(list_answer->json);
    ASSERT_EQ(entries.size(), 1u) << entries;
    EXPECT_EQ(entries[0]["device_name"], "Quillon SE v2");

    // A synchronous command on the silent keypad gets its turn after the one poll in progress.
    auto status = dispatch_test::call(*dispatcher_, "get_device_status_4k");
    const auto status_answer = within(status, 3s);
    ASSERT_TRUE(status_answer) << "a synchronous command waited for the queued polls";
    EXPECT_FALSE(status_answer->ok);
    EXPECT_EQ(json::parse(status_answer->json)["type"], "quillon") << status_answer->json;

    // The polls were answered in call order.
    stop();
    std::vector<int> in_order(kPolls);
    std::iota(in_order.begin(), in_order.end(), 0);
    EXPECT_EQ(answered_, in_order);
}

}  // namespace
