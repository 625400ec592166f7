#pragma once
// The application handle commands take as the parameter `app`: the desktop services a command
// may use, provided by the desktop layer at start-up and registered as shared state. Tests put
// their own implementations in.

#include <functional>
#include <memory>
#include <string>

namespace quillon_configurator {

namespace events {
class EventSink;
}
namespace cmdpreset {
class FileDialogs;
}
class FirmwareUpdateUi;

/// A message dialog with Yes and No.
struct QuestionDialog {
    std::string title;
    std::string message;
};

/// Shows dialogs. Implementations show them on the GUI thread and may be called from any
/// thread.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    /// Shows the dialog without a parent window and returns at once. `on_answer` is called
    /// once, on any thread, with true for Yes and false for No or a dialog closed otherwise;
    /// it is not called when the dialog cannot be shown.
    virtual void ask_yes_no(QuestionDialog dialog, std::function<void(bool yes)> on_answer) = 0;
};

/// Opens addresses with the desktop's default handler (HTTPS addresses in the default browser),
/// without waiting for it.
class LinkOpener {
  public:
    virtual ~LinkOpener() = default;
    /// False when the address could not be handed to the desktop.
    virtual bool open(const std::string& url) = 0;
};

struct AppHandle {
    std::shared_ptr<Dialogs> dialogs;
    std::shared_ptr<LinkOpener> links;
    /// Events to every window (the old-bootloader flush's "iap_process").
    std::shared_ptr<events::EventSink> events;
    /// The studio update's file dialog, progress window and events.
    std::shared_ptr<FirmwareUpdateUi> firmware;
    /// The preset files' native dialogs.
    std::shared_ptr<cmdpreset::FileDialogs> files;
};

}  // namespace quillon_configurator
