#pragma once
// The client of the studio bootloader of the keyboard and the V3 keypad. Requests are output
// reports 00 5A <command> <arguments>; the bootloader acknowledges with 5A <command> FF 00.
// Firmware goes in 2 KiB parts, each sent as two halves of 1,024 bytes (an address request,
// then 18 data reports without replies, then one acknowledgement), and is checked part by part
// against the bootloader's CRC-32/MPEG-2 of its flash.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "quillon/device.hpp"
#include "sorrel_studio_iap/crc32.hpp"
#include "sorrel_studio_iap/error.hpp"

namespace sorrel_studio_iap::iap {

inline constexpr std::size_t kPartSize = 2048;
inline constexpr std::size_t kHalfSize = 1024;
inline constexpr std::size_t kDataPerReport = 60;

/// One 2 KiB page of firmware with its flash address (a multiple of 2048). Bytes the firmware
/// file does not cover are 0xFF.
struct FilePart {
    std::array<std::uint8_t, kPartSize> data{};
    std::uint64_t len = kPartSize;
    std::uint32_t address = 0;

    /// A part at the address with every byte 0xFF.
    static FilePart erased(std::uint32_t address) {
        FilePart p;
        p.data.fill(0xFF);
        p.address = address;
        return p;
    }
    bool operator==(const FilePart&) const = default;
};

enum class Command : std::uint8_t {
    EnterIapMode = 0xA0,
    BeginDownload = 0xA1,
    SetAddress = 0xA2,
    Data = 0xA3,
    EndDownload = 0xA4,
    Crc = 0xA5,
    JumpToApp = 0xA6,
    IapAddress = 0xA7,
};

/// Whether the four bytes read 5A <command> FF 00.
bool check_ack_header(std::span<const std::uint8_t, 4> reply, Command command);

/// The byte reader's message for a big-endian u32 at offset 4 of a reply that delivered
/// `delivered` bytes (fewer than 8).
std::string short_reply_message(std::size_t delivered);

using Result = std::expected<void, error::IAPError>;

/// Bound of every reply wait: a bootloader that stays silent fails with the disconnect error
/// instead of blocking the update (and its slot) for ever.
struct Timing {
    std::int32_t reply_timeout_ms = 10'000;
};

template <quillon::device::Device D>
class SorrelStudioIAP {
  public:
    explicit SorrelStudioIAP(D device, Timing timing = {})
        : device_(std::move(device)), timing_(timing) {}

    Result enter_iap_mode() { return simple(Command::EnterIapMode); }
    Result begin_download_usb() { return simple(Command::BeginDownload); }
    Result end_download_usb() { return simple(Command::EndDownload); }
    Result jump_to_app() { return simple(Command::JumpToApp); }

    /// The flash address the bootloader expects the firmware's first part at.
    std::expected<std::uint32_t, error::IAPError> get_iap_address() {
        return request_word(std::array<std::uint8_t, 3>{0x00, 0x5A, cmd(Command::IapAddress)},
                            Command::IapAddress);
    }

    /// Writes the part in two halves, each acknowledged once.
    Result download_file_part(const FilePart& part) {
        for (std::uint32_t h = 0; h < 2; ++h) {
            const std::uint32_t address = part.address + h * static_cast<std::uint32_t>(kHalfSize);
            std::array<std::uint8_t, 7> head{0x00, 0x5A, cmd(Command::SetAddress)};
            put_be32(head.data() + 3, address);
            if (auto r = write_report(head); !r) return r;
            if (auto r = read_ack(Command::SetAddress); !r) return r;

            const auto half = std::span(part.data).subspan(h * kHalfSize, kHalfSize);
            for (std::size_t at = 0; at < half.size(); at += kDataPerReport) {
                const std::size_t n = std::min(kDataPerReport, half.size() - at);
                std::array<std::uint8_t, 65> report{0x00, 0x5A, cmd(Command::Data), 0x00,
                                                    static_cast<std::uint8_t>(n)};
                std::copy_n(half.begin() + static_cast<std::ptrdiff_t>(at), n, report.begin() + 5);
                if (auto r = write_report(report); !r) return r;
            }
            if (auto r = read_ack(Command::Data); !r) return r;
        }
        return {};
    }

