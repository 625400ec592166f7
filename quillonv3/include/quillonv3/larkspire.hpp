#pragma once
// The V3 keypad driver: seven hall-effect keys (0 to 6) and one ordinary key (7). It speaks the
// keyboard's protocol (larkspire/frame.hpp) with smaller live-value replies, and keeps the
// device form of its key configuration in a cache that the command layer fills and reads.

#include <array>
#include <cstdint>
#include <optional>

#include "larkspire/frame.hpp"
#include "quillonv3/cbor.hpp"

namespace quillonv3::larkspire {

using ::larkspire::frame::DeviceStatus;
using ::larkspire::frame::HallConfig;
using ::larkspire::frame::KeyRTStatus;
using ::larkspire::frame::KeyState;
using ::larkspire::frame::Timing;

/// Hall keys; the key states count the ordinary key too.
inline constexpr std::size_t kHallKeys = 7;
inline constexpr std::size_t kKeys = 8;

struct Family {
    static constexpr std::string_view kLogTarget = "quillonv3::larkspire";
    static constexpr std::string_view kSourceFile = "quillonv3/src/larkspire.cpp";
    static constexpr ::larkspire::frame::CheckLines kCheckLines = {71,  84,  97,  112, 123, 136,
                                                                   181, 196, 238, 252, 263, 274};
};

template <quillon::device::Device D>
class QuillonV3 : public ::larkspire::frame::Driver<D, Family> {
    using Base = ::larkspire::frame::Driver<D, Family>;
    using PacketID = ::larkspire::frame::PacketID;
    using Op = ::larkspire::frame::Op;

  public:
    /// The device form of the key configuration: what the last successful load_key_config
    /// read, or what the command layer put here; set_key_config sends it.
    std::optional<cbor::Device> key_cache;

    /// Builds the driver over an opened transport; nothing is sent.
    explicit QuillonV3(D device, Timing timing = {}) : Base(std::move(device), timing) {}

    /// Stores the firmware version (the V3 keypad has one device form only).
    quillon::error::Result<void> get_firmware_version() {
        return this->read_text(PacketID::GetFirmwareVersion, Op::GetFirmwareVersion,
                               this->firmware_version);
    }

    /// The state of the eight keys: DebugKeyState [0], 8 bytes.
    quillon::error::Result<std::array<KeyState, kKeys>> get_keystates() {
        return this->template by_parts<KeyState, kKeys, kKeys>(
            PacketID::DebugKeyState, ::larkspire::frame::decode_key_states<kKeys>);
    }
    /// The raw values of the hall keys: DebugValue [0], 14 bytes.
    quillon::error::Result<std::array<std::uint16_t, kHallKeys>> get_keyvalues() {
        return this->template by_parts<std::uint16_t, kHallKeys, kHallKeys>(
            PacketID::DebugValue, ::larkspire::frame::decode_key_values<kHallKeys>);
    }
    /// Whether each hall key is calibrated: CalibrateKeyStatus [0], 7 bytes.
    quillon::error::Result<std::array<bool, kHallKeys>> get_key_calibrate_status() {
        return this->template by_parts<bool, kHallKeys, kHallKeys>(
            PacketID::CalibrateKeyStatus, ::larkspire::frame::decode_calibration<kHallKeys>);
    }
    /// The hall calibration of the hall keys: GetHallConfig [0], which must be Ok, 42 bytes.
    quillon::error::Result<std::array<HallConfig, kHallKeys>> get_hall_config() {
        return this->template by_parts<HallConfig, kHallKeys, kHallKeys>(
            PacketID::GetHallConfig, ::larkspire::frame::decode_hall_configs<kHallKeys>,
            Op::GetHallConfig);
    }

    /// Reads the key configuration into the cache; a blob that does not decode is
    /// ConfigCborParseFailed and leaves the cache as it was. No range test here.
    quillon::error::Result<void> load_key_config() {
        auto reply = this->any(this->request_of(PacketID::GetKeyConfig));
        if (!reply) return std::unexpected(reply.error());
        auto device = cbor::CborConvertor::from_cbor(reply->data);
        if (!device) return std::unexpected(device.error());
        key_cache = std::move(*device);
        return {};
    }

    /// Sends the cached configuration (EmptyConfig, and nothing sent, when there is none). The
    /// keypad applies it; it keeps it across power cycles after save_key_config.
    quillon::error::Result<void> set_key_config() {
        if (!key_cache) return quillon::error::fail(quillon::error::EmptyConfig{});
        auto reply = this->checked(
            {this->raw(PacketID::SetKeyConfig), cbor::CborConvertor::to_cbor(*key_cache)},
            Op::SetKeyConfig);
        if (!reply) return std::unexpected(reply.error());
        return {};
    }
};

}  // namespace quillonv3::larkspire
