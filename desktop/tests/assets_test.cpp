/*
 * These tests cover the asset layer. resolve maps request paths onto a table, after percent
 * decoding, by an exact path, an added ".html", a directory index or the root index as a fallback.
 * content_type picks a media type from the extension. The embedded tables must decompress byte for
 * byte to their source directories, and the configurator's script hashes must equal the SHA-256 of
 * the modules its two pages load. The configuration's default icon is checked too.
 */
#include <desktop/assets.hpp>
#include <desktop/configurator.hpp>

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

namespace desktop_test {
desktop::AssetTable test_pages();
}

namespace {

using desktop::AssetRule;
namespace fs = std::filesystem;

// The whole file is read as bytes; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A hand-made table: only paths matter for the rules.
const desktop::Asset kTable[] = {
    {"/about.html", {}, 0}, {"/assets/app.js", {}, 0}, {"/docs/index.html", {}, 0},
    {"/index.html", {}, 0}, {"/ü b.txt", {}, 0},       {"/q?.html", {}, 0},
};

TEST(AssetResolve, PathRulesAndFallbacks) {
    struct Case {
        const char* request;
        const char* served;
        AssetRule rule;
    };
    // The request is percent-decoded before lookup, so "/q%3F" becomes "/q?" and then finds
    // "/q?.html". "/about/" drops its one trailing slash before ".html" is tried.
    const Case cases[] = {
        {"/assets/app.js", "/assets/app.js", AssetRule::Exact},
        {"/", "/index.html", AssetRule::Exact},
        {"", "/index.html", AssetRule::Exact},
        {"/index.html", "/index.html", AssetRule::Exact},
        {"/about", "/about.html", AssetRule::Html},
        {"/about/", "/about.html", AssetRule::Html},
        {"/docs", "/docs/index.html", AssetRule::DirIndex},
        {"/docs/", "/docs/index.html", AssetRule::DirIndex},
        {"/%C3%BC%20b.txt", "/ü b.txt", AssetRule::Exact},
        {"/q%3F", "/q?.html", AssetRule::Html},
        {"/Assets/App.js", "/index.html", AssetRule::RootIndex},    // letter case counts
        {"/assets/app.js//", "/index.html", AssetRule::RootIndex},  // only one "/" is dropped
        {"/missing/deep/path", "/index.html", AssetRule::RootIndex},
    };
    for (const auto& c : cases) {
        auto found = desktop::resolve(kTable, c.request);
        ASSERT_TRUE(found) << c.request;
        EXPECT_EQ(found->asset->path, c.served) << c.request;
        EXPECT_EQ(found->rule, c.rule) << c.request;
    }
}

TEST(AssetResolve, NotFoundWithoutRootIndex) {
    // This table has no "/index.html", so there is no root fallback: an unknown path and "/" both
    // resolve to nothing.
    const desktop::Asset table[] = {{"/a.js", {}, 0}};
    EXPECT_FALSE(desktop::resolve(table, "/b.js"));
    EXPECT_FALSE(desktop::resolve(table, "/"));
    EXPECT_TRUE(desktop::resolve(table, "/a.js"));
}

TEST(AssetResolve, PercentDecoding) {
    EXPECT_EQ(desktop::percent_decode("/a%20b"), "/a b");
    EXPECT_EQ(desktop::percent_decode("/%e4%b8%ad"), "/中");
    EXPECT_EQ(desktop::percent_decode("/%zz%4"), "/%zz%4");             // not escapes: kept
    // The expected strings hold the bytes that replace an invalid or cut-off UTF-8 sequence.
    EXPECT_EQ(desktop::percent_decode("/%FF.js"), "/\xEF\xBF\xBD.js");  // invalid UTF-8 replaced
    EXPECT_EQ(desktop::percent_decode("/%E4%B8"), "/\xEF\xBF\xBD");     // cut sequence
}

TEST(AssetContentType, ByExtension) {
    // Extensions match regardless of case ("/a.MJS"), and a dot in a folder name is no extension,
    // so "/dir.v1/file" falls back to octet-stream.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/assets/main-Dm.js", "text/javascript"},
        {"/a.MJS", "text/javascript"},
        {"/a.css", "text/css"},
        {"/favicon.ico", "image/vnd.microsoft.icon"},
        {"/d.json", "application/json"},
        {"/f.woff2", "font/woff2"},
        {"/i.svg", "image/svg+xml"},
        {"/noext", "application/octet-stream"},
        {"/dir.v1/file", "application/octet-stream"},
    };
    for (auto [path, type] : cases)
        EXPECT_EQ(desktop::content_type(path), type) << path;
}

// Every regular file below dir is expected under "/" plus its relative generic path, together with
// the given extra entries. The table must hold exactly that many entries, each decompressing to
// the file's bytes.
void expect_table_matches(desktop::AssetTable table, const fs::path& dir,
                          std::map<std::string, fs::path> extra = {}) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) {
            ++files;
            auto key = "/" + fs::relative(entry.path(), dir).generic_string();
            // emplace keeps an existing key, so an extra entry wins over a file on disk with the
            // same key.
            extra.emplace(key, entry.path());
        }
    EXPECT_EQ(table.size(), extra.size());
    for (const auto& [key, path] : extra) {
        const auto* asset = desktop::find(table, key);
        ASSERT_TRUE(asset) << key;
        auto bytes = desktop::decompress(*asset);
        ASSERT_TRUE(bytes) << key;
        EXPECT_EQ(*bytes, read_file(path)) << key;
    }
    // This guards against an empty or missing directory passing with nothing compared.
    EXPECT_GT(files, 0u);
}

