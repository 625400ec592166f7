#pragma once
// The application's command table: every command the pages can call, as declarations
// (command.hpp), and the shared state those commands take that belongs to the shell.

#include <string>
#include <string_view>
#include <vector>

#include "quillon_configurator/command.hpp"

namespace quillon_configurator::commands {

/// The firmware versions this build accepts for a family, answered by
/// `get_firmware_<family>_version`.
std::vector<std::string> accepted_firmware_4k();
std::vector<std::string> accepted_firmware_3k();
std::vector<std::string> accepted_firmware_21se();
std::vector<std::string> accepted_firmware_v3();
std::vector<std::string> accepted_firmware_kb();

/// Every declared command.
std::vector<dispatch::Command> application_commands();

/// Registers the shared HTTP client (5 s per request) and the update settings of the build,
/// unless the registry holds them already. Fails (throws) only when the HTTP library cannot be
/// set up.
void register_shell_state(dispatch::StateRegistry& states);

/// Registers the empty device slots (SE v2, 4-key, V3, keyboard, SE v2.1, old bootloader,
/// studio bootloader), then the HID context, which initialises the HID library and enumerates
/// once. Throws std::runtime_error when the HID library cannot be initialised.
void register_device_state(dispatch::StateRegistry& states);

}  // namespace quillon_configurator::commands
