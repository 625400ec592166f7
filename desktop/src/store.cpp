#include "store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace desktop::detail {

namespace fs = std::filesystem;

StoreFiles::StoreFiles(fs::path dir) : dir_(std::move(dir)) {}

namespace {

// Only names below the data directory: no absolute path, no "..", nothing empty.
std::expected<fs::path, std::string> relative_name(std::string_view path) {
    fs::path p{std::string(path)};
    if (path.empty() || p.is_absolute())
        return std::unexpected("store path " + std::string(path) +
                               " must name a file in the application data directory");
    for (const auto& part : p)
        if (part == "..")
            return std::unexpected("store path " + std::string(path) +
                                   " must name a file in the application data directory");
    return p.lexically_normal();
}

std::expected<void, std::string> write_atomically(const fs::path& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        return std::unexpected("cannot create " + path.parent_path().string() + ": " +
                               ec.message());
    fs::path temp = path;
    temp += ".tmp" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected("cannot write " + temp.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return std::unexpected("cannot write " + temp.string() + ": " + why);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return std::unexpected("cannot write " + temp.string() + ": " + why);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return std::unexpected("cannot replace " + path.string() + ": " + why);
    }
    return {};
}

}  // namespace

std::expected<std::uint64_t, std::string> StoreFiles::load(std::string_view path) {
    auto name = relative_name(path);
    if (!name) return std::unexpected(name.error());
    std::lock_guard lock(mutex_);
    if (auto it = ids_.find(name->string()); it != ids_.end()) return it->second;

    File file{dir_ / *name, nlohmann::json::object()};
    std::error_code ec;
    if (fs::exists(file.path, ec)) {
        std::ifstream in(file.path, std::ios::binary);
        if (!in) return std::unexpected("cannot read store file " + file.path.string());
        std::string text((std::istreambuf_iterator<char>(in)), {});
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            return std::unexpected("store file " + file.path.string() +
                                   " does not hold a JSON object; it is left as it is");
        file.values = std::move(parsed);
    } else if (ec) {
        return std::unexpected("cannot read store file " + file.path.string() + ": " +
                               ec.message());
    }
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
    if (value == it->second.values.end()) return std::pair{nlohmann::json(nullptr), false};
    return std::pair{*value, true};
}

std::expected<void, std::string> StoreFiles::set(std::uint64_t rid, const std::string& key,
                                                 nlohmann::json value) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(rid);
    if (it == files_.end())
        return std::unexpected("store " + std::to_string(rid) + " is not loaded");
    it->second.values[key] = std::move(value);
    return {};
}

std::expected<void, std::string> StoreFiles::save(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(rid);
    if (it == files_.end())
        return std::unexpected("store " + std::to_string(rid) + " is not loaded");
    return write_atomically(it->second.path, it->second.values.dump(2));
}

}  // namespace desktop::detail
