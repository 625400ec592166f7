#include "desktop/paths.hpp"

#include <glib.h>

namespace desktop {

std::filesystem::path app_data_dir(std::string_view identifier) {
    return std::filesystem::path(g_get_user_data_dir()) / std::string(identifier);
}

std::filesystem::path app_log_dir(std::string_view identifier) {
    // The local data directory is the data directory on this platform.
    return std::filesystem::path(g_get_user_data_dir()) / std::string(identifier) / "logs";
}

}  // namespace desktop
