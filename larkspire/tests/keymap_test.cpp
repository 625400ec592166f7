// The keyboard's key map: byte layout, packing, unpacking and the default bindings.

#include "larkspire/keymap.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "key_map_bytes.hpp"

namespace {

using namespace larkspire::keymap;
using quillon::keycode::KeyCode;

// Checks the 256-byte key map: the default bytes, how unpack reads each raw kind and code pair,
// and how pack writes them back. Layer l starts at byte 128*l, with the kind of key k at 128*l + k
// and its code 64 bytes later, so every test builds its maps with that arithmetic.
TEST(LarkspireKeyMapTest, DefaultMapIsTheStoredBytes) {
    const KeyMap expected = test_bytes::default_key_map();
    EXPECT_EQ(default_key_map(), expected);
    const Layers layers = unpack(expected);
    EXPECT_EQ(layers, default_layers());
    EXPECT_EQ(pack(layers.normal, layers.fn), expected);

    EXPECT_EQ(layers.normal[0], KeyValue::keyboard(KeyCode::Escape));
    EXPECT_EQ(layers.normal[60], KeyValue::custom(1));
    EXPECT_EQ(layers.normal[63], KeyValue::keyboard(KeyCode::Right));
    EXPECT_EQ(layers.fn[12], KeyValue::keyboard(KeyCode::F12));
    EXPECT_EQ(layers.fn[36], KeyValue::media(0xCD));
    EXPECT_EQ(layers.fn[56], KeyValue::custom(2));
    EXPECT_EQ(layers.fn[13], KeyValue::none());
}

// One binding written as raw bytes at key `key` of layer `layer`, read and packed again.
struct RawCase {
    std::size_t layer;
    std::size_t key;
    std::uint8_t kind;
    std::uint8_t code;
    // The binding unpack must give; packed_kind and packed_code are the bytes pack then writes,
    // which differ from kind and code where the code is not kept.
    KeyValue read;
    std::uint8_t packed_kind;
    std::uint8_t packed_code;
};

TEST(LarkspireKeyMapTest, RawBindingsReadAndPackAgain) {
    // Kind 0 reads as None whatever its code and packs to zeros. Kind 1 keeps some codes, and
    // codes 0xA5, 0xDF and 0xFC read as KeyCode::None and pack with code 0.
    std::vector<RawCase> cases = {
        {0, 0, 0, 0x29, KeyValue::none(), 0, 0},
        {0, 5, 1, 0x04, KeyValue::keyboard(KeyCode::A), 1, 0x04},
        {0, 7, 1, 0xA5, KeyValue::keyboard(KeyCode::None), 1, 0},
        {0, 8, 1, 0xDF, KeyValue::keyboard(KeyCode::None), 1, 0},
        {1, 9, 1, 0xFB, KeyValue::keyboard(KeyCode::MediaCalc), 1, 0xFB},
        {1, 10, 1, 0xFC, KeyValue::keyboard(KeyCode::None), 1, 0},
        {0, 60, 2, 1, KeyValue::custom(1), 2, 1},
        {1, 63, 2, 0xFF, KeyValue::custom(0xFF), 2, 0xFF},
    };
    // Every kind from 5 to 255 reads as None; layer and key vary with the kind, so kind 200 lands
    // on layer 0, key 8.
    for (int kind = 5; kind <= 255; ++kind) {
        cases.push_back({static_cast<std::size_t>(kind) % 2, static_cast<std::size_t>(kind) % 64,
                         static_cast<std::uint8_t>(kind), 0x29, KeyValue::none(), 0, 0});
    }
    // Mouse and media bindings keep any code byte from 0 to 255 unchanged.
    for (int code = 0; code <= 255; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        cases.push_back({0, 1, 3, byte, KeyValue::mouse(byte), 3, byte});
        cases.push_back({1, 2, 4, byte, KeyValue::media(byte), 4, byte});
    }
    for (const RawCase& c : cases) {
        KeyMap map{};
        map[128 * c.layer + c.key] = c.kind;
        map[128 * c.layer + 64 + c.key] = c.code;
        const Layers layers = unpack(map);
        const Layer& layer = c.layer == 0 ? layers.normal : layers.fn;
        SCOPED_TRACE(testing::Message()
                     << "layer " << c.layer << " kind " << int{c.kind} << " code " << int{c.code});
        EXPECT_EQ(layer[c.key], c.read);
        KeyMap expected{};
        expected[128 * c.layer + c.key] = c.packed_kind;
        expected[128 * c.layer + 64 + c.key] = c.packed_code;
        // Every other byte is zero, which reads as None and packs to zeros, so the whole map can
        // be compared.
        EXPECT_EQ(pack(layers.normal, layers.fn), expected);
    }
}

TEST(LarkspireKeyMapTest, PackingPlacesKindAndCode) {
    Layer normal{};
    Layer fn{};
    normal[60] = KeyValue::custom(1);
    fn[56] = KeyValue::custom(2);
    normal[0] = KeyValue::keyboard(KeyCode::Escape);
    fn[63] = KeyValue::mouse(7);
    const KeyMap map = pack(normal, fn);
    KeyMap expected{};
    // Key 60's code sits 64 bytes after its kind at 124. Fn key 56 has its kind at 128 + 56 = 184
    // and its code at 248.
    expected[60] = 2;
    expected[124] = 1;
    expected[184] = 2;
    expected[248] = 2;
    expected[0] = 1;
    expected[64] = 0x29;
    expected[191] = 3;
    expected[255] = 7;
    EXPECT_EQ(map, expected);
}

}  // namespace
