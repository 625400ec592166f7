#pragma once
// The Tarn60 keyboard driver: 64 hall-effect keys, a normal and an Fn layer. Every operation is
// one or more request-and-reply exchanges (larkspire/frame.hpp); the key configuration travels
// as a CBOR blob in the current device form, or in the older one for firmware "0.1.2".

#include <array>
#include <cstdint>
#include <span>

#include "larkspire/cbor.hpp"
#include "larkspire/config.hpp"
#include "larkspire/frame.hpp"

namespace larkspire::larkspire {

using frame::DeviceStatus;
using frame::HallConfig;
using frame::KeyRTStatus;
using frame::KeyState;
using frame::Timing;

inline constexpr std::size_t kKeys = 64;

struct Family {
    static constexpr std::string_view kLogTarget = "larkspire::larkspire";
    static constexpr std::string_view kSourceFile = "tarn60/src/larkspire.cpp";
    static constexpr frame::CheckLines kCheckLines = {88,  101, 114, 130, 141, 154,
                                                      222, 241, 301, 315, 326, 337};
};

/// The firmware whose keyboards keep the older device form.
inline constexpr std::string_view kOlderFormVersion = "0.1.2";

template <quillon::device::Device D>
class Larkspire : public frame::Driver<D, Family> {
    using Base = frame::Driver<D, Family>;
    using Base::any;
    using Base::checked;
    using Base::raw;
    using Base::request_of;

  public:
    /// Builds the driver over an opened transport; nothing is sent.
    explicit Larkspire(D device, Timing timing = {}) : Base(std::move(device), timing) {}

    /// Whether the keyboard keeps the older device form (its last reported firmware was
    /// exactly "0.1.2").
    bool older_form() const { return older_form_; }

    /// Stores the firmware version and whether it selects the older device form. A failure
    /// keeps both.
    quillon::error::Result<void> get_firmware_version() {
        auto r = this->read_text(frame::PacketID::GetFirmwareVersion, frame::Op::GetFirmwareVersion,
                                 this->firmware_version);
        if (r) older_form_ = *this->firmware_version == kOlderFormVersion;
        return r;
    }

    /// The state of every key: DebugKeyState [0] and [1], 32 bytes each.
    quillon::error::Result<std::array<KeyState, kKeys>> get_keystates() {
        return this->template by_parts<KeyState, kKeys, 32>(frame::PacketID::DebugKeyState,
                                                            frame::decode_key_states<32>);
    }
    /// The raw value of every key: DebugValue [0], [1], [2] with 30, 30 and 4 values.
    quillon::error::Result<std::array<std::uint16_t, kKeys>> get_keyvalues() {
        std::size_t part = 0;
        return this->template by_parts<std::uint16_t, kKeys, 30>(
            frame::PacketID::DebugValue,
            [&part](std::span<const std::uint8_t> payload)
                -> quillon::error::Result<std::vector<std::uint16_t>> {
                auto values = part++ < 2 ? to_vector(frame::decode_key_values<30>(payload))
                                         : to_vector(frame::decode_key_values<4>(payload));
                return values;
            });
    }
    /// Whether each key is calibrated: CalibrateKeyStatus [0] and [1], 32 bytes each.
    quillon::error::Result<std::array<bool, kKeys>> get_key_calibrate_status() {
        return this->template by_parts<bool, kKeys, 32>(frame::PacketID::CalibrateKeyStatus,
                                                        frame::decode_calibration<32>);
    }
    /// The hall calibration of every key: GetHallConfig [0] to [7], eight keys each.
    quillon::error::Result<std::array<HallConfig, kKeys>> get_hall_config() {
        return this->template by_parts<HallConfig, kKeys, 8>(frame::PacketID::GetHallConfig,
                                                             frame::decode_hall_configs<8>,
                                                             frame::Op::GetHallConfig);
    }
    /// The live values of all keys: the eight parts in order; the first failing part ends it.
    quillon::error::Result<std::array<KeyRTStatus, kKeys>> get_debug_value() {
        std::array<KeyRTStatus, kKeys> out{};
        for (std::uint8_t part = 0; part < 8; ++part) {
            auto values = this->get_debug_value_part(part);
            if (!values) return std::unexpected(values.error());
            std::copy(values->begin(), values->end(), out.begin() + part * 8);
        }
        return out;
    }

    /// Reads the key configuration in the keyboard's device form and converts it, testing
    /// every range. The firmware version is read first when it is not known yet, since it
    /// selects the form.
    quillon::error::Result<config::Device> load_key_config() {
        if (auto v = know_version(); !v) return std::unexpected(v.error());
        auto reply = any(request_of(frame::PacketID::GetKeyConfig));
        if (!reply) return std::unexpected(reply.error());
        if (older_form_) {
            auto old = cbor::device_old_from_cbor(reply->data);
            if (!old) return std::unexpected(old.error());
            return config::Device::try_from(*old);
        }
        auto current = cbor::device_from_cbor(reply->data);
        if (!current) return std::unexpected(current.error());
        return config::Device::try_from(*current);
    }

    /// Sends the configuration in the keyboard's device form (the older form drops the SOCD
    /// pairs). The keyboard applies it; it keeps it across power cycles after
    /// save_key_config. The firmware version is read first when it is not known yet.
    quillon::error::Result<void> set_key_config(const config::Device& device) {
        if (auto v = know_version(); !v) return std::unexpected(v.error());
        std::vector<std::uint8_t> blob = older_form_ ? cbor::to_cbor(cbor::DeviceOld::from(device))
                                                     : cbor::to_cbor(cbor::Device::from(device));
        auto reply =
            checked({raw(frame::PacketID::SetKeyConfig), std::move(blob)}, frame::Op::SetKeyConfig);
        if (!reply) return std::unexpected(reply.error());
        return {};
    }

  private:
    template <std::size_t N>
    static quillon::error::Result<std::vector<std::uint16_t>> to_vector(
        quillon::error::Result<std::array<std::uint16_t, N>> values) {
        if (!values) return std::unexpected(values.error());
        return std::vector<std::uint16_t>(values->begin(), values->end());
    }

    quillon::error::Result<void> know_version() {
        if (this->firmware_version) return {};
        return get_firmware_version();
    }

    bool older_form_ = false;
};

}  // namespace larkspire::larkspire