    /// Has the bootloader compute the CRC of the part's 2 KiB of flash and compares it with
    /// the CRC of the part's bytes.
    Result crc_verify_part(const FilePart& part) {
        std::array<std::uint8_t, 9> request{0x00, 0x5A, cmd(Command::Crc)};
        put_be32(request.data() + 3, part.address);
        request[7] = 0x00;
        request[8] = 0x02;
        auto actual = request_word(request, Command::Crc);
        if (!actual) return std::unexpected(actual.error());
        const std::uint32_t expected = crc32::crc32(part.data);
        if (*actual != expected)
            return std::unexpected(error::Crc{part.address, expected, *actual});
        return {};
    }

    /// Sends 00 followed by the bytes (at most 64) as one output report.
    Result write(std::span<const std::uint8_t> bytes) {
        std::array<std::uint8_t, 65> report{};
        const std::size_t n = std::min<std::size_t>(bytes.size(), 64);
        std::copy_n(bytes.begin(), n, report.begin() + 1);
        return write_report(std::span(report.data(), n + 1));
    }

    D& device() { return device_; }
    const Timing& timing() const { return timing_; }

  private:
    static constexpr std::uint8_t cmd(Command c) { return static_cast<std::uint8_t>(c); }

    static void put_be32(std::uint8_t* out, std::uint32_t v) {
        out[0] = static_cast<std::uint8_t>(v >> 24);
        out[1] = static_cast<std::uint8_t>(v >> 16);
        out[2] = static_cast<std::uint8_t>(v >> 8);
        out[3] = static_cast<std::uint8_t>(v);
    }

    static error::IAPError disconnect() { return error::Device{quillon::error::Disconnect{}}; }

    Result write_report(std::span<const std::uint8_t> report) {
        if (!device_.write(report)) return std::unexpected(disconnect());
        return {};
    }

    /// Reads one reply into a zero-filled buffer; a wait that ends without a report is a lost
    /// device (nothing). Answers the number of bytes delivered.
    std::optional<std::size_t> read_reply(std::span<std::uint8_t> buffer) {
        auto got = device_.read_timeout(buffer, timing_.reply_timeout_ms);
        if (!got || *got == 0) return std::nullopt;
        return *got;
    }

    /// The acknowledgement of a data half must be delivered whole; for the other commands
    /// bytes not delivered count as 0x00.
    Result read_ack(Command command) {
        std::array<std::uint8_t, 4> reply{};
        auto got = read_reply(reply);
        if (!got) return std::unexpected(disconnect());
        const bool whole = command != Command::Data || *got >= reply.size();
        if (!whole || !check_ack_header(reply, command))
            return std::unexpected(error::AckHeader{cmd(command), reply[1]});
        return {};
    }

    Result simple(Command command) {
        if (auto r = write_report(std::array<std::uint8_t, 3>{0x00, 0x5A, cmd(command)}); !r)
            return r;
        return read_ack(command);
    }

    /// Writes the request and reads an 8-byte reply: the acknowledgement, then a big-endian u32.
    std::expected<std::uint32_t, error::IAPError> request_word(
        std::span<const std::uint8_t> request, Command command) {
        std::array<std::uint8_t, 8> reply{};
        if (!device_.write(request)) return std::unexpected(disconnect());
        auto got = read_reply(reply);
        if (!got) return std::unexpected(disconnect());
        if (!check_ack_header(std::span<const std::uint8_t, 4>(reply.data(), 4), command))
            return std::unexpected(error::AckHeader{cmd(command), reply[1]});
        if (*got < reply.size())
            return std::unexpected(error::InvalidData{short_reply_message(*got)});
        return (std::uint32_t{reply[4]} << 24) | (std::uint32_t{reply[5]} << 16) |
               (std::uint32_t{reply[6]} << 8) | std::uint32_t{reply[7]};
    }

    D device_;
    Timing timing_;
};

}  // namespace sorrel_studio_iap::iap
