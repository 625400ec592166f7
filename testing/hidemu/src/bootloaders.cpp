/*
 * Emulates two firmware bootloaders as responders. The old one keeps a flat flash image, written
 * by AND-ing in chunks of up to 60 bytes at 16-bit offsets. The studio one keeps sparse 2 KiB
 * pages, written through a download pointer and checked with a CRC. Both take a FaultScript entry
 * for every command they receive, so a scripted fault is tied to the Nth occurrence of a command.
 * The fault makes the device vanish, stay silent or refuse, or it alters the reply with a wrong
 * ack, a wrong CRC or a short report. Replies leave through reply() as zero-padded 64-byte input
 * reports, and the JSON factories build either bootloader, with its faults list, from a scenario
 * entry.
 */
#include "hidemu/bootloaders.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "hidemu/scenario.hpp"

namespace hidemu {
namespace {

constexpr std::size_t kInputSize = 64;

// Pads every reply to the 64-byte input size. A Short fault then cuts it to the fault's length, so
// a length of 0 sends an empty report.
void reply(Device& device, Bytes bytes, const std::optional<PlannedFault>& fault) {
    bytes.resize(kInputSize, 0x00);
    if (fault && fault->fault == BootFault::Short)
        bytes.resize(std::min(fault->length, kInputSize));
    device.send_input(std::move(bytes));
}

bool is(const std::optional<PlannedFault>& f, BootFault kind) {
    return f && f->fault == kind;
}

// Reads four bytes big-endian; the callers check that the report is long enough before calling it.
std::uint32_t be32(std::span<const std::uint8_t> b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// Each fault needs a command (0 to 255) and a known fault name. "at" (default 0) counts further
// occurrences of that command, starting from the next one. "length" (at most 64) matters only for
// short. The exceptions name the member at fault.
template <class Bootloader>
void faults_from_json(Bootloader& b, const nlohmann::json& entry) {
    if (!entry.contains("faults")) return;
    const nlohmann::json& list = entry["faults"];
    if (!list.is_array()) throw std::invalid_argument("faults must be a list");
    static const std::map<std::string, BootFault> kinds{
        {"refuse", BootFault::Refuse},      {"wrong_ack", BootFault::WrongAck},
        {"wrong_crc", BootFault::WrongCrc}, {"silent", BootFault::Silent},
        {"vanish", BootFault::Vanish},      {"short", BootFault::Short}};
    for (const nlohmann::json& f : list) {
        if (!f.is_object() || !f.contains("command") || !f.contains("fault") ||
            !f["fault"].is_string()) {
            throw std::invalid_argument("a fault needs \"command\" and \"fault\"");
        }
        const auto kind = kinds.find(f["fault"].get<std::string>());
        if (kind == kinds.end()) throw std::invalid_argument("faults: unknown fault");
        const auto command = static_cast<std::uint8_t>(json_number(f["command"], "command", 0xFF));
        const std::size_t at = f.contains("at") ? json_number(f["at"], "at", 1'000'000) : 0;
        const std::size_t length =
            f.contains("length") ? json_number(f["length"], "length", kInputSize) : 0;
        b.fault(command, at, kind->second, length);
    }
}

}  // namespace

// The key is the absolute occurrence number. With two 0x80 commands already seen, k = 1 plans the
// fault for the fourth 0x80 (index 3). A second plan for the same slot replaces the first.
void FaultScript::add(std::uint8_t command, std::size_t k, PlannedFault fault) {
    std::lock_guard lock(m_);
    planned_[{command, seen_[command] + k}] = fault;
}

// Every call counts the command, faulted or not, so the occurrence numbers stay aligned with what
// arrived. A planned fault is used once.
std::optional<PlannedFault> FaultScript::take(std::uint8_t command) {
    std::lock_guard lock(m_);
    const std::size_t n = seen_[command]++;
    auto it = planned_.find({command, n});
    if (it == planned_.end()) return std::nullopt;
    PlannedFault f = it->second;
    planned_.erase(it);
    return f;
}

// Only the plans are dropped; the occurrence counts remain, so a later add still counts from the
// current point.
void FaultScript::clear() {
    std::lock_guard lock(m_);
    planned_.clear();
}

// Computes the CRC bit by bit, most significant bit first: initial value 0xFFFFFFFF, polynomial
// 0x04C11DB7, no reflection and no final inversion. Each input bit is compared with the register's
// top bit before the shift.
std::uint32_t crc32_mpeg2(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t b : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = ((b >> bit) & 1) != 0;
            const bool top = (crc & 0x80000000) != 0;
            crc <<= 1;
            if (in != top) crc ^= 0x04C11DB7;
        }
    }
    return crc;
}

