#pragma once
// Opening addresses in the user's default program (browser, mail, phone).

#include <expected>
#include <string>
#include <string_view>

namespace desktop {

/// Whether an address may be opened: only the schemes https, http, mailto and tel (any letter
/// case) with something after the colon.
bool link_allowed(std::string_view url);

/// Opens the address with the desktop's default handler. Any thread; the launch runs on the GUI
/// thread. Refused addresses fail at once with "refused to open {url}: only https, http, mailto
/// and tel links are opened"; a launch failure reports the system's text.
std::expected<void, std::string> open_url(std::string_view url);

}  // namespace desktop
