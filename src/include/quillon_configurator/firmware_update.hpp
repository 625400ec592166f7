#pragma once
// The studio firmware update: asks for an Intel HEX file, checks it against the bootloader's
// application address, opens the modal progress window, writes every 2 KiB part, has the
// bootloader check every part by CRC and starts the new firmware, reporting "progress-update"
// (percent) after each part of each pass.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillon_configurator/device.hpp"
#include "quillon_configurator/error.hpp"
#include "quillon_configurator/events.hpp"
#include "quillon_configurator/slot_of.hpp"
#include "sorrel_studio_iap/iap.hpp"

namespace quillon_configurator {

inline constexpr std::string_view kProgressUpdateEvent = "progress-update";
inline constexpr std::string_view kUpdateLogTarget = "quillon_configurator";

using StudioClient = sorrel_studio_iap::iap::SorrelStudioIAP<device::HidDevice>;

/// A file-dialog filter: its name and extensions (without the dot).
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

/// The firmware file filter: "Firmware File", extension "hex".
FileFilter firmware_filter();

/// The progress window: label "progress", page "progress.html", the title below, inner size
/// 440 x 65, centred, neither resizable, minimizable, maximizable nor closable, a child of the
/// main window "main", which it disables while it is open.
struct ProgressWindow {
    static constexpr std::string_view kLabel = "progress";
    static constexpr std::string_view kPage = "progress.html";
    static constexpr std::string_view kTitle =
        "Sorrel Studio Firmware Updater - Operation Progress";
    static constexpr std::string_view kParent = "main";
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 65;
};

/// What the update needs of the desktop layer. Called on the command's worker thread; the
/// implementation carries the window work out on the GUI thread and waits for it.
class FirmwareUpdateUi : public events::EventSink {
  public:
    /// Shows the single-file dialog with the filter (no title, no start folder) and waits for
    /// the user; the chosen local file, or nothing when cancelled or not a local path.
    virtual std::optional<std::filesystem::path> pick_file(const FileFilter& filter) = 0;
    /// Opens the ProgressWindow as the child of "main" and registers its close-request handler,
    /// which enables "main" again (ignoring a failure) and lets the window close. A missing
    /// "main" is a broken invariant.
    virtual error::Result<void> open_modal_progress() = 0;
    /// Disables the main window "main".
    virtual error::Result<void> disable_main_window() = 0;
};

/// The percentage after part i of n in the write pass ((i + 1) / n x 90) and in the check pass
/// (90 + (i + 1) / n x 10), in 32-bit floating point.
float write_progress(std::size_t i, std::size_t n);
float check_progress(std::size_t i, std::size_t n);

/// The update on a connected client, from the file dialog on. true when written, verified and
/// started; false when no file was chosen; `InvalidFirmware` for a file that is unreadable, not
/// UTF-8, malformed, without data, or not at or above the bootloader's address with its first
/// part at it (checked before anything is written); `SorrelIap` for a bootloader failure;
/// `Framework` for a window or event failure. It never closes the progress window.
error::Result<bool> update_firmware(StudioClient& client, FirmwareUpdateUi& ui);

/// update_firmware_call: holds the studio slot (any SlotOf<StudioClient>) for the whole update;
/// `DeviceDisconnected` for an empty slot.
template <SlotOf<StudioClient> Slot>
error::Result<bool> update_firmware_call(Slot& slot, FirmwareUpdateUi& ui) {
    auto locked = slot.lock();
    if (!locked->has_value()) return std::unexpected(error::DeviceDisconnected{});
    return update_firmware(**locked, ui);
}

}  // namespace quillon_configurator
