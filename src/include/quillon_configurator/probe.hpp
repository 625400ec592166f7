#pragma once
// Family probes: whether one HID interface is a working device of a family, and if so the name
// and firmware version it reports. A probe opens a handle of its own, builds a throw-away
// driver on it, pings it and asks its name and version, and closes the handle again; it never
// touches a connected driver. Every failure inside a probe means "not this family": the answer
// is then nothing.
//
//   probe       family               product id   drains first   serial number in the result
//   probe_4k    4-key keypad         0xFE07       no             none
//   probe_3k    SE v2 keypad         0xFE17       no             none
//   probe_21se  SE v2.1 keypad       0xFB03       no             the record's
//   probe_v3    V3 keypad            0xFB02       yes            the record's
//   probe_kb    Tarn60 keyboard      0xFB01       yes            the record's
//
// All five families have the vendor id 0x5D3E. A probe waits at most the ping's time-out for a
// device that does not answer.

#include <hidapi/hidapi.h>

#include <cstdint>
#include <optional>

#include "quillon/exchange.hpp"
#include "quillon_configurator/device.hpp"

namespace quillon_configurator::probe {

inline constexpr std::uint16_t kVendorId = 0x5D3E;
inline constexpr std::uint16_t k4kProductId = 0xFE07;
inline constexpr std::uint16_t k3kProductId = 0xFE17;
inline constexpr std::uint16_t k21seProductId = 0xFB03;
inline constexpr std::uint16_t kV3ProductId = 0xFB02;
inline constexpr std::uint16_t kKbProductId = 0xFB01;

using quillon::exchange::Timing;

/// Each answers the device's name, version and serial number (see above) with a reference to
/// the record, or nothing. `timing` bounds the exchanges (tests shorten it).
std::optional<device::DeviceInfoExtened> probe_4k(const hid_device_info& info,
                                                  const Timing& timing = {});
std::optional<device::DeviceInfoExtened> probe_3k(const hid_device_info& info,
                                                  const Timing& timing = {});
std::optional<device::DeviceInfoExtened> probe_21se(const hid_device_info& info,
                                                    const Timing& timing = {});
std::optional<device::DeviceInfoExtened> probe_v3(const hid_device_info& info,
                                                  const Timing& timing = {});
std::optional<device::DeviceInfoExtened> probe_kb(const hid_device_info& info,
                                                  const Timing& timing = {});

}  // namespace quillon_configurator::probe
