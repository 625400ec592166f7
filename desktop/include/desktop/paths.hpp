#pragma once
// Per-user directories of an application, named by its identifier.

#include <filesystem>
#include <string_view>

namespace desktop {

/// The user's data directory followed by the identifier ($XDG_DATA_HOME or ~/.local/share):
/// where the pages' settings files live.
std::filesystem::path app_data_dir(std::string_view identifier);

/// The user's local data directory, the identifier, "logs": where the log file lives.
std::filesystem::path app_log_dir(std::string_view identifier);

}  // namespace desktop
