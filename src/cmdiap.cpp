#include "quillon_configurator/cmdiap.hpp"

#include <memory>
#include <stdexcept>

#include "quillon/log.hpp"

namespace quillon_configurator::cmdiap {
namespace {

using hid_iap::iap::IAPState;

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

error::Result<void> connect_iap(IapSlot& slot, hid_iap::iap::Timing timing) {
    auto log = quillon::log::get(kLogTarget);
    const Enumeration all{hid_enumerate(0, 0)};
    const auto found = iap_device_filter(all.list);
    auto opened = found.empty() ? quillon::error::Result<device::HidDevice>(
                                      std::unexpected(quillon::error::Disconnect{}))
                                : device::HidDevice::open(*found.front().hid);
    if (!opened) {
        log->warn("连接失败，无法找到设备");
        return std::unexpected(error::DeviceNotFound{});
    }
    IapClient client(std::move(*opened), timing);
    std::lock_guard lock(slot.mutex);
    log->info("固件更新");
    slot.client.emplace(std::move(client));
    return {};
}

error::Result<std::size_t> iap_start(IapSlot& slot, std::vector<std::uint8_t> data) {
    if (!hid_iap::iap::accepts_image(data)) return 0;
    std::lock_guard lock(slot.mutex);
    if (!slot.client) return std::unexpected(error::DeviceDisconnected{});
    auto n = slot.client->start_program(std::move(data));
    if (!n) return std::unexpected(n.error());
    return *n;
}

error::Result<void> iap_flush(IapSlot& slot, events::EventSink& events) {
    std::lock_guard lock(slot.mutex);
    if (!slot.client) return std::unexpected(error::DeviceDisconnected{});
    IapClient& client = *slot.client;
    const auto report = [&](std::uint16_t offset, int pass) {
        if (auto sent = events.emit(kIapProcessEvent, nlohmann::json::array({offset, pass})); !sent)
            throw std::logic_error("iap_process not sent: " + sent.error().data().value_or(""));
    };
    while (client.state() == IAPState::Programming) {
        auto offset = client.program();
        if (!offset) return std::unexpected(offset.error());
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
