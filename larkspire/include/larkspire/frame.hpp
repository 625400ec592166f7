#pragma once
// What the Tarn60 keyboard driver and the V3 keypad driver share: the exchange of their packet
// protocol (over the exchange of every packet family, quillon/exchange.hpp), the live-value
// records and their decoders, and the operations both drivers carry out alike.
//
// A driver family supplies:
//
//   struct Family {
//       static constexpr std::string_view kLogTarget;    // "larkspire::larkspire"
//       static constexpr std::string_view kSourceFile;   // file in the reply-check lines
//       static constexpr CheckLines kCheckLines;         // line of each operation's check
//   };

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "larkspire/packet_id.hpp"
#include "quillon/codec/codec.hpp"
#include "quillon/exchange.hpp"
#include "quillon/keypad.hpp"
#include "quillon/keypad_driver.hpp"
#include "quillon/models.hpp"
#include "quillon/utf8.hpp"

namespace larkspire::frame {

using packet_id::PacketID;
using quillon::exchange::Timing;
using quillon::models::KeyRTStatus;
using quillon::models::KeyState;
/// Which configurations the device holds; `light` stays absent for this family.
using DeviceStatus = quillon::keypad::DeviceStatus;

/// The keyboard family's protocol, as the shared exchange needs it.
template <class Family>
struct Protocol {
    using Id = PacketID;
    static std::optional<Id> from_i64(std::int64_t value) { return packet_id::from_i64(value); }
    static std::string_view name(Id id) { return packet_id::name(id); }
    static constexpr Id kOk = PacketID::Ok;
    static constexpr Id kPing = PacketID::Ping;
    static constexpr std::string_view kLogTarget = Family::kLogTarget;
    static constexpr bool kDumpOutgoing = false;
    static constexpr bool kLogEveryReport = true;
    static constexpr bool kLogPingReport = true;
};

/// The operations whose reply is checked; each has its own line in the standard-error lines of
/// a failed check.
enum class Op : std::uint8_t {
    GetDeviceName,
    GetFirmwareVersion,
    GetStatus,
    ResetDevice,
    EraseFirmware,
    CalibrationKey,
    GetHallConfig,
    GetDebugValuePart,
    SetKeyConfig,
    SaveKeyConfig,
    ClearKeyConfig,
    ClearHallConfig,
    Count,
};
using CheckLines = std::array<int, static_cast<std::size_t>(Op::Count)>;
inline constexpr int kCheckColumn = 9;

/// A key's hall calibration.
struct HallConfig {
    std::uint16_t adc_min = 0;
    std::uint16_t adc_max = 0;
    std::uint16_t hall_middle = 0;

