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
#include "quillon/exchange.hpp"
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

using exchange::Framing;
using exchange::Timing;

/// Which configurations the device holds, and whether its keys are calibrated and enabled.
struct DeviceStatus {
    bool key = false;
    std::optional<bool> light;
    bool hall = false;
    bool enabled = false;
    bool operator==(const DeviceStatus&) const = default;
};

/// The keypads' protocol, as the shared exchange needs it. `Family` provides `kLogTarget`.
template <class Family>
struct Protocol {
    using Id = PacketID;
    static std::optional<Id> from_i64(std::int64_t value) { return packet_id_from_i64(value); }
    static std::string_view name(Id id) { return keypad::name(id); }
    static constexpr Id kOk = PacketID::Ok;
    static constexpr Id kPing = PacketID::Ping;
    static constexpr std::string_view kLogTarget = Family::kLogTarget;
    static constexpr bool kDumpOutgoing = true;
    static constexpr bool kLogEveryReport = false;
    static constexpr bool kLogPingReport = false;
};

/// The exchange of the keypad drivers. `Family` provides `kLogTarget`, `kSourceDir` and
/// `kCheckLines`.
template <device::Device D, class Family>
class Exchange : public exchange::Exchange<D, Protocol<Family>> {
  public:
    using exchange::Exchange<D, Protocol<Family>>::Exchange;

    /// The reply check: passes an Ok reply; otherwise prints the two standard-error lines
    /// at the operation's source position and answers false.
    bool check(Op op, const packet::Packet& reply) const {
        return this->check_reply(reply, fmt::format("{}/src/quillon", Family::kSourceDir),
                                 Family::kCheckLines[static_cast<std::size_t>(op)], 13);
    }
};

}  // namespace quillon::keypad
