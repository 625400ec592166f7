#pragma once
// The keyboard's default key map as the keyboard stores it, written out byte by byte, and small
// helpers for blobs in tests.

#include <array>
#include <cstdint>
#include <sstream>
#include <string_view>
#include <vector>

namespace test_bytes {

using Blob = std::vector<std::uint8_t>;

inline Blob hex(std::string_view text) {
    Blob out;
    std::istringstream in{std::string(text)};
    unsigned byte = 0;
    while (in >> std::hex >> byte)
        out.push_back(static_cast<std::uint8_t>(byte));
    return out;
}

inline Blob concat(std::initializer_list<Blob> parts) {
    Blob out;
    for (const Blob& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Codes of keys 0 to 63 on the normal layer; every kind is 1 but key 60's (2, the Fn key).
inline constexpr std::string_view kNormalCodes =
    "29 1E 1F 20 21 22 23 24 25 26 27 2D 2E 2A 2B 14 1A 08 15 17 1C 18 0C 12 13 2F 30 31 39 04 "
    "16 07 09 0A 0B 0D 0E 0F 33 34 28 E1 1D 1B 06 19 05 11 10 36 37 38 E5 52 4C E0 E3 E2 2C E6 "
    "01 50 51 4F";

struct FnBinding {
    std::size_t key;
    std::uint8_t kind;
    std::uint8_t code;
};

// The Fn layer's bindings; every other key is kind 0, code 0.
inline constexpr std::array<FnBinding, 25> kFnBindings = {{
    {0, 1, 0x35},  {1, 1, 0x3A},  {2, 1, 0x3B},  {3, 1, 0x3C},  {4, 1, 0x3D},
    {5, 1, 0x3E},  {6, 1, 0x3F},  {7, 1, 0x40},  {8, 1, 0x41},  {9, 1, 0x42},
    {10, 1, 0x43}, {11, 1, 0x44}, {12, 1, 0x45}, {24, 1, 0x46}, {25, 1, 0x4A},
    {26, 1, 0x4D}, {35, 4, 0xB6}, {36, 4, 0xCD}, {37, 4, 0xB5}, {48, 4, 0xE2},
    {49, 4, 0xEA}, {50, 4, 0xE9}, {53, 1, 0x4B}, {56, 2, 0x02}, {62, 1, 0x4E},
}};

inline std::array<std::uint8_t, 256> default_key_map() {
    std::array<std::uint8_t, 256> map{};
    const Blob codes = hex(kNormalCodes);
    for (std::size_t key = 0; key < 64; ++key) {
        map[key] = key == 60 ? 2 : 1;
        map[64 + key] = codes.at(key);
    }
    for (const FnBinding& b : kFnBindings) {
        map[128 + b.key] = b.kind;
        map[192 + b.key] = b.code;
    }
    return map;
}

}  // namespace test_bytes
