#pragma once
// The request-and-reply exchange of the second-generation keypads (4-key, SE v2, SE v2.1).
// One body serves the three families; a family supplies its traits (log target, the source
// positions of its reply-check lines, how its configuration writes are framed and logged).
//
// Requests go out as 65-byte output reports with a pause after each; a reply comes back as
// 64-byte input reports, each report after the first asked for with a continuation request
// carrying a sequence number.

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "quillon/device.hpp"
#include "quillon/error.hpp"
#include "quillon/hexdump.hpp"
#include "quillon/log.hpp"
#include "quillon/packet.hpp"

namespace quillon::keypad {

/// Packet identifiers of the keypad protocol.
enum class PacketID : std::uint8_t {
    Null = 0,
    Ok = 1,
    Bad = 2,
    Ping = 3,
    SetConfig = 5,
    GetConfig = 6,
    GetFirmwareVersion = 7,
    GetDeviceName = 8,
    CalibrationKey = 9,
    EraseFirmware = 10,
    Debug = 11,
    AutoConfig = 12,
    SetMiddlePoint = 13,
    ToggleKeyboard = 14,
    Reset = 15,
    GetStatus = 16,
    GetKeyConfig = 100,
    GetLightConfig = 101,
    SetKeyConfig = 102,
    SetLightConfig = 103,
    SaveKeyConfig = 104,
    SaveLightConfig = 105,
    ClearKeyConfig = 106,
    ClearLightConfig = 107,
    GetHallConfig = 108,
    ClearHallConfig = 109,
};

/// The identifier with this value; none for 4, 17 to 99 and 110 upwards (and negatives).
std::optional<PacketID> packet_id_from_i64(std::int64_t value);
/// The identifier's name, as the reply log shows it.
std::string_view name(PacketID id);

/// The operations whose reply is checked; each has its own source position in the
/// standard-error lines of a failed check.
enum class Op : std::uint8_t {
    GetDeviceName,
    GetFirmwareVersion,
    GetStatus,
    GetDebugValue,
    SetKeyConfig,
    SetLightConfig,
    SaveKeyConfig,
    SaveLightConfig,
    ClearKeyConfig,
    ClearLightConfig,
    ClearHallConfig,
    ResetMiddlePoint,
    CalibrationKey,
    EraseFirmware,
    ResetDevice,
    Count,
};

/// Line numbers of the first reply-check line of each operation, indexed by Op.
using CheckLines = std::array<int, static_cast<std::size_t>(Op::Count)>;

/// Pacing and bounds of the exchange. The pause paces the device after every output report;
/// tests replace it. Every wait for a report of a reply is bounded: a keypad that stops
/// answering fails the exchange instead of blocking the caller (and its device slot).
struct Timing {
    using Pause = void (*)(std::chrono::milliseconds);
    static void sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

    Pause pause = &Timing::sleep;
    std::chrono::milliseconds report_pause{5};
    /// Longest wait for one report of a reply (erase and calibration take a while).
    std::int32_t reply_timeout_ms = 10'000;
    /// Longest wait for one report of the reply to a ping.
    std::int32_t ping_timeout_ms = 1'000;
};

/// Which configurations the device holds, and whether its keys are calibrated and enabled.
struct DeviceStatus {
    bool key = false;
    std::optional<bool> light;
    bool hall = false;
    bool enabled = false;
    bool operator==(const DeviceStatus&) const = default;
};

namespace detail {

/// Writes the two standard-error lines of a failed reply check.
void print_check_failure(std::string_view source_dir, int line, const packet::Packet& reply);

}  // namespace detail

/// The exchange shared by the keypad drivers: framing, pacing, reply reading, ping and the
/// reply check. `Family` provides `kLogTarget`, `kSourceDir` and `kCheckLines`.
template <device::Device D, class Family>
class Exchange {
  public:
    explicit Exchange(D device, Timing timing = {})
        : device_(std::move(device)), timing_(timing), log_(log::get(Family::kLogTarget)) {}

    D& device() { return device_; }
    const Timing& timing() const { return timing_; }
    void set_timing(Timing timing) { timing_ = timing; }

    /// Frames the packet into reports and writes them, pausing after each. A failed write
    /// stops at once, without a pause.
    error::Result<void> write(packet::Packet packet) {
        log_request(packet);
        return send(std::move(packet).build_packets());
    }

    /// As write, with the length field at least 62 and a shorter payload padded to 62 bytes.
    error::Result<void> write_large(packet::Packet packet) {
        log_request(packet);
        return send(std::move(packet).build_packets_large());
    }

