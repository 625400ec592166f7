#pragma once
// What the commands of every model family share: the records they answer, the family command
// pattern (lock the slot for the whole command, an empty slot answers device_disconnected, a
// failing driver operation answers the device error) and the connect sequence.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillon/codec/codec.hpp"
#include "quillon/keypad.hpp"
#include "quillon/log.hpp"
#include "quillon_configurator/device.hpp"
#include "quillon_configurator/error.hpp"
#include "quillon_configurator/state.hpp"

namespace quillon_configurator::commands {

/// The answer of every get_device_info command.
struct DeviceInfoReply {
    std::string name;
    std::string version;

    static constexpr auto describe = quillon::codec::record(
        "DeviceInfoReply", quillon::codec::field("name", &DeviceInfoReply::name),
        quillon::codec::field("version", &DeviceInfoReply::version));
    bool operator==(const DeviceInfoReply&) const = default;
};

/// The answer of every get_device_status command; `light` is absent (null) for the families
/// that keep no light configuration.
using DeviceStatus = quillon::keypad::DeviceStatus;

/// A broken invariant: ends the command by an exception that the application reports as a
/// fatal failure.
[[noreturn]] inline void broken_invariant(std::string_view what) {
    throw std::logic_error(std::string(what));
}

/// Log texts shared by the families.
inline constexpr std::string_view kConnecting = "开始连接!";
inline constexpr std::string_view kConnected = "连接到设备";
inline constexpr std::string_view kConnectFailed = "连接失败，无法找到设备";

/// The family command pattern: locks the slot for the whole run; an empty slot answers
/// DeviceDisconnected without any device traffic; otherwise runs `body` on the driver, whose
/// device error (the first failing operation) becomes DeviceError.
template <class Content, class Mutex, class Body>
auto family_command(state::Slot<Content, Mutex>& slot, Body&& body)
    -> error::Result<typename std::invoke_result_t<Body, Content&>::value_type> {
    auto content = slot.lock();
    if (!content->has_value()) return std::unexpected(error::Error(error::DeviceDisconnected{}));
    auto result = std::forward<Body>(body)(**content);
    if (!result) return std::unexpected(error::Error(std::move(result).error()));
    if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
        return {};
    } else {
        return std::move(*result);
    }
}

/// get_device_info: name, then version; two info lines; the texts the driver now holds.
template <class Driver>
quillon::error::Result<DeviceInfoReply> read_device_info(Driver& driver, spdlog::logger& log) {
    if (auto r = driver.get_device_name(); !r) return std::unexpected(r.error());
    if (auto r = driver.get_firmware_version(); !r) return std::unexpected(r.error());
    if (!driver.device_name || !driver.firmware_version) broken_invariant("参数错误");
    log.info("设备名称：{}", *driver.device_name);
    log.info("固件版本：{}", *driver.firmware_version);
    return DeviceInfoReply{*driver.device_name, *driver.firmware_version};
}

/// get_device_status: the status and its info line (with the light piece when the family has a
/// light configuration).
template <class Driver>
quillon::error::Result<DeviceStatus> read_device_status(Driver& driver, spdlog::logger& log) {
    auto status = driver.get_status();
    if (!status) return std::unexpected(status.error());
    if (status->light) {
        log.info("按键配置状态: {}，灯光配置状态: {}，按键校准状态: {}，按键是否启用: {}",
                 status->key, *status->light, status->hall, status->enabled);
    } else {
        log.info("按键配置状态: {}，按键校准状态: {}，按键是否启用: {}", status->key, status->hall,
                 status->enabled);
    }
    return *status;
}

/// The connect sequence of a family: with the slot locked, enumerates afresh (the shared HID
/// context is not used), runs the probe over every record in order, opens the first that
/// passed again from its record and puts a new driver over it in the slot. False, with the
/// slot unchanged, when nothing passed or the open failed.
///
/// `probe(record)` answers an optional DeviceInfoExtened; `make(HidDevice)` builds the driver.
template <class Content, class Mutex, class Probe, class Make>
bool connect_family(state::Slot<Content, Mutex>& slot, spdlog::logger& log, Probe&& probe,
                    Make&& make) {
    auto content = slot.lock();
    log.info("{}", kConnecting);
    std::optional<quillon::error::Result<device::HidDevice>> opened;
    {
        const auto enumeration = state::Enumeration::all();
        std::vector<device::DeviceInfoExtened> passed;
        for (const hid_device_info* record : enumeration.records()) {
            if (auto info = probe(*record)) passed.push_back(std::move(*info));
        }
        if (!passed.empty() && passed.front().hid != nullptr)
            opened = device::HidDevice::open(*passed.front().hid);
    }
    if (!opened || !*opened) {
        log.warn("{}", kConnectFailed);
        return false;
    }
    log.info("{}", kConnected);
    content->emplace(make(std::move(**opened)));
    return true;
}

/// What every family shares: its log target, its connect command (with the family's probe),
/// the device information and status, and the commands that are one driver operation.
template <class Family>
struct FamilyCommands {
    using Driver = typename Family::Driver;
    using Slot = state::Slot<Driver>;

    static spdlog::logger& log() {
        static const auto logger = quillon::log::get(Family::kLogTarget);
        return *logger;
    }

    static bool connect(Slot& slot) {
        return connect_family(
            slot, log(), [](const hid_device_info& record) { return Family::probe(record, {}); },
            [](device::HidDevice hid) { return Driver(std::move(hid)); });
    }

    static error::Result<DeviceInfoReply> get_device_info(Slot& slot) {
        return family_command(slot, [](Driver& d) { return read_device_info(d, log()); });
    }

    static error::Result<DeviceStatus> get_device_status(Slot& slot) {
        return family_command(slot, [](Driver& d) { return read_device_status(d, log()); });
    }

    /// A command that is one driver operation without arguments.
    template <auto Op>
    static auto one(Slot& slot) {
        return family_command(slot, [](Driver& d) { return (d.*Op)(); });
    }
};

}  // namespace quillon_configurator::commands

template <>
struct quillon::codec::Describe<quillon::keypad::DeviceStatus> {
    using T = quillon::keypad::DeviceStatus;
    static constexpr auto value =
        record("DeviceStatus", field("key", &T::key), field("light", &T::light),
               field("hall", &T::hall), field("enabled", &T::enabled));
};
