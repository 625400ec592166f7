/*
 * Tests the single-instance helpers: the bus name and object path derived from the application id,
 * the debug formatting of the hand-over line, how arguments and the working directory are
 * captured, and claim() on a private bus. The hand-over test claims twice on one bus. The first
 * claim becomes First and keeps a service, while the second hands its arguments to the first's
 * callback and gets no service. The last test sets the session bus address itself to tell
 * unparsable addresses apart from an unreachable bus.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "quillon_configurator/single_instance.hpp"
#include "support/private_bus.hpp"

namespace {

namespace si = quillon_configurator::single_instance;
constexpr std::string_view kId = "quillon.configurator.v2";

// Both '.' and '-' become '_', so kId appears as quillon_configurator_v2 in both the name and the
// path.
TEST(SingleInstanceNames, BusFormReplacesDotsAndDashes) {
    EXPECT_EQ(si::bus_form("a.b-c.d"), "a_b_c_d");
    EXPECT_EQ(si::bus_name(kId), "org.quillon_configurator_v2.SingleInstance");
    EXPECT_EQ(si::object_path(kId), "/org/quillon_configurator_v2/SingleInstance");
}

TEST(SingleInstanceLine, ArgumentsInDebugForm) {
    EXPECT_EQ(si::handover_line("QuillonConfiguratorForV2", {"/usr/bin/q", "a", "b"}, "/tmp"),
              "QuillonConfiguratorForV2, [\"/usr/bin/q\", \"a\", \"b\"], /tmp");
    EXPECT_EQ(si::debug_list({}), "[]");
    EXPECT_EQ(si::debug_list({"say \"hi\"\\", "t\tn\nr\r\x01 \x7f", "ü"}),
              "[\"say \\\"hi\\\"\\\\\", \"t\\tn\\nr\\r\\u{1} \\u{7f}\", \"ü\"]");
}

TEST(SingleInstanceArguments, BytesThatAreNotTextAreReplaced) {
    const char* argv[] = {"/bin/q", "ok", "bad\xff"};
    // 0xFF is not valid UTF-8, so it is replaced by EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(si::arguments(3, argv),
              (std::vector<std::string>{"/bin/q", "ok", "bad\xEF\xBF\xBD"}));
}

TEST(SingleInstanceCwd, DeletedDirectoryGivesEmptyText) {
    char tmpl[] = "/tmp/quillon-cwd-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const auto before = std::filesystem::current_path();
    ASSERT_EQ(chdir(tmpl), 0);
    EXPECT_EQ(si::working_directory(), std::string(tmpl));
    // Once the current directory is removed, working_directory() gives empty text, and the test
    // then restores the old directory so later tests do not run in a deleted one.
    ASSERT_EQ(rmdir(tmpl), 0);
    EXPECT_EQ(si::working_directory(), "");
    std::filesystem::current_path(before);
}

// The first instance's callback can fire on another thread, so the call is stored under the mutex
// and the test waits on cv for up to 20 s.
struct Received {
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::pair<std::vector<std::string>, std::string>> call;

    si::Callback callback() {
        return [this](std::vector<std::string> argv, std::string cwd) {
            std::lock_guard lock(m);
            call.emplace(std::move(argv), std::move(cwd));
            cv.notify_all();
        };
    }
};

TEST(SingleInstanceHandOver, SecondClaimHandsArgumentsToTheFirst) {
    quillon_configurator::testing::PrivateBus bus;
    bus.make_session_bus();
    Received first_calls;
    auto first = si::claim(kId, {"/bin/q"}, "/home", first_calls.callback());
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->role, si::Role::First);

    // This stays false because a handed-over claim never calls its own callback.
    bool second_called = false;
    auto second =
        si::claim(kId, {"/bin/q", "a", "b"}, "/tmp", [&](auto, auto) { second_called = true; });
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->role, si::Role::HandedOver);
    EXPECT_EQ(second->service, nullptr);

    std::unique_lock lock(first_calls.m);
    ASSERT_TRUE(first_calls.cv.wait_for(lock, std::chrono::seconds(20),
                                        [&] { return first_calls.call.has_value(); }));
    EXPECT_EQ(first_calls.call->first, (std::vector<std::string>{"/bin/q", "a", "b"}));
    EXPECT_EQ(first_calls.call->second, "/tmp");
    EXPECT_FALSE(second_called);

    // Once the first has ended, the name is free for the next start.
    lock.unlock();
    // Ending the first's service frees the bus name, so the third claim becomes First even with an
    // empty cwd and a null callback.
    first->service.reset();
    auto third = si::claim(kId, {"/bin/q"}, "", nullptr);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->role, si::Role::First);
}

TEST(SingleInstanceBus, UnparsableAddressFailsAndUnreachableBusRunsAlone) {
    for (const char* address : {"this is not an address", ";", ""}) {
        setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
        auto bad = si::claim(kId, {"/bin/q"}, "/", nullptr);
        ASSERT_FALSE(bad) << '"' << address << '"';
        EXPECT_NE(bad.error().find("cannot parse the session bus address"), std::string::npos)
            << bad.error();
    }

    // A well-formed address with no socket behind it gives Role::Alone instead of an error.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillon-bus", 1);
    auto alone = si::claim(kId, {"/bin/q"}, "/", nullptr);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->role, si::Role::Alone);
}

}  // namespace
