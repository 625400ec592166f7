#pragma once
// The HID library's context: initialised once per process, with the interfaces enumerated at
// creation. Shared by the device-list, refresh and connect commands, which serialise their use.

#include <hidapi/hidapi.h>

#include <expected>
#include <memory>
#include <string>

namespace quillon_configurator::device {

class HidApi {
  public:
    /// Initialises the library and enumerates the attached interfaces; fails with the library's
    /// text when the library cannot be initialised.
    static std::expected<std::shared_ptr<HidApi>, std::string> create();
    ~HidApi();
    HidApi(const HidApi&) = delete;
    HidApi& operator=(const HidApi&) = delete;

    /// Enumerates the attached interfaces again.
    void refresh_devices();
    /// The last enumeration (a list linked by `next`; null when nothing is attached).
    const hid_device_info* devices() const { return devices_; }

  private:
    HidApi() = default;
    hid_device_info* devices_ = nullptr;
};

}  // namespace quillon_configurator::device
