#pragma once
// The desktop's light or dark preference, read from the settings portal on the session bus.

#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_configurator::theme {

enum class ColorScheme { NoPreference, PreferDark, PreferLight };

/// Reads the portal's answer to "Read" (a tuple holding a variant, possibly a variant inside a
/// variant, holding an unsigned 32-bit number). Any other shape is no preference.
ColorScheme scheme_of_reply(GVariant* reply);

/// "light" for prefer light, "dark" otherwise.
std::string_view answer(ColorScheme scheme);

/// A client of the settings portal. Its connection is opened by the first query and kept;
/// concurrent queries share it.
class PortalClient {
  public:
    /// `address`: a bus address; none means the user's session bus. `bound`: how long one query
    /// waits for the portal altogether before it answers "dark".
    explicit PortalClient(std::optional<std::string> address = std::nullopt,
                          std::chrono::milliseconds bound = std::chrono::milliseconds(1500));
    ~PortalClient();
    PortalClient(const PortalClient&) = delete;
    PortalClient& operator=(const PortalClient&) = delete;

    /// "light" or "dark"; never fails: no bus, no portal, an error or an odd answer is "dark".
    std::string query();

  private:
    GDBusConnection* connection();

    std::optional<std::string> address_;
    std::chrono::milliseconds bound_;
    std::mutex mutex_;
    GDBusConnection* connection_ = nullptr;
};

/// The `get_theme` command: the answer of the process-wide client on the session bus. Blocks for
/// at most the client's bound; run it off the GUI thread.
std::string get_theme();

}  // namespace quillon_configurator::theme
