// The Intel HEX reader and the CRC of the studio bootloader.

#include "sorrel_studio_iap/parser.hpp"

#include <gtest/gtest.h>

#include <map>

#include "hex_text.hpp"
#include "sorrel_studio_iap/crc32.hpp"

namespace {

using sorrel_studio_iap::iap::FilePart;
using sorrel_studio_iap::parser::HexParser;
using namespace hex_text;

// The parser is a temporary, which lets the rvalue-qualified parse() be called on it.
auto parse(const std::string& text) {
    return HexParser(text).parse();
}

/// The parts as {address: {position: byte}} of the bytes that are not 0xFF.
std::vector<std::pair<std::uint32_t, std::map<std::size_t, std::uint8_t>>> written(
    const std::vector<FilePart>& parts) {
    // Erased bytes vanish from the map, so a data byte of 0xFF would not show; the cases only
    // write other values.
    std::vector<std::pair<std::uint32_t, std::map<std::size_t, std::uint8_t>>> out;
    for (const FilePart& p : parts) {
        // Every part must be a whole page at a page-aligned address, whatever the input.
        EXPECT_EQ(p.len, 2048u);
        EXPECT_EQ(p.address % 2048, 0u);
        std::map<std::size_t, std::uint8_t> bytes;
        for (std::size_t i = 0; i < p.data.size(); ++i)
            if (p.data[i] != 0xFF) bytes[i] = p.data[i];
        out.emplace_back(p.address, std::move(bytes));
    }
    return out;
}

using Written = decltype(written({}));

// In the lower-case record ":020012000304e5" the bytes 02, 00, 12, 00, 03 and 04 sum to 0x1B, and
// 0x100 - 0x1B = 0xE5 brings the total to zero.
TEST(HexParser, PlacesDataRecords) {
    struct Case {
        const char* name;
        std::string text;
        Written want;
    };
    const Case cases[] = {
        {"crlf, empty lines, lower-case digits",
         "\r\n" + data(0x0010, {1, 2}) + "\r\n\n" + ":020012000304e5\r\n" + kEnd + "\r\n",
         {{0, {{0x10, 1}, {0x11, 2}, {0x12, 3}, {0x13, 4}}}}},
        {"no line end after the last record", data(0, {9}) + "\n" + kEnd, {{0, {{0, 9}}}}},
        {"no end record at all", data(0, {9}) + "\n", {{0, {{0, 9}}}}},
        {"text after the end record is not read",
         data(0, {9}) + "\n" + kEnd + "\n" + data(0x800, {1}) + "\nnonsense\n",
         {{0, {{0, 9}}}}},
        {"a record crossing a page",
         data(0x07F8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) + "\n",
         {{0,
           {{2040, 1},
            {2041, 2},
            {2042, 3},
            {2043, 4},
            {2044, 5},
            {2045, 6},
            {2046, 7},
            {2047, 8}}},
          {0x800, {{0, 9}, {1, 10}, {2, 11}, {3, 12}, {4, 13}, {5, 14}, {6, 15}, {7, 16}}}}},
        {"extended linear address",
         linear(0x0800) + "\n" + data(0, {0x42}) + "\n",
         {{0x0800'0000, {{0, 0x42}}}}},
        {"an address wrapping at 2^32",
         linear(0xFFFF) + "\n" + data(0xFFFE, {1, 2, 3, 4}) + "\n",
         {{0xFFFF'F800, {{2046, 1}, {2047, 2}}}, {0, {{0, 3}, {1, 4}}}}},
        {"extended segment address: base times 16",
         segment(0x1000) + "\n" + data(0x0004, {7}) + "\n",
         {{0x1'0000, {{4, 7}}}}},
        {"a segment offset wraps within its segment",
         segment(0x1000) + "\n" + data(0xFFFF, {1, 2}) + "\n",
         {{0x1'F800, {{2047, 1}}}, {0x1'0000, {{0, 2}}}}},
        {"the last address record sets the base",
         segment(0x1000) + "\n" + linear(0x0002) + "\n" + data(0x0001, {5}) + "\n",
         {{0x2'0000, {{1, 5}}}}},
        {"pages P, Q, P: one part per page, in first-reached order",
         data(0x0800, {1}) + "\n" + data(0x0000, {2}) + "\n" + data(0x0801, {3}) + "\n",
         {{0x800, {{0, 1}, {1, 3}}}, {0, {{0, 2}}}}},
        {"start addresses are read and not used",
         record(0x03, 0, {0, 0, 1, 2}) + "\n" + record(0x05, 0, {8, 0, 0, 0}) + "\n" +
             data(0, {1}) + "\n",
         {{0, {{0, 1}}}}},
        {"an empty data record makes no part", data(0x0800, {}) + "\n", {}},
        {"a file holding only the end record", kEnd + "\n", {}},
        {"an empty file", "", {}},
    };
    // The trace names the failing case, since all cases share one test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = parse(c.text);
        // On failure this prints the parser's "line N: message" text.
        ASSERT_TRUE(parts) << parts.error().to_string();
        EXPECT_EQ(written(*parts), c.want);
    }
}

TEST(HexParser, FullPagesInAscendingOrder) {
    // Fills byte i with the low byte of i. kEnd ends the text without a line feed.
    const std::string text = image(0, 0x1000, [](std::size_t i) { return std::uint8_t(i); }) + kEnd;
    auto parts = parse(text);
    ASSERT_TRUE(parts);
    // The records run upward from 0, so page 0 is reached first.
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].address, 0u);
    EXPECT_EQ((*parts)[1].address, 0x800u);
    for (std::size_t i = 0; i < 2048; ++i) {
        ASSERT_EQ((*parts)[0].data[i], std::uint8_t(i));
        // 2048 is a multiple of 256, so byte i of the second page also equals the low byte of i.
        ASSERT_EQ((*parts)[1].data[i], std::uint8_t(i + 2048));
    }
}

TEST(HexParser, RefusesMalformedRecords) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t line;
    };
    std::string bad_sum = data(0, {1, 2});
    // Changes the last checksum digit to a different hex digit, so the length stays valid but the
    // sum is off.
    bad_sum.back() = bad_sum.back() == '0' ? '1' : '0';
    const Case cases[] = {
        {"no start code", "020000000102FB\n", 1},
        {"a blank inside", ":02000000 0102FB\n", 1},
        {"a blank at the end", data(0, {1, 2}) + " \n", 1},
        {"a lone carriage return inside", ":0200\r00000102FB\n", 1},
        {"too short", ":00000001F\n", 1},
        {"an odd number of digits", ":0100000001FE0\n", 1},
        {"too long", ":" + std::string(522, '0') + "\n", 1},
        {"a byte count that does not match", ":0300000001FC\n", 1},
        {"a bad checksum", data(0, {9}) + "\n" + bad_sum + "\n", 2},
        {"type 06", record(0x06, 0, {}) + "\n", 1},
        {"type 01 with data", record(0x01, 0, {1}) + "\n", 1},
        {"type 02 with 3 bytes", record(0x02, 0, {1, 2, 3}) + "\n", 1},
        {"type 04 with 3 bytes", record(0x04, 0, {1, 2, 3}) + "\n", 1},
        {"type 05 with 2 bytes", record(0x05, 0, {1, 2}) + "\n", 1},
        {"non-hex digits", ":0G0000000102FB\n", 1},
        {"non-ASCII text", ":02000000\xC3\xA9\x30\x32\x46\x42\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = parse(c.text);
        ASSERT_FALSE(parts);
        EXPECT_EQ(parts.error().line, c.line);
        // Every rejection carries some explanation, not only a line number.
        EXPECT_FALSE(parts.error().message.empty());
    }
    // Pins the exact text of one error, including the two-digit type and the line prefix.
    EXPECT_EQ(parse(record(0x06, 0, {}) + "\n").error().to_string(),
              "line 1: the record type 06 is unknown");
}

// 0x0376E6E7 is the published check value of CRC-32/MPEG-2 for "123456789".
TEST(Crc32, Mpeg2) {
    const std::string check = "123456789";
    EXPECT_EQ(sorrel_studio_iap::crc32::crc32(
                  std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
              0x0376E6E7u);
    // No bytes leave the register at its initial value.
    EXPECT_EQ(sorrel_studio_iap::crc32::crc32({}), 0xFFFFFFFFu);
    const std::vector<std::uint8_t> erased(2048, 0xFF);
    // This is the CRC the bootloader would report for a fully erased page.
    EXPECT_EQ(sorrel_studio_iap::crc32::crc32(erased), 0x01745503u);
}

}  // namespace
