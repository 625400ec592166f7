/*
 * Turns a Packet into a byte stream of id, a big-endian 16-bit length and then the payload.
 * PacketBuilder hands that stream out as fixed-size reports, one per call to next(), until it
 * returns nullopt.
 */
#include "quillon/packet.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace quillon::packet {

namespace {

// Only the low 16 bits of the length are kept. For example, a length of 300 is written as 0x01
// 0x2C.
void put_header(std::vector<std::uint8_t>& out, std::uint8_t id, std::size_t length) {
    out.push_back(id);
    out.push_back(static_cast<std::uint8_t>((length >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
}

}  // namespace

std::optional<Report> PacketBuilder::next() {
    if (cursor_ >= stream_.size()) return std::nullopt;
    Report report{};
    std::size_t at = 1;
    std::size_t room = kReportSize - 1;
    // The first report takes kReportSize - 1 bytes, leaving the cursor exactly past kReportSize -
    // 2. From then on, each report gives up one more byte to the continuation marker, and byte 0
    // always stays zero.
    if (cursor_ > kReportSize - 2) {  // every report after the first
        report[1] = kContinuationMarker;
        at = 2;
        room = kReportSize - 2;
    }
    // The last report is usually short, and its tail stays zero because Report{} zero-fills.
    const std::size_t n = std::min(room, stream_.size() - cursor_);
    std::copy_n(stream_.begin() + static_cast<std::ptrdiff_t>(cursor_), n, report.begin() + at);
    cursor_ += n;
    return report;
}

std::vector<std::uint8_t> Packet::build_vec() && {
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + 3);
    put_header(out, id, data.size());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

PacketBuilder Packet::build_packets() && {
    return PacketBuilder(std::move(*this).build_vec());
}

PacketBuilder Packet::build_packets_large() && {
    // The payload is padded with zeros up to kLargeMinPayload, and the header carries the padded
    // length rather than the real one.
    const std::size_t m = std::max(data.size(), kLargeMinPayload);
    std::vector<std::uint8_t> out;
    out.reserve(m + 3);
    put_header(out, id, m);
    out.insert(out.end(), data.begin(), data.end());
    out.resize(m + 3, 0);
    return PacketBuilder(std::move(out));
}

std::string Packet::debug() const {
    return fmt::format("Packet {{ id: {}, data: [{}] }}", id, fmt::join(data, ", "));
}

}  // namespace quillon::packet
