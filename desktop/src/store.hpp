#pragma once
// The pages' key-value store: one JSON object per file of the application data directory,
// shared by every page that loads the same file.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace desktop::detail {

class StoreFiles {
  public:
    explicit StoreFiles(std::filesystem::path dir);

    /// Opens a file by its path relative to the directory (a missing file starts empty) and
    /// answers its id; a file loaded before answers the same id and keeps its values. A file
    /// that exists but does not hold a JSON object, or holds a value nested deeper than a page
    /// may set one (kValueDepth), fails and is left as it is; so does a path
    /// that is no regular file (a folder, FIFO, link ...), is too big (files::read_file), or
    /// leads out of the directory through a symbolic link.
    std::expected<std::uint64_t, std::string> load(std::string_view path);
    /// The value of a key and whether it is present.
    std::expected<std::pair<nlohmann::json, bool>, std::string> get(std::uint64_t rid,
                                                                    const std::string& key);
    std::expected<void, std::string> set(std::uint64_t rid, const std::string& key,
                                         nlohmann::json value);
    /// Writes the file atomically (a temporary file renamed over it); fails, leaving it as it
    /// is, when it has become something else than a regular file or leads out of the
    /// directory.
    std::expected<void, std::string> save(std::uint64_t rid);

  private:
    struct File {
        std::filesystem::path path;
        nlohmann::json values = nlohmann::json::object();
    };

    std::filesystem::path dir_;
    std::mutex mutex_;
    std::map<std::string, std::uint64_t> ids_;
    std::map<std::uint64_t, File> files_;
    std::uint64_t next_id_ = 1;
};

}  // namespace desktop::detail
