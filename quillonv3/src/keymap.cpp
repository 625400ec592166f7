/*
 * Packs a per-key Layer of bindings into the flat KeyMap byte array and unpacks it again, handing
 * each binding to larkspire's get_binding and put_binding sized by kKeyCount. It also builds the
 * default map. Both converters walk every key and slot, so a binding the packed form can hold
 * survives a round trip.
 */
#include "quillonv3/keymap.hpp"

#include "larkspire/keymap.hpp"

namespace quillonv3::keymap {

namespace {

using larkspire::keymap::get_binding;
using larkspire::keymap::put_binding;
using quillon::keycode::KeyCode;

constexpr std::uint8_t kPlayPause = 0xCD;  // consumer-page usage

}  // namespace

KeyMap key_map_from_layer(const Layer& layer) {
    KeyMap map{};
    for (std::size_t key = 0; key < kKeyCount; ++key) {
        for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
            put_binding<kKeyCount>(map, slot, key, layer[key][slot]);
        }
    }
    return map;
}

Layer layer_from_key_map(const KeyMap& map) {
    Layer layer{};
    for (std::size_t key = 0; key < kKeyCount; ++key) {
        for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
            layer[key][slot] = get_binding<kKeyCount>(map, slot, key);
        }
    }
    return layer;
}

KeyMap default_key_map() {
    // Packed once: every default device record starts from it.
    static const KeyMap map = [] {
        Layer layer{};
        const std::array<KeyCode, 7> hall = {KeyCode::Z, KeyCode::X, KeyCode::C, KeyCode::V,
                                             KeyCode::Q, KeyCode::W, KeyCode::E};
        for (std::size_t key = 0; key < hall.size(); ++key) {
            layer[key][0] = KeyValue::keyboard(hall[key]);
        }
        // Key 7 takes the play/pause media usage in slot 0, while slots 1 and 2 of every key stay
        // value-initialised.
        layer[7][0] = KeyValue::media(kPlayPause);
        return key_map_from_layer(layer);
    }();
    return map;
}

}  // namespace quillonv3::keymap
