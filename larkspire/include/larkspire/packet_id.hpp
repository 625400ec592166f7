#pragma once
// Packet identifiers of the protocol the Tarn60 keyboard and the V3 keypad speak.

#include <cstdint>
#include <optional>
#include <string_view>

namespace larkspire::packet_id {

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
    DebugValue = 50,
    DebugKeyState = 51,
    CalibrateKeyStatus = 52,
    GetKeyConfig = 100,
    SetKeyConfig = 102,
    SaveKeyConfig = 104,
    ClearKeyConfig = 106,
    GetHallConfig = 108,
    ClearHallConfig = 109,
};

/// The identifier with this value; none for every other value.
std::optional<PacketID> from_i64(std::int64_t value);
/// The identifier's name, as the logs show it ("GetStatus").
std::string_view name(PacketID id);

}  // namespace larkspire::packet_id
