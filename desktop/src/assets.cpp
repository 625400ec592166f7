/*
 * Serves compressed assets from a table looked up by request path. resolve percent-decodes the
 * path, replacing invalid UTF-8 with U+FFFD, and ensures it has a leading slash. It then tries an
 * exact match, the path plus ".html", the path plus "/index.html", and finally "/index.html". Each
 * lookup goes through find. content_type picks a MIME type from the file name's extension, and
 * decompress expands an asset's Brotli bytes to exactly its recorded size.
 */
#include "desktop/assets.hpp"

#include <quillon/log.hpp>
#include <quillon/utf8.hpp>

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace desktop {

namespace {

// Returns the value of one hex digit in either case, or -1 so callers can reject a non-hex escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string lossy_utf8(const std::string& bytes) {
    std::string out;
    std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size());
    while (!rest.empty()) {
        auto text = quillon::utf8::from_utf8(rest);
        if (text) {
            out += *text;
            break;
        }
        const auto& error = text.error();
        // Keeps the valid prefix and replaces the bad sequence with the three-byte encoding of
        // U+FFFD.
        out.append(reinterpret_cast<const char*>(rest.data()), error.valid_up_to);
        out += "\xEF\xBF\xBD";
        // Skips past the bad bytes and resumes decoding; without an error length the whole
        // remainder is dropped, which ends the loop.
        std::size_t skip = error.valid_up_to + (error.error_len ? *error.error_len : rest.size());
        rest = rest.subspan(std::min(skip, rest.size()));
    }
    return out;
}

}  // namespace

std::string percent_decode(std::string_view path) {
    std::string bytes;
    bytes.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // A '%' needs two following characters to be an escape; otherwise it is kept literally, as
        // is "%zz".
        if (path[i] == '%' && i + 2 < path.size()) {
            int hi = hex_value(path[i + 1]);
            int lo = hex_value(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // For example, "%C3" gives 12 * 16 + 3 = 195.
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += path[i];
    }
    return lossy_utf8(bytes);
}

// lower_bound only works on a table sorted by path; a miss falls through to a linear scan.
const Asset* find(AssetTable table, std::string_view key) {
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const Asset& a, std::string_view k) { return a.path < k; });
    if (it != table.end() && it->path == key) return &*it;
    // The table is sorted by the build step; a hand-made one may not be.
    for (const auto& asset : table)
        if (asset.path == key) return &asset;
    return nullptr;
}

std::optional<Resolved> resolve(AssetTable table, std::string_view request_path) {
    // Only one trailing slash is stripped, so "/docs/" becomes "/docs" and can match
    // "/docs/index.html", while "/" becomes empty.
    if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    // Table keys are compared with a leading slash, so "app.js" becomes "/app.js".
    if (!path.empty() && path.front() != '/') path.insert(path.begin(), '/');
    if (path.empty()) path = "/index.html";

    auto log = quillon::log::get("desktop::assets");
    if (auto* asset = find(table, path)) return Resolved{asset, AssetRule::Exact};
    if (auto* asset = find(table, path + ".html")) {
        log->debug("asset {} not found, serving {}.html", path, path);
        return Resolved{asset, AssetRule::Html};
    }
    if (auto* asset = find(table, path + "/index.html")) {
        log->debug("asset {} not found, serving {}/index.html", path, path);
        return Resolved{asset, AssetRule::DirIndex};
    }
    // Any unmatched path gets the root index, so nullopt only results when the table lacks
    // "/index.html".
    if (auto* asset = find(table, "/index.html")) {
        log->debug("asset {} not found, serving /index.html", path);
        return Resolved{asset, AssetRule::RootIndex};
    }
    return std::nullopt;
}

std::string_view content_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> types{{
        {".html", "text/html"},        {".htm", "text/html"},
        {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},          {".json", "application/json"},
        {".map", "application/json"},  {".ico", "image/vnd.microsoft.icon"},
        {".png", "image/png"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
        {".webp", "image/webp"},       {".svg", "image/svg+xml"},
        {".woff", "font/woff"},        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},          {".otf", "font/otf"},
        {".wasm", "application/wasm"}, {".txt", "text/plain"},
    }};
    // The extension comes from the last path segment, so "/v1.2/readme" has none and falls back to
    // octet-stream.
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string ext;
        for (char c : name.substr(dot))
            ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        for (const auto& [e, type] : types)
            if (e == ext) return type;
    }
    return "application/octet-stream";
}

std::optional<std::vector<std::uint8_t>> decompress(const Asset& asset) {
    // The buffer has the recorded uncompressed size; size carries that capacity in and the written
    // count out.
    std::vector<std::uint8_t> out(asset.size);
    std::size_t size = out.size();
    // An empty file still has a (tiny) stream; the decoder wants a valid output pointer.
    std::uint8_t dummy = 0;
    auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &size,
                                          out.empty() ? &dummy : out.data());
    // A result shorter than the recorded size also counts as failure.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
    return out;
}

}  // namespace desktop
