/*
 * Converts between keyboard configurations and preset files. gen_preset_kb wraps a configuration
 * into a named preset, and load_preset_kb copies a preset's key settings and layers back into a
 * configuration. The file functions ask the FileDialogs service for a path and then write or read
 * the serialized preset, prefixing every I/O or parse error with that path. A cancelled dialog is
 * not treated as an error.
 */
#include "quillon_configurator/cmdpreset.hpp"

#include <algorithm>
#include <cctype>
#include <span>

#include "desktop/files.hpp"
#include "quillon/utf8.hpp"

namespace quillon_configurator::cmdpreset {
namespace {

namespace fs = std::filesystem;

error::Error io_error(const fs::path& path, std::string_view what) {
    return error::Io{fmt::format("{}: {}", path.string(), what)};
}

FileDialogRequest request(std::string file_name = {}) {
    return {std::string(kFilterName), std::string(kExtension), std::move(file_name)};
}

}  // namespace

DevicePreset gen_preset_kb(std::string_view name, const larkspire::config::Device& config) {
    return DevicePreset::make(name, "Tarn60", config);
}

larkspire::config::Device load_preset_kb(larkspire::config::Device config,
                                         const DevicePreset& preset) {
    // Per-key settings are copied only when the preset has exactly as many entries as the device
    // has keys. Otherwise all of them are skipped and the incoming values stay. A missing
    // rt_enabled counts as enabled.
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
        // Preset layer 0 goes to the normal layer and layer 1 to the fn layer. Extra layers are
        // ignored, and a layer of the wrong size is skipped on its own while the other may still
        // be copied.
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
        // Slashes, backslashes and control characters, including DEL, are dropped so the proposed
        // name cannot name another folder; for example "A/B" becomes "AB" before the suffix is
        // added. A name made only of such characters ends up as "preset" plus the suffix.
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) continue;
        out += c;
    }
    // Nothing left: a name of its own rather than a hidden file.
    if (out.empty()) out = "preset";
    // The import dialog shows only files with the extension, in any letter case.
    const std::string suffix = "." + std::string(kExtension);
    // Each suffix character is compared with the lowercased name character. With a lowercase
    // extension, a name ending in the same letters in capitals keeps its ending and gets no second
    // suffix.
    const bool has_suffix =
        out.size() >= suffix.size() &&
        std::equal(suffix.begin(), suffix.end(), out.end() - static_cast<long>(suffix.size()),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    if (!has_suffix) out += suffix;
    return out;
}

error::Result<void> write_preset_file(const fs::path& path, const DevicePreset& preset) {
    auto written = desktop::files::write_file(path, device_preset::write(preset));
    if (!written) return std::unexpected(io_error(path, written.error().text));
    return {};
}

error::Result<DevicePreset> read_preset_file(const fs::path& path) {
    const auto bytes = desktop::files::read_file(path);
    if (!bytes) return std::unexpected(io_error(path, bytes.error().text));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    // The bytes are checked as UTF-8 before parsing, so an encoding fault gets its own message
    // instead of a parser error.
    if (!quillon::utf8::from_utf8(std::span(data, bytes->size())))
        return std::unexpected(io_error(path, "stream did not contain valid UTF-8"));
    auto preset = device_preset::read(*bytes);
    if (!preset) return std::unexpected(io_error(path, preset.error()));
    return std::move(*preset);
}

error::Result<void> save_preset_to_file(FileDialogs& dialogs, const DevicePreset& preset) {
    const auto path = dialogs.save_file(request(proposed_file_name(preset.name)));
    // No path means the dialog was cancelled, so nothing is written and success is returned.
    if (!path) return {};
    return write_preset_file(*path, preset);
}

error::Result<std::optional<DevicePreset>> load_preset_from_file(FileDialogs& dialogs) {
    const auto path = dialogs.open_file(request());
    // A cancelled dialog yields an empty optional, which callers can tell apart from a read or
    // parse error.
    if (!path) return std::optional<DevicePreset>{};
    auto preset = read_preset_file(*path);
    if (!preset) return std::unexpected(std::move(preset).error());
    return std::optional<DevicePreset>(std::move(*preset));
}

}  // namespace quillon_configurator::cmdpreset
