/*
 * Checks how a Packet becomes a byte stream (id, big-endian 16-bit length, payload) and how its
 * builders cut that stream into reports. The first report is 00 followed by stream bytes, and each
 * later report is 00 FE followed by more stream bytes, with zeros filling the tail of the last
 * report. The large framing pads the payload to at least 62 bytes and writes the padded length.
 * Tests drain each builder, reassemble the stream and compare it with the payload, and also check
 * exact report bytes at the boundary lengths.
 */
#include "quillon/packet.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quillon::packet::Packet;
using quillon::packet::Report;

// Calls next() until it yields none, then calls it once more to check that a finished builder
// stays finished.
std::vector<Report> reports(quillon::packet::PacketBuilder b) {
    std::vector<Report> out;
    while (auto r = b.next())
        out.push_back(*r);
    EXPECT_FALSE(b.next().has_value()) << "a finished builder keeps answering none";
    return out;
}

// For lengths under 256, each byte equals its 1-based position and none is zero, so no payload
// byte can pass for padding; for example, byte 62 shows up as 62 in the report checks below.
std::vector<std::uint8_t> payload(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(i + 1);
    return out;
}

// Report{} value-initialises, so every byte after the given head is zero.
Report report_of(std::initializer_list<std::uint8_t> head) {
    Report r{};
    std::size_t i = 0;
    for (auto b : head)
        r[i++] = b;
    return r;
}

// 300 is 0x012C, so the length bytes are 0x01 and 0x2C; Packet::make(0x0B, 1) gives the one-byte
// payload {1}.
TEST(PacketTest, StreamIsIdLengthBigEndianPayload) {
    EXPECT_EQ((Packet{7, {1, 2, 3}}.build_vec()), (std::vector<std::uint8_t>{7, 0, 3, 1, 2, 3}));
    const auto stream = Packet{9, payload(300)}.build_vec();
    EXPECT_EQ(stream.size(), 303u);
    EXPECT_EQ(stream[1], 0x01);
    EXPECT_EQ(stream[2], 0x2C);
    EXPECT_EQ(Packet::make(0x0B, 1).data, std::vector<std::uint8_t>{1});
}

struct FramingCase {
    const char* name;
    std::size_t payload_len;
    bool large;
    std::size_t reports;
    std::uint16_t length_field;
};

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, ReportCountLengthFieldAndLayout) {
    const auto& c = GetParam();
    const auto data = payload(c.payload_len);
    Packet p{0x42, data};
    // Both builders are called on an rvalue, so the packet is moved into them.
    auto rs = reports(c.large ? std::move(p).build_packets_large() : std::move(p).build_packets());
    ASSERT_EQ(rs.size(), c.reports);

    // Reassemble the stream from the reports by the framing rules and compare.
    std::vector<std::uint8_t> stream;
    // The first report contributes every byte after its report id, and each later report skips the
    // id and the FE marker.
    for (std::size_t i = 0; i < rs.size(); ++i) {
        EXPECT_EQ(rs[i][0], 0x00) << "report id";
        if (i == 0) {
            stream.insert(stream.end(), rs[i].begin() + 1, rs[i].end());
        } else {
            EXPECT_EQ(rs[i][1], 0xFE) << "continuation marker";
            stream.insert(stream.end(), rs[i].begin() + 2, rs[i].end());
        }
    }
    EXPECT_EQ(stream[0], 0x42);
    EXPECT_EQ((stream[1] << 8) | stream[2], c.length_field);
    for (std::size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(stream[3 + i], data[i]) << i;
    // Every byte after the payload must be zero: the tail of the last report and, for large
    // framing, the padding up to 62 bytes.
    for (std::size_t i = 3 + data.size(); i < stream.size(); ++i)
        ASSERT_EQ(stream[i], 0) << i;
}

// Report counts follow from 64 stream bytes in the first report and 63 in each later one. A
// 62-byte payload makes a 65-byte stream, one byte more than the first report holds, so it needs
// two reports. A 125-byte payload makes 128 bytes, which is 64 + 63 + 1, so it needs three. In
// these cases large framing pads to 62, so its length field is at least 62 and at least two
// reports are built.
INSTANTIATE_TEST_SUITE_P(Cases, FramingTest,
                         ::testing::Values(FramingCase{"empty", 0, false, 1, 0},
                                           FramingCase{"p61", 61, false, 1, 61},
                                           FramingCase{"p62", 62, false, 2, 62},
                                           FramingCase{"p125", 125, false, 3, 125},
                                           FramingCase{"p124", 124, false, 2, 124},
                                           FramingCase{"large_empty", 0, true, 2, 62},
                                           FramingCase{"large_p61", 61, true, 2, 62},
                                           FramingCase{"large_p62", 62, true, 2, 62},
                                           FramingCase{"large_p63", 63, true, 2, 63},
                                           FramingCase{"large_p64", 64, true, 2, 64},
                                           FramingCase{"large_p200", 200, true, 4, 200}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PacketTest, ExactReportsOfTheEdgeCases) {
    // Empty payload: one report 00 id 00 00 and zeros.
    auto rs = reports(Packet{5, {}}.build_packets());
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0], report_of({0, 5, 0, 0}));

    // 62 bytes: the second report is 00 FE, the last payload byte, zeros.
    rs = reports(Packet{5, payload(62)}.build_packets());
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[1], report_of({0, 0xFE, 62}));

    // Large with an empty payload: 00 id 00 3E then 61 zeros; second 00 FE 00 then zeros.
    rs = reports(Packet{5, {}}.build_packets_large());
    ASSERT_EQ(rs.size(), 2u);
    // 0x3E is 62: the padded length is written even though the payload is empty.
    EXPECT_EQ(rs[0], report_of({0, 5, 0, 0x3E}));
    EXPECT_EQ(rs[1], report_of({0, 0xFE, 0}));

    // Large with 63 bytes: 66-byte stream, second report carries two stream bytes.
    rs = reports(Packet{5, payload(63)}.build_packets_large());
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[1], report_of({0, 0xFE, 62, 63}));
    // 64 bytes: three stream bytes in the second report.
    rs = reports(Packet{5, payload(64)}.build_packets_large());
    EXPECT_EQ(rs[1], report_of({0, 0xFE, 62, 63, 64}));

    // 125 bytes: the third report carries the marker and one stream byte.
    rs = reports(Packet{5, payload(125)}.build_packets());
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[2], report_of({0, 0xFE, 125}));

    // A continuation request for a reply with id 0x0B.
    rs = reports(Packet::make(0x0B, 1).build_packets());
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0], report_of({0, 0x0B, 0, 1, 1}));
}

TEST(PacketTest, OversizedPayloadKeepsLow16BitsButFramesEverything) {
    // The payload has 65538 bytes, so the length field keeps 65538 mod 65536, which is 2 (bytes 00
    // 02). All the bytes still go into the stream: 65538 + 3 is 65536 + 5.
    auto stream = Packet{1, std::vector<std::uint8_t>(65536 + 2, 0xAA)}.build_vec();
    EXPECT_EQ(stream.size(), 65536u + 5);
    EXPECT_EQ(stream[1], 0);
    EXPECT_EQ(stream[2], 2);
}

TEST(PacketTest, DebugForm) {
    // The debug form prints the id and the data bytes as decimal numbers.
    EXPECT_EQ((Packet{3, {1, 2}}.debug()), "Packet { id: 3, data: [1, 2] }");
    EXPECT_EQ((Packet{200, {}}.debug()), "Packet { id: 200, data: [] }");
}

}  // namespace