    /// Reads one reply, asking for each further report with a continuation request.
    error::Result<packet::Packet> read() {
        std::array<std::uint8_t, packet::kInputReportSize> buf{};
        if (auto r = read_report(buf, timing_.reply_timeout_ms); !r)
            return std::unexpected(r.error());
        log_->debug("收到数据包: {}", hex_dump(buf));

        const auto id = packet_id_from_i64(buf[0]);
        if (!id) return error::fail(error::InvalidPacket{});
        const std::size_t n = (std::size_t{buf[1]} << 8) | buf[2];
        std::vector<std::uint8_t> payload;
        payload.reserve(n);

        std::size_t pos = 3;
        std::uint8_t seq = 1;
        while (payload.size() < n) {
            if (pos == buf.size()) {
                buf.fill(0);
                pos = 0;
                if (auto w = write(packet::Packet::make(buf_id(*id), seq)); !w)
                    return std::unexpected(w.error());
                if (auto r = read_report(buf, timing_.reply_timeout_ms); !r)
                    return std::unexpected(r.error());
                ++seq;  // wraps from 255 to 0
            }
            payload.push_back(buf[pos++]);
        }
        packet::Packet reply{static_cast<std::uint8_t>(*id), std::move(payload)};
        log_reply(*id, reply);
        return reply;
    }

    /// Asks the device to answer Ping. No answer in time reads as an empty Null reply, so a
    /// silent keypad gives false, not an error.
    error::Result<bool> ping() {
        drain();
        if (auto w = write(packet::Packet{static_cast<std::uint8_t>(PacketID::Ping), {}}); !w)
            return std::unexpected(w.error());
        std::array<std::uint8_t, packet::kInputReportSize> buf{};
        auto got = device_.read_timeout(buf, timing_.ping_timeout_ms);
        if (!got) return error::fail(error::Disconnect{});

        const auto id = packet_id_from_i64(buf[0]);
        if (!id) return error::fail(error::InvalidPacket{});
        const std::size_t n = (std::size_t{buf[1]} << 8) | buf[2];
        std::vector<std::uint8_t> payload;
        payload.reserve(std::min<std::size_t>(n, packet::kInputReportSize - 3));
        std::size_t pos = 3;
        while (payload.size() < n) {
            if (pos == buf.size()) {
                // No continuation request is sent here. The answer depends on the id alone,
                // so the first report that does not come in time ends the wait.
                buf.fill(0);
                pos = 0;
                got = device_.read_timeout(buf, timing_.ping_timeout_ms);
                if (!got) return error::fail(error::Disconnect{});
                if (*got == 0) break;
            }
            payload.push_back(buf[pos++]);
        }
        packet::Packet reply{static_cast<std::uint8_t>(*id), std::move(payload)};
        log_reply(*id, reply);
        return *id == PacketID::Ping;
    }

    /// Sends a request and reads its reply. Input still waiting from an earlier exchange (a
    /// reply that came after its wait ended) is dropped first, so it is never taken as the
    /// answer to this request.
    error::Result<packet::Packet> request(packet::Packet packet, bool large = false) {
        drain();
        auto w = large ? write_large(std::move(packet)) : write(std::move(packet));
        if (!w) return std::unexpected(w.error());
        return read();
    }

    /// The reply check: passes an Ok reply; otherwise prints the two standard-error lines
    /// at the operation's source position and answers false.
    bool check(Op op, const packet::Packet& reply) const {
        if (reply.id == static_cast<std::uint8_t>(PacketID::Ok)) return true;
        detail::print_check_failure(Family::kSourceDir,
                                    Family::kCheckLines[static_cast<std::size_t>(op)], reply);
        return false;
    }

    spdlog::logger& logger() const { return *log_; }

  private:
    static std::uint8_t buf_id(PacketID id) { return static_cast<std::uint8_t>(id); }

    void log_request(const packet::Packet& p) {
        log_->debug("发送：{}", p.debug());
        log_->debug("总数据大小：{}", p.data.size());
    }

    error::Result<void> send(packet::PacketBuilder builder) {
        while (auto report = builder.next()) {
            log_->debug("raw：{}", hex_dump(*report));
            if (!device_.write(*report)) return error::fail(error::Disconnect{});
            timing_.pause(timing_.report_pause);
        }
        return {};
    }

    error::Result<void> read_report(std::span<std::uint8_t> buf, std::int32_t timeout_ms) {
        auto got = device_.read_timeout(buf, timeout_ms);
        if (!got) return error::fail(error::Disconnect{});
        if (*got == 0) {
            return error::fail(error::ReadFailed{error::IoError::timed_out(
                fmt::format("no report from the device within {} ms", timeout_ms))});
        }
        return {};
    }

    void drain() { (void)device_.clear_buffer(); }

    void log_reply(PacketID id, const packet::Packet& reply) {
        log_->debug("返回包: {}\n内容: {}", name(id), hex_dump(reply.data));
    }

    D device_;
    Timing timing_;
    std::shared_ptr<spdlog::logger> log_;
};

}  // namespace quillon::keypad
