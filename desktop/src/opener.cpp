#include "desktop/opener.hpp"

#include <gio/gio.h>

#include <array>

namespace desktop {

bool link_allowed(std::string_view url) {
    static constexpr std::array<std::string_view, 4> schemes{"https", "http", "mailto", "tel"};
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon + 1 == url.size()) return false;
    std::string scheme;
    for (char c : url.substr(0, colon))
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (auto allowed : schemes)
        if (scheme == allowed) return true;
    return false;
}

std::expected<void, std::string> open_url(std::string_view url) {
    std::string text(url);
    if (!link_allowed(text))
        return std::unexpected("refused to open " + text +
                               ": only https, http, mailto and tel links are opened");
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "cannot open " + text;
        g_clear_error(&error);
        return std::unexpected(message);
    }
    return {};
}

}  // namespace desktop
