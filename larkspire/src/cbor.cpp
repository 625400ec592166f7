/*
 * Converts between the driver's configuration and the two records the keyboard stores as CBOR, and
 * wraps the generic codec for encoding, decoding and debug text. DeviceOld::from copies each key's
 * settings, packs both layers into one key map and packs the colour. Device::from fills the
 * inherited DeviceOld part the same way and then adds the SOCD pairs. The colour and SOCD helpers
 * also serve the reverse conversion in config::Device::try_from.
 */
#include "larkspire/cbor.hpp"

#include <algorithm>

namespace larkspire::cbor {

// Lays the colour out as 0xAARRGGBB with the top byte always 0xFF; for example, (12, 34, 56) gives
// 0xFF0C2238.
std::uint32_t pack_color(const config::Rgb& color) {
    return 0xFF000000u | std::uint32_t{color.red} << 16 | std::uint32_t{color.green} << 8 |
           color.blue;
}

// The narrowing casts keep only the low byte of each shift, so the top byte is ignored: 0xFF0C2238
// and 0x000C2238 both give (12, 34, 56).
config::Rgb unpack_color(std::uint32_t color) {
    return config::Rgb{static_cast<std::uint8_t>(color >> 16),
                       static_cast<std::uint8_t>(color >> 8), static_cast<std::uint8_t>(color)};
}

void pack_socd_pairs(const std::vector<config::SOCDKeyPairs>& pairs, std::uint8_t& count,
                     SocdSlots& slots) {
    // Pairs beyond kSocdSlots are dropped without an error, so the stored count never exceeds the
    // slot capacity.
    const std::size_t used = std::min(pairs.size(), kSocdSlots);
    count = static_cast<std::uint8_t>(used);
    // Clearing first leaves every slot past the count zeroed, so equal pair lists always encode to
    // equal blobs.
    slots = {};
    for (std::size_t i = 0; i < used; ++i) {
        slots[i] = SOCDPairConfig{pairs[i].key1, pairs[i].key2};
    }
}

quillon::error::Result<std::vector<config::SOCDKeyPairs>> unpack_socd_pairs(
    std::uint8_t count, const SocdSlots& slots) {
    // A count above the capacity would read past the slots, so it fails and reports the spc field
    // with the count.
    if (count > kSocdSlots) {
        return quillon::error::fail(quillon::error::ConfigDataCheckFailed{"spc", count});
    }
    std::vector<config::SOCDKeyPairs> pairs;
    pairs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        pairs.push_back(config::SOCDKeyPairs{slots[i].key1, slots[i].key2});
    }
    return pairs;
}

DeviceOld DeviceOld::from(const config::Device& device) {
    DeviceOld out;
    for (std::size_t i = 0; i < keymap::kKeyCount; ++i) {
        const config::KeyConfig& key = device.keys[i];
        out.key_configs[i] = KeyRTConfig{key.press_percentage, key.release_percentage,
                                         key.dead_zone, key.release_dead_zone, key.rt_enabled};
    }
    out.key_map = keymap::pack(device.normal_layer, device.fn_layer);
    out.jitters_elimination_time = device.jitters_elimination_time;
    out.high_reportrate = device.high_reportrate;
    out.key_proof = device.key_proof;
    out.auto_calibration = device.auto_calibration;
    out.hall_filter = device.hall_filter;
    out.max_brightness = device.max_brightness;
    out.led_color = pack_color(device.led_color);
    return out;
}

Device Device::from(const config::Device& device) {
    Device out;
    // Assigning through the base reference fills every inherited field from DeviceOld::from, which
    // leaves only the two SOCD fields to set.
    static_cast<DeviceOld&>(out) = DeviceOld::from(device);
    pack_socd_pairs(device.socd_key_pairs, out.socd_pair_count, out.socd_pairs);
    return out;
}

std::vector<std::uint8_t> to_cbor(const Device& device) {
    return quillon::codec::cbor::encode(device);
}

std::vector<std::uint8_t> to_cbor(const DeviceOld& device) {
    return quillon::codec::cbor::encode(device);
}

quillon::error::Result<Device> device_from_cbor(std::span<const std::uint8_t> blob) {
    return quillon::codec::cbor::decode_config<Device>(blob);
}

quillon::error::Result<DeviceOld> device_old_from_cbor(std::span<const std::uint8_t> blob) {
    return quillon::codec::cbor::decode_config<DeviceOld>(blob);
}

std::string debug(const Device& device) {
    return quillon::codec::to_debug(device);
}

std::string debug(const DeviceOld& device) {
    return quillon::codec::to_debug(device);
}

}  // namespace larkspire::cbor
