/*
 * Builds a multi-line dump of a byte span. It starts with a length line, then prints rows of 16
 * bytes: a hex offset, the hex pairs split into groups of 4, and the printable ASCII, with other
 * bytes shown as dots. Empty input yields only the length line.
 */
#include "quillon/hexdump.hpp"

#include <fmt/format.h>

namespace quillon {

std::string hex_dump(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kRow = 16;
    // 16 bytes of two digits, 15 single separators and three extra spaces between groups of 4.
    constexpr std::size_t kHexWidth = kRow * 2 + (kRow - 1) + 3;

    std::string out = fmt::format("Length: {} (0x{:x}) bytes", bytes.size(), bytes.size());
    for (std::size_t offset = 0; offset < bytes.size(); offset += kRow) {
        const auto row = bytes.subspan(offset, std::min(kRow, bytes.size() - offset));
        std::string hex;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i != 0) hex += (i % 4 == 0) ? "  " : " ";
            hex += fmt::format("{:02x}", row[i]);
        }
        // Pads short final rows so the ASCII column lines up.
        hex.resize(kHexWidth, ' ');
        std::string ascii;
        for (auto b : row)
            ascii += (b >= 0x20 && b <= 0x7e) ? static_cast<char>(b) : '.';
        out += fmt::format("\n{:04x}:   {}   {}", offset, hex, ascii);
    }
    return out;
}

}  // namespace quillon
