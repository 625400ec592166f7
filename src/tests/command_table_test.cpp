// The application's command table as the pages reach it: every command by name through the
// dispatcher, with its kind and its parameters, called against emulated devices of every family
// and both bootloaders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch_harness.hpp"
#include "hidemu/bootloaders.hpp"
#include "hidemu/hidemu.hpp"
#include "hidemu/keyboards.hpp"
#include "hidemu/keypads.hpp"
#include "larkspire/cbor.hpp"
#include "quillon/codec/codec.hpp"
#include "quillon_configurator/cmd21se.hpp"
#include "quillon_configurator/cmd3k.hpp"
#include "quillon_configurator/cmd4k.hpp"
#include "quillon_configurator/cmdpreset.hpp"
#include "quillon_configurator/command_table.hpp"
#include "quillon_configurator/dispatcher.hpp"
#include "quillon_configurator/firmware_update.hpp"
#include "quillonv3/cbor.hpp"

namespace {

namespace qc = quillon_configurator;
using nlohmann::json;
using qc::dispatch::Answer;
using qc::dispatch::ParamKind;
using qc::dispatch::Run;

// ---- the expected table -------------------------------------------------------------------

struct Row {
    std::string name;
    Run run;
    // Parameters as describe writes them, separated by single spaces. An empty string means the
    // command takes no parameters.
    std::string params;  // "kind:key" in order; kinds json, opt, state, app, window
    bool fails;          // may reject with the application error
};

// Writes each declared parameter as "kind:key", joined by spaces. A window parameter writes
// "window" with no colon and then its key, so it matches the expected "window" only when its key
// is empty.
std::string describe(const std::vector<qc::dispatch::ParamInfo>& params) {
    std::string out;
    for (const auto& p : params) {
        if (!out.empty()) out += ' ';
        switch (p.kind) {
            case ParamKind::Json:
                out += "json:";
                break;
            case ParamKind::OptionalJson:
                out += "opt:";
                break;
            case ParamKind::State:
                out += "state:";
                break;
            case ParamKind::App:
                out += "app:";
                break;
            case ParamKind::Window:
                out += "window";
                break;
        }
        out += p.key;
    }
    return out;
}

/// The family commands of one family code, in table order.
void add_family(std::vector<Row>& rows, const std::string& f) {
    // Keypad families (4k, 3k, 21se) get the light and middle-point commands. Hall families (v3,
    // kb) get the five extra async reads, and their get_key_config is async.
    const bool keypad = f == "4k" || f == "3k" || f == "21se";
    const bool hall = f == "v3" || f == "kb";
    const std::string slot = "state:deviceHandle";
    const Run key_run = hall ? Run::Async : Run::Sync;
    // Connecting never rejects with the application error, and neither do the firmware version,
    // default configurations and check_raw_config below.
    rows.push_back({"connect_" + f, Run::Sync, slot, false});
    rows.push_back({"get_device_info_" + f, Run::Sync, slot, true});
    rows.push_back({"get_device_status_" + f, Run::Sync, slot, true});
    // The firmware version needs only the app handle, not a device slot.
    rows.push_back({"get_firmware_" + f + "_version", Run::Sync, "app:app", false});
    rows.push_back({"get_key_config_" + f, key_run, slot, true});
    rows.push_back({"set_key_config_" + f, Run::Sync, slot + " json:config", true});
    rows.push_back({"save_key_config_" + f, Run::Sync, slot, true});
    rows.push_back({"get_default_key_config_" + f, Run::Sync, "", false});
    if (keypad) {
        rows.push_back({"get_light_config_" + f, Run::Sync, slot, true});
        rows.push_back({"set_light_config_" + f, Run::Sync, slot + " json:config", true});
        rows.push_back({"save_light_config_" + f, Run::Sync, slot, true});
        rows.push_back({"get_default_light_config_" + f, Run::Sync, "", false});
    }
    rows.push_back({"get_raw_config_" + f, Run::Sync, slot, true});
    rows.push_back({"save_raw_config_" + f, Run::Sync, slot + " json:config", true});
    rows.push_back({"check_raw_config_" + f, Run::Sync, "json:config", false});
    rows.push_back({"clear_config_" + f, Run::Sync, slot, true});
    if (keypad) rows.push_back({"reset_middle_point_" + f, Run::Sync, slot, true});
    // Calibration takes required key indexes on kb, optional ones on v3, and only the slot
    // elsewhere.
    const std::string calibration = f == "kb"   ? slot + " json:keyIndexs"
                                    : f == "v3" ? slot + " opt:keyIndexs"
                                                : slot;
    rows.push_back({"calibration_key_" + f, Run::Sync, calibration, true});
    rows.push_back({"get_debug_value_" + f, Run::Async, slot, true});
    if (hall) {
        rows.push_back({"get_debug_value_part_" + f, Run::Async, slot + " json:index", true});
        rows.push_back({"get_keystates_" + f, Run::Async, slot, true});
        rows.push_back({"get_keyvalues_" + f, Run::Async, slot, true});
        rows.push_back({"get_key_calibrate_status_" + f, Run::Async, slot, true});
        rows.push_back({"get_hall_config_" + f, Run::Async, slot, true});
    }
    // Last: they leave the device in another state.
    rows.push_back({"reset_device_" + f, Run::Sync, slot, true});
    rows.push_back({"erase_firmware_" + f, Run::Sync, slot, true});
}

// Each family gives 21 rows. A keypad has 8 key rows, 4 light, 4 raw, middle point, calibration,
// debug, reset and erase. A hall family has 8 key, 4 raw, calibration, 6 debug and state reads,
// reset and erase. Five families make 105 rows, and the 15 single commands bring the table to 120.
std::vector<Row> expected_rows() {
    std::vector<Row> rows;
    for (const char* f : {"4k", "3k", "21se", "v3", "kb"})
        add_family(rows, f);
    const Run S = Run::Sync;
    const Run A = Run::Async;
    // The device list reads every family's slot, in this order, after the API handle.
    const std::string list_slots =
        "state:deviceHandle4k state:deviceHandle3k state:deviceHandleTarn60 "
        "state:deviceHandleV3 state:deviceHandleV21se";
    const std::vector<Row> single{
        {"gen_preset_kb", S, "json:name json:config", false},
        {"load_preset_kb", S, "json:config json:preset", false},
        // The preset files report a write or read failure as the application error.
        {"save_preset_to_file", A, "app:app json:preset", true},
        {"load_preset_from_file", A, "app:app", true},
        {"device_list", A, "state:apiHandle " + list_slots, false},
        {"refresh_devices", A, "state:apiHandle", false},
        {"connect_device", A,
         "state:apiHandle state:deviceHandleIap state:deviceHandle4k state:deviceHandle3k "
         "state:deviceHandleTarn60 state:deviceHandleV3 state:deviceHandleV21se "
         "state:deviceHandleSnlIap json:deviceInfo",
         false},
        {"connect_iap", S, "state:iapDevice", true},
        {"iap_start", S, "state:iapDevice json:data", true},
        {"iap_flush", S, "app:app state:iapDevice", true},
        {"update_firmware_call", A, "app:handle state:device", true},
        {"get_theme", A, "window", false},
        // The update list's address and key come with the build: the state `settings`.
        {"get_latest_version", A, "state:client state:settings", true},
        {"check_update", A, "window json:version", false},
        {"open_update_url", A, "app:app state:settings json:version json:str", false},
    };
    // Singles follow the family rows, so the family commands run first in table-order tests.
    rows.insert(rows.end(), single.begin(), single.end());
    return rows;
}

// ---- the desktop services, as doubles -----------------------------------------------------

struct Events : qc::events::EventSink {
    // Async commands may emit from other threads, so recording is locked.
    std::mutex m;
    std::vector<std::string> names;
    qc::error::Result<void> emit(std::string_view event, const json&) override {
        std::lock_guard lock(m);
        names.emplace_back(event);
        return {};
    }
};

// The user cancels every dialog.
struct CancelledFirmwareUi : qc::FirmwareUpdateUi {
    std::optional<std::filesystem::path> pick_file(const qc::FileFilter&) override {
        return std::nullopt;
    }
    qc::error::Result<void> open_modal_progress() override { return {}; }
    qc::error::Result<void> disable_main_window() override { return {}; }
    qc::error::Result<void> emit(std::string_view, const json&) override { return {}; }
};

struct CancelledFiles : qc::cmdpreset::FileDialogs {
    std::optional<std::filesystem::path> save_file(
        const qc::cmdpreset::FileDialogRequest&) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> open_file(
        const qc::cmdpreset::FileDialogRequest&) override {
        return std::nullopt;
    }
};

struct NoDialogs : qc::Dialogs {
    void ask_yes_no(qc::QuestionDialog, std::function<void(bool)> on_answer) override {
        // Answers "no" at once, on the calling thread.
        on_answer(false);
    }
};

struct NoLinks : qc::LinkOpener {
    // Every link fails to open.
    bool open(const std::string&) override { return false; }
};

// ---- the fixture --------------------------------------------------------------------------

class CommandTableTest : public ::testing::Test {
  protected:
    // Handle::Value::value_type names the family's driver. The keypad's stored key and light
    // configurations are the CBOR encodings of that driver's default Keyboard and Light.
    template <class Handle>
    static void seed(hidemu::KeypadFamily family, const std::string& path) {
        using Driver = typename Handle::Value::value_type;
        auto keypad = hidemu::add_keypad(family, path).keypad;
        keypad->set_saved_key_config(quillon::codec::cbor::encode(typename Driver::Keyboard{}));
        keypad->set_saved_light_config(quillon::codec::cbor::encode(typename Driver::Light{}));
    }

