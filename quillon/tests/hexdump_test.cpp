/*
 * Pins the hex_dump layout: a Length header in decimal and hex, then rows of sixteen bytes with a
 * four-digit hex offset, hex pairs in groups of four and the printable characters at the end.
 */
#include "quillon/hexdump.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quillon::hex_dump;

TEST(HexDumpTest, EmptyIsTheLengthLineAlone) {
    EXPECT_EQ(hex_dump({}), "Length: 0 (0x0) bytes");
}

// Five bytes fill 15 columns of the 50-column hex area, so 35 pad spaces plus the 3-space gap come
// before the text; 0x00 and 0x7F print as dots, the space as itself.
TEST(HexDumpTest, ShortLineIsPaddedAndCharactersShown) {
    const std::vector<std::uint8_t> bytes = {'Q', 'u', 0x00, 0x7F, 0x20};
    EXPECT_EQ(hex_dump(bytes), std::string("Length: 5 (0x5) bytes\n") + "0000:   51 75 00 7f  20" +
                                   std::string(35 + 3, ' ') + "Qu.. ");
}

TEST(HexDumpTest, FullRowsThenRemainder) {
    std::vector<std::uint8_t> bytes(18);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(0x41 + i);
    EXPECT_EQ(hex_dump(bytes),
              "Length: 18 (0x12) bytes\n"
              "0000:   41 42 43 44  45 46 47 48  49 4a 4b 4c  4d 4e 4f 50   ABCDEFGHIJKLMNOP\n"
              "0010:   51 52                                                QR");
}

TEST(HexDumpTest, SixtyFourByteReport) {
    std::vector<std::uint8_t> bytes(64, 0);
    const auto dump = hex_dump(bytes);
    // 64 bytes are four full rows, the last at offset 0x30, so with the header there are four
    // newlines and none after the last row.
    EXPECT_TRUE(dump.starts_with("Length: 64 (0x40) bytes\n0000:   00 00"));
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 4);
    EXPECT_NE(dump.find("\n0030:   "), std::string::npos);
    EXPECT_FALSE(dump.ends_with("\n"));
}

}  // namespace
