// The live views of the real program over devices slow to answer their live values: the views
// keep at most one read waiting at the device, so once a view is left the device is free and the
// next connection answers at once.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/driven_app.hpp"

namespace {

using namespace quillon_configurator::testing;
using namespace std::chrono_literals;

// The device answers its live-value request (Debug, 11) this late: a 4-key keypad in one
// request of 300 ms, the Tarn60 in eight of 40 ms.
constexpr auto kKeypadLate = 300;
constexpr auto kKeyboardLate = 40;
// How long a view reads before it is left: enough for many reads at its period.
constexpr auto kWatching = 3s;
// After a view is left, a connection takes at most this much longer than one to the idle device
// (whose own reads are on time). Reads left behind at the period would hold it up by many
// seconds; one read still out, by a fraction of one.
constexpr auto kConnectBound = 3s;

class LiveReadsTest : public DrivenApp {
  protected:
    void TearDown() override {
        if (session_ && HasFailure()) keep_picture("live-reads-failed");
        DrivenApp::TearDown();
    }

    /// Connects the listed device and answers how long it took to show it as connected.
    std::chrono::milliseconds timed_connect(const std::string& version) {
        const auto start = std::chrono::steady_clock::now();
        connect(0, version);
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }

    void press_escape() {
        page().command(
            "POST", "/actions",
            {{"actions", json::array({{{"type", "key"},
                                       {"id", "keyboard"},
                                       {"actions", json::array({
                                                       {{"type", "keyDown"}, {"value", "\uE00C"}},
                                                       {{"type", "keyUp"}, {"value", "\uE00C"}},
                                                   })}}})}});
        page().command("DELETE", "/actions");
    }

    void wait_device_list() {
        ASSERT_TRUE(eventually(
            [&] {
                return page()
                           .execute("return document.querySelectorAll('.device-list-item').length")
                           .get<int>() == 1;
            },
            20s));
    }
};

TEST_F(LiveReadsTest, LeavingTheKeypadDebugViewLeavesNoReadsBehind) {
    constexpr const char* kVersion = "0.1.1";
    json keypad = emulated_device("keypad_4k", 0xFE07, "Quillon", kVersion);
    keypad["reply_delay_ms"] = {{"11", kKeypadLate}};
    start(json::array({keypad}));
    ASSERT_FALSE(HasFatalFailure());
    const auto idle = timed_connect(kVersion);
    ASSERT_FALSE(HasFatalFailure());
    press_escape();
    wait_device_list();
    ASSERT_FALSE(HasFatalFailure());

    page().click(page().wait_for(".developer-button"));
    click_button("Confirm");
    wait_status(std::string("Device connected, firmware version: ") + kVersion);
    ASSERT_FALSE(HasFatalFailure());
    click_button("Debug");
    page().wait_for(".debug-table tbody tr:nth-child(4)");
    std::this_thread::sleep_for(kWatching);
    click_button("Exit");  // the debug view
    page().wait_for(".raw-config textarea");
    click_button("Exit");  // developer mode
    wait_device_list();
    ASSERT_FALSE(HasFatalFailure());

    const auto took = timed_connect(kVersion);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LT(took, idle + kConnectBound) << took.count() << " ms, idle " << idle.count() << " ms";
}

TEST_F(LiveReadsTest, LeavingTheTarn60LiveViewLeavesNoReadsBehind) {
    constexpr const char* kVersion = "0.1.3";
    json keyboard = emulated_device("tarn60", 0xFB01, "Tarn60", kVersion, "TK0000000001", 1);
    keyboard["reply_delay_ms"] = {{"11", kKeyboardLate}};
    start(json::array({keyboard}));
    ASSERT_FALSE(HasFatalFailure());
    const auto idle = timed_connect(kVersion);
    ASSERT_FALSE(HasFatalFailure());

    page().click(page().wait_for(".mode-3"));
    page().wait_for(".page-keyboard .tarn-key[data-index=\"63\"] .depth");
    std::this_thread::sleep_for(kWatching);
    press_escape();
    wait_status("Device not connected");
    wait_device_list();
    ASSERT_FALSE(HasFatalFailure());

    const auto took = timed_connect(kVersion);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LT(took, idle + kConnectBound) << took.count() << " ms, idle " << idle.count() << " ms";
}

}  // namespace