TEST(EmbeddedAssets, TestPagesDecompressToTheirFiles) {
    // The page module is also expected at "/desktop.js", read from its own path.
    expect_table_matches(desktop_test::test_pages(), DESKTOP_TEST_PAGES,
                         {{"/desktop.js", DESKTOP_PAGE_MODULE}});
}

TEST(EmbeddedAssets, InterfaceDecompressesToItsFiles) {
    expect_table_matches(desktop::configurator_assets(), DESKTOP_UI_DIR);
}

// The result is empty both for a missing entry and for one that fails to decompress.
std::string text_of(desktop::AssetTable table, std::string_view key) {
    const auto* asset = desktop::find(table, key);
    if (!asset) return {};
    const auto bytes = desktop::decompress(*asset);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// "'sha256-" + base64 of the SHA-256 of the decompressed entry + "'", by GLib's own hashing.
std::string hash_source(desktop::AssetTable table, const std::string& key) {
    const auto* asset = desktop::find(table, key);
    if (!asset) return "no " + key;
    const auto bytes = desktop::decompress(*asset);
    if (!bytes) return "damaged " + key;
    // The SHA-256 digest is 32 bytes; length goes in as the buffer size and comes back as the
    // digest size.
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, bytes->data(), static_cast<gssize>(bytes->size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, length);
    std::string out = std::string("'sha256-") + base64 + "'";
    g_free(base64);
    return out;
}

TEST(EmbeddedAssets, ScriptHashesMatchTheEmbeddedModules) {
    const auto table = desktop::configurator_assets();
    const auto hashes = desktop::configurator_script_hashes();
    if (!desktop::find(table, "/progress.html")) {  // the small page set stands in
        EXPECT_TRUE(hashes.empty());
        return;
    }
    // The modules as the two documents load them.
    const std::regex module_script(R"re(<script type="module"[^>]* src="\./([^"]+)")re");
    const std::regex preload(R"re(<link rel="modulepreload"[^>]* href="\./([^"]+)")re");
    const std::string progress_page = text_of(table, "/progress.html");
    const std::string main_page = text_of(table, "/index.html");
    std::smatch progress, shared, main;
    ASSERT_TRUE(std::regex_search(progress_page, progress, module_script));
    ASSERT_TRUE(std::regex_search(progress_page, shared, preload));
    ASSERT_TRUE(std::regex_search(main_page, main, module_script));

    // The order is the progress module, the module it preloads, then the main module; the carried
    // list must follow it.
    const std::vector<std::string> expected{hash_source(table, "/" + progress[1].str()),
                                            hash_source(table, "/" + shared[1].str()),
                                            hash_source(table, "/" + main[1].str())};
    const std::vector<std::string> carried(hashes.begin(), hashes.end());
    EXPECT_EQ(carried, expected);
    for (const std::string& hash : carried)
        EXPECT_EQ(hash.size(), 53u) << hash;
    // Three different scripts, and they are all the table holds.
    EXPECT_EQ(std::set<std::string>(carried.begin(), carried.end()).size(), 3u);
    std::size_t scripts = 0;
    for (const auto& asset : table)
        scripts += asset.path.ends_with(".js");
    EXPECT_EQ(scripts, 3u);
    // The application's configuration carries the same list.
    const auto config = desktop::configurator_config();
    EXPECT_EQ(std::vector<std::string>(config.script_hashes.begin(), config.script_hashes.end()),
              carried);
}

TEST(EmbeddedAssets, DamagedStreamFails) {
    const auto table = desktop_test::test_pages();
    const auto* asset = desktop::find(table, "/index.html");
    ASSERT_TRUE(asset);
    desktop::Asset wrong_size = *asset;
    // The test expects a recorded size that is one byte short to fail, even with an intact stream.
    wrong_size.size -= 1;
    EXPECT_FALSE(desktop::decompress(wrong_size));
    // Dropping the last two bytes of the compressed stream must fail too.
    std::vector<std::uint8_t> cut(asset->compressed.begin(), asset->compressed.end() - 2);
    desktop::Asset truncated{asset->path, cut, asset->size};
    EXPECT_FALSE(desktop::decompress(truncated));
}

}  // namespace

namespace {

// The one window starts hidden. A 32 by 32 RGBA icon holds 32 × 32 × 4 = 4096 bytes.
TEST(Configuration, DefaultIconIsTheFaviconAt32Pixels) {
    auto config = desktop::configurator_config();
    EXPECT_EQ(config.identifier, "quillon.configurator.v2");
    ASSERT_EQ(config.windows.size(), 1u);
    EXPECT_FALSE(config.windows[0].visible);
    // An interface built without a favicon leaves the configuration with no default icon.
    if (!desktop::find(config.assets, "/favicon.ico")) {  // an interface build without one
        EXPECT_FALSE(config.default_icon);
        return;
    }
    ASSERT_TRUE(config.default_icon);
    EXPECT_EQ(config.default_icon->width, 32);
    EXPECT_EQ(config.default_icon->height, 32);
    EXPECT_EQ(config.default_icon->rgba.size(), 4096u);
}

}  // namespace