// ---- old bootloader ----

OldBootloader::OldBootloader(std::size_t flash_size) : flash_(flash_size, 0xFF) {}

Bytes OldBootloader::flash() const {
    std::lock_guard lock(m_);
    return flash_;
}

void OldBootloader::set_flash(Bytes flash) {
    std::lock_guard lock(m_);
    flash_ = std::move(flash);
}

std::size_t OldBootloader::erases() const {
    std::lock_guard lock(m_);
    return erases_;
}

std::size_t OldBootloader::ends() const {
    std::lock_guard lock(m_);
    return ends_;
}

void OldBootloader::fault(std::uint8_t command, std::size_t k, BootFault fault,
                          std::size_t length) {
    faults_.add(command, k, {fault, length});
}

// Report layout: byte 1 is the command, byte 2 the payload length n, bytes 3-4 the offset
// (little-endian) and the data starts at byte 5. Vanish, Silent and Refuse act before any state
// change, so a faulted command leaves the flash and the counters alone.
void OldBootloader::on_output(Device& device, std::span<const std::uint8_t> report) {
    if (report.size() < 5 || report[0] != 0x00) return;
    const std::uint8_t command = report[1];
    const auto fault = faults_.take(command);
    if (is(fault, BootFault::Vanish)) {
        device.unplug();
        return;
    }
    if (is(fault, BootFault::Silent)) return;
    if (is(fault, BootFault::Refuse)) {
        reply(device, {0x00, 0x01}, fault);
        return;
    }
    std::uint8_t status = 0x00;
    {
        std::lock_guard lock(m_);
        const std::size_t n = report[2];
        // For example, bytes 3-4 of 0x10, 0x02 give offset 0x0210.
        const std::size_t offset = std::size_t{report[3]} | std::size_t{report[4]} << 8;
        // Computed for every command, but only write and verify use it.
        const bool fits =
            n >= 1 && n <= 60 && report.size() >= 5 + n && offset + n <= flash_.size();
        switch (command) {
            case 0x81:
                std::fill(flash_.begin(), flash_.end(), 0xFF);
                ++erases_;
                break;
            case 0x80:
                if (!fits) {
                    status = 0x01;
                    break;
                }
                for (std::size_t i = 0; i < n; ++i)
                    flash_[offset + i] &= report[5 + i];
                break;
            case 0x82:
                if (!fits || !std::equal(report.begin() + 5,
                                         report.begin() + 5 + static_cast<std::ptrdiff_t>(n),
                                         flash_.begin() + static_cast<std::ptrdiff_t>(offset))) {
                    status = 0x01;
                }
                break;
            // End is counted and never answered, whatever fault was planned for it.
            case 0x83:
                ++ends_;
                return;
            default:
                status = 0x01;
        }
    }
    // WrongAck and Short still apply the command's effect; only the reply is altered.
    if (is(fault, BootFault::WrongAck)) {
        reply(device, {0x01, 0x00}, fault);
        return;
    }
    reply(device, {0x00, status}, fault);
}

// ---- studio bootloader ----

StudioBootloader::StudioBootloader(std::uint32_t app_address) : app_address_(app_address) {}

