#pragma once
// The keyboard preset commands: applying a preset to a configuration, and exporting a preset to
// a preset file or importing one from a file chosen in the native file dialogs.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "larkspire/config.hpp"
#include "quillon_configurator/device_preset.hpp"
#include "quillon_configurator/error.hpp"

namespace quillon_configurator::cmdpreset {

using device_preset::DevicePreset;

/// The only filter of both file dialogs.
inline constexpr std::string_view kFilterName = "Nimbo Config File";
inline constexpr std::string_view kExtension = "tcg";

/// What a file dialog is asked to show.
struct FileDialogRequest {
    std::string filter_name;
    std::string extension;
    std::string file_name;  // proposed name (save dialog only)
};

/// The native file dialogs, blocking the calling thread (never the GUI thread) until the user
/// answers. Nothing when the user cancelled or the answer is no local file path.
class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    virtual std::optional<std::filesystem::path> save_file(const FileDialogRequest& request) = 0;
    virtual std::optional<std::filesystem::path> open_file(const FileDialogRequest& request) = 0;
};

/// `gen_preset_kb`: a new preset of the configuration for the keyboard ("Tarn60").
DevicePreset gen_preset_kb(std::string_view name, const larkspire::config::Device& config);

/// `load_preset_kb`: the configuration with the preset applied. The 64 key settings only when
/// the preset holds exactly 64 (an absent rt_enabled counts as on); the layer at position 0
/// replaces the normal layer and the one at position 1 the Fn layer, each only when it holds
/// exactly 64 values; everything else stays.
larkspire::config::Device load_preset_kb(larkspire::config::Device config,
                                         const DevicePreset& preset);

/// The name proposed in the save dialog: the preset's name without path separators and
/// control characters ("preset" when nothing is left), ending in ".tcg" (added unless it ends
/// so already, in any letter case) so that the saved file shows under the import dialog's
/// filter.
std::string proposed_file_name(std::string_view name);

/// `save_preset_to_file`: asks for a file and writes the preset there as compact JSON, through
/// a temporary file in the same folder renamed over the target. Nothing (null) when the
/// dialog was cancelled; an Io error when the file could not be written, the target untouched.
error::Result<void> save_preset_to_file(FileDialogs& dialogs, const DevicePreset& preset);

/// `load_preset_from_file`: asks for a file and reads it as a preset. Nothing when the dialog
/// was cancelled; an Io error when the file cannot be read or is not a preset.
error::Result<std::optional<DevicePreset>> load_preset_from_file(FileDialogs& dialogs);

/// The file steps alone: the whole preset replaces the file's content, or nothing changes.
/// Only regular files are read or replaced (no folder, FIFO or symbolic link), up to
/// desktop::files::kMaxFileSize bytes; anything else is an Io error.
error::Result<void> write_preset_file(const std::filesystem::path& path,
                                      const DevicePreset& preset);
error::Result<DevicePreset> read_preset_file(const std::filesystem::path& path);

}  // namespace quillon_configurator::cmdpreset
