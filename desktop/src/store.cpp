/*
 * StoreFiles keeps one JSON object in memory for each file named below a data directory and hands
 * out a numeric id for each. load checks the name, answers the existing id when the same
 * normalised name was loaded before, and otherwise checks through resolved links that the file
 * stays inside the directory. It then reads and parses the file, with a missing file starting as
 * an empty object. get and set work only on the in-memory object, and save checks containment
 * again and writes the whole object back. All three need an id from load, and every map access
 * holds the one mutex.
 */
#include "store.hpp"

#include "bounded_json.hpp"

#include <algorithm>
#include <cerrno>

#include "desktop/files.hpp"

namespace desktop::detail {

namespace fs = std::filesystem;

// Only the directory is kept; nothing is created on disk until save.
StoreFiles::StoreFiles(fs::path dir) : dir_(std::move(dir)) {}

namespace {

// Only names of files below the data directory: no absolute path, no "..", nothing empty, no
// name of a folder ("." or a trailing separator), no NUL byte.
std::expected<fs::path, std::string> relative_name(std::string_view path) {
    // The NUL bytes are swapped for '?' so the error message carries none of them.
    const auto refused = [&] {
        std::string shown(path);
        std::replace(shown.begin(), shown.end(), '\0', '?');
        return std::unexpected("store path " + shown +
                               " must name a file in the application data directory");
    };
    fs::path p{std::string(path)};
    if (path.empty() || p.is_absolute() || path.find('\0') != std::string_view::npos)
        return refused();
    // This runs before normalising because lexically_normal would fold "a/../b" into "b" and hide
    // the climb; here that name is refused.
    for (const auto& part : p)
        if (part == "..") return refused();
    p = p.lexically_normal();
    // After normalising, "a/." becomes "a/", which has no filename, so a folder name is caught
    // whatever its spelling.
    if (p == "." || !p.has_filename()) return refused();
    return p;
}

// Whether `file`, every link on its way resolved, lies inside `dir` (itself resolved too, so
// the data directory may be reached through links of its own).
bool inside(const fs::path& dir, const fs::path& file) {
    std::error_code ec;
    // weakly_canonical resolves links in the part that exists and normalises the rest, so a file
    // not yet created can still be checked.
    const fs::path root = fs::weakly_canonical(dir, ec);
    if (ec) return false;
    const fs::path resolved = fs::weakly_canonical(file, ec);
    if (ec) return false;
    const fs::path rel = resolved.lexically_relative(root);
    // For the root /d, a file at /d/x.dat gives "x.dat" and passes, while /e/x.dat gives
    // "../e/x.dat" and fails. An empty result (no relative path) and "." (the directory itself)
    // fail too.
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

std::string outside(const fs::path& file) {
    return "store file " + file.string() + " leads out of the application data directory";
}

}  // namespace

std::expected<std::uint64_t, std::string> StoreFiles::load(std::string_view path) {
    auto name = relative_name(path);
    if (!name) return std::unexpected(name.error());
    std::lock_guard lock(mutex_);
    // The key is the normalised name, so "a/./b.dat" and "a/b.dat" answer the same id.
    if (auto it = ids_.find(name->string()); it != ids_.end()) return it->second;

    File file{dir_ / *name, nlohmann::json::object()};
    // Containment is checked before reading, so a link leading out is never read.
    if (!inside(dir_, file.path)) return std::unexpected(outside(file.path));
    auto text = files::read_file(file.path);
    if (text) {
        // Each value nests at most as deep as a page may set it: the store's copies and writes
        // recurse into it.
        auto parsed = parse_bounded(*text, 1);
        // Nothing is registered on this failure, so a later load of the same name reads the file
        // again.
        if (parsed.value.is_discarded() || !parsed.value.is_object() || parsed.too_deep)
            return std::unexpected("store file " + file.path.string() +
                                   " does not hold a JSON object; it is left as it is");
        file.values = std::move(parsed.value);
    } else if (text.error().code != ENOENT) {
        return std::unexpected("cannot read store file " + file.path.string() + ": " +
                               text.error().text);
    }
    // Ids start at 1 and only grow. Both maps are filled under the lock, so two concurrent loads
    // of one name get one id.
    auto id = next_id_++;
    ids_.emplace(name->string(), id);
    files_.emplace(id, std::move(file));
    return id;
}

std::expected<std::pair<nlohmann::json, bool>, std::string> StoreFiles::get(
    std::uint64_t rid, const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(rid);
    if (it == files_.end())
        return std::unexpected("store " + std::to_string(rid) + " is not loaded");
    auto value = it->second.values.find(key);
    // A missing key answers null with false, so a stored null is told apart by the flag.
    if (value == it->second.values.end()) return std::pair{nlohmann::json(nullptr), false};
    return std::pair{*value, true};
}

std::expected<void, std::string> StoreFiles::set(std::uint64_t rid, const std::string& key,
                                                 nlohmann::json value) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(rid);
    if (it == files_.end())
        return std::unexpected("store " + std::to_string(rid) + " is not loaded");
    // operator[] inserts or overwrites in memory only; nothing reaches the disk before save.
    it->second.values[key] = std::move(value);
    return {};
}

std::expected<void, std::string> StoreFiles::save(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(rid);
    if (it == files_.end())
        return std::unexpected("store " + std::to_string(rid) + " is not loaded");
    const fs::path& path = it->second.path;
    // This is checked again because a link may have appeared on the path since load.
    if (!inside(dir_, path)) return std::unexpected(outside(path));
    std::error_code ec;
    // This creates the data directory itself and any folders of a nested name such as "a/b.dat".
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        // A link to nothing in the data directory's place: it cannot be made ("File exists").
        if (std::error_code link;
            fs::is_symlink(fs::symlink_status(dir_, link)) && !fs::exists(dir_, link) && !link)
            return std::unexpected("cannot save store file " + path.string() +
                                   ": the application data directory " + dir_.string() +
                                   " points to a missing folder");
        return std::unexpected("cannot create " + path.parent_path().string() + ": " +
                               ec.message());
    }
    // The whole object is written with two-space indentation, never a single key.
    auto written = files::write_file(path, it->second.values.dump(2));
    if (!written)
        return std::unexpected("cannot write store file " + path.string() + ": " +
                               written.error().text);
    return {};
}

}  // namespace desktop::detail
