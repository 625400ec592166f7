#include "quillon_configurator/devices.hpp"

#include <cstring>

namespace quillon_configurator::devices {

namespace {

/// The bytes of a record's path ("" when it has none).
std::string_view path_of(const hid_device_info& r) {
    return r.path != nullptr ? std::string_view(r.path) : std::string_view();
}

std::optional<std::string> serial_of(const hid_device_info& r) {
    if (r.serial_number == nullptr) return std::nullopt;
    return device::narrow(r.serial_number);
}

/// What refresh_devices compares of a record.
struct Seen {
    std::string path;
    std::optional<std::string> serial;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;

    explicit Seen(const hid_device_info& r)
        : path(path_of(r)),
          serial(serial_of(r)),
          vendor_id(r.vendor_id),
          product_id(r.product_id) {}

    bool matches(const Seen& old) const {
        if (!path.empty() && old.path == path) return true;
        if (serial) return old.serial == serial;
        return old.vendor_id == vendor_id && old.product_id == product_id;
    }
};

}  // namespace

StudioSerial split_studio_serial(std::string_view serial) {
    // Walk back over four characters: a character is a byte and the (at most three)
    // continuation bytes after it.
    const auto continuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(serial[i]) & 0xC0) == 0x80;
    };
    std::size_t cut = serial.size();
    for (int chars = 0; chars < 4; ++chars) {
        if (cut == 0) return {"Unknown", ""};
        --cut;
        for (int k = 0; k < 3 && cut > 0 && continuation(cut); ++k)
            --cut;
    }
    const std::string_view tail = serial.substr(cut);
    std::string name = tail == "FB01" ? "Tarn60" : tail == "FB02" ? "QuillonV3" : "Unknown";
    return {std::move(name), std::string(serial.substr(0, cut))};
}

std::vector<device::DeviceInfoExtened> studio_iap_device_filter(
    const std::vector<const hid_device_info*>& records) {
    std::vector<device::DeviceInfoExtened> out;
    for (const hid_device_info* r : records) {
        if (r->vendor_id != kVendorId || r->product_id != kProductIdStudioIap) continue;
        device::DeviceInfoExtened info{"Unknown", "IAP", std::nullopt, r};
        if (auto serial = serial_of(*r)) {
            auto split = split_studio_serial(*serial);
            info.device_name = std::move(split.device_name);
            info.serial_number = std::move(split.serial_number);
        }
        out.push_back(std::move(info));
    }
    return out;
}

bool refresh_devices(state::HidContext& apiHandle) {
    auto enumeration = apiHandle.lock();
    std::vector<Seen> before;
    before.reserve(enumeration->size());
    for (const hid_device_info* r : enumeration->records())
        before.emplace_back(*r);

    *enumeration = state::Enumeration();
    *enumeration = state::Enumeration::all();

    if (enumeration->size() != before.size()) return true;
    for (const hid_device_info* r : enumeration->records()) {
        const Seen now(*r);
        bool found = false;
        for (const auto& old : before) {
            if (now.matches(old)) {
                found = true;
                break;
            }
        }
        if (!found) return true;
    }
    return false;
}

}  // namespace quillon_configurator::devices
