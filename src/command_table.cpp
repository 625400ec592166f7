/*
 * Builds the table of every application command the dispatcher serves, and registers the shared
 * state those commands take. Each entry pairs a name with a run mode (S synchronous, A
 * asynchronous), a callable, and the sources of its parameters. Those sources are slot or shared
 * for registered state of a given type, app or window for desktop handles, and arg or
 * optional_bytes for values read from the call. run in app.cpp hands application_commands to the
 * dispatcher, then calls register_shell_state and register_device_state before the framework
 * starts.
 */
#include "quillon_configurator/command_table.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "quillon_configurator/cmd21se.hpp"
#include "quillon_configurator/cmd3k.hpp"
#include "quillon_configurator/cmd4k.hpp"
#include "quillon_configurator/cmdiap.hpp"
#include "quillon_configurator/cmdkbd.hpp"
#include "quillon_configurator/cmdpreset.hpp"
#include "quillon_configurator/cmdv3.hpp"
#include "quillon_configurator/device_info.hpp"
#include "quillon_configurator/devices.hpp"
#include "quillon_configurator/firmware_update.hpp"
#include "quillon_configurator/http.hpp"
#include "quillon_configurator/rawtext.hpp"
#include "quillon_configurator/state.hpp"
#include "quillon_configurator/theme.hpp"
#include "quillon_configurator/update.hpp"

