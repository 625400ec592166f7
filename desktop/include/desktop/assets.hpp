#pragma once
// Pages carried inside the program: each file of the interface's build is stored compressed
// with Brotli in a constant table and served to the web views from memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

/// One embedded file: its path key ("/index.html", "/assets/main.js": always with the leading
/// "/", compared exactly), its Brotli stream and its size before compression.
struct Asset {
    std::string_view path;
    std::span<const std::uint8_t> compressed;
    std::size_t size = 0;
};

/// The constant table a build step generates; sorted by path.
using AssetTable = std::span<const Asset>;

/// The content-security source expressions that allow exactly the pages' scripts, generated
/// with the table: "'sha256-" + base64(SHA-256 of the file) + "'" of the progress page's
/// module, the module both pages share and the main page's module, in this order.
using ScriptHashes = std::span<const std::string_view>;

/// Which rule of `resolve` found the asset.
enum class AssetRule {
    Exact,      // the path itself
    Html,       // the path with ".html" appended
    DirIndex,   // the path followed by "/index.html"
    RootIndex,  // "/index.html" as the last fallback (the empty path serves it as Exact)
};

struct Resolved {
    const Asset* asset = nullptr;
    AssetRule rule = AssetRule::Exact;
};

/// Finds the asset for a request path: one trailing "/" is dropped, the path is
/// percent-decoded (invalid UTF-8 replaced by U+FFFD), an empty path serves "/index.html";
/// a path without an entry falls back to path + ".html", to path + "/index.html" and to
/// "/index.html". Nothing when none of these exists (the request is answered 404).
std::optional<Resolved> resolve(AssetTable table, std::string_view request_path);

/// Percent-decodes a path; invalid UTF-8 in the result is replaced by U+FFFD.
std::string percent_decode(std::string_view path);

/// The entry with exactly this key.
const Asset* find(AssetTable table, std::string_view key);

/// The content type for a path, from its extension ("text/javascript" for scripts, ...);
/// "application/octet-stream" for unknown extensions.
std::string_view content_type(std::string_view path);

/// The decompressed bytes of an entry; nothing when the stream is damaged or its size differs.
std::optional<std::vector<std::uint8_t>> decompress(const Asset& asset);

}  // namespace desktop