std::uint32_t StudioBootloader::app_address() const {
    std::lock_guard lock(m_);
    return app_address_;
}

void StudioBootloader::set_app_address(std::uint32_t address) {
    std::lock_guard lock(m_);
    app_address_ = address;
}

// Pages are 2 KiB (0x800), keyed by their aligned start address. A byte in a page never written
// reads as 0xFF. Both helpers expect m_ to be held.
std::uint8_t StudioBootloader::read_byte(std::uint32_t address) const {
    auto it = pages_.find(address & ~0x7FFu);
    return it == pages_.end() ? std::uint8_t{0xFF} : it->second[address & 0x7FF];
}

void StudioBootloader::write_byte(std::uint32_t address, std::uint8_t value) {
    auto [it, added] = pages_.try_emplace(address & ~0x7FFu);
    // A new page starts erased, so its untouched bytes still read 0xFF.
    if (added) it->second.fill(0xFF);
    it->second[address & 0x7FF] = value;
}

Bytes StudioBootloader::read(std::uint32_t address, std::size_t size) const {
    std::lock_guard lock(m_);
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = read_byte(address + static_cast<std::uint32_t>(i));
    return out;
}

std::vector<std::uint32_t> StudioBootloader::written_pages() const {
    std::lock_guard lock(m_);
    std::vector<std::uint32_t> out;
    for (const auto& [address, page] : pages_)
        out.push_back(address);
    return out;
}

bool StudioBootloader::entered() const {
    std::lock_guard lock(m_);
    return entered_;
}

bool StudioBootloader::jumped() const {
    std::lock_guard lock(m_);
    return jumped_;
}

void StudioBootloader::set_leave_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(m_);
    leave_delay_ = delay;
}

void StudioBootloader::fault(std::uint8_t command, std::size_t k, BootFault fault,
                             std::size_t length) {
    faults_.add(command, k, {fault, length});
}

