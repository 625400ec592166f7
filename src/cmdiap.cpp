/*
 * Finds a device running its old bootloader and drives firmware programming on it. open_iap
 * enumerates every HID device, keeps the ones matching the vendor and bootloader product IDs, and
 * opens the first. start hands the image to the client. flush then steps the client through
 * programming and verifying, emitting a progress event per chunk.
 */
#include "quillon_configurator/cmdiap.hpp"

#include <memory>
#include <stdexcept>

#include "quillon/log.hpp"

namespace quillon_configurator::cmdiap {
namespace {

using hid_iap::iap::IAPState;

// Frees the hidapi list on every exit from open_iap. Entries from iap_device_filter point into
// this list, so they must be used before it is freed.
struct Enumeration {
    hid_device_info* list;
    ~Enumeration() { hid_free_enumeration(list); }
};

}  // namespace

std::vector<device::DeviceInfoExtened> iap_device_filter(const hid_device_info* list) {
    std::vector<device::DeviceInfoExtened> out;
    for (const hid_device_info* d = list; d != nullptr; d = d->next) {
        if (d->vendor_id == kVendorId && d->product_id == kOldBootloaderProductId)
            out.push_back({"Quillon", "IAP", std::nullopt, d});
    }
    return out;
}

error::Result<IapClient> open_iap(hid_iap::iap::Timing timing) {
    const Enumeration all{hid_enumerate(0, 0)};
    const auto found = iap_device_filter(all.list);
    if (!found.empty()) {
        if (auto opened = device::HidDevice::open(*found.front().hid))
            return IapClient(std::move(*opened), timing);
    }
    quillon::log::get(kLogTarget)->warn("连接失败，无法找到设备");
    return std::unexpected(error::DeviceNotFound{});
}

void log_connected() {
    quillon::log::get(kLogTarget)->info("固件更新");
}

error::Result<std::size_t> start(IapClient& client, std::vector<std::uint8_t> image) {
    auto n = client.start_program(std::move(image));
    if (!n) return std::unexpected(n.error());
    return *n;
}

error::Result<void> flush(IapClient& client, events::EventSink& events) {
    // Each event carries [offset, pass], with pass 1 while programming and 2 while verifying. A
    // failed emit throws instead of returning an error.
    const auto report = [&](std::uint16_t offset, int pass) {
        if (auto sent = events.emit(kIapProcessEvent, nlohmann::json::array({offset, pass})); !sent)
            throw std::logic_error("iap_process not sent: " + sent.error().data().value_or(""));
    };
    while (client.state() == IAPState::Programming) {
        auto offset = client.program();
        if (!offset) return std::unexpected(offset.error());
        // The pause comes before the report, so each event follows a completed chunk and its
        // pause.
        client.timing().pause(client.timing().chunk_pause);
        report(*offset, 1);
    }
    while (client.state() == IAPState::Verifying) {
        auto offset = client.verify();
        if (!offset) return std::unexpected(offset.error());
        client.timing().pause(client.timing().chunk_pause);
        report(*offset, 2);
    }
    return {};
}

}  // namespace quillon_configurator::cmdiap
