#include "quillon_configurator/devices.hpp"

#include <cwchar>

#include "quillon/log.hpp"
#include "quillon_configurator/probe.hpp"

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

/// The slots of connect_device's table.
enum class Target { Studio, Tarn60, Iap, K4, V3, K3, V21se, None };

Target choose(const device::DeviceInfoSerdi& entry) {
    if (entry.product_id == kProductIdStudioIap) return Target::Studio;
    const std::string& name = entry.device_name;
    if (name == "Tarn60") return Target::Tarn60;
    if (name == "Quillon") return entry.firmware_version == "IAP" ? Target::Iap : Target::K4;
    if (name == "QuillonV3") return Target::V3;
    if (name == "Quillon SE v2") return Target::K3;
    if (name == "Quillon SE v2.1") return Target::V21se;
    return Target::None;
}

std::uint16_t product_id_of(Target t) {
    switch (t) {
        case Target::Studio:
            return kProductIdStudioIap;
        case Target::Tarn60:
            return kProductIdTarn60;
        case Target::V3:
            return kProductIdV3;
        case Target::Iap:
            return kProductIdIap;
        case Target::K4:
            return kProductId4k;
        case Target::K3:
            return kProductId3k;
        case Target::V21se:
            return kProductIdV21se;
        case Target::None:
            break;
    }
    return 0;
}

/// The record of the shared enumeration that the entry names: the first with its path; without
/// a path, the first with its ids and serial number; without either, the first with its ids and
/// interface number. Null unless that record is the maker's device of `product_id` with a path:
/// nothing else is ever opened.
const hid_device_info* listed_record(const device::DeviceInfoSerdi& entry, std::uint16_t product_id,
                                     const state::Enumeration& enumeration) {
    const std::string path(entry.path.begin(), entry.path.end());
    const auto named = [&](const hid_device_info& r) {
        if (!path.empty()) return path_of(r) == path;
        if (r.vendor_id != entry.vendor_id || r.product_id != entry.product_id) return false;
        if (entry.serial_number) return serial_of(r) == entry.serial_number;
        return r.interface_number == entry.interface_number;
    };
    for (const hid_device_info* r : enumeration.records()) {
        if (!named(*r)) continue;
        const bool ours =
            r->vendor_id == kVendorId && r->product_id == product_id && !path_of(*r).empty();
        return ours ? r : nullptr;
    }
    return nullptr;
}

/// Whether the opened device is still the interface its record lists: hidraw numbers are
/// reused after a replug, so the path may have passed since the enumeration to another device,
/// to another unit of the same model or to another interface of it. Units without a serial
/// number cannot be told apart.
bool still_listed(device::HidDevice& hid, const hid_device_info& record) {
    const hid_device_info* own = hid_get_device_info(hid.handle());
    if (own == nullptr || own->vendor_id != record.vendor_id ||
        own->product_id != record.product_id || own->interface_number != record.interface_number) {
        return false;
    }
    if (record.serial_number == nullptr) return true;
    return own->serial_number != nullptr &&
           std::wcscmp(own->serial_number, record.serial_number) == 0;
}

/// Puts the client into the studio slot, waiting for the slot at most `wait`.
bool install_studio(state::DeviceHandleSnlIap& slot, device::HidDevice hid,
                    std::chrono::milliseconds wait) {
    auto locked = slot.try_lock_for(wait);
    if (!locked) return false;
    (*locked)->emplace(std::move(hid));
    return true;
}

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

std::vector<device::DeviceInfoSerdi> device_list(state::HidContext& apiHandle,
                                                 state::DeviceHandle4k& deviceHandle4k,
                                                 state::DeviceHandle3k& deviceHandle3k,
                                                 state::DeviceHandleTarn60& deviceHandleTarn60,
                                                 state::DeviceHandleV3& deviceHandleV3,
                                                 state::DeviceHandleV21se& deviceHandleV21se) {
    // Released in the reverse order when the function ends.
    const auto enumeration = apiHandle.lock();
    const auto k4 = deviceHandle4k.lock();
    const auto k3 = deviceHandle3k.lock();
    const auto kb = deviceHandleTarn60.lock();
    const auto v3 = deviceHandleV3.lock();
    const auto v21se = deviceHandleV21se.lock();

    const auto& records = enumeration->records();
    std::vector<device::DeviceInfoExtened> found;
    for (auto probe : {&probe::probe_4k, &probe::probe_3k, &probe::probe_v3, &probe::probe_21se,
                       &probe::probe_kb}) {
        for (const hid_device_info* r : records) {
            if (auto info = probe(*r, {})) found.push_back(std::move(*info));
        }
    }
    for (auto& info : cmdiap::iap_device_filter(records.empty() ? nullptr : records.front()))
        found.push_back(std::move(info));
    for (auto& info : studio_iap_device_filter(records))
        found.push_back(std::move(info));

    // The probes' replies reached the connected drivers' handles of the same devices too.
    const auto drain = [](auto& slot) {
        if (slot->has_value()) (void)(*slot)->device().clear_buffer();
    };
    drain(k4);
    drain(k3);
    drain(v3);
    drain(v21se);
    drain(kb);

    std::vector<device::DeviceInfoSerdi> list;
    list.reserve(found.size());
    for (const auto& info : found)
        list.push_back(device::DeviceInfoSerdi::from(info));
    return list;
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

bool connect_device(state::HidContext& apiHandle, state::DeviceHandleIap& deviceHandleIap,
                    state::DeviceHandle4k& deviceHandle4k, state::DeviceHandle3k& deviceHandle3k,
                    state::DeviceHandleTarn60& deviceHandleTarn60,
                    state::DeviceHandleV3& deviceHandleV3,
                    state::DeviceHandleV21se& deviceHandleV21se,
                    state::DeviceHandleSnlIap& deviceHandleSnlIap,
                    const device::DeviceInfoSerdi& deviceInfo,
                    std::chrono::milliseconds studio_wait) {
    static const auto log = quillon::log::get("quillon_configurator");
    auto enumeration = apiHandle.lock();

    const auto refuse = [] {
        log->warn("连接失败，无法找到设备");
        return false;
    };
    // Decided from the enumeration before anything is opened: a path that is no listed device
    // of the slot's kind (a file, a FIFO, another maker's device, a stale entry) is never opened.
    const Target target = choose(deviceInfo);
    if (target == Target::None) return refuse();
    const hid_device_info* record = listed_record(deviceInfo, product_id_of(target), *enumeration);
    if (record == nullptr) return refuse();
    auto opened = device::HidDevice::open(*record);
    if (!opened) return refuse();
    if (!still_listed(*opened, *record)) return refuse();
    log->info("连接到设备 {}", deviceInfo.device_name);
    auto hid = std::move(*opened);
    switch (target) {
        case Target::Studio:
            if (!install_studio(deviceHandleSnlIap, std::move(hid), studio_wait)) return refuse();
            break;
        case Target::Iap: {
            deviceHandleIap.lock()->emplace(std::move(hid));
            break;
        }
        case Target::Tarn60:
            deviceHandleTarn60.lock()->emplace(std::move(hid));
            break;
        case Target::K4:
            deviceHandle4k.lock()->emplace(std::move(hid));
            break;
        case Target::V3:
            deviceHandleV3.lock()->emplace(std::move(hid));
            break;
        case Target::K3:
            deviceHandle3k.lock()->emplace(std::move(hid));
            break;
        case Target::V21se:
            deviceHandleV21se.lock()->emplace(std::move(hid));
            break;
        case Target::None:
            break;
    }
    return true;
}

}  // namespace quillon_configurator::devices
