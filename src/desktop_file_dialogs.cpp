/*
 * Shows the native save and open dialogs for a file request. Both are built from the same options:
 * one filter named after the request with its single extension, plus the suggested file name. An
 * empty optional means no path came back.
 */
#include "quillon_configurator/desktop_file_dialogs.hpp"

#include "desktop/dialog.hpp"

namespace quillon_configurator {
namespace {

desktop::FileDialogOptions options(const cmdpreset::FileDialogRequest& request) {
    desktop::FileDialogOptions o;
    o.filters.push_back({request.filter_name, {request.extension}});
    o.file_name = request.file_name;
    return o;
}

}  // namespace

std::optional<std::filesystem::path> DesktopFileDialogs::save_file(
    const cmdpreset::FileDialogRequest& request) {
    return desktop::save_file(options(request));
}

std::optional<std::filesystem::path> DesktopFileDialogs::open_file(
    const cmdpreset::FileDialogRequest& request) {
    return desktop::open_file(options(request));
}

}  // namespace quillon_configurator
