#pragma once
// The device side of the two bootloaders, holding an emulated flash.
//
// Old bootloader (the erased 4-key keypad, product id 0xFE08): 65-byte output reports
//   00 81                      Erase: the whole flash reads 0xFF again; reply 00 00
//   00 80 n lo hi d[60]        Program: n (1..60) bytes at offset hi:lo; reply 00 00 (00 01 when
//                              the bytes do not fit in the flash)
//   00 82 n lo hi d[60]        Verify: reply 00 00 when the flash holds the bytes, else 00 01
//   00 83 02                   End: no reply
// Programming, as on NOR flash, can only clear bits: bytes written twice without an erase
// between them read as the AND of both. Replies are 64-byte input reports.
//
// Studio bootloader (keyboard and V3 keypad, product id 0xFA00): output reports 00 5A <cmd> ...
//   A0 enter IAP mode, A1 begin download (after A0), A4 end download, A6 jump to the application
//   (the device then leaves: it is unplugged after the leave delay): acknowledged 5A cmd FF 00
//   A2 <address, 4 bytes big-endian>: where the following data goes; acknowledged
//   A3 00 n d[60]: n data bytes; after every 1,024 bytes since the last A2, acknowledged
//   A5 <address> <KiB, 2 bytes>: acknowledgement and the CRC-32/MPEG-2 of that flash (8 bytes)
//   A7: acknowledgement and the application address (8 bytes)
// Data outside a download (before A1 or after A4) is dropped; A1 before A0 is refused.
// Replies are 64-byte input reports; a refusal acknowledges 5A cmd 00 00.
//
// Faults are scripted per command byte: the k-th request with that byte from now on (0 = the
// next) is refused, answered with a wrong acknowledgement (or, for a CRC request, a wrong CRC),
// left unanswered, cut to a few bytes, or makes the device vanish before it is handled. A fault
// on a studio data report (A3) that does not end a half applies to the next half acknowledgement.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hidemu/hidemu.hpp"

namespace hidemu {

inline constexpr std::uint16_t kStudioBootloaderProductId = 0xFA00;

enum class BootFault {
    Refuse,    // old: 00 01; studio: 5A cmd 00 00; the request has no effect
    WrongAck,  // old: 01 00; studio: 5A cmd+1 FF 00; the request takes effect
    WrongCrc,  // studio CRC request: the CRC with every bit flipped
    Silent,    // no reply; the request has no effect
    Vanish,    // the device is unplugged instead of handling the request
    Short,     // the reply is cut to `length` bytes; the request takes effect
};

struct PlannedFault {
    BootFault fault = BootFault::Refuse;
    std::size_t length = 0;  // Short
};

/// The scripted faults of one bootloader, counted per command byte.
class FaultScript {
  public:
    void add(std::uint8_t command, std::size_t k, PlannedFault fault);
    /// Counts one request with this byte and answers the fault planned for it, if any.
    std::optional<PlannedFault> take(std::uint8_t command);
    void clear();

  private:
    std::mutex m_;
    std::map<std::uint8_t, std::size_t> seen_;
    std::map<std::pair<std::uint8_t, std::size_t>, PlannedFault> planned_;
};

class OldBootloader : public Responder {
  public:
    /// A bootloader whose flash holds `flash_size` erased bytes (the offsets reach 64 KiB).
    explicit OldBootloader(std::size_t flash_size = 65'536);

    Bytes flash() const;
    void set_flash(Bytes flash);
    std::size_t erases() const;
    std::size_t ends() const;
    /// Misbehaves at the k-th request with this command byte from now on.
    void fault(std::uint8_t command, std::size_t k, BootFault fault, std::size_t length = 0);

    void on_output(Device& device, std::span<const std::uint8_t> report) override;

  private:
    FaultScript faults_;
    mutable std::mutex m_;
    Bytes flash_;
    std::size_t erases_ = 0;
    std::size_t ends_ = 0;
};

class StudioBootloader : public Responder {
  public:
    explicit StudioBootloader(std::uint32_t app_address = 0x0800'4000);

    std::uint32_t app_address() const;
    void set_app_address(std::uint32_t address);
    /// The flash from the address on (erased bytes read 0xFF).
    Bytes read(std::uint32_t address, std::size_t size) const;
    /// Addresses of the 2 KiB pages written to, ascending.
    std::vector<std::uint32_t> written_pages() const;
    bool entered() const;
    bool jumped() const;
    /// How long the device stays after acknowledging the jump to the application.
    void set_leave_delay(std::chrono::milliseconds delay);
    void fault(std::uint8_t command, std::size_t k, BootFault fault, std::size_t length = 0);

    void on_output(Device& device, std::span<const std::uint8_t> report) override;

  private:
    using Page = std::array<std::uint8_t, 2048>;
    void write_byte(std::uint32_t address, std::uint8_t value);
    std::uint8_t read_byte(std::uint32_t address) const;

    FaultScript faults_;
    mutable std::mutex m_;
    std::uint32_t app_address_;
    std::map<std::uint32_t, Page> pages_;
    bool entered_ = false;
    bool downloading_ = false;
    bool jumped_ = false;
    std::uint32_t pointer_ = 0;
    std::size_t half_bytes_ = 0;
    std::optional<PlannedFault> half_fault_;
    std::chrono::milliseconds leave_delay_{20};
};

/// CRC-32/MPEG-2, bit by bit.
std::uint32_t crc32_mpeg2(std::span<const std::uint8_t> bytes);

/// The usual enumeration records: vendor 0x5D3E; product ids 0xFE08 (product string "Quillon",
/// no serial number) and 0xFA00 (the serial number given).
DeviceSpec old_bootloader_spec(std::string path);
DeviceSpec studio_bootloader_spec(std::string path, std::string serial);

/// Scenario entries (responder kinds "old_bootloader" and "studio_bootloader"): optional
/// "flash_size" (old), "address" (studio, number or "0x..." text), and "faults": a list of
/// {"command": byte, "at": k, "fault": "refuse" | "wrong_ack" | "wrong_crc" | "silent" |
/// "vanish" | "short", "length": n}. Throws std::invalid_argument naming the member at fault.
std::shared_ptr<OldBootloader> old_bootloader_from_json(const nlohmann::json& entry);
std::shared_ptr<StudioBootloader> studio_bootloader_from_json(const nlohmann::json& entry);

}  // namespace hidemu
