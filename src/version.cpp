/*
 * Thin wrappers over quillon's JSON codec that read version records, singly or as a list, from
 * text or parsed JSON and write lists back. A pretty debug form is produced for logging. Every
 * read failure comes back as an error string, never as an exception thrown here.
 */
#include "quillon_configurator/version.hpp"

#include "quillon/codec/pretty.hpp"

namespace quillon_configurator::version {

namespace json = quillon::codec::json;

std::expected<std::vector<Version>, std::string> read_list_text(std::string_view text) {
    return json::read_text<std::vector<Version>>(text);
}

std::expected<std::vector<Version>, std::string> read_list(const nlohmann::json& value) {
    return json::read<std::vector<Version>>(value);
}

std::expected<Version, std::string> read_one(const nlohmann::json& value) {
    return json::read<Version>(value);
}

std::string write_list(const std::vector<Version>& list) {
    return json::write(list);
}

std::string debug(const Version& value) {
    return quillon::codec::to_debug_pretty(value);
}

}  // namespace quillon_configurator::version
