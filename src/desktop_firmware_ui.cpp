/*
 * Serves the firmware UI's needs through the desktop app. Events are emitted to the app, and the
 * file picker and the modal progress window are both parented to the main window named by
 * ProgressWindow::kParent. That same window can be disabled while progress runs.
 */
#include "quillon_configurator/desktop_firmware_ui.hpp"

#include <desktop/configurator.hpp>
#include <desktop/dialog.hpp>

#include <stdexcept>

namespace quillon_configurator {

// Returns success once app_.emit returns; this sink never reports an error itself.
error::Result<void> AppEventSink::emit(std::string_view event, const nlohmann::json& payload) {
    app_.emit(std::string(event), payload);
    return {};
}

std::optional<std::filesystem::path> DesktopFirmwareUi::pick_file(const FileFilter& filter) {
    desktop::FileDialogOptions options;
    options.filters.push_back({filter.name, filter.extensions});
    options.parent = std::string(ProgressWindow::kParent);
    return desktop::open_file(options);
}

error::Result<void> DesktopFirmwareUi::open_modal_progress() {
    // A missing main window is thrown as a logic error, not returned as a Result.
    if (!app_.has_window(ProgressWindow::kParent))
        throw std::logic_error("the main window is missing");
    desktop::WindowConfig config = desktop::progress_window_config();
    config.title = std::string(ProgressWindow::kTitle);
    // A failure to create the window comes back wrapped as a Framework error.
    if (auto created = app_.create_window(std::move(config)); !created)
        return std::unexpected(error::Framework{created.error()});
    return {};
}

// Returns success unconditionally once set_enabled returns.
error::Result<void> DesktopFirmwareUi::disable_main_window() {
    app_.set_enabled(std::string(ProgressWindow::kParent), false);
    return {};
}

}  // namespace quillon_configurator
