#pragma once
// The V3 keypad's key map: the bindings of its eight bindable keys (hall keys 0 to 6, the
// ordinary key 7), three value slots each, 48 bytes. Block j (bytes 16·j to 16·j + 15) holds
// slot j of every key: the eight kind bytes, then the eight code bytes, as in the keyboard's
// key map.

#include <array>
#include <cstddef>
#include <cstdint>

#include "quillon/keycode.hpp"

namespace quillonv3::keymap {

using quillon::keycode::KeyValue;

/// Bindable keys: the seven hall keys and the ordinary key.
inline constexpr std::size_t kKeyCount = 8;
/// Values a key sends together.
inline constexpr std::size_t kSlotCount = 3;

using KeyMap = std::array<std::uint8_t, 2 * kKeyCount * kSlotCount>;
/// Element k: the three values key k sends; an empty slot holds `None`.
using Layer = std::array<std::array<KeyValue, kSlotCount>, kKeyCount>;

/// Packs every slot of every key. Never fails.
KeyMap key_map_from_layer(const Layer& layer);
/// Unpacks every slot: unknown kinds are `None`, Keyboard codes that are no key code key code 0.
Layer layer_from_key_map(const KeyMap& map);

/// Slot 0 of the hall keys Z, X, C, V, Q, W, E, of the ordinary key Play/Pause; no other.
KeyMap default_key_map();

}  // namespace quillonv3::keymap
