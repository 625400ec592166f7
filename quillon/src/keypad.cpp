/*
 * Checks raw integers against the keypad's accepted packet ID ranges and gives each PacketID a
 * display name. print_check_failure reports a reply that failed a check by writing its id and a
 * hex dump of its data to standard error.
 */
#include "quillon/keypad.hpp"

#include <cstdio>

namespace quillon::keypad {

std::optional<PacketID> packet_id_from_i64(std::int64_t value) {
    // Three ranges are accepted, 0–3, 5–16 and 100–109, which is 26 values in all. For example, 4
    // and 50 give nullopt, while 105 is cast straight to its PacketID.
    if ((value >= 0 && value <= 3) || (value >= 5 && value <= 16) ||
        (value >= 100 && value <= 109)) {
        return static_cast<PacketID>(value);
    }
    return std::nullopt;
}

std::string_view name(PacketID id) {
    switch (id) {
        case PacketID::Null:
            return "Null";
        case PacketID::Ok:
            return "Ok";
        case PacketID::Bad:
            return "Bad";
        case PacketID::Ping:
            return "Ping";
        case PacketID::SetConfig:
            return "SetConfig";
        case PacketID::GetConfig:
            return "GetConfig";
        case PacketID::GetFirmwareVersion:
            return "GetFirmwareVersion";
        case PacketID::GetDeviceName:
            return "GetDeviceName";
        case PacketID::CalibrationKey:
            return "CalibrationKey";
        case PacketID::EraseFirmware:
            return "EraseFirmware";
        case PacketID::Debug:
            return "Debug";
        case PacketID::AutoConfig:
            return "AutoConfig";
        case PacketID::SetMiddlePoint:
            return "SetMiddlePoint";
        case PacketID::ToggleKeyboard:
            return "ToggleKeyboard";
        case PacketID::Reset:
            return "Reset";
        case PacketID::GetStatus:
            return "GetStatus";
        case PacketID::GetKeyConfig:
            return "GetKeyConfig";
        case PacketID::GetLightConfig:
            return "GetLightConfig";
        case PacketID::SetKeyConfig:
            return "SetKeyConfig";
        case PacketID::SetLightConfig:
            return "SetLightConfig";
        case PacketID::SaveKeyConfig:
            return "SaveKeyConfig";
        case PacketID::SaveLightConfig:
            return "SaveLightConfig";
        case PacketID::ClearKeyConfig:
            return "ClearKeyConfig";
        case PacketID::ClearLightConfig:
            return "ClearLightConfig";
        case PacketID::GetHallConfig:
            return "GetHallConfig";
        case PacketID::ClearHallConfig:
            return "ClearHallConfig";
    }
    // Reached only when a PacketID holds a value that none of the cases names, such as one made by
    // a cast from an unchecked integer.
    return "Unknown";
}

}  // namespace quillon::keypad

namespace quillon::exchange {

// The dump is reported one line below the given position, so the two output lines carry line and
// line + 1 with the same file and column.
void print_check_failure(std::string_view file, int line, int column, const packet::Packet& reply) {
    // Straight to standard error, whatever the log level.
    const std::string text = fmt::format(
        "[{}:{}:{}] packet.id = {}\n"
        "[{}:{}:{}] packet.data.hex_dump() = {}\n",
        file, line, column, reply.id, file, line + 1, column, hex_dump(reply.data));
    // The whole text goes out in one write and is flushed at once, so the two lines stay together
    // and appear before any later output.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace quillon::exchange