    static void SetUpTestSuite() {
        // The colour-scheme query must meet no session bus of this machine.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillon-test-bus", 1);
    }

    // Seven emulated devices: three keypads at hidraw0 through hidraw2, two keyboards at hidraw3
    // and hidraw4, the old bootloader at hidraw5 and the studio bootloader at hidraw6.
    void SetUp() override {
        hidemu::reset();
        // Every device keeps a stored configuration: the driver's defaults.
        seed<qc::cmd4k::DeviceHandle>(hidemu::KeypadFamily::FourKey, "/dev/hidraw0");
        seed<qc::cmd3k::DeviceHandle>(hidemu::KeypadFamily::SeV2, "/dev/hidraw1");
        seed<qc::cmd21se::DeviceHandle>(hidemu::KeypadFamily::SeV21, "/dev/hidraw2");
        hidemu::add_keyboard(hidemu::KeyboardFamily::Tarn60, "/dev/hidraw3")
            .keyboard->set_saved_key_config(larkspire::cbor::to_cbor(larkspire::cbor::Device{}));
        hidemu::add_keyboard(hidemu::KeyboardFamily::V3, "/dev/hidraw4")
            .keyboard->set_saved_key_config(
                quillonv3::cbor::CborConvertor::to_cbor(quillonv3::cbor::Device{}));
        hidemu::add_device(hidemu::old_bootloader_spec("/dev/hidraw5"));
        hidemu::add_device(hidemu::studio_bootloader_spec("/dev/hidraw6", "ABCDFB01"));

        states_ = std::make_shared<qc::dispatch::StateRegistry>();
        // Shell and device state are registered before the AppHandle is managed, and the
        // dispatcher is built last over the filled registry. Its third argument turns every
        // message it reports into a test failure.
        qc::commands::register_shell_state(*states_);
        qc::commands::register_device_state(*states_);
        qc::AppHandle handle;
        handle.dialogs = std::make_shared<NoDialogs>();
        handle.links = std::make_shared<NoLinks>();
        handle.events = events_;
        handle.firmware = std::make_shared<CancelledFirmwareUi>();
        handle.files = std::make_shared<CancelledFiles>();
        states_->manage(std::make_shared<qc::AppHandle>(std::move(handle)));
        dispatcher_ = std::make_unique<qc::dispatch::Dispatcher>(
            qc::commands::application_commands(), states_,
            [](const std::string& message) { FAIL() << message; });
    }

