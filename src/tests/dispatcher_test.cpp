/*
 * Tests the command dispatcher. It covers exact name lookup, reading typed arguments from a JSON
 * or bytes payload with their error texts, turning results and application errors into answers,
 * refusing a name declared twice, and sending handler exceptions to a panic hook or ending the
 * process. Most cases use a fixture whose table puts echoing doubles in place of some real
 * commands and keeps the rest of the application table, so each answer shows what the dispatcher
 * handed in. Every call goes through the harness, which turns the Reply callback into a future and
 * waits at most 10 s for it.
 */
#include "quillon_configurator/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "dispatch_harness.hpp"
#include "quillon_configurator/command_table.hpp"
#include "quillon_configurator/version.hpp"

namespace {

using namespace quillon_configurator;
using namespace quillon_configurator::dispatch;
using dispatch_test::call_and_wait;
using nlohmann::json;

// Builds the answer text expected for a bad argument: the message as a JSON string, dumped, so it
// keeps its surrounding quotes. For example, ("index", "c", "x") gives "invalid args `index` for
// command `c`: x" with the quotes.
std::string argument_error(std::string_view key, std::string_view command,
                           std::string_view detail) {
    // The std::string conversions are needed because string_view has no operator+ with string
    // literals.
    return json("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                "`: " + std::string(detail))
        .dump();
}

// A table with the argument shapes of the real commands and handlers that echo what they got.
struct ArgumentTable : testing::Test {
    // The state the doubles take. Its id of 7 comes back as the first element of an echoed answer,
    // as in [7,255].
    struct Slot {
        int id = 7;
    };

    // Each test gets its own registry holding a Slot and an AppHandle. The real commands kept in
    // the table can draw on the AppHandle.
    std::shared_ptr<StateRegistry> states = [] {
        auto s = std::make_shared<StateRegistry>();
        s->manage(std::make_shared<Slot>());
        s->manage(std::make_shared<AppHandle>());
        return s;
    }();
    // Counts the runs of the doubles. A failed argument read must leave it unchanged, which shows
    // every argument is read before any handler runs.
    std::atomic<int> handler_calls{0};

    // Built in the member initializer, so the lambda's this and handler_calls are already set up
    // when the table is made.
    Dispatcher dispatcher{
        [this] {
            // Echoing doubles in place of the real commands of these names.
            std::vector<Command> table;
            // Takes the Slot state under the key "deviceHandle" and one u8 argument "index", and
            // echoes both.
            table.push_back(command(
                "get_debug_value_part_kb", Run::Async,
                [this](Slot& slot, std::uint8_t index) {
                    ++handler_calls;
                    return json{slot.id, index};
                },
                state<Slot>("deviceHandle"), arg<std::uint8_t>("index")));
            // A required byte list. It answers the list itself, so an empty list gives [] and not
            // an error.
            table.push_back(command(
                "calibration_key_kb", Run::Sync,
                [this](Slot&, const std::vector<std::uint8_t>& keys) {
                    ++handler_calls;
                    return keys;
                },
                state<Slot>("deviceHandle"), arg<std::vector<std::uint8_t>>("keyIndexs")));
            // optional_bytes accepts a missing or null key as nothing and a string as its bytes,
            // so "AB" reads as [65,66]. An array or a number is refused, as the cases below show.
            table.push_back(command(
                "calibration_key_v3", Run::Sync,
                [this](Slot&, const std::optional<std::vector<std::uint8_t>>& keys) {
                    ++handler_calls;
                    return keys ? json(*keys) : json("none");
                },
                state<Slot>("deviceHandle"), optional_bytes("keyIndexs")));
            // Takes two arguments and no state. When both are bad, the expected error names the
            // first one, "config".
            table.push_back(command(
                "load_preset_kb", Run::Sync,
                [this](const version::Version& config, const std::string& name) {
                    ++handler_calls;
                    return json{config.version, name};
                },
                arg<version::Version>("config"), arg<std::string>("preset")));
            // A successful Result is answered with its value as JSON. VersionPlatform comes out as
            // {"hash":"n","url":"v"}.
            table.push_back(command(
                "get_device_info_4k", Run::Sync,
                [this](Slot&) -> error::Result<version::VersionPlatform> {
                    ++handler_calls;
                    return version::VersionPlatform{"n", "v"};
                },
                state<Slot>("deviceHandle")));
            // An error Result is answered with ok false and the error's tagged object.
            table.push_back(command(
                "save_key_config_4k", Run::Sync,
                [this](Slot&) -> error::Result<void> {
                    ++handler_calls;
                    return std::unexpected(error::DeviceDisconnected{});
                },
                state<Slot>("deviceHandle")));
            // Reads its state under "iapDevice", not "deviceHandle". The error it returns carries
            // data, so the answer has a "data" field.
            table.push_back(command(
                "iap_start", Run::Sync,
                [this](Slot&, const std::vector<std::uint8_t>&) -> error::Result<std::uint32_t> {
                    ++handler_calls;
                    return std::unexpected(error::Network{"error sending request: refused"});
                },
                state<Slot>("iapDevice"), arg<std::vector<std::uint8_t>>("data")));
            // Adds every real command whose name no double has taken. Without this check, a double
            // and a real command would share a name, and the dispatcher refuses duplicates.
            for (Command& real : commands::application_commands()) {
                const bool replaced =
                    std::any_of(table.begin(), table.end(),
                                [&](const Command& c) { return c.name == real.name; });
                if (!replaced) table.push_back(std::move(real));
            }
            return table;
        }(),
        states};
};

// Lookup compares the whole name exactly. Case, leading or trailing spaces, a prefix, a longer
// name, the empty name and a plugin-style name all miss.
TEST_F(ArgumentTable, NamesMatchExactly) {
    // A real firmware-list command, kept because no double has its name.
    EXPECT_EQ(call_and_wait(dispatcher, "get_firmware_21se_version").json, R"(["0.1.2"])");
    for (std::string_view name :
         {"Get_firmware_21se_version", "get_firmware_21se_version ", "get_firmware_21se_versio",
          "get_firmware_21se_versions", " get_firmware_21se_version", "", "plugin:event|listen"}) {
        const Answer a = call_and_wait(dispatcher, name);
        EXPECT_FALSE(a.ok) << name;
        // An unknown name is still answered, with ok false and "Command <name> not found" as a
        // JSON string.
        EXPECT_EQ(a.json, json("Command " + std::string(name) + " not found").dump()) << name;
    }
    // Built by a family pattern but not declared.
    EXPECT_EQ(call_and_wait(dispatcher, "get_debug_value_part_4k").json,
              R"("Command get_debug_value_part_4k not found")");
    // Calling dispatch() directly on an unknown name returns false and leaves the reply
    // unanswered. The "not found" answer checked above comes only from the call operator.
    Invocation untouched{json::object(), Reply([](Answer) {}), {}};
    EXPECT_FALSE(dispatcher.dispatch("nothing", untouched));
    EXPECT_FALSE(untouched.reply.answered());
    // None of the doubles ran during this test; only the real firmware command answered.
    EXPECT_EQ(handler_calls, 0);
}

// A table of payload and expected answer for each command. Each failure also has to leave the
// handler unrun.
TEST_F(ArgumentTable, ArgumentsReadOrFailWithTheirText) {
    struct Case {
        const char* command;
        json payload;
        bool ok;
        std::string answer;
    };
    // A bytes payload has no keys. Commands that read a JSON argument reject it with the "bytes
    // payload" text; commands without arguments accept it.
    const json bytes = json::binary({1, 2, 3});
    const std::vector<Case> cases = {
        {"get_debug_value_part_kb", {{"index", 255}}, true, "[7,255]"},
        {"get_debug_value_part_kb",
         {{"index", 256}},
         false,
         argument_error("index", "get_debug_value_part_kb",
                        "invalid value: integer `256`, expected u8")},
        {"get_debug_value_part_kb",
         {{"index", -1}},
         false,
         argument_error("index", "get_debug_value_part_kb",
                        "invalid value: integer `-1`, expected u8")},
        {"get_debug_value_part_kb",
         {{"index", 1.5}},
         false,
         argument_error("index", "get_debug_value_part_kb",
                        "invalid type: floating point `1.5`, expected u8")},
        {"get_debug_value_part_kb", json::object(), false,
         argument_error("index", "get_debug_value_part_kb",
                        "command get_debug_value_part_kb missing required key index")},
        {"get_debug_value_part_kb", json::array({255}), false,
         argument_error("index", "get_debug_value_part_kb",
                        "command get_debug_value_part_kb missing required key index")},
        {"get_debug_value_part_kb", bytes, false,
         argument_error("index", "get_debug_value_part_kb",
                        "command get_debug_value_part_kb expected a value for key index but the "
                        "IPC call used a bytes payload")},
        {"calibration_key_kb",
         {{"keyIndexs", {0, 300}}},
         false,
         argument_error("keyIndexs", "calibration_key_kb",
                        "invalid value: integer `300`, expected u8")},
        {"calibration_key_kb",
         {{"keyIndexs", nullptr}},
         false,
         argument_error("keyIndexs", "calibration_key_kb",
                        "invalid type: null, expected a sequence")},
        {"calibration_key_kb", {{"keyIndexs", json::array()}}, true, "[]"},
        {"calibration_key_kb", {{"keyIndexs", {0, 63}}, {"other", "ignored"}}, true, "[0,63]"},
        {"calibration_key_v3", json::object(), true, R"("none")"},
        {"calibration_key_v3", {{"keyIndexs", nullptr}}, true, R"("none")"},
        {"calibration_key_v3", {{"keyIndexs", "AB"}}, true, "[65,66]"},
        {"calibration_key_v3",
         {{"keyIndexs", {0, 1}}},
         false,
         argument_error("keyIndexs", "calibration_key_v3",
                        "invalid type: sequence, expected a borrowed byte array")},
        {"calibration_key_v3",
         {{"keyIndexs", 7}},
         false,
         argument_error("keyIndexs", "calibration_key_v3",
                        "invalid type: integer `7`, expected a borrowed byte array")},
        {"calibration_key_v3", bytes, false,
         argument_error("keyIndexs", "calibration_key_v3",
                        "command calibration_key_v3 expected a value for key keyIndexs but the IPC "
                        "call used a bytes payload")},
        // A record as an object or as the array of its fields; the first failing argument counts.
        {"load_preset_kb",
         {{"config", {{"version", "1.2"}, {"infomation", {"", "", {nullptr, nullptr, nullptr}}}}},
          {"preset", "p"}},
         true,
         R"(["1.2","p"])"},
        {"load_preset_kb",
         {{"config", {"1.3", {"", "", json::object()}}}, {"preset", "p"}, {"extra", 1}},
         true,
         R"(["1.3","p"])"},
        {"load_preset_kb", json::object(), false,
         argument_error("config", "load_preset_kb",
                        "command load_preset_kb missing required key config")},
        {"load_preset_kb",
         {{"config", {"1.3", {"", "", json::object()}}}},
         false,
         argument_error("preset", "load_preset_kb",
                        "command load_preset_kb missing required key preset")},
        {"load_preset_kb",
         {{"config", "text"}, {"preset", 5}},
         false,
         argument_error("config", "load_preset_kb",
                        "invalid type: string \"text\", expected struct Version")},
        {"load_preset_kb",
         {{"config", {"1.3"}}, {"preset", "p"}},
         false,
         argument_error("config", "load_preset_kb",
                        "invalid length 1, expected struct Version with 2 elements")},
        {"load_preset_kb",
         {{"config", nullptr}, {"preset", "p"}},
         false,
         argument_error("config", "load_preset_kb", "invalid type: null, expected struct Version")},
        // Commands without JSON arguments take any payload.
        {"get_firmware_4k_version", bytes, true, R"(["0.1.1"])"},
        {"get_firmware_4k_version", {{"unrelated", {1, 2}}}, true, R"(["0.1.1"])"},
        {"get_firmware_4k_version", nullptr, true, R"(["0.1.1"])"},
    };
    // Records the count before each call, so a handler run on a failed read shows up as a change.
    for (const Case& c : cases) {
        const int before = handler_calls;
        const Answer a = call_and_wait(dispatcher, c.command, c.payload);
        EXPECT_EQ(a.ok, c.ok) << c.command << " " << c.payload.dump();
        EXPECT_EQ(a.json, c.answer) << c.command << " " << c.payload.dump();
        if (!c.ok) {
            EXPECT_EQ(handler_calls, before) << "handler ran for " << c.payload.dump();
        }
    }
}

// How results and application errors are answered: a value as its JSON, an error with ok false and
// a tagged object.
TEST_F(ArgumentTable, AnswersResultsAndApplicationErrors) {
    EXPECT_EQ(call_and_wait(dispatcher, "get_device_info_4k").json, R"({"hash":"n","url":"v"})");
    const Answer disconnected = call_and_wait(dispatcher, "save_key_config_4k");
    EXPECT_FALSE(disconnected.ok);
    EXPECT_EQ(disconnected.json, R"({"type":"device_disconnected"})");
    const Answer network = call_and_wait(dispatcher, "iap_start", {{"data", {1}}});
    EXPECT_FALSE(network.ok);
    // Compared as parsed JSON, so the order of the keys does not matter.
    EXPECT_EQ(json::parse(network.json),
              json({{"type", "network"}, {"data", "error sending request: refused"}}));
}

// Runs the real application table with only an AppHandle registered. It checks that each
// firmware-list command answers its list for a one-byte bytes payload without needing any device
// state.
TEST(CommandTable, FirmwareListsAnswerWithAnyPayloadAndNoState) {
    auto states = std::make_shared<StateRegistry>();
    states->manage(std::make_shared<AppHandle>());
    Dispatcher dispatcher(commands::application_commands(), states);
    const std::pair<const char*, const char*> lists[] = {
        {"get_firmware_4k_version", R"(["0.1.1"])"},   {"get_firmware_3k_version", R"(["0.1.1"])"},
        {"get_firmware_21se_version", R"(["0.1.2"])"}, {"get_firmware_v3_version", R"(["0.1.3"])"},
        {"get_firmware_kb_version", R"(["0.1.3"])"},
    };
    for (const auto& [name, answer] : lists) {
        const Answer a = call_and_wait(dispatcher, name, json::binary({0}));
        EXPECT_TRUE(a.ok) << name;
        EXPECT_EQ(a.json, answer) << name;
    }
}

// Building a table that declares a name twice throws std::logic_error, even when the two entries
// run in different modes. No state registry is needed to reach that check.
TEST(CommandTable, RefusesANameDeclaredTwice) {
    auto twice = [] {
        std::vector<Command> table;
        table.push_back(command("a_name", Run::Sync, [] {}));
        table.push_back(command("a_name", Run::Async, [] {}));
        return table;
    };
    EXPECT_THROW(Dispatcher(twice(), nullptr), std::logic_error);
}

// An exception from a sync or async handler goes to the hook as "command `<name>` panicked:
// <what()>", and its reply is dropped unanswered.
TEST(CommandTable, AnExceptionFromAHandlerGoesToThePanicHook) {
    std::vector<Command> table;
    table.push_back(command("broken", Run::Sync,
                            []() -> int { throw std::runtime_error("invariant broken"); }));
    table.push_back(command("fine", Run::Sync, [] { return true; }));
    table.push_back(command("broken_async", Run::Async,
                            []() -> int { throw std::runtime_error("async broken"); }));
    std::vector<std::string> messages;
    std::mutex m;
    std::condition_variable cv;
    // The hook can run on a command thread, so it appends under the mutex and wakes the waiting
    // test.
    Dispatcher dispatcher(std::move(table), nullptr, [&](const std::string& message) {
        const std::lock_guard lock(m);
        messages.push_back(message);
        cv.notify_all();
    });

    // Not waited on here. "fine" is then answered on the same command thread, so the sync thread
    // went on after the exception.
    auto broken = dispatch_test::call(dispatcher, "broken");
    // The command thread goes on with the next command.
    EXPECT_EQ(call_and_wait(dispatcher, "fine").json, "true");
    // Started only after "fine" has been answered, so "broken" has already reached the hook. This
    // keeps the order of the two messages fixed.
    auto broken_async = dispatch_test::call(dispatcher, "broken_async");
    std::unique_lock lock(m);
    // Waits up to 10 s for both hook calls. ASSERT stops the test rather than reading messages
    // that are missing.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return messages.size() == 2; }));
    EXPECT_EQ(messages[0], "command `broken` panicked: invariant broken");
    EXPECT_EQ(messages[1], "command `broken_async` panicked: async broken");
    lock.unlock();
    // Never answered: the reply is dropped with its promise unkept.
    for (auto* unanswered : {&broken, &broken_async}) {
        // A dropped reply destroys the last copy of the promise without a value. The future
        // becomes ready, and get() throws std::future_error for the broken promise.
        ASSERT_EQ(unanswered->wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_THROW(unanswered->get(), std::future_error);
    }
}

// With no hook, an exception from a handler ends the process, and the panic text appears in its
// output.
TEST(CommandTable, AnExceptionWithoutAHookEndsTheProcess) {
    EXPECT_DEATH(
        {
            std::vector<Command> table;
            table.push_back(
                command("broken", Run::Sync, []() -> int { throw std::runtime_error("x"); }));
            Dispatcher dispatcher(std::move(table), nullptr);
            (void)call_and_wait(dispatcher, "broken");
        },
        "command `broken` panicked: x");
}

}  // namespace
