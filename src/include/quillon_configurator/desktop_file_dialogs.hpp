#pragma once
// The preset commands' file dialogs over the desktop layer's native dialogs (shown on the GUI
// thread, without a title or start folder, over the main window).

#include "quillon_configurator/cmdpreset.hpp"

namespace quillon_configurator {

class DesktopFileDialogs : public cmdpreset::FileDialogs {
  public:
    std::optional<std::filesystem::path> save_file(
        const cmdpreset::FileDialogRequest& request) override;
    std::optional<std::filesystem::path> open_file(
        const cmdpreset::FileDialogRequest& request) override;
};

}  // namespace quillon_configurator