namespace quillon_configurator::commands {

// These are the firmware versions each family accepts, one entry per list; the table exposes them
// through the get_firmware_*_version commands.
std::vector<std::string> accepted_firmware_4k() {
    return {"0.1.1"};
}
std::vector<std::string> accepted_firmware_3k() {
    return {"0.1.1"};
}
std::vector<std::string> accepted_firmware_21se() {
    return {"0.1.2"};
}
std::vector<std::string> accepted_firmware_v3() {
    return {"0.1.3"};
}
std::vector<std::string> accepted_firmware_kb() {
    return {"0.1.3"};
}

namespace {

using namespace dispatch;
using device_preset::DevicePreset;
using Bytes = std::vector<std::uint8_t>;

// Most device commands are S. Device polling reads, file dialogs, device scanning and connection,
// the theme and the firmware window call are A.
constexpr Run S = Run::Sync;
constexpr Run A = Run::Async;

// The firmware lists take the application handle and leave it unused.
template <std::vector<std::string> (*List)()>
Command firmware_list(std::string_view name) {
    // The list function is a template argument, so each instantiation yields its own capture-free
    // lambda. app("app") still makes the handle a parameter even though the lambda ignores it.
    return command(
        name, S, [](const AppHandle&) { return List(); }, app("app"));
}

/// The shared state of type T, taken under `key`.
template <class T>
constexpr State<T> shared(std::string_view key) {
    // The key names the parameter in the command, while the registry registers and checks states
    // by type.
    return dispatch::state<T>(key);
}

/// The family slot every family command takes under the key `deviceHandle`.
template <class Slot>
constexpr State<Slot> slot() {
    // Every family command uses the key deviceHandle. device_list and connect_device reach the
    // same slot types under family-specific keys.
    return shared<Slot>("deviceHandle");
}

/// A service of the application handle that start-up always provides.
template <class T>
T& service(const std::shared_ptr<T>& held) {
    // A missing service is treated as a programming error, so this throws rather than returning a
    // command error. run fills events, firmware and files before the loop starts.
    if (!held) throw std::logic_error("the application handle lacks a desktop service");
    return *held;
}

// Adds the 4k commands, in push order. Commands that touch the device take its slot. The default
// getters and check_raw_config take none because they need no device.
void add_4k(std::vector<Command>& t) {
    using namespace cmd4k;
    using H = state::DeviceHandle4k;
    t.push_back(command("connect_4k", S, &connect_4k, slot<H>()));
    t.push_back(command("get_device_info_4k", S, &get_device_info_4k, slot<H>()));
    t.push_back(command("get_device_status_4k", S, &get_device_status_4k, slot<H>()));
    t.push_back(firmware_list<&accepted_firmware_4k>("get_firmware_4k_version"));
    t.push_back(command("get_key_config_4k", S, &get_key_config_4k, slot<H>()));
    t.push_back(command("set_key_config_4k", S, &set_key_config_4k, slot<H>(),
                        arg<quillon4k::config::Key>("config")));
    t.push_back(command("save_key_config_4k", S, &save_key_config_4k, slot<H>()));
    t.push_back(command("get_default_key_config_4k", S, &get_default_key_config_4k));
    t.push_back(command("get_light_config_4k", S, &get_light_config_4k, slot<H>()));
    t.push_back(command("set_light_config_4k", S, &set_light_config_4k, slot<H>(),
                        arg<quillon4k::config::Light>("config")));
    t.push_back(command("save_light_config_4k", S, &save_light_config_4k, slot<H>()));
    t.push_back(command("get_default_light_config_4k", S, &get_default_light_config_4k));
    t.push_back(command("get_raw_config_4k", S, &get_raw_config_4k, slot<H>()));
    t.push_back(command("save_raw_config_4k", S, &save_raw_config_4k, slot<H>(),
                        arg<std::string>("config")));
    // check_raw_config_4k takes only the text and no slot, so it works with no device connected.
    t.push_back(
        command("check_raw_config_4k", S, &check_raw_config_4k, arg<std::string>("config")));
    t.push_back(command("clear_config_4k", S, &clear_config_4k, slot<H>()));
    t.push_back(command("reset_device_4k", S, &reset_device_4k, slot<H>()));
    t.push_back(command("erase_firmware_4k", S, &erase_firmware_4k, slot<H>()));
    t.push_back(command("reset_middle_point_4k", S, &reset_middle_point_4k, slot<H>()));
    t.push_back(command("calibration_key_4k", S, &calibration_key_4k, slot<H>()));
    // get_debug_value_4k is the one 4k command run asynchronously.
    t.push_back(command("get_debug_value_4k", A, &get_debug_value_4k, slot<H>()));
}

// Mirrors add_4k for the 3k handle type, with the same command names ending in _3k and the same
// run modes.
void add_3k(std::vector<Command>& t) {
    using namespace cmd3k;
    using H = state::DeviceHandle3k;
    t.push_back(command("connect_3k", S, &connect_3k, slot<H>()));
    t.push_back(command("get_device_info_3k", S, &get_device_info_3k, slot<H>()));
    t.push_back(command("get_device_status_3k", S, &get_device_status_3k, slot<H>()));
    t.push_back(firmware_list<&accepted_firmware_3k>("get_firmware_3k_version"));
    t.push_back(command("get_key_config_3k", S, &get_key_config_3k, slot<H>()));
    t.push_back(command("set_key_config_3k", S, &set_key_config_3k, slot<H>(),
                        arg<quillon3k::config::Key>("config")));
    t.push_back(command("save_key_config_3k", S, &save_key_config_3k, slot<H>()));
    t.push_back(command("get_default_key_config_3k", S, &get_default_key_config_3k));
    t.push_back(command("get_light_config_3k", S, &get_light_config_3k, slot<H>()));
    t.push_back(command("set_light_config_3k", S, &set_light_config_3k, slot<H>(),
                        arg<quillon3k::config::Light>("config")));
    t.push_back(command("save_light_config_3k", S, &save_light_config_3k, slot<H>()));
    t.push_back(command("get_default_light_config_3k", S, &get_default_light_config_3k));
    t.push_back(command("get_raw_config_3k", S, &get_raw_config_3k, slot<H>()));
    t.push_back(command("save_raw_config_3k", S, &save_raw_config_3k, slot<H>(),
                        arg<std::string>("config")));
    t.push_back(
        command("check_raw_config_3k", S, &check_raw_config_3k, arg<std::string>("config")));
    t.push_back(command("clear_config_3k", S, &clear_config_3k, slot<H>()));
    t.push_back(command("reset_device_3k", S, &reset_device_3k, slot<H>()));
    t.push_back(command("erase_firmware_3k", S, &erase_firmware_3k, slot<H>()));
    t.push_back(command("reset_middle_point_3k", S, &reset_middle_point_3k, slot<H>()));
    t.push_back(command("calibration_key_3k", S, &calibration_key_3k, slot<H>()));
    t.push_back(command("get_debug_value_3k", A, &get_debug_value_3k, slot<H>()));
}

// Mirrors add_4k for the 21se handle, with names ending in _21se.
void add_21se(std::vector<Command>& t) {
    using namespace cmd21se;
    using H = state::DeviceHandleV21se;
    t.push_back(command("connect_21se", S, &connect_21se, slot<H>()));
    t.push_back(command("get_device_info_21se", S, &get_device_info_21se, slot<H>()));
    t.push_back(command("get_device_status_21se", S, &get_device_status_21se, slot<H>()));
    t.push_back(firmware_list<&accepted_firmware_21se>("get_firmware_21se_version"));
    t.push_back(command("get_key_config_21se", S, &get_key_config_21se, slot<H>()));
    t.push_back(command("set_key_config_21se", S, &set_key_config_21se, slot<H>(),
                        arg<quillonv21se::config::Key>("config")));
    t.push_back(command("save_key_config_21se", S, &save_key_config_21se, slot<H>()));
    t.push_back(command("get_default_key_config_21se", S, &get_default_key_config_21se));
    t.push_back(command("get_light_config_21se", S, &get_light_config_21se, slot<H>()));
    t.push_back(command("set_light_config_21se", S, &set_light_config_21se, slot<H>(),
                        arg<quillonv21se::config::Light>("config")));
    t.push_back(command("save_light_config_21se", S, &save_light_config_21se, slot<H>()));
    t.push_back(command("get_default_light_config_21se", S, &get_default_light_config_21se));
    t.push_back(command("get_raw_config_21se", S, &get_raw_config_21se, slot<H>()));
    t.push_back(command("save_raw_config_21se", S, &save_raw_config_21se, slot<H>(),
                        arg<std::string>("config")));
    t.push_back(
        command("check_raw_config_21se", S, &check_raw_config_21se, arg<std::string>("config")));
    t.push_back(command("clear_config_21se", S, &clear_config_21se, slot<H>()));
    t.push_back(command("reset_device_21se", S, &reset_device_21se, slot<H>()));
    t.push_back(command("erase_firmware_21se", S, &erase_firmware_21se, slot<H>()));
    t.push_back(command("reset_middle_point_21se", S, &reset_middle_point_21se, slot<H>()));
    t.push_back(command("calibration_key_21se", S, &calibration_key_21se, slot<H>()));
    t.push_back(command("get_debug_value_21se", A, &get_debug_value_21se, slot<H>()));
}

// The v3 family has no light configuration and no middle-point reset. It adds asynchronous reads
// of debug parts, key states, key values, calibration status and hall configuration.
// get_key_config_v3 runs asynchronously here, unlike the keypad families' key reads.
void add_v3(std::vector<Command>& t) {
    using namespace cmdv3;
    using H = state::DeviceHandleV3;
    t.push_back(command("connect_v3", S, &connect_v3, slot<H>()));
    t.push_back(command("get_device_info_v3", S, &get_device_info_v3, slot<H>()));
    t.push_back(command("get_device_status_v3", S, &get_device_status_v3, slot<H>()));
    t.push_back(firmware_list<&accepted_firmware_v3>("get_firmware_v3_version"));
    t.push_back(command("get_key_config_v3", A, &get_key_config_v3, slot<H>()));
    t.push_back(command("set_key_config_v3", S, &set_key_config_v3, slot<H>(),
                        arg<quillonv3::config::Device>("config")));
    t.push_back(command("save_key_config_v3", S, &save_key_config_v3, slot<H>()));
    t.push_back(command("get_default_key_config_v3", S, &get_default_key_config_v3));
    t.push_back(command("get_raw_config_v3", S, &get_raw_config_v3, slot<H>()));
    t.push_back(command("save_raw_config_v3", S, &save_raw_config_v3, slot<H>(),
                        arg<std::string>("config")));
    t.push_back(
        command("check_raw_config_v3", S, &check_raw_config_v3, arg<std::string>("config")));
    t.push_back(command("clear_config_v3", S, &clear_config_v3, slot<H>()));
    t.push_back(command("reset_device_v3", S, &reset_device_v3, slot<H>()));
    t.push_back(command("erase_firmware_v3", S, &erase_firmware_v3, slot<H>()));
    // optional_bytes lets keyIndexs be absent or null. As command.cpp reads it, a present value
    // must be a string whose UTF-8 bytes become the index list; an array of numbers is refused.
    t.push_back(command("calibration_key_v3", S, &calibration_key_v3, slot<H>(),
                        optional_bytes("keyIndexs")));
    t.push_back(command("get_debug_value_v3", A, &get_debug_value_v3, slot<H>()));
    t.push_back(command("get_debug_value_part_v3", A, &get_debug_value_part_v3, slot<H>(),
                        arg<std::uint8_t>("index")));
    t.push_back(command("get_keystates_v3", A, &get_keystates_v3, slot<H>()));
    t.push_back(command("get_keyvalues_v3", A, &get_keyvalues_v3, slot<H>()));
    t.push_back(command("get_key_calibrate_status_v3", A, &get_key_calibrate_status_v3, slot<H>()));
    t.push_back(command("get_hall_config_v3", A, &get_hall_config_v3, slot<H>()));
}

// Has the same shape as add_v3 under the Tarn60 handle, plus the two preset conversions. The
// configuration type here is larkspire::config::Device.
void add_kb(std::vector<Command>& t) {
    using namespace cmdkbd;
    using H = state::DeviceHandleTarn60;
    using larkspire::config::Device;
    t.push_back(command("connect_kb", S, &connect_kb, slot<H>()));
    t.push_back(command("get_device_info_kb", S, &get_device_info_kb, slot<H>()));
    t.push_back(command("get_device_status_kb", S, &get_device_status_kb, slot<H>()));
    t.push_back(firmware_list<&accepted_firmware_kb>("get_firmware_kb_version"));
    t.push_back(command("get_key_config_kb", A, &get_key_config_kb, slot<H>()));
    t.push_back(
        command("set_key_config_kb", S, &set_key_config_kb, slot<H>(), arg<Device>("config")));
    t.push_back(command("save_key_config_kb", S, &save_key_config_kb, slot<H>()));
    t.push_back(command("get_default_key_config_kb", S, &get_default_key_config_kb));
    t.push_back(command("get_raw_config_kb", S, &cmdkbd::get_raw_config_kb, slot<H>()));
    t.push_back(command("save_raw_config_kb", S, &cmdkbd::save_raw_config_kb, slot<H>(),
                        arg<std::string>("config")));
    t.push_back(command("check_raw_config_kb", S, &cmdkbd::check_raw_config_kb,
                        arg<std::string>("config")));
    t.push_back(command("clear_config_kb", S, &clear_config_kb, slot<H>()));
    t.push_back(command("reset_device_kb", S, &reset_device_kb, slot<H>()));
    t.push_back(command("erase_firmware_kb", S, &erase_firmware_kb, slot<H>()));
    // Unlike v3, keyIndexs is required here and read as a plain byte vector through arg.
    t.push_back(
        command("calibration_key_kb", S, &calibration_key_kb, slot<H>(), arg<Bytes>("keyIndexs")));
    t.push_back(command("get_debug_value_kb", A, &get_debug_value_kb, slot<H>()));
    t.push_back(command("get_debug_value_part_kb", A, &get_debug_value_part_kb, slot<H>(),
                        arg<std::uint8_t>("index")));
    t.push_back(command("get_keystates_kb", A, &get_keystates_kb, slot<H>()));
    t.push_back(command("get_keyvalues_kb", A, &get_keyvalues_kb, slot<H>()));
    t.push_back(command("get_key_calibrate_status_kb", A, &get_key_calibrate_status_kb, slot<H>()));
    t.push_back(command("get_hall_config_kb", A, &get_hall_config_kb, slot<H>()));
    // The lambdas adapt signatures. gen_preset_kb takes a string_view, so the name is read as
    // std::string. load_preset_kb takes the config by value, so it is moved in.
    t.push_back(command(
        "gen_preset_kb", S,
        [](const std::string& name, const Device& config) {
            return cmdpreset::gen_preset_kb(name, config);
        },
        arg<std::string>("name"), arg<Device>("config")));
    t.push_back(command(
        "load_preset_kb", S,
        [](Device config, const DevicePreset& preset) {
            return cmdpreset::load_preset_kb(std::move(config), preset);
        },
        arg<Device>("config"), arg<DevicePreset>("preset")));
}

// Adds the commands that span families: preset files through the desktop file dialogs, device
// listing and scanning through the HID context, and connecting a chosen device, which receives
// every slot.
void add_devices(std::vector<Command>& t) {
    using state::DeviceHandle3k;
    using state::DeviceHandle4k;
    using state::DeviceHandleIap;
    using state::DeviceHandleSnlIap;
    using state::DeviceHandleTarn60;
    using state::DeviceHandleV21se;
    using state::DeviceHandleV3;
    using state::HidContext;
    // Both preset file commands run asynchronously and wait on a file dialog. service throws if
    // the handle has no files service.
    t.push_back(command(
        "save_preset_to_file", A,
        [](const AppHandle& handle, const DevicePreset& preset) {
            return cmdpreset::save_preset_to_file(service(handle.files), preset);
        },
        app("app"), arg<DevicePreset>("preset")));
    t.push_back(command(
        "load_preset_from_file", A,
        [](const AppHandle& handle) {
            return cmdpreset::load_preset_from_file(service(handle.files));
        },
        app("app")));
    // device_list reads the HID context and the five family slots; the two IAP slots are not
    // passed.
    t.push_back(command(
        "device_list", A, &devices::device_list, shared<HidContext>("apiHandle"),
        shared<DeviceHandle4k>("deviceHandle4k"), shared<DeviceHandle3k>("deviceHandle3k"),
        shared<DeviceHandleTarn60>("deviceHandleTarn60"), shared<DeviceHandleV3>("deviceHandleV3"),
        shared<DeviceHandleV21se>("deviceHandleV21se")));
    t.push_back(
        command("refresh_devices", A, &devices::refresh_devices, shared<HidContext>("apiHandle")));
    // connect_device takes the context, seven slots and the device info from the call. The sources
    // below are listed in the lambda's parameter order.
    t.push_back(command(
        "connect_device", A,
        [](HidContext& api, DeviceHandleIap& iap, DeviceHandle4k& k4, DeviceHandle3k& k3,
           DeviceHandleTarn60& kb, DeviceHandleV3& v3, DeviceHandleV21se& v21se,
           DeviceHandleSnlIap& studio, const device::DeviceInfoSerdi& info) {
            return devices::connect_device(api, iap, k4, k3, kb, v3, v21se, studio, info);
        },
        shared<HidContext>("apiHandle"), shared<DeviceHandleIap>("deviceHandleIap"),
        shared<DeviceHandle4k>("deviceHandle4k"), shared<DeviceHandle3k>("deviceHandle3k"),
        shared<DeviceHandleTarn60>("deviceHandleTarn60"), shared<DeviceHandleV3>("deviceHandleV3"),
        shared<DeviceHandleV21se>("deviceHandleV21se"),
        shared<DeviceHandleSnlIap>("deviceHandleSnlIap"),
        arg<device::DeviceInfoSerdi>("deviceInfo")));
}

// The IAP steps are separate synchronous commands sharing the slot under iapDevice: connect, start
// with the image bytes, then flush. iap_flush emits its progress through the events service.
void add_firmware(std::vector<Command>& t) {
    using state::DeviceHandleIap;
    using state::DeviceHandleSnlIap;
    t.push_back(command(
        "connect_iap", S, [](DeviceHandleIap& slot) { return cmdiap::connect_iap(slot); },
        shared<DeviceHandleIap>("iapDevice")));
    t.push_back(command(
        "iap_start", S,
        [](DeviceHandleIap& slot, Bytes data) { return cmdiap::iap_start(slot, std::move(data)); },
        shared<DeviceHandleIap>("iapDevice"), arg<Bytes>("data")));
    t.push_back(command(
        "iap_flush", S,
        [](const AppHandle& handle, DeviceHandleIap& slot) {
            return cmdiap::iap_flush(slot, service(handle.events));
        },
        app("app"), shared<DeviceHandleIap>("iapDevice")));
    // The other firmware path uses the SnlIap slot and the firmware window service, and runs
    // asynchronously.
    t.push_back(command(
        "update_firmware_call", A,
        [](const AppHandle& handle, DeviceHandleSnlIap& slot) {
            return update_firmware_call(slot, service(handle.firmware));
        },
        app("handle"), shared<DeviceHandleSnlIap>("device")));
}

}  // namespace

std::vector<dispatch::Command> application_commands() {
    std::vector<Command> table;
    // This is a capacity hint only; the table may end up with more or fewer entries.
    table.reserve(120);
    // The table order is this call order, followed by get_theme and then the update commands.
    add_4k(table);
    add_3k(table);
    add_21se(table);
    add_v3(table);
    add_kb(table);
    add_devices(table);
    add_firmware(table);
    // May wait for the desktop portal up to its bound.
    table.push_back(command(
        "get_theme", A, [](const Window&) { return theme::get_theme(); }, window()));
    // The update commands are appended after get_theme, in the order update::commands returns
    // them, each moved out of the returned vector.
    for (Command& c : update::commands())
        table.push_back(std::move(c));
    return table;
}

// Each state is added only if none of its type is registered yet, so a second call adds nothing. A
// failed HTTP client build throws runtime_error, which run turns into a start-up failure.
void register_shell_state(dispatch::StateRegistry& states) {
    if (!states.has<http::Client>()) {
        auto client = http::Client::build();
        if (!client) throw std::runtime_error(client.error());
        states.manage(std::move(*client));
    }
    if (!states.has<update::UpdateSettings>()) {
        states.manage(
            std::make_shared<update::UpdateSettings>(update::UpdateSettings::from_build()));
    }
}

// Adds one empty slot per device family, the two IAP slots and the HID context, with no check for
// existing entries, unlike register_shell_state.
void register_device_state(dispatch::StateRegistry& states) {
    states.manage(std::make_shared<state::DeviceHandle3k>());
    states.manage(std::make_shared<state::DeviceHandle4k>());
    states.manage(std::make_shared<state::DeviceHandleV3>());
    states.manage(std::make_shared<state::DeviceHandleTarn60>());
    states.manage(std::make_shared<state::DeviceHandleV21se>());
    states.manage(std::make_shared<state::DeviceHandleIap>());
    states.manage(std::make_shared<state::DeviceHandleSnlIap>());
    states.manage(std::make_shared<state::HidContext>());
}

}  // namespace quillon_configurator::commands
