/*
 * Maps packet identifiers to their log names, and integers back to identifiers, through one table
 * that lists every enumerator once. Both lookups scan the table in order and stop at the first
 * match. An enumerator added to the enum but not to the table would be named Unknown, and from_i64
 * would not recognise it.
 */
#include "larkspire/packet_id.hpp"

#include <array>
#include <utility>

namespace larkspire::packet_id {
namespace {

// The declared size must equal the entry count: more initialisers do not compile, and fewer would
// leave trailing pairs of Null and an empty name.
constexpr std::array<std::pair<PacketID, std::string_view>, 25> kNames{{
    {PacketID::Null, "Null"},
    {PacketID::Ok, "Ok"},
    {PacketID::Bad, "Bad"},
    {PacketID::Ping, "Ping"},
    {PacketID::SetConfig, "SetConfig"},
    {PacketID::GetConfig, "GetConfig"},
    {PacketID::GetFirmwareVersion, "GetFirmwareVersion"},
    {PacketID::GetDeviceName, "GetDeviceName"},
    {PacketID::CalibrationKey, "CalibrationKey"},
    {PacketID::EraseFirmware, "EraseFirmware"},
    {PacketID::Debug, "Debug"},
    {PacketID::AutoConfig, "AutoConfig"},
    {PacketID::SetMiddlePoint, "SetMiddlePoint"},
    {PacketID::ToggleKeyboard, "ToggleKeyboard"},
    {PacketID::Reset, "Reset"},
    {PacketID::GetStatus, "GetStatus"},
    {PacketID::DebugValue, "DebugValue"},
    {PacketID::DebugKeyState, "DebugKeyState"},
    {PacketID::CalibrateKeyStatus, "CalibrateKeyStatus"},
    {PacketID::GetKeyConfig, "GetKeyConfig"},
    {PacketID::SetKeyConfig, "SetKeyConfig"},
    {PacketID::SaveKeyConfig, "SaveKeyConfig"},
    {PacketID::ClearKeyConfig, "ClearKeyConfig"},
    {PacketID::GetHallConfig, "GetHallConfig"},
    {PacketID::ClearHallConfig, "ClearHallConfig"},
}};

}  // namespace

std::optional<PacketID> from_i64(std::int64_t value) {
    for (const auto& [id, text] : kNames) {
        // The identifier is widened to the value's type, never the value narrowed, so negatives,
        // 4, and anything above 255 all give none.
        if (static_cast<std::int64_t>(id) == value) return id;
    }
    return std::nullopt;
}

std::string_view name(PacketID id) {
    for (const auto& [known, text] : kNames) {
        if (known == id) return text;
    }
    // Reached only for a value cast into PacketID that the table lacks.
    return "Unknown";
}

}  // namespace larkspire::packet_id
