/*
 * Recognises the maker's HID devices, one probe per model. Each probe checks the vendor and
 * product ids, opens the device, and pings it with the model's driver. On a true answer it reads
 * the name and firmware version into a DeviceInfoExtened. The probes differ only in the driver
 * type and a Kind: whether input is drained before the ping, whether the serial number is
 * reported, and which log target gets the debug description. The result points at the caller's
 * hid_device_info, which must therefore outlive it.
 */
#include "quillon_configurator/probe.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "larkspire/larkspire.hpp"
#include "quillon/codec/messages.hpp"
#include "quillon/log.hpp"
#include "quillon/utf8.hpp"
#include "quillon3k/quillon.hpp"
#include "quillon4k/quillon.hpp"
#include "quillonv21se/quillon.hpp"
#include "quillonv3/larkspire.hpp"

namespace quillon_configurator::probe {
namespace {

using device::DeviceInfoExtened;
using device::HidDevice;

struct Kind {
    std::uint16_t product_id;
    bool drain_first;
    bool with_serial;
    std::string_view log_target;
};

/// A path's bytes as text, any byte sequence that is not UTF-8 replaced by U+FFFD.
std::string path_text(const char* path) {
    if (path == nullptr) return {};
    std::string out;
    const std::string_view bytes(path);
    // Each round decodes the rest of the path. A success is appended whole and ends the loop. A
    // failure copies the valid prefix, adds U+FFFD, and skips error_len bytes; with no error_len
    // it skips to the end. Example: if "a\xFFb" reports valid_up_to 1 and error_len 1, the output
    // is "a", U+FFFD, then "b" from the next round.
    for (std::size_t i = 0; i < bytes.size();) {
        const auto tail = std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()) + i, bytes.size() - i);
        const auto valid = quillon::utf8::from_utf8(tail);
        if (valid) {
            out += *valid;
            break;
        }
        const std::size_t good = valid.error().valid_up_to;
        out.append(bytes.substr(i, good));
        out += "\xEF\xBF\xBD";
        i += good +
             valid.error().error_len.value_or(static_cast<std::uint8_t>(bytes.size() - i - good));
    }
    return out;
}

// A null string becomes empty text instead of being passed to device::narrow.
std::string text_of(const wchar_t* text) {
    return text == nullptr ? std::string{} : device::narrow(text);
}

template <class Driver>
std::optional<DeviceInfoExtened> run(const hid_device_info& info, const Kind& kind,
                                     const Timing& timing) {
    // Devices with other ids are rejected before anything is opened.
    if (info.vendor_id != kVendorId || info.product_id != kind.product_id) return std::nullopt;
    // Without a path, the device is opened by its ids and, when present, its serial number.
    auto opened = info.path != nullptr
                      ? HidDevice::open(info)
                      : HidDevice::open_serial(info.vendor_id, info.product_id,
                                               info.serial_number != nullptr
                                                   ? std::optional(text_of(info.serial_number))
                                                   : std::nullopt);
    if (!opened) return std::nullopt;
    // The drain's result is ignored, so a failed drain does not stop the probe.
    if (kind.drain_first) (void)opened->clear_buffer();
    Driver driver(std::move(*opened), timing);
    auto answered = driver.ping();
    // A ping error and a false answer both mean this is not the device.
    if (!answered || !*answered) return std::nullopt;

    auto log = quillon::log::get(kind.log_target);
    // Checked first, so the strings are converted only when debug output will be kept.
    if (log->should_log(quillon::log::Level::debug)) {
        log->debug("Name: {}", text_of(info.product_string));
        log->debug("Manufacturer: {}", text_of(info.manufacturer_string));
        log->debug("Addr: {}", path_text(info.path));
        log->debug(
            "HidDeviceInfo {{ path: \"{}\", vendor_id: {}, product_id: {}, serial_number: {}, "
            "interface_number: {} }}",
            quillon::codec::escape_debug(path_text(info.path)), info.vendor_id, info.product_id,
            info.serial_number != nullptr
                ? fmt::format("Some(\"{}\")",
                              quillon::codec::escape_debug(text_of(info.serial_number)))
                : std::string("None"),
            info.interface_number);
    }
    (void)driver.get_device_name();
    (void)driver.get_firmware_version();

    // The results of the name and firmware queries above are discarded. The driver's stored values
    // are used instead, and an unread value becomes an empty string.
    DeviceInfoExtened out;
    out.device_name = driver.device_name.value_or(std::string{});
    out.firmware_version = driver.firmware_version.value_or(std::string{});
    // The serial number is reported only for kinds with with_serial and only when the device has
    // one.
    if (kind.with_serial && info.serial_number != nullptr) {
        out.serial_number = text_of(info.serial_number);
    }
    // Not a copy: the pointer refers to the caller's info.
    out.hid = &info;
    return out;
}

}  // namespace

// Of the five probes, only v3 and kb drain input first; 21se, v3 and kb report a serial number,
// while 4k and 3k do not.
std::optional<DeviceInfoExtened> probe_4k(const hid_device_info& info, const Timing& timing) {
    return run<quillon4k::quillon::Quillon<HidDevice>>(
        info, {k4kProductId, false, false, "quillon_configurator::cmd4k"}, timing);
}

std::optional<DeviceInfoExtened> probe_3k(const hid_device_info& info, const Timing& timing) {
    return run<quillon3k::quillon::Quillon<HidDevice>>(
        info, {k3kProductId, false, false, "quillon_configurator::cmd3k"}, timing);
}

std::optional<DeviceInfoExtened> probe_21se(const hid_device_info& info, const Timing& timing) {
    return run<quillonv21se::quillon::Quillon<HidDevice>>(
        info, {k21seProductId, false, true, "quillon_configurator::cmd21se"}, timing);
}

std::optional<DeviceInfoExtened> probe_v3(const hid_device_info& info, const Timing& timing) {
    return run<quillonv3::larkspire::QuillonV3<HidDevice>>(
        info, {kV3ProductId, true, true, "quillon_configurator::cmdv3"}, timing);
}

std::optional<DeviceInfoExtened> probe_kb(const hid_device_info& info, const Timing& timing) {
    return run<larkspire::larkspire::Larkspire<HidDevice>>(
        info, {kKbProductId, true, true, "quillon_configurator::cmdkbd"}, timing);
}

}  // namespace quillon_configurator::probe