    void TearDown() override {
        // The dispatcher and the registry are released first, so every driver they hold is closed
        // before open handles are counted.
        dispatcher_.reset();
        states_.reset();
        EXPECT_EQ(hidemu::open_handles(), 0u) << "every driver closed with its slot";
        hidemu::reset();
    }

    Answer call(const std::string& name, json payload = json::object()) {
        // Waits for the answer, so async commands are seen finished like sync ones.
        return dispatch_test::call_and_wait(*dispatcher_, name, std::move(payload));
    }

    /// The answer's value; a failed test when the call was rejected.
    json value(const std::string& name, json payload = json::object()) {
        // A rejected call gives a null json after the failed expectation, so callers carry on and
        // report further differences.
        const Answer a = call(name, std::move(payload));
        EXPECT_TRUE(a.ok) << name << ": " << a.json;
        return a.ok ? json::parse(a.json) : json();
    }

    std::shared_ptr<Events> events_ = std::make_shared<Events>();
    std::shared_ptr<qc::dispatch::StateRegistry> states_;
    std::unique_ptr<qc::dispatch::Dispatcher> dispatcher_;
};

/// The well-formed application error object: {"type": text} with, for the errors that carry
/// one, "data": text.
::testing::AssertionResult is_error_object(const Answer& a) {
    // Parsing does not throw: malformed text gives a value that is not an object, which fails. The
    // size check rejects extra keys. {"type":"device_disconnected"} and
    // {"type":"iap","data":"command failed Erase"} pass, while {"type":"iap","data":1} fails.
    const json e = json::parse(a.json, nullptr, false);
    const bool data_ok = !e.contains("data") || e["data"].is_string();
    if (e.is_object() && e.contains("type") && e["type"].is_string() && data_ok &&
        e.size() == (e.contains("data") ? 2u : 1u))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not an application error object: " << a.json;
}

TEST_F(CommandTableTest, DeclaresEveryCommandWithItsKindAndParameters) {
    const auto rows = expected_rows();
    // 120 rows, as counted in expected_rows. Sync rows: 20 per keypad family, 14 per hall family,
    // plus 5 singles, giving 93.
    ASSERT_EQ(rows.size(), 120u);
    std::size_t sync = 0;
    std::set<std::string> names;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        names.insert(row.name);
        // find gives null for a name that is not declared.
        const auto* declared = dispatcher_->find(row.name);
        ASSERT_NE(declared, nullptr);
        EXPECT_EQ(declared->run, row.run);
        EXPECT_EQ(describe(declared->params), row.params);
        if (row.run == Run::Sync) ++sync;
    }
    EXPECT_EQ(names.size(), 120u) << "no name twice";
    EXPECT_EQ(sync, 93u);
    EXPECT_EQ(qc::commands::application_commands().size(), 120u) << "nothing beyond the table";

