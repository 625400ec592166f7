/*
 * Handles JSON for device info. PathCodec reads a HID path from a JSON string or from an array of
 * byte integers and rejects any path containing a NUL byte. It writes the path back as a byte
 * array and renders a quoted, escaped debug form. to_json and device_info_from_json hand a single
 * record or a list to the generic codec.
 */
#include <fmt/format.h>

#include <algorithm>

#include "quillon_configurator/device_info.hpp"

namespace quillon_configurator::device {

namespace codec = quillon::codec;

namespace {

// Returns true when no NUL is present; otherwise returns whatever the reader's custom error
// returns, e.g. bytes {0x2F,0x00} report position 1.
bool refuse_nul(const codec::json::Node& node, const std::vector<std::uint8_t>& bytes,
                codec::json::Reader& r) {
    const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    if (nul == bytes.end()) return true;
    return r.custom(
        node, fmt::format("nul byte found in provided data at position: {}", nul - bytes.begin()));
}

}  // namespace

bool PathCodec::read_json(const codec::json::Node& node, std::vector<std::uint8_t>& out,
                          codec::json::Reader& r) {
    std::vector<std::uint8_t> bytes;
    if (node.kind == codec::json::Node::Kind::String) {
        bytes.assign(node.string.begin(), node.string.end());
    } else if (node.kind == codec::json::Node::Kind::Array) {
        // Each item must pass read_integer into a byte; the first failure returns false and leaves
        // out untouched.
        bytes.resize(node.items.size());
        for (std::size_t i = 0; i < node.items.size(); ++i) {
            if (!codec::json::read_integer(node.items[i], bytes[i], r)) return false;
        }
    } else {
        return r.invalid_type(node, "byte array");
    }
    // out is assigned only after every check has passed.
    if (!refuse_nul(node, bytes, r)) return false;
    out = std::move(bytes);
    return true;
}

// Always writes an array, even for paths that were read from a string, e.g. "ab" becomes [97,98].
void PathCodec::write_json(std::string& out, const std::vector<std::uint8_t>& path) {
    out += '[';
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) out += ',';
        codec::json::write_unsigned(out, path[i]);
    }
    out += ']';
}

// Escapes quotes and backslashes, keeps printable ASCII as is, and writes other bytes as \xNN,
// e.g. 0x0A becomes \x0a.
void PathCodec::debug(std::string& out, const std::vector<std::uint8_t>& path) {
    out += '"';
    for (std::uint8_t byte : path) {
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
        } else {
            out += fmt::format("\\x{:02x}", byte);
        }
    }
    out += '"';
}

std::string to_json(const DeviceInfoSerdi& info) {
    return codec::json::write(info);
}

std::string to_json(const std::vector<DeviceInfoSerdi>& list) {
    return codec::json::write(list);
}

std::expected<DeviceInfoSerdi, std::string> device_info_from_json(const nlohmann::json& value) {
    return codec::json::read<DeviceInfoSerdi>(value);
}

}  // namespace quillon_configurator::device
