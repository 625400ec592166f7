#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quillon {

/// Multi-line hex dump: "Length: n (0xn) bytes", then 16 bytes a line with offset, grouped hex
/// bytes and their printable characters. Used by the driver logs and the reply-check lines.
std::string hex_dump(std::span<const std::uint8_t> bytes);

}  // namespace quillon
