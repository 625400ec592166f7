#pragma once
// The keyboard's key map: both layers of key bindings as the keyboard stores them, 256 bytes.
// Layer l (0 normal, 1 Fn) takes bytes 128·l to 128·l + 127: first the 64 kind bytes of keys 0
// to 63, then their 64 code bytes. The kind is the key value's kind (0 None, 1 Keyboard,
// 2 Custom, 3 Mouse, 4 Media), the code what it carries (0 for None).
//
// The V3 keypad stores its bindings in the same kind-and-code blocks (blocks of eight keys);
// `put_binding` and `get_binding` serve both.

#include <array>
#include <cstddef>
#include <cstdint>

#include "quillon/keycode.hpp"

namespace larkspire::keymap {

using quillon::keycode::KeyValue;

/// Keys of the keyboard, numbered 0 to 63 in every record and command.
inline constexpr std::size_t kKeyCount = 64;

using KeyMap = std::array<std::uint8_t, 2 * 2 * kKeyCount>;
/// One layer: element i is what key i sends.
using Layer = std::array<KeyValue, kKeyCount>;

/// Writes the binding of `key` into block `block` of a map of blocks of `Keys` keys (the kinds,
/// then the codes). `None` writes kind 0 and code 0.
template <std::size_t Keys, std::size_t N>
constexpr void put_binding(std::array<std::uint8_t, N>& map, std::size_t block, std::size_t key,
                           KeyValue value) {
    static_assert(N % (2 * Keys) == 0, "a map holds whole blocks");
    const std::size_t base = 2 * Keys * block;
    if (value.kind() == KeyValue::Kind::None) {
        map[base + key] = 0;
        map[base + Keys + key] = 0;
        return;
    }
    const auto [kind, code] = value.to_u8();
    map[base + key] = kind;
    map[base + Keys + key] = code;
}

/// Reads the binding of `key` in block `block`: `KeyValue::from_u8(kind, code)`, so an unknown
/// kind is `None` and a Keyboard code that is no key code is key code 0.
template <std::size_t Keys, std::size_t N>
constexpr KeyValue get_binding(const std::array<std::uint8_t, N>& map, std::size_t block,
                               std::size_t key) {
    static_assert(N % (2 * Keys) == 0, "a map holds whole blocks");
    const std::size_t base = 2 * Keys * block;
    return KeyValue::from_u8(map[base + key], map[base + Keys + key]);
}

/// The normal and the Fn layer.
struct Layers {
    Layer normal{};
    Layer fn{};

    bool operator==(const Layers&) const = default;
};

/// Packs the normal layer (layer 0) and the Fn layer (layer 1). Never fails.
KeyMap pack(const Layer& normal_layer, const Layer& fn_layer);
/// Unpacks both layers. Never fails.
Layers unpack(const KeyMap& map);

/// The bindings a keyboard starts with: a 60 % layout on the normal layer (Fn on key 60),
/// function keys, navigation and media keys and the Windows-key lock on the Fn layer.
Layers default_layers();
/// The same packed.
KeyMap default_key_map();

}  // namespace larkspire::keymap