    static constexpr auto describe =
        quillon::codec::record("HallConfig", quillon::codec::field("adc_min", &HallConfig::adc_min),
                               quillon::codec::field("adc_max", &HallConfig::adc_max),
                               quillon::codec::field("hall_middle", &HallConfig::hall_middle));
    bool operator==(const HallConfig&) const = default;
};

// ---- decoders of the fixed-layout replies ------------------------------------------------
// Bytes are taken from the start of the payload; bytes after the last one needed are ignored.

/// Key states, one byte each; fewer than N bytes or a byte above 2 is InvalidPacket.
template <std::size_t N>
quillon::error::Result<std::array<KeyState, N>> decode_key_states(
    std::span<const std::uint8_t> payload) {
    std::array<KeyState, N> out{};
    if (payload.size() < N) return quillon::error::fail(quillon::error::InvalidPacket{});
    for (std::size_t i = 0; i < N; ++i) {
        const auto state = quillon::models::key_state_from_u8(payload[i]);
        if (!state) return quillon::error::fail(quillon::error::InvalidPacket{});
        out[i] = *state;
    }
    return out;
}

/// Calibration flags, one byte each, non-zero is true; fewer than N bytes is InvalidPacket.
template <std::size_t N>
quillon::error::Result<std::array<bool, N>> decode_calibration(
    std::span<const std::uint8_t> payload) {
    std::array<bool, N> out{};
    if (payload.size() < N) return quillon::error::fail(quillon::error::InvalidPacket{});
    for (std::size_t i = 0; i < N; ++i)
        out[i] = payload[i] != 0;
    return out;
}

/// Raw key values, u16 big-endian each; a short payload is ReadFailed.
template <std::size_t N>
quillon::error::Result<std::array<std::uint16_t, N>> decode_key_values(
    std::span<const std::uint8_t> payload) {
    std::array<std::uint16_t, N> out{};
    quillon::keypad::ByteReader r(payload);
    for (auto& v : out) {
        auto value = r.u16_be();
        if (!value) return std::unexpected(value.error());
        v = *value;
    }
    return out;
}

/// Hall records of six bytes: adc_max, adc_min, hall_middle (u16 big-endian each); a short
/// payload is ReadFailed.
template <std::size_t N>
quillon::error::Result<std::array<HallConfig, N>> decode_hall_configs(
    std::span<const std::uint8_t> payload) {
    std::array<HallConfig, N> out{};
    quillon::keypad::ByteReader r(payload);
    for (auto& h : out) {
        auto max = r.u16_be();
        if (!max) return std::unexpected(max.error());
        auto min = r.u16_be();
        if (!min) return std::unexpected(min.error());
        auto middle = r.u16_be();
        if (!middle) return std::unexpected(middle.error());
        h = HallConfig{*min, *max, *middle};
    }
    return out;
}

/// Live records of six bytes: adc and linear value (u16 big-endian), the press byte (half a
/// percent each), the key state. Decoded in order, field by field: the first short field is
/// ReadFailed, the first state above 2 InvalidPacket.
template <std::size_t N>
quillon::error::Result<std::array<KeyRTStatus, N>> decode_live_records(
    std::span<const std::uint8_t> payload) {
    std::array<KeyRTStatus, N> out{};
    quillon::keypad::ByteReader r(payload);
    for (auto& s : out) {
        auto adc = r.u16_be();
        if (!adc) return std::unexpected(adc.error());
        auto linear = r.u16_be();
        if (!linear) return std::unexpected(linear.error());
        auto press = r.u8();
        if (!press) return std::unexpected(press.error());
        auto state = quillon::keypad::read_key_state(r, /*wide=*/false);
        if (!state) return std::unexpected(state.error());
        s = KeyRTStatus{*adc, *linear, static_cast<float>(*press) * 0.5f, *state};
    }
    return out;
}

/// Key, hall and enabled flag from the first three bytes; fewer is ReadFailed.
quillon::error::Result<DeviceStatus> decode_status(std::span<const std::uint8_t> payload);

// ---- the operations both drivers share -------------------------------------------------

/// The body of both drivers: the exchange, the two texts the device reported, and the
/// operations that are the same on the keyboard and the V3 keypad. Every operation takes the
/// driver for exclusive use and blocks the calling thread until it is done.
template <quillon::device::Device D, class Family>
class Driver {
  public:
    using Exchange = quillon::exchange::Exchange<D, Protocol<Family>>;
    static constexpr std::string_view kCalibrationFailed = "校准轴体出错";
    static constexpr std::string_view kExchangeFailed = "数据交互时出错";

    /// The texts the device gave to the last successful name and version reads.
    std::optional<std::string> device_name;
    std::optional<std::string> firmware_version;

    explicit Driver(D device, Timing timing = {}) : x_(std::move(device), timing) {}

    D& device() { return x_.device(); }
    Exchange& exchange() { return x_; }

    /// Frames the packet into reports and writes them, 5 ms apart.
    quillon::error::Result<void> write(quillon::packet::Packet p) { return x_.write(std::move(p)); }
    /// Reads one reply, asking for each further report with a continuation request.
    quillon::error::Result<quillon::packet::Packet> read() { return x_.read(); }
    /// True when the device answers Ping within 1000 ms; false when it answers something
    /// else or nothing in time.
    quillon::error::Result<bool> ping() { return x_.ping(); }

    /// Stores the device's name; not valid UTF-8 is Utf8Error and keeps the old text.
    quillon::error::Result<void> get_device_name() {
        return read_text(PacketID::GetDeviceName, Op::GetDeviceName, device_name);
    }

    quillon::error::Result<DeviceStatus> get_status() {
        auto reply = checked(request_of(PacketID::GetStatus), Op::GetStatus);
        if (!reply) return std::unexpected(reply.error());
        return decode_status(reply->data);
    }

