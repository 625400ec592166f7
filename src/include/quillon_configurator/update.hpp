#pragma once
// The update check: the maker's update list, whether it names a version newer than the
// reference version, and the dialog that offers the maker's device page.

#include <string>
#include <string_view>
#include <vector>

#include "quillon_configurator/app_handle.hpp"
#include "quillon_configurator/command.hpp"
#include "quillon_configurator/error.hpp"
#include "quillon_configurator/http_client.hpp"
#include "quillon_configurator/version.hpp"

namespace quillon_configurator::update {

/// Where the update list and the device page are. Values of the build (CMake cache variables
/// QUILLON_UPDATE_ENDPOINT, QUILLON_UPDATE_CLIENT_KEY, QUILLON_DEVICE_PAGE), empty unless the
/// build sets them. Registered as shared state; tests register their own.
struct UpdateSettings {
    std::string endpoint;     // the update-list address, path "/device/app/", no query
    std::string client_key;   // 32 lower-case hexadecimal characters, sent as "from"
    std::string device_page;  // the maker's device page, ending in "#device"

    static UpdateSettings from_build();
};

/// The version the newest listed version is compared with: fixed, not the application's own.
inline constexpr std::string_view kReferenceVersion = "1.1.0";
inline constexpr std::string_view kDialogTitle = "Quillon Configurator";

/// Fetches and reads the update list; the failure is the one-line description of the HTTP
/// client or of the body's reader. Without an endpoint nothing is sent and it fails.
std::expected<std::vector<version::Version>, std::string> fetch_versions(
    const http::HttpClient& client, const UpdateSettings& settings);

/// `get_latest_version`: the list in the server's order, or the error "network".
error::Result<std::vector<version::Version>> get_latest_version(const http::HttpClient& client,
                                                                const UpdateSettings& settings);

/// `check_update`: whether the newest record is newer than the reference version; logs it as a
/// warning when it is. Of several newest records that compare equal, the first one counts.
bool check_update(const std::vector<version::Version>& list);

/// `open_update_url`: shows the Yes/No dialog with `text` and returns at once; Yes opens the
/// device page.
void open_update_url(const AppHandle& app, const UpdateSettings& settings, const std::string& text);

/// The declarations of the three commands.
std::vector<dispatch::Command> commands();

}  // namespace quillon_configurator::update
