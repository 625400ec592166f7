#pragma once
// The HID transport over hidapi, and the records of the device list.

#include <hidapi/hidapi.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quillon/device.hpp"
#include "quillon/error.hpp"

namespace quillon_configurator::device {

/// One opened HID interface. Owns the hidapi handle and closes it when dropped. Every failure
/// of the library becomes `Disconnect`; the library's own text is dropped.
class HidDevice {
  public:
    /// Takes ownership of an opened handle (not null).
    explicit HidDevice(hid_device* handle) : handle_(handle) {}
    HidDevice(HidDevice&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    HidDevice& operator=(HidDevice&& other) noexcept;
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;
    ~HidDevice();

    /// Opens the interface of an enumeration record (by its path).
    static quillon::error::Result<HidDevice> open(const hid_device_info& info);
    static quillon::error::Result<HidDevice> open_path(const std::string& path);
    /// Opens the first interface with these ids and, when given, this serial number.
    static quillon::error::Result<HidDevice> open_serial(std::uint16_t vendor_id,
                                                         std::uint16_t product_id,
                                                         const std::optional<std::string>& serial);

    quillon::error::Result<std::size_t> write(std::span<const std::uint8_t> report);
    quillon::error::Result<std::size_t> read(std::span<std::uint8_t> buffer);
    quillon::error::Result<std::size_t> read_timeout(std::span<std::uint8_t> buffer,
                                                     std::int32_t timeout_ms);
    /// Switches to non-blocking mode, reads until nothing is waiting (a failing read only ends
    /// the draining), and switches back. Fails only when a mode switch fails.
    quillon::error::Result<void> clear_buffer();

    /// The serial number string of the interface, when the library has one.
    std::optional<std::string> serial_number();

    hid_device* handle() const { return handle_; }

  private:
    hid_device* handle_ = nullptr;
};

static_assert(quillon::device::Device<HidDevice>);

/// What a family's device probe found on one HID interface.
struct DeviceInfoExtened {
    std::string device_name;                   // empty when the device did not answer
    std::string firmware_version;              // empty when the device did not answer
    std::optional<std::string> serial_number;  // as the family or the bootloader filter gives it
    const hid_device_info* hid = nullptr;      // borrowed from the enumeration probed
};

/// One device-list entry as the interface sees it and sends back to connect_device.
struct DeviceInfoSerdi {
    std::vector<std::uint8_t> path;  // the operating system's path, no terminating NUL
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::int32_t interface_number = 0;
    std::string device_name;
    std::string firmware_version;
    std::optional<std::string> serial_number;

    static DeviceInfoSerdi from(const DeviceInfoExtened& info);
    bool operator==(const DeviceInfoSerdi&) const = default;
};

/// Converts a wide string of hidapi to UTF-8.
std::string narrow(const wchar_t* text);
std::wstring widen(const std::string& text);

}  // namespace quillon_configurator::device