    // Names built by the same patterns that are not in the table.
    for (const char* name :
         {"get_light_config_v3", "set_light_config_kb", "get_debug_value_part_4k",
          "reset_middle_point_v3", "get_keystates_21se", "connect"}) {
        const Answer a = call(name);
        EXPECT_FALSE(a.ok) << name;
        // An unknown name is rejected with a JSON string, not an error object.
        EXPECT_EQ(a.json, json(std::string("Command ") + name + " not found").dump());
    }
}

TEST_F(CommandTableTest, EveryFamilyCommandOnAnEmptySlotAnswersDeviceDisconnected) {
    // Arguments that read, so that each call reaches its handler.
    std::map<std::string, json> defaults;
    for (const char* f : {"4k", "3k", "21se", "v3", "kb"}) {
        defaults[std::string("key_") + f] = value(std::string("get_default_key_config_") + f);
        if (std::string(f) != "v3" && std::string(f) != "kb")
            defaults[std::string("light_") + f] =
                value(std::string("get_default_light_config_") + f);
    }
    for (const Row& row : expected_rows()) {
        // Keeps rows whose parameters start with exactly the family slot. The trailing space or
        // the exact match excludes the list and connect commands, whose slot names carry a family
        // suffix. The firmware version rows, whose last name part is "version", are excluded too.
        if (row.params.rfind("state:deviceHandle ", 0) != 0 && row.params != "state:deviceHandle")
            continue;
        SCOPED_TRACE(row.name);
        const std::string f = row.name.substr(row.name.rfind('_') + 1);
        json payload = json::object();
        if (row.params.find("json:config") != std::string::npos) {
            // Raw configuration commands get an empty text, light commands the light default, and
            // the rest the key default.
            payload["config"] = row.name.find("raw") != std::string::npos ? json("")
                                : row.name.find("light") != std::string::npos
                                    ? defaults["light_" + f]
                                    : defaults["key_" + f];
        }
        if (row.params.find("json:keyIndexs") != std::string::npos) payload["keyIndexs"] = {1};
        if (row.params.find("json:index") != std::string::npos) payload["index"] = 0;
        // A connect needs no device in its slot (and would fill it).
        if (row.name.rfind("connect_", 0) == 0) continue;
        const Answer a = call(row.name, payload);
        ASSERT_FALSE(a.ok) << a.json;
        // Every remaining family command on an empty slot is rejected with exactly
        // {"type":"device_disconnected"}.
        EXPECT_EQ(json::parse(a.json), (json{{"type", "device_disconnected"}})) << a.json;
    }
}

