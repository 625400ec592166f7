// Build step: compresses files with Brotli into a C++ source holding a constant asset table.
// Usage: embed OUTPUT FUNCTION [--script-hashes HASHES] KEY=FILE...
// FUNCTION is a qualified name ("desktop::configurator_assets") of the function to define.
// HASHES names a second function, answering the script hash list of the pages: "'sha256-" and
// the base64 SHA-256 of the progress page's module, of the module both pages preload and of the
// main page's module, in this order, each closed by "'" (empty when the files hold no
// "/index.html" and "/progress.html").

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One KEY=FILE argument: the table key (a path starting with "/"), the file to read, and that
// file's bytes once read.
struct Entry {
    std::string key;
    std::string file;
    std::vector<std::uint8_t> raw;
};

// Backslash-escapes quotes and backslashes so the text can sit inside a C++ string literal in the
// generated source.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

void define(std::ostringstream& out, const std::string& function, const std::string& type,
            const std::string& body) {
    // Splits at the last "::": "desktop::configurator_assets" gives namespace "desktop" and
    // function "configurator_assets". A name without "::" is defined at global scope.
    auto sep = function.rfind("::");
    std::string ns = sep == std::string::npos ? "" : function.substr(0, sep);
    std::string name = sep == std::string::npos ? function : function.substr(sep + 2);
    if (!ns.empty()) out << "namespace " << ns << " {\n";
    out << type << ' ' << name << "() { " << body << " }\n";
    if (!ns.empty()) out << "}\n";
}

// The value of `attribute="..."` inside one tag's text; nothing when it has none.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    // The leading space keeps the name from matching the end of a longer one, so " src=\"" does
    // not match inside data-src="x". Only double-quoted values are found, and each value runs up
    // to the next double quote.
    const std::string pattern = " " + std::string(name) + "=\"";
    const auto at = tag.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    const auto begin = at + pattern.size();
    const auto end = tag.find('"', begin);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(tag.substr(begin, end - begin));
}

// The first reference of a document's tags named `element` that carry `marker` (such as
// `type="module"`), taken from `link_attribute`; nothing when no such tag is there.
std::optional<std::string> first_reference(std::string_view html, std::string_view element,
                                           std::string_view marker,
                                           std::string_view link_attribute) {
    const std::string open = "<" + std::string(element);
    // Each occurrence of "<element" is cut up to its first ">" and searched as one tag. A tag
    // without the marker, or with the marker but without the link attribute, is passed over, and
    // an unclosed tag ends the search.
    for (auto at = html.find(open); at != std::string_view::npos; at = html.find(open, at + 1)) {
        const auto close = html.find('>', at);
        if (close == std::string_view::npos) break;
        const std::string_view tag = html.substr(at, close - at);
        if (tag.find(marker) == std::string_view::npos) continue;
        if (auto ref = attribute(tag, link_attribute)) return ref;
    }
    return std::nullopt;
}

// The table key a document at the root refers to with `ref` ("./assets/a.js" -> "/assets/a.js").
std::string key_of(std::string ref) {
    // Only the dot of "./" is dropped, so the slash stays; a relative "assets/a.js" gets a slash
    // put in front, and "/x" stays as it is.
    if (ref.starts_with("./")) ref.erase(0, 1);
    if (!ref.starts_with("/")) ref.insert(0, "/");
    return ref;
}

std::string sha256_source(const std::vector<std::uint8_t>& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    // EVP_EncodeBlock writes four characters for every three bytes, plus a closing NUL, so this
    // buffer fits the largest digest; written counts the characters without the NUL.
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> base64{};
    const int written = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), written) + "'";
}

// Linear search; when a key is repeated, the first one in the sorted list is found.
const Entry* entry(const std::vector<Entry>& entries, std::string_view key) {
    for (const Entry& e : entries)
        if (e.key == key) return &e;
    return nullptr;
}

