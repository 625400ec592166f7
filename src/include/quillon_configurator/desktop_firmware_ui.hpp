#pragma once
// The firmware commands' view of the desktop layer: events go to every window, the file dialog
// and the progress window are the desktop layer's.

#include <desktop/app.hpp>

#include "quillon_configurator/events.hpp"
#include "quillon_configurator/firmware_update.hpp"

namespace quillon_configurator {

/// Sends events to every window of the application.
class AppEventSink : public events::EventSink {
  public:
    explicit AppEventSink(desktop::App& app) : app_(app) {}
    error::Result<void> emit(std::string_view event, const nlohmann::json& payload) override;

  protected:
    desktop::App& app_;
};

/// The update's dialog, progress window and events over the application. Any thread but the
/// GUI thread (the dialog waits for the user; the window work is handed to the GUI thread).
class DesktopFirmwareUi : public FirmwareUpdateUi {
  public:
    explicit DesktopFirmwareUi(desktop::App& app) : events_(app), app_(app) {}

    std::optional<std::filesystem::path> pick_file(const FileFilter& filter) override;
    error::Result<void> open_modal_progress() override;
    error::Result<void> disable_main_window() override;
    error::Result<void> emit(std::string_view event, const nlohmann::json& payload) override {
        return events_.emit(event, payload);
    }

  private:
    AppEventSink events_;
    desktop::App& app_;
};

}  // namespace quillon_configurator
