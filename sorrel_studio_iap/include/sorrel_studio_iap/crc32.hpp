#pragma once

#include <cstdint>
#include <span>

namespace sorrel_studio_iap::crc32 {

/// CRC-32/MPEG-2: polynomial 0x04C11DB7, initial value 0xFFFFFFFF, most significant bit first,
/// no reflection, no final XOR. The CRC of no bytes is 0xFFFFFFFF.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace sorrel_studio_iap::crc32