// The script hash list, or an error text.
bool script_hashes(const std::vector<Entry>& entries, std::vector<std::string>& hashes,
                   std::string& error) {
    const Entry* main_page = entry(entries, "/index.html");
    const Entry* progress_page = entry(entries, "/progress.html");
    // Without both pages there is nothing to hash, so the function succeeds with an empty list.
    if (!main_page || !progress_page) return true;
    const auto text = [](const Entry& e) {
        return std::string_view(reinterpret_cast<const char*>(e.raw.data()), e.raw.size());
    };
    // This order fixes the order of the emitted list: the progress page's module, then the preload
    // as found in the progress page, then the main page's module.
    const std::optional<std::string> refs[] = {
        first_reference(text(*progress_page), "script", "type=\"module\"", "src"),
        first_reference(text(*progress_page), "link", "rel=\"modulepreload\"", "href"),
        first_reference(text(*main_page), "script", "type=\"module\"", "src"),
    };
    for (const auto& ref : refs) {
        if (!ref) {
            error = "a page names no module script or no module preload";
            return false;
        }
        // A reference is looked up by its key, so it must name one of the files given on the
        // command line.
        const Entry* script = entry(entries, key_of(*ref));
        if (!script) {
            error = "the pages name " + *ref + ", which is not among the files";
            return false;
        }
        hashes.push_back(sha256_source(script->raw));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: embed OUTPUT FUNCTION [--script-hashes HASHES] KEY=FILE...\n");
        return 2;
    }
    std::string function = argv[2];
    std::string hashes_function;
    std::vector<Entry> entries;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        // A trailing "--script-hashes" with nothing after it falls through to the entry check and
        // is refused as a bad entry.
        if (arg == "--script-hashes" && i + 1 < argc) {
            hashes_function = argv[++i];
            continue;
        }
        auto eq = arg.find('=');
        // An entry needs a "=" and a key that starts with "/"; the key ends at the first "=", so
        // the file name may contain more of them.
        if (eq == std::string::npos || arg[0] != '/') {
            std::fprintf(stderr, "embed: bad entry %s\n", arg.c_str());
            return 2;
        }
        entries.push_back({arg.substr(0, eq), arg.substr(eq + 1), {}});
    }
    // Sorting by key makes the generated table, and its data<i> names, independent of the order of
    // the arguments.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    for (Entry& e : entries) {
        std::ifstream in(e.file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "embed: cannot read %s\n", e.file.c_str());
            return 1;
        }
        e.raw.assign(std::istreambuf_iterator<char>(in), {});
    }

    std::ostringstream out;
    out << "// Generated by the embed build step.\n#include \"desktop/assets.hpp\"\n\nnamespace "
           "{\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::vector<std::uint8_t>& raw = entries[i].raw;
        // BrotliEncoderMaxCompressedSize answers 0 when the input is too large for its bound, so a
        // guess is used instead. size is also the in-out length: once BrotliEncoderCompress
        // succeeds, it holds the compressed size.
        std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
        if (size == 0) size = raw.size() + 1024;
        std::vector<std::uint8_t> packed(size);
        if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                   raw.size(), raw.data(), &size, packed.data())) {
            std::fprintf(stderr, "embed: cannot compress %s\n", entries[i].file.c_str());
            return 1;
        }
        // Each file becomes a byte array data<i>, written 24 values per line, and raw<i> holds its
        // uncompressed size for the table.
        out << "const unsigned char data" << i << "[] = {";
        for (std::size_t b = 0; b < size; ++b) {
            if (b % 24 == 0) out << "\n";
            out << static_cast<unsigned>(packed[b]) << ',';
        }
        out << "};\nconstexpr std::size_t raw" << i << " = " << raw.size() << ";\n";
    }
    out << "const desktop::Asset table[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out << "    {\"" << escape(entries[i].key) << "\", {data" << i << ", sizeof data" << i
            << "}, raw" << i << "},\n";
    // An empty braced array is not allowed, so an empty table gets one value-initialized
    // placeholder, while the count returned stays 0.
    if (entries.empty()) out << "    {},\n";
    out << "};\n";
    std::vector<std::string> hashes;
    if (!hashes_function.empty()) {
        std::string error;
        if (!script_hashes(entries, hashes, error)) {
            std::fprintf(stderr, "embed: %s\n", error.c_str());
            return 1;
        }
        out << "const std::string_view hashes[] = {";
        for (const std::string& hash : hashes)
            out << "\"" << escape(hash) << "\", ";
        // Likewise, an empty hash list gets a placeholder element, and its returned count is 0.
        if (hashes.empty()) out << "{}";
        out << "};\n";
    }
    out << "}  // namespace\n\n";
    // The accessor returns the table with its real entry count, for example {table, 3} for three
    // files.
    define(out, function, "desktop::AssetTable",
           "return {table, " + std::to_string(entries.size()) + "};");
    if (!hashes_function.empty())
        define(out, hashes_function, "desktop::ScriptHashes",
               "return {hashes, " + std::to_string(hashes.size()) + "};");

    std::string text = out.str();
    // An unchanged output is not rewritten, so its modification time stays the same and whatever
    // depends on it is not rebuilt. A missing output reads as empty and is written.
    std::ifstream old(argv[1], std::ios::binary);
    std::string previous((std::istreambuf_iterator<char>(old)), {});
    if (previous == text) return 0;
    std::ofstream file(argv[1], std::ios::binary);
    file << text;
    // Exits with 1 when writing the output failed; usage and entry errors exit with 2, and
    // unreadable or uncompressible files and hash errors exit with 1.
    return file ? 0 : 1;
}
