/*
 * Owns one initialised HID library session and the device list it last enumerated.
 */
#include "quillon_configurator/hid_api.hpp"

#include "quillon_configurator/device.hpp"

namespace quillon_configurator::device {

std::expected<std::shared_ptr<HidApi>, std::string> HidApi::create() {
    if (hid_init() != 0) {
        // Reads the library's global error text; a null text falls back to a fixed message.
        const wchar_t* text = hid_error(nullptr);
        return std::unexpected("cannot initialise the HID library: " +
                               (text != nullptr ? narrow(text) : std::string("unknown error")));
    }
    std::shared_ptr<HidApi> api(new HidApi);
    api->refresh_devices();
    return api;
}

HidApi::~HidApi() {
    if (devices_ != nullptr) hid_free_enumeration(devices_);
}

void HidApi::refresh_devices() {
    // Enumerating with 0, 0 lists every HID device. The old list is freed only after the new one
    // is taken.
    hid_device_info* fresh = hid_enumerate(0, 0);
    if (devices_ != nullptr) hid_free_enumeration(devices_);
    devices_ = fresh;
}

}  // namespace quillon_configurator::device