// Report layout: byte 1 is the 0x5A marker and byte 2 the command. The ack echoes both, then 0xFF
// for success or 0x00 for refusal, then 0x00 and any returned word.
void StudioBootloader::on_output(Device& device, std::span<const std::uint8_t> report) {
    if (report.size() < 3 || report[0] != 0x00 || report[1] != 0x5A) return;
    const std::uint8_t command = report[2];
    auto fault = faults_.take(command);
    if (is(fault, BootFault::Vanish)) {
        device.unplug();
        return;
    }
    std::unique_lock lock(m_);
    if (command == 0xA3) {
        // Data: acknowledged only once a half is complete; a fault waits for that moment.
        if (fault) half_fault_ = fault;
        // Data reports must be full 65-byte reports that arrive while a download is open. Any
        // other data report gets no reply, but a fault scripted for it still waits in half_fault_.
        if (report.size() < 65 || !downloading_) return;
        // The length is a big-endian u16, capped at 60. With 60-byte payloads, the eighteenth
        // report brings the count to 1080 and is the one acknowledged; the count then restarts at
        // zero.
        const std::size_t n = std::min<std::size_t>(std::size_t{report[3]} << 8 | report[4], 60);
        for (std::size_t i = 0; i < n; ++i)
            write_byte(pointer_++, report[5 + i]);
        half_bytes_ += n;
        if (half_bytes_ < 1024) return;
        half_bytes_ = 0;
        // The fault scripted for any data report of this half (the latest, if there were several)
        // now applies to its single ack.
        fault = std::exchange(half_fault_, std::nullopt);
    }
    if (is(fault, BootFault::Silent)) return;
    Bytes ack{0x5A, command, 0xFF, 0x00};
    if (is(fault, BootFault::Refuse)) {
        lock.unlock();
        reply(device, {0x5A, command, 0x00, 0x00}, fault);
        return;
    }
    bool refused = false;
    bool leave = false;
    switch (command) {
        case 0xA0:
            entered_ = true;
            break;
        case 0xA1:
            // Start download is refused before enter, and in that case downloading stays off.
            refused = !entered_;
            downloading_ = entered_;
            break;
        case 0xA2:
            if (report.size() < 7) {
                refused = true;
                break;
            }
            // Set address takes the big-endian pointer from bytes 3-6 and restarts the half count,
            // so the acks line up with the new address.
            pointer_ = be32(report.subspan(3, 4));
            half_bytes_ = 0;
            break;
        case 0xA3:
            break;
        case 0xA4:
            downloading_ = false;
            break;
        case 0xA5: {
            if (report.size() < 9) {
                refused = true;
                break;
            }
            const std::uint32_t address = be32(report.subspan(3, 4));
            // Bytes 7-8 count KiB: 0x0002 checks 2048 bytes from the address, with unwritten bytes
            // read as 0xFF. The CRC is appended big-endian, and a WrongCrc fault sends its bitwise
            // inverse.
            const std::size_t size = (std::size_t{report[7]} << 8 | report[8]) * 1024;
            Bytes flash(size);
            for (std::size_t i = 0; i < size; ++i)
                flash[i] = read_byte(address + static_cast<std::uint32_t>(i));
            std::uint32_t crc = crc32_mpeg2(flash);
            if (is(fault, BootFault::WrongCrc)) crc = ~crc;
            for (int s = 24; s >= 0; s -= 8)
                ack.push_back(static_cast<std::uint8_t>(crc >> s));
            break;
        }
        case 0xA6:
            jumped_ = true;
            leave = true;
            break;
        case 0xA7:
            for (int s = 24; s >= 0; s -= 8)
                ack.push_back(static_cast<std::uint8_t>(app_address_ >> s));
            break;
        default:
            refused = true;
    }
    // The delay is copied under the lock; the reply and the unplug then run with the lock
    // released, so the device is called without the bootloader's lock held.
    const auto delay = leave_delay_;
    lock.unlock();
    if (refused) ack = {0x5A, command, 0x00, 0x00};
    // WrongAck echoes the next command number, for example 0xA1 for 0xA0.
    if (is(fault, BootFault::WrongAck)) ack[1] = static_cast<std::uint8_t>(command + 1);
    reply(device, std::move(ack), fault);
    // Jump answers first; the device then unplugs once the leave delay has passed.
    if (leave) device.unplug_after(delay);
}

// Sets no serial number and no manufacturer string; the product id equals kOldBootloaderProductId.
DeviceSpec old_bootloader_spec(std::string path) {
    DeviceSpec spec;
    spec.path = std::move(path);
    spec.vendor_id = 0x5D3E;
    spec.product_id = 0xFE08;
    spec.product = "Quillon";
    return spec;
}

DeviceSpec studio_bootloader_spec(std::string path, std::string serial) {
    DeviceSpec spec;
    spec.path = std::move(path);
    spec.vendor_id = 0x5D3E;
    spec.product_id = kStudioBootloaderProductId;
    spec.serial = std::move(serial);
    spec.product = "Sorrel Studio Bootloader";
    return spec;
}

// The flash size defaults to 64 KiB and cannot exceed it; the image starts erased to 0xFF.
std::shared_ptr<OldBootloader> old_bootloader_from_json(const nlohmann::json& entry) {
    std::size_t size = 65'536;
    if (entry.contains("flash_size")) size = json_number(entry["flash_size"], "flash_size", 65'536);
    auto b = std::make_shared<OldBootloader>(size);
    faults_from_json(*b, entry);
    return b;
}

// The address is the one answered to 0xA7; it defaults to 0x08004000.
std::shared_ptr<StudioBootloader> studio_bootloader_from_json(const nlohmann::json& entry) {
    std::uint32_t address = 0x0800'4000;
    if (entry.contains("address"))
        address = static_cast<std::uint32_t>(json_number(entry["address"], "address", 0xFFFF'FFFF));
    auto b = std::make_shared<StudioBootloader>(address);
    faults_from_json(*b, entry);
    return b;
}

}  // namespace hidemu
