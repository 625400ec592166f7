/*
 * Builds Intel HEX record lines with correct checksums so the tests can feed valid text to the
 * parser. image cuts a run of bytes into data records of up to 16 bytes and puts an Extended
 * Linear Address record in front of each new 64 KiB block.
 */
#pragma once
// Intel HEX records for tests, with their checksums.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace hex_text {

inline std::string record(std::uint8_t type, std::uint16_t offset,
                          const std::vector<std::uint8_t>& data) {
    // Writes count, offset and type as upper-case hex, with the data bytes and checksum appended
    // after them.
    std::string out = fmt::format(":{:02X}{:04X}{:02X}", data.size(), offset, type);
    unsigned sum = static_cast<unsigned>(data.size()) + (offset >> 8) + (offset & 0xFF) + type;
    for (const std::uint8_t b : data) {
        out += fmt::format("{:02X}", b);
        sum += b;
    }
    // The checksum is the two's complement of the low byte of the sum. kEnd sums to 1, which is
    // why its checksum is FF.
    return out + fmt::format("{:02X}", (0x100 - (sum & 0xFF)) & 0xFF);
}
inline std::string data(std::uint16_t offset, const std::vector<std::uint8_t>& bytes) {
    return record(0x00, offset, bytes);
}
inline std::string linear(std::uint16_t upper) {
    return record(0x04, 0,
                  {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}
inline std::string segment(std::uint16_t base) {
    return record(0x02, 0, {static_cast<std::uint8_t>(base >> 8), static_cast<std::uint8_t>(base)});
}
inline const std::string kEnd = ":00000001FF";

/// Records of `size` bytes of `fill(i)` from the address on (16 bytes a record), with the
/// Extended Linear Address records they need, one line each.
template <class Fill>
std::string image(std::uint32_t address, std::size_t size, Fill fill) {
    std::string out;
    // a >> 16 is never above 0xFFFF, so the first record always gets a linear record.
    std::uint32_t upper = 0xFFFF'FFFF;
    for (std::size_t i = 0; i < size;) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(i);
        if ((a >> 16) != upper) {
            upper = a >> 16;
            out += linear(static_cast<std::uint16_t>(upper)) + "\n";
        }
        // The third bound stops a record at the 64 KiB boundary, so the next pass sees a new upper
        // half and emits its linear record.
        const std::size_t n = std::min<std::size_t>({16, size - i, 0x10000 - (a & 0xFFFF)});
        std::vector<std::uint8_t> bytes(n);
        for (std::size_t k = 0; k < n; ++k)
            bytes[k] = fill(i + k);
        out += data(static_cast<std::uint16_t>(a & 0xFFFF), bytes) + "\n";
        i += n;
    }
    return out;
}

}  // namespace hex_text
