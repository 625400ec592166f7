#pragma once
// The second-generation keypad driver: one body for the 4-key, SE v2 and SE v2.1 keypads.
// Each family library instantiates it with its traits:
//
//   struct Family {
//       static constexpr std::string_view kLogTarget;     // "quillon4k::quillon"
//       static constexpr std::string_view kSourceDir;     // directory in the reply-check lines
//       static constexpr keypad::CheckLines kCheckLines;  // line of each operation's check
//       static constexpr bool kLargeSets;                 // configuration writes padded to 62
//       static constexpr log::Level kConfigLogLevel;      // level of the configuration logs
//       using Keyboard; using Light;                      // described device-form records
//       using DebugValues;                                // live values
//       static error::Result<DebugValues> decode_debug(std::span<const std::uint8_t>);
//   };
//
// The records travel as their CBOR blobs and are logged in their debug form, both from their
// descriptions.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillon/codec/codec.hpp"
#include "quillon/keypad.hpp"
#include "quillon/models.hpp"
#include "quillon/utf8.hpp"

namespace quillon::keypad {

/// Reads big-endian fields off a reply payload; running past its end is ReadFailed.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    error::Result<std::uint8_t> u8() {
        if (pos_ + 1 > bytes_.size()) return eof();
        return bytes_[pos_++];
    }
    error::Result<std::uint16_t> u16_be() {
        if (pos_ + 2 > bytes_.size()) return eof();
        const auto v = static_cast<std::uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]);
        pos_ += 2;
        return v;
    }

  private:
    static std::unexpected<error::Error> eof() {
        return error::fail(error::ReadFailed{error::IoError::unexpected_eof()});
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

/// A key state of one byte (`wide`: two bytes, big-endian); anything above 2 is InvalidPacket,
/// tested as soon as it has been read.
inline error::Result<models::KeyState> read_key_state(ByteReader& r, bool wide) {
    std::uint16_t value = 0;
    if (wide) {
        auto v = r.u16_be();
        if (!v) return std::unexpected(v.error());
        value = *v;
    } else {
        auto v = r.u8();
        if (!v) return std::unexpected(v.error());
        value = *v;
    }
    if (value > 2) return error::fail(error::InvalidPacket{});
    return static_cast<models::KeyState>(value);
}

/// One hall key's live reading: adc, linear and press value (u16 big-endian each; the press
/// value times `press_scale` is the percentage), then its state.
inline error::Result<models::KeyRTStatus> read_key_status(ByteReader& r, float press_scale,
                                                          bool wide_state) {
    models::KeyRTStatus s;
    auto adc = r.u16_be();
    if (!adc) return std::unexpected(adc.error());
    auto linear = r.u16_be();
    if (!linear) return std::unexpected(linear.error());
    auto press = r.u16_be();
    if (!press) return std::unexpected(press.error());
    auto state = read_key_state(r, wide_state);
    if (!state) return std::unexpected(state.error());
    s.adc_value = *adc;
    s.linear_value = *linear;
    s.press_percentage = static_cast<float>(*press) * press_scale;
    s.key_state = *state;
    return s;
}

template <device::Device D, class Family>
class Quillon {
  public:
    using Keyboard = typename Family::Keyboard;
    using Light = typename Family::Light;
    using DebugValues = typename Family::DebugValues;

    /// Texts the device gave to the last name and version reads.
    std::optional<std::string> device_name;
    std::optional<std::string> firmware_version;
    /// Device-form records last loaded from the device or put here by the command layer; the
    /// set operations send them.
    std::optional<Light> light_cache;
    std::optional<Keyboard> key_cache;

    explicit Quillon(D device, Timing timing = {}) : x_(std::move(device), timing) {}

    D& device() { return x_.device(); }
    Exchange<D, Family>& exchange() { return x_; }

    error::Result<void> write(packet::Packet p) { return x_.write(std::move(p)); }
    error::Result<void> write_large(packet::Packet p) requires Family::kLargeSets {
        return x_.write_large(std::move(p));
    }
    error::Result<packet::Packet> read() { return x_.read(); }
    error::Result<bool> ping() { return x_.ping(); }

    error::Result<void> get_device_name() {
        return read_text(PacketID::GetDeviceName, Op::GetDeviceName, device_name);
    }
    error::Result<void> get_firmware_version() {
        return read_text(PacketID::GetFirmwareVersion, Op::GetFirmwareVersion, firmware_version);
    }

    error::Result<DeviceStatus> get_status() {
        auto reply = checked(PacketID::GetStatus, Op::GetStatus);
        if (!reply) return std::unexpected(reply.error());
        ByteReader r(reply->data);
        std::array<bool, 4> flags{};
        for (auto& f : flags) {
            auto b = r.u8();
            if (!b) return std::unexpected(b.error());
            f = *b != 0;
        }
        return DeviceStatus{flags[0], flags[1], flags[2], flags[3]};
    }

    error::Result<DebugValues> get_debug_value() {
        auto reply = checked(PacketID::Debug, Op::GetDebugValue);
        if (!reply) return std::unexpected(reply.error());
        return Family::decode_debug(reply->data);
    }

    /// Loads the key configuration into key_cache. The reply's id is not looked at: whatever
    /// comes back is decoded, and the cache is replaced only when that succeeds.
    error::Result<void> load_key_config() { return load(PacketID::GetKeyConfig, key_cache); }
    error::Result<void> load_light_config() { return load(PacketID::GetLightConfig, light_cache); }

    error::Result<void> set_key_config() {
        return set(PacketID::SetKeyConfig, Op::SetKeyConfig, key_cache, "写入键盘配置：");
    }
    error::Result<void> set_light_config() {
        return set(PacketID::SetLightConfig, Op::SetLightConfig, light_cache, "写入灯光配置：");
    }

    error::Result<void> save_key_config() {
        return plain(PacketID::SaveKeyConfig, Op::SaveKeyConfig);
    }
    error::Result<void> save_light_config() {
        return plain(PacketID::SaveLightConfig, Op::SaveLightConfig);
    }
    error::Result<void> clear_key_config() {
        return plain(PacketID::ClearKeyConfig, Op::ClearKeyConfig);
    }
    error::Result<void> clear_light_config() {
        return plain(PacketID::ClearLightConfig, Op::ClearLightConfig);
    }
    error::Result<void> clear_hall_config() {
        return plain(PacketID::ClearHallConfig, Op::ClearHallConfig);
    }
    error::Result<void> reset_middle_point() {
        return plain(PacketID::SetMiddlePoint, Op::ResetMiddlePoint, kCalibrationFailed);
    }
    error::Result<void> calibration_key() {
        return plain(PacketID::CalibrationKey, Op::CalibrationKey, kCalibrationFailed);
    }
    error::Result<void> erase_firmware() {
        return plain(PacketID::EraseFirmware, Op::EraseFirmware, kExchangeFailed);
    }
    error::Result<void> reset_device() { return plain(PacketID::Reset, Op::ResetDevice); }

    static constexpr std::string_view kCalibrationFailed = "在校准轴体时出错";
    static constexpr std::string_view kExchangeFailed = "数据交互时出错";

  private:
    static packet::Packet request_of(PacketID id) {
        return packet::Packet{static_cast<std::uint8_t>(id), {}};
    }

    /// One exchange with the reply check; a failed check is UnexceptedResponse holding the
    /// reply, or Other with the operation's fixed text.
    error::Result<packet::Packet> checked(PacketID id, Op op, std::string_view fixed_text = {}) {
        auto reply = x_.request(request_of(id));
        if (!reply) return reply;
        if (!x_.check(op, *reply)) {
            if (!fixed_text.empty()) return error::fail(error::Other{fixed_text});
            return error::fail(error::UnexceptedResponse{std::move(*reply)});
        }
        return reply;
    }

    error::Result<void> plain(PacketID id, Op op, std::string_view fixed_text = {}) {
        auto reply = checked(id, op, fixed_text);
        if (!reply) return std::unexpected(reply.error());
        return {};
    }

    error::Result<void> read_text(PacketID id, Op op, std::optional<std::string>& field) {
        auto reply = checked(id, op);
        if (!reply) return std::unexpected(reply.error());
        auto text = utf8::from_utf8(reply->data);
        if (!text) return error::fail(error::Utf8Error{text.error()});
        field = std::move(*text);
        return {};
    }

    template <class Record>
    error::Result<void> load(PacketID id, std::optional<Record>& cache) {
        auto reply = x_.request(request_of(id));
        if (!reply) return std::unexpected(reply.error());
        auto record = codec::cbor::decode_config<Record>(reply->data);
        if (!record) return std::unexpected(record.error());
        cache = std::move(*record);
        return {};
    }

    template <class Record>
    error::Result<void> set(PacketID id, Op op, const std::optional<Record>& cache,
                            std::string_view log_prefix) {
        if (!cache) return error::fail(error::EmptyConfig{});
        x_.logger().log(Family::kConfigLogLevel, "{}{}", log_prefix, codec::to_debug(*cache));
        packet::Packet p{static_cast<std::uint8_t>(id), codec::cbor::encode(*cache)};
        auto reply = x_.request(std::move(p), Family::kLargeSets ? Framing::Large : Framing::Paced);
        if (!reply) return std::unexpected(reply.error());
        if (!x_.check(op, *reply)) return error::fail(error::UnexceptedResponse{std::move(*reply)});
        return {};
    }

    Exchange<D, Family> x_;
};

}  // namespace quillon::keypad
