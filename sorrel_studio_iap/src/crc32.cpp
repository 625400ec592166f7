/*
 * Computes the CRC-32/MPEG-2 of a byte span using a 256-entry table that is built at compile time,
 * so each byte costs one table lookup.
 */
#include "sorrel_studio_iap/crc32.hpp"

#include <array>

namespace sorrel_studio_iap::crc32 {
namespace {

// Entry i is the register after byte i has been shifted through eight polynomial steps. For i = 1
// the set bit reaches bit 31 after seven shifts, and the eighth shift leaves exactly 0x04C11DB7.
constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kTable = make_table();

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes)
        crc = (crc << 8) ^ kTable[((crc >> 24) ^ b) & 0xFF];
    return crc;
}

}  // namespace sorrel_studio_iap::crc32
