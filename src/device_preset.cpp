/*
 * Builds and stores key presets. new_uuid makes a random version-4 UUID string. DevicePreset::make
 * copies a device configuration's two key layers and per-key settings under a fresh id and the
 * given names. write and read convert a preset to and from JSON text through the generic codec.
 */
#include "quillon_configurator/device_preset.hpp"

#include <array>
#include <random>

namespace quillon_configurator::device_preset {

std::string new_uuid() {
    // Four 32-bit draws fill the 16 bytes, with the low byte of each draw going first into its
    // group of four.
    std::random_device random;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t word = random();
        for (std::size_t k = 0; k < 4; ++k)
            bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all,
        // which matches the reserve.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

DevicePreset DevicePreset::make(std::string_view name, std::string_view device_name,
                                const larkspire::config::Device& config) {
    DevicePreset preset;
    preset.id = new_uuid();
    preset.name = std::string(name);
    preset.device.device_name = std::string(device_name);
    // Index 0 always holds normal_layer and index 1 holds fn_layer.
    std::vector<KeyLayer> layers(2);
    layers[0].keys.assign(config.normal_layer.begin(), config.normal_layer.end());
    layers[1].keys.assign(config.fn_layer.begin(), config.fn_layer.end());
    preset.config.key_layers = std::move(layers);
    std::vector<KeyConfig> keys;
    keys.reserve(config.keys.size());
    // Adds one KeyConfig per key, in config order, with the fields in the aggregate's member
    // order.
    for (const auto& k : config.keys) {
        keys.push_back({k.press_percentage, k.release_percentage, k.dead_zone, k.release_dead_zone,
                        k.rt_enabled});
    }
    preset.config.key_configs = std::move(keys);
    return preset;
}

std::string write(const DevicePreset& preset) {
    return quillon::codec::json::write(preset);
}

// On failure, returns the codec's error message instead of a preset.
std::expected<DevicePreset, std::string> read(std::string_view text) {
    return quillon::codec::json::read_text<DevicePreset>(text);
}

}  // namespace quillon_configurator::device_preset
