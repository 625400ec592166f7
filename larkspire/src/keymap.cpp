/*
 * Builds the keyboard's default bindings and converts both layers to and from the packed key map
 * sent to the device. pack and unpack go key by key, keeping the normal layer at layer index 0 and
 * the Fn layer at index 1 through put_binding and get_binding. default_layers starts from a
 * row-by-row table of normal-layer codes and binds the Fn key. It then fills a sparse Fn layer
 * with function, navigation, media and custom keys. default_key_map packs that result once and
 * returns copies of it.
 */
#include "larkspire/keymap.hpp"

namespace larkspire::keymap {

namespace {

using quillon::keycode::KeyCode;

constexpr std::uint8_t kFn = 1;       // Custom 1: the Fn key
constexpr std::uint8_t kWinLock = 2;  // Custom 2: the Windows-key lock

// Consumer-page usages of the media keys on the Fn layer.
constexpr std::uint8_t kPreviousTrack = 0xB6;
constexpr std::uint8_t kPlayPause = 0xCD;
constexpr std::uint8_t kNextTrack = 0xB5;
constexpr std::uint8_t kMute = 0xE2;
constexpr std::uint8_t kVolumeDown = 0xEA;
constexpr std::uint8_t kVolumeUp = 0xE9;

// Keys 0 to 63 of the normal layer, row by row; key 60 is the Fn key.
constexpr std::array<KeyCode, kKeyCount> kNormalCodes = {
    KeyCode::Escape,   KeyCode::Kb1,      KeyCode::Kb2,      KeyCode::Kb3,    KeyCode::Kb4,
    KeyCode::Kb5,      KeyCode::Kb6,      KeyCode::Kb7,      KeyCode::Kb8,    KeyCode::Kb9,
    KeyCode::Kb0,      KeyCode::Minus,    KeyCode::Equal,    KeyCode::BSpace,  // 0 to 13
    KeyCode::Tab,      KeyCode::Q,        KeyCode::W,        KeyCode::E,      KeyCode::R,
    KeyCode::T,        KeyCode::Y,        KeyCode::U,        KeyCode::I,      KeyCode::O,
    KeyCode::P,        KeyCode::LBracket, KeyCode::RBracket, KeyCode::Bslash,  // 14 to 27
    KeyCode::CapsLock, KeyCode::A,        KeyCode::S,        KeyCode::D,      KeyCode::F,
    KeyCode::G,        KeyCode::H,        KeyCode::J,        KeyCode::K,      KeyCode::L,
    KeyCode::SColon,   KeyCode::Quote,    KeyCode::Enter,  // 28 to 40
    KeyCode::LShift,   KeyCode::Z,        KeyCode::X,        KeyCode::C,      KeyCode::V,
    KeyCode::B,        KeyCode::N,        KeyCode::M,        KeyCode::Comma,  KeyCode::Dot,
    KeyCode::Slash,    KeyCode::RShift,   KeyCode::Up,       KeyCode::Delete,  // 41 to 54
    KeyCode::LCtrl,    KeyCode::LGui,     KeyCode::LAlt,     KeyCode::Space,  KeyCode::RAlt,
    KeyCode::None,     KeyCode::Left,     KeyCode::Down,     KeyCode::Right,  // 55 to 63
};
// This must be the index of the None entry in kNormalCodes (the sixth of the last row), since
// default_layers overwrites that key with the Fn binding.
constexpr std::size_t kFnKey = 60;

}  // namespace

KeyMap pack(const Layer& normal_layer, const Layer& fn_layer) {
    // The map starts all zero before both layers of all 64 keys are written into it.
    KeyMap map{};
    for (std::size_t key = 0; key < kKeyCount; ++key) {
        put_binding<kKeyCount>(map, 0, key, normal_layer[key]);
        put_binding<kKeyCount>(map, 1, key, fn_layer[key]);
    }
    return map;
}

Layers unpack(const KeyMap& map) {
    Layers layers;
    for (std::size_t key = 0; key < kKeyCount; ++key) {
        // Reads back the same layer indices pack writes, 0 for normal and 1 for Fn, so
        // unpack(pack(a, b)) gives a and b.
        layers.normal[key] = get_binding<kKeyCount>(map, 0, key);
        layers.fn[key] = get_binding<kKeyCount>(map, 1, key);
    }
    return layers;
}

Layers default_layers() {
    Layers layers;
    for (std::size_t key = 0; key < kKeyCount; ++key) {
        // Every key first takes its table code; the None entry at kFnKey is replaced on the next
        // statement.
        layers.normal[key] = KeyValue::keyboard(kNormalCodes[key]);
    }
    layers.normal[kFnKey] = KeyValue::custom(kFn);

    // Fn-layer keys not set below keep the value of a default-constructed Layer.
    Layer& fn = layers.fn;
    fn[0] = KeyValue::keyboard(KeyCode::Grave);
    // Keys 1 to 12 (the digits, minus and equal) take the consecutive codes 0x3A to 0x45, the HID
    // keyboard usages of F1 to F12.
    for (std::uint8_t i = 0; i < 12; ++i) {  // F1 to F12 on the number row
        fn[1 + i] = KeyValue::keyboard(KeyCode::from_u8(static_cast<std::uint8_t>(0x3A + i)));
    }
    fn[24] = KeyValue::keyboard(KeyCode::PScreen);
    fn[25] = KeyValue::keyboard(KeyCode::Home);
    fn[26] = KeyValue::keyboard(KeyCode::End);
    // The media keys sit on J, K and L here, and on M, comma and dot below.
    fn[35] = KeyValue::media(kPreviousTrack);
    fn[36] = KeyValue::media(kPlayPause);
    fn[37] = KeyValue::media(kNextTrack);
    fn[48] = KeyValue::media(kMute);
    fn[49] = KeyValue::media(kVolumeDown);
    fn[50] = KeyValue::media(kVolumeUp);
    // PgUp and PgDown (key 62) lie on the Up and Down arrow keys of the normal layer.
    fn[53] = KeyValue::keyboard(KeyCode::PgUp);
    // The Windows-key lock lies on key 56, the left GUI key of the normal layer.
    fn[56] = KeyValue::custom(kWinLock);
    fn[62] = KeyValue::keyboard(KeyCode::PgDown);
    return layers;
}

KeyMap default_key_map() {
    // Packed once: every default device record starts from it.
    static const KeyMap map = [] {
        const Layers layers = default_layers();
        return pack(layers.normal, layers.fn);
    }();
    return map;
}

}  // namespace larkspire::keymap
