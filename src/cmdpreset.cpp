#include "quillon_configurator/cmdpreset.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

#include "quillon/utf8.hpp"

namespace quillon_configurator::cmdpreset {
namespace {

namespace fs = std::filesystem;

error::Error io_error(const fs::path& path, std::string_view what) {
    return error::Io{fmt::format("{}: {}", path.string(), what)};
}

std::string errno_text(int code) {
    return std::error_code(code, std::generic_category()).message();
}

FileDialogRequest request(std::string file_name = {}) {
    return {std::string(kFilterName), std::string(kExtension), std::move(file_name)};
}

// The process's file mode mask, read without changing it (umask() would, for every thread).
mode_t process_umask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:"))
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

// Writes all of `data` to `fd`; the errno of the failure, else 0.
int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

DevicePreset gen_preset_kb(std::string_view name, const larkspire::config::Device& config) {
    return DevicePreset::make(name, "Tarn60", config);
}

larkspire::config::Device load_preset_kb(larkspire::config::Device config,
                                         const DevicePreset& preset) {
    if (const auto& keys = preset.config.key_configs; keys && keys->size() == config.keys.size()) {
        for (std::size_t i = 0; i < config.keys.size(); ++i) {
            const auto& from = (*keys)[i];
            auto& to = config.keys[i];
            to.press_percentage = from.press_percentage;
            to.release_percentage = from.release_percentage;
            to.dead_zone = from.dead_zone;
            to.release_dead_zone = from.release_dead_zone;
            to.rt_enabled = from.rt_enabled.value_or(true);
        }
    }
    if (const auto& layers = preset.config.key_layers) {
        larkspire::keymap::Layer* targets[] = {&config.normal_layer, &config.fn_layer};
        for (std::size_t p = 0; p < layers->size() && p < std::size(targets); ++p) {
            const auto& keys = (*layers)[p].keys;
            if (keys.size() != targets[p]->size()) continue;
            std::copy(keys.begin(), keys.end(), targets[p]->begin());
        }
    }
    return config;
}

std::string proposed_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) continue;
        out += c;
    }
    return out;
}

error::Result<void> write_preset_file(const fs::path& path, const DevicePreset& preset) {
    const std::string text = device_preset::write(preset);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string temp = (folder / ".preset-XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::unexpected(io_error(path, errno_text(errno)));
    int failure = write_all(fd, text);
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    // mkstemp makes the file 0600: take the mode of the file it replaces, else what a new file
    // would get.
    if (failure == 0) {
        struct stat target {};
        ::fchmod(fd, ::stat(path.c_str(), &target) == 0 ? target.st_mode & 07777
                                                        : 0666 & ~process_umask());
    }
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(temp.c_str());
        return std::unexpected(io_error(path, errno_text(failure)));
    }
    return {};
}

error::Result<DevicePreset> read_preset_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(io_error(path, errno_text(errno ? errno : EIO)));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(io_error(path, errno_text(EIO)));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (!quillon::utf8::from_utf8(std::span(data, bytes.size())))
        return std::unexpected(io_error(path, "stream did not contain valid UTF-8"));
    auto preset = device_preset::read(bytes);
    if (!preset) return std::unexpected(io_error(path, preset.error()));
    return std::move(*preset);
}

error::Result<void> save_preset_to_file(FileDialogs& dialogs, const DevicePreset& preset) {
    const auto path = dialogs.save_file(request(proposed_file_name(preset.name)));
    if (!path) return {};
    return write_preset_file(*path, preset);
}

error::Result<std::optional<DevicePreset>> load_preset_from_file(FileDialogs& dialogs) {
    const auto path = dialogs.open_file(request());
    if (!path) return std::optional<DevicePreset>{};
    auto preset = read_preset_file(*path);
    if (!preset) return std::unexpected(std::move(preset).error());
    return std::optional<DevicePreset>(std::move(*preset));
}

}  // namespace quillon_configurator::cmdpreset
