#pragma once
// JSON form of the device-list entry DeviceInfoSerdi: written by device_list, read back as the
// argument `deviceInfo` of connect_device.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillon/codec/codec.hpp"
#include "quillon_configurator/device.hpp"

namespace quillon_configurator::device {

/// The OS path of a HID interface: written as an array of its byte values; read from such an
/// array (each a number 0 to 255) or from a string, either free of NUL bytes.
struct PathCodec {
    static bool read_json(const quillon::codec::json::Node& node, std::vector<std::uint8_t>& out,
                          quillon::codec::json::Reader& r);
    static void write_json(std::string& out, const std::vector<std::uint8_t>& path);
    static void debug(std::string& out, const std::vector<std::uint8_t>& path);
};

/// The compact JSON object, members in declared order, serial_number null when absent.
std::string to_json(const DeviceInfoSerdi& info);
/// The device list: a JSON array of the objects in list order.
std::string to_json(const std::vector<DeviceInfoSerdi>& list);
/// Reads an entry from a parsed JSON value (object or array of seven elements).
std::expected<DeviceInfoSerdi, std::string> device_info_from_json(const nlohmann::json& value);

}  // namespace quillon_configurator::device

template <>
struct quillon::codec::Describe<quillon_configurator::device::DeviceInfoSerdi> {
    using T = quillon_configurator::device::DeviceInfoSerdi;
    static constexpr auto value = record(
        "DeviceInfoSerdi", field("path", &T::path, use<quillon_configurator::device::PathCodec>),
        field("vendor_id", &T::vendor_id), field("product_id", &T::product_id),
        field("interface_number", &T::interface_number), field("device_name", &T::device_name),
        field("firmware_version", &T::firmware_version), field("serial_number", &T::serial_number));
};
