#include "desktop/opener.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <iterator>

namespace desktop {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = g_ascii_tolower(c);
    return out;
}

// The host of an address's authority ("//user@host:port/..."): empty when there is none.
std::string_view host_of(std::string_view rest) {
    if (!rest.starts_with("//")) return {};
    std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

// A mail field's name as a mail program reads it: percent-decoded, in lower case (as written
// when it does not decode).
std::string field_name(std::string_view field) {
    std::string_view name = field.substr(0, field.find('='));
    std::string text(name);
    if (char* decoded = g_uri_unescape_string(text.c_str(), nullptr)) {
        text = decoded;
        g_free(decoded);
    }
    return lower(text);
}

// The fields a mail link may fill in. A mail program may take others for files to attach or
// headers to set, so only these are kept.
bool allowed_field(std::string_view field) {
    static constexpr std::string_view kAllowed[] = {"to", "cc", "bcc", "subject", "body"};
    return std::ranges::find(kAllowed, field_name(field)) != std::end(kAllowed);
}

// Some mail programs end a field at a semicolon as at '&': in what is kept it stands for
// itself.
void append_escaped(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == ';') {
            out += "%3B";
        } else {
            out += c;
        }
    }
}

// "mailto:to?f1=v1&f2=v2" with only the allowed fields, in their order. The fields begin at the
// first '?', or at a '&' before it (which has no place in the address).
std::string allowed_fields_only(std::string_view url) {
    auto start = url.find_first_of("?&");
    std::string out;
    append_escaped(out, url.substr(0, start));
    if (start == std::string_view::npos) return out;
    std::string_view fields = url.substr(start + 1);
    char separator = '?';
    while (true) {
        auto end = fields.find('&');
        std::string_view field = fields.substr(0, end);
        if (allowed_field(field)) {
            out += separator;
            append_escaped(out, field);
            separator = '&';
        }
        if (end == std::string_view::npos) break;
        fields.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace

std::expected<std::string, std::string> link_to_open(std::string_view url) {
    if (url.size() > kMaxLinkLength)
        return std::unexpected("refused to open a link of " + std::to_string(url.size()) +
                               " bytes: links are at most " + std::to_string(kMaxLinkLength) +
                               " bytes long");
    auto refused = [&](std::string_view why) {
        return std::unexpected("refused to open " + std::string(url) + ": " + std::string(why));
    };
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon + 1 == url.size())
        return refused("only https, http, mailto and tel links are opened");
    std::string scheme = lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (scheme == "https" || scheme == "http") {
        if (host_of(rest).empty()) return refused("a web link needs a host");
        return std::string(url);
    }
    if (scheme == "mailto") return allowed_fields_only(url);
    if (scheme == "tel") return std::string(url);
    return refused("only https, http, mailto and tel links are opened");
}

std::expected<void, std::string> open_url(std::string_view url) {
    auto link = link_to_open(url);
    if (!link) return std::unexpected(link.error());
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(link->c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "cannot open " + *link;
        g_clear_error(&error);
        return std::unexpected(message);
    }
    return {};
}

}  // namespace desktop