TEST_F(CommandTableTest, EveryCommandAnswersAgainstTheEmulatedDevices) {
    // The device list first: it also gives the entry connect_device takes.
    const json list = value("device_list");
    ASSERT_TRUE(list.is_array());
    json studio_entry;
    for (const json& entry : list) {
        // The path is written as its bytes.
        const std::string path = "/dev/hidraw6";
        // Entries are matched on the path written as a byte array.
        if (entry.at("path") == json(std::vector<std::uint8_t>(path.begin(), path.end())))
            studio_entry = entry;
    }
    ASSERT_FALSE(studio_entry.is_null()) << list.dump();

    // Arguments made by the table's own commands.
    std::map<std::string, json> made;
    for (const char* f : {"4k", "3k", "21se", "v3", "kb"}) {
        // Each family slot is filled before the table runs. Each connect answers true.
        ASSERT_EQ(value(std::string("connect_") + f), json(true)) << f;
        made[std::string("key_") + f] = value(std::string("get_default_key_config_") + f);
        if (std::string(f) != "v3" && std::string(f) != "kb")
            made[std::string("light_") + f] = value(std::string("get_default_light_config_") + f);
    }
    const json preset = value("gen_preset_kb", {{"name", "table"}, {"config", made["key_kb"]}});
    // An update entry with empty notes and date and no platforms, for open_update_url.
    const json version = {
        {"version", "0.0.1"},
        {"infomation", {{"notes", ""}, {"date", ""}, {"platforms", json::object()}}}};

    // Payloads for single commands that take arguments. The other singles get an empty object.
    const std::map<std::string, json> singles{
        {"gen_preset_kb", {{"name", "table"}, {"config", made["key_kb"]}}},
        {"load_preset_kb", {{"config", made["key_kb"]}, {"preset", preset}}},
        {"save_preset_to_file", {{"preset", preset}}},
        {"connect_device", {{"deviceInfo", studio_entry}}},
        {"iap_start", {{"data", json::array({1, 2, 3})}}},
        {"check_update", {{"version", json::array()}}},
        {"open_update_url", {{"version", version}, {"str", "text"}}},
    };

    std::map<std::string, std::string> answers;
    std::map<std::string, std::string> rejected;
    // The raw text the device gave, or (for a device without a stored configuration) a text
    // that does not read.
    const auto raw_text = [&](const std::string& f) -> json {
        const auto got = answers.find("get_raw_config_" + f);
        return got != answers.end() ? json::parse(got->second) : json("not = [a configuration");
    };
    // Rows run in table order, so each family's reset and erase come after all its other commands.
    // A command may be rejected only if its row allows it.
    for (const Row& row : expected_rows()) {
        SCOPED_TRACE(row.name);
        const std::string f = row.name.substr(row.name.rfind('_') + 1);
        json payload = json::object();
        if (const auto s = singles.find(row.name); s != singles.end()) {
            payload = s->second;
        } else if (row.params.find("json:config") != std::string::npos) {
            payload["config"] = row.name.find("raw") != std::string::npos     ? raw_text(f)
                                : row.name.find("light") != std::string::npos ? made["light_" + f]
                                                                              : made["key_" + f];
        }
        if (row.params.find("json:keyIndexs") != std::string::npos) payload["keyIndexs"] = {1};
        if (row.params.find("opt:keyIndexs") != std::string::npos) payload["keyIndexs"] = nullptr;
        if (row.params.find("json:index") != std::string::npos) payload["index"] = 0;

        const Answer a = call(row.name, payload);
        // Every answer, accepted or rejected, must be valid JSON.
        ASSERT_TRUE(json::accept(a.json)) << a.json;
        if (a.ok) {
            answers[row.name] = a.json;
        } else {
            rejected[row.name] = a.json;
            EXPECT_TRUE(row.fails) << "a command that cannot fail was rejected: " << a.json;
            EXPECT_TRUE(is_error_object(a));
        }
    }

    // Answers the emulated devices and the cancelled dialogs fix.
    for (const std::string f : {"4k", "3k", "21se", "v3", "kb"}) {
        SCOPED_TRACE(f);
        for (const std::string name :
             {"get_device_info_", "get_device_status_", "get_key_config_", "set_key_config_",
              "save_key_config_", "get_raw_config_", "get_debug_value_"})
            EXPECT_TRUE(answers.contains(name + f)) << name << f << ": " << rejected[name + f];
        // The device's own text checks; one that does not read does not.
        EXPECT_EQ(answers["check_raw_config_" + f],
                  answers.contains("get_raw_config_" + f) ? "true" : "false");
        EXPECT_TRUE(json::parse(answers["get_device_info_" + f]).contains("version"));
    }
    // The studio bootloader entry from the device list connects.
    EXPECT_EQ(answers["connect_device"], "true");
    EXPECT_EQ(answers["update_firmware_call"], "false") << "the file dialog was cancelled";
    EXPECT_EQ(answers["load_preset_from_file"], "null");
    EXPECT_EQ(answers["save_preset_to_file"], "null");
    // [1, 2, 3] is three bytes, far below the 513 bytes the old bootloader command takes, so
    // nothing is started.
    EXPECT_EQ(answers["iap_start"], "0") << "an image too short to take";
    // The refused start leaves nothing to flush, so the flush succeeds with nothing sent.
    EXPECT_EQ(answers["iap_flush"], "null");
    EXPECT_EQ(answers["check_update"], "false");
    EXPECT_EQ(answers["get_theme"], "\"dark\"") << "no portal answers";
    EXPECT_EQ(json::parse(answers["load_preset_kb"]), made["key_kb"])
        << "a preset made from a configuration changes nothing in it";
    // Nothing in the table run sends an event through the app handle's sink, including the idle
    // flush.
    EXPECT_TRUE(events_->names.empty()) << "an idle flush sends no progress";
}

}  // namespace