    quillon::error::Result<void> reset_device() { return plain(PacketID::Reset, Op::ResetDevice); }
    /// A refusal is Other "数据交互时出错".
    quillon::error::Result<void> erase_firmware() {
        return plain(PacketID::EraseFirmware, Op::EraseFirmware, kExchangeFailed);
    }
    /// Calibrates the keys of these indices (none: as the device decides). A refusal is Other
    /// "校准轴体出错".
    quillon::error::Result<void> calibration_key(std::span<const std::uint8_t> keys) {
        quillon::packet::Packet p{raw(PacketID::CalibrationKey), {keys.begin(), keys.end()}};
        auto reply = checked(std::move(p), Op::CalibrationKey, kCalibrationFailed);
        if (!reply) return std::unexpected(reply.error());
        return {};
    }
    quillon::error::Result<void> save_key_config() {
        return plain(PacketID::SaveKeyConfig, Op::SaveKeyConfig);
    }
    quillon::error::Result<void> clear_key_config() {
        return plain(PacketID::ClearKeyConfig, Op::ClearKeyConfig);
    }
    quillon::error::Result<void> clear_hall_config() {
        return plain(PacketID::ClearHallConfig, Op::ClearHallConfig);
    }

    /// The live values of one part of eight keys (on the keyboard keys 8 × part to 8 × part +
    /// 7). The request goes without pauses; the index is sent as it is.
    quillon::error::Result<std::array<KeyRTStatus, 8>> get_debug_value_part(std::uint8_t part) {
        auto reply = checked(quillon::packet::Packet::make(raw(PacketID::Debug), part),
                             Op::GetDebugValuePart, {}, quillon::exchange::Framing::Unpaced);
        if (!reply) return std::unexpected(reply.error());
        return decode_live_records<8>(reply->data);
    }

  protected:
    static constexpr std::uint8_t raw(PacketID id) { return static_cast<std::uint8_t>(id); }
    static quillon::packet::Packet request_of(PacketID id) { return {raw(id), {}}; }

    /// One exchange whose reply is used whatever its identifier.
    quillon::error::Result<quillon::packet::Packet> any(quillon::packet::Packet p) {
        return x_.request(std::move(p));
    }

    /// One exchange with the reply check: a reply other than Ok prints the two standard-error
    /// lines and is UnexceptedResponse holding it, or Other with the operation's text.
    quillon::error::Result<quillon::packet::Packet> checked(
        quillon::packet::Packet p, Op op, std::string_view fixed_text = {},
        quillon::exchange::Framing framing = quillon::exchange::Framing::Paced) {
        auto reply = x_.request(std::move(p), framing);
        if (!reply) return reply;
        if (!x_.check_reply(*reply, Family::kSourceFile,
                            Family::kCheckLines[static_cast<std::size_t>(op)], kCheckColumn)) {
            if (!fixed_text.empty()) return quillon::error::fail(quillon::error::Other{fixed_text});
            return quillon::error::fail(quillon::error::UnexceptedResponse{std::move(*reply)});
        }
        return reply;
    }

    quillon::error::Result<void> plain(PacketID id, Op op, std::string_view fixed_text = {}) {
        auto reply = checked(request_of(id), op, fixed_text);
        if (!reply) return std::unexpected(reply.error());
        return {};
    }

    quillon::error::Result<void> read_text(PacketID id, Op op, std::optional<std::string>& field) {
        auto reply = checked(request_of(id), op);
        if (!reply) return std::unexpected(reply.error());
        auto text = quillon::utf8::from_utf8(reply->data);
        if (!text) return quillon::error::fail(quillon::error::Utf8Error{text.error()});
        field = std::move(*text);
        return {};
    }

    /// Sends `id` with the index byte for each part in turn, decoding each reply's payload
    /// into its slice of `out`; the first failure ends the operation.
    template <class T, std::size_t Total, std::size_t PerPart, class Decode>
    quillon::error::Result<std::array<T, Total>> by_parts(PacketID id, Decode decode,
                                                          std::optional<Op> check = {}) {
        std::array<T, Total> out{};
        for (std::size_t part = 0; part * PerPart < Total; ++part) {
            auto p = quillon::packet::Packet::make(raw(id), static_cast<std::uint8_t>(part));
            auto reply = check ? checked(std::move(p), *check) : any(std::move(p));
            if (!reply) return std::unexpected(reply.error());
            auto values = decode(std::span<const std::uint8_t>(reply->data));
            if (!values) return std::unexpected(values.error());
            const std::size_t first = part * PerPart;
            for (std::size_t i = 0; i < values->size() && first + i < Total; ++i)
                out[first + i] = (*values)[i];
        }
        return out;
    }

    Exchange x_;
};

}  // namespace larkspire::frame
