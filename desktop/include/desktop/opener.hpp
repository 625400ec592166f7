#pragma once
// Opening addresses in the user's default program (browser, mail, phone).

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace desktop {

/// The longest address handed to the system, in bytes.
inline constexpr std::size_t kMaxLinkLength = 8192;

/// The address to hand to the system for `url`, or why it is refused. Only the schemes https,
/// http, mailto and tel (any letter case) with something after the colon, at most
/// `kMaxLinkLength` bytes; https and http addresses need "//" and a host. A mailto address keeps
/// only its "to", "cc", "bcc", "subject" and "body" fields (names in any letter case,
/// percent-encoded or not), in their order: some mail programs take other fields for files to
/// attach. A '&' before the first '?' begins the fields too, and a ';' is written "%3B". Other
/// addresses stay as they were.
std::expected<std::string, std::string> link_to_open(std::string_view url);

/// Opens the address with the desktop's default handler, on the calling thread. Refused
/// addresses fail at once with the refusal of `link_to_open` ("refused to open {url}: only
/// https, http, mailto and tel links are opened", ...); a launch failure reports the system's
/// text.
std::expected<void, std::string> open_url(std::string_view url);

}  // namespace desktop
