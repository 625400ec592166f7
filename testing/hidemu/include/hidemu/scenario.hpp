#pragma once
// Emulated devices described in JSON, for running the real application over the preloaded
// emulator (libhidemu_preload.so reads the file named by HIDEMU_SCENARIO at its first use).
//
//   {"devices": [{"path": "/dev/hidraw0", "vendor_id": "0x5D3E", "product_id": 65031,
//                 "interface_number": 0, "serial": "S1", "manufacturer": "M", "product": "P",
//                 "responder": "ping"}]}
//
// Ids are numbers or strings in C notation ("0x5D3E"). Only "path" is required; "serial",
// "manufacturer" and "product" absent give devices without those strings. "responder" names a
// registered kind: "ping" (answers pings only), "none" (no answer; the default) and the keypads
// "keypad_4k", "keypad_3k", "keypad_21se" (members in keypads.hpp, keypad_from_json), the keyboard
// "tarn60" and the V3 keypad "keypad_v3" (keyboards.hpp, keyboard_from_json) and the
// bootloaders "old_bootloader", "studio_bootloader" (bootloaders.hpp) are built in.
// A packet device's entry may make it slow to answer some requests: "reply_delay_ms" maps
// request ids (as text, "11" or "0x0B") to the milliseconds each reply to them comes late
// (PacketDevice::delay_replies).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hidemu/hidemu.hpp"

namespace hidemu {

/// Makes the responder of one scenario device from its JSON entry (extra members are free); an
/// std::invalid_argument it throws is reported with the entry's index.
using ResponderFactory = std::function<std::shared_ptr<Responder>(const nlohmann::json& entry)>;

/// Registers (or replaces) a responder kind for scenarios.
void register_responder_kind(const std::string& kind, ResponderFactory factory);

/// Reads a scenario number: a JSON unsigned number or a string in C notation ("0x5D3E", "017",
/// "42") of at most `max`. Throws std::invalid_argument naming `member` otherwise.
std::uint64_t json_number(const nlohmann::json& value, const char* member, std::uint64_t max);

/// Adds the scenario's devices, in order. Throws std::invalid_argument naming the entry and the
/// member at fault; devices before the faulty entry stay added.
std::vector<Device> load_scenario(const nlohmann::json& scenario);
/// Reads and adds a scenario file. Throws std::invalid_argument when unreadable or invalid.
std::vector<Device> load_scenario_file(const std::string& path);

}  // namespace hidemu
