#pragma once
// One request or reply of the device protocol and its framing into 65-byte HID output reports.
//
// Stream:  [id][payload length, u16 big-endian][payload]
// Reports: byte 0 is the report id (0); the first report carries 64 stream bytes, each further
//          report the continuation marker 0xFE and the next 63; the rest is zero.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon::packet {

inline constexpr std::size_t kReportSize = 65;  // output report, report id included
inline constexpr std::size_t kInputReportSize = 64;
inline constexpr std::uint8_t kContinuationMarker = 0xFE;
inline constexpr std::size_t kLargeMinPayload = 62;

using Report = std::array<std::uint8_t, kReportSize>;

/// Yields the output reports of one stream, in order.
class PacketBuilder {
  public:
    explicit PacketBuilder(std::vector<std::uint8_t> stream) : stream_(std::move(stream)) {}

    /// The next report, or nothing once the whole stream has been put into reports.
    std::optional<Report> next();

    std::size_t total() const { return stream_.size(); }
    std::size_t cursor() const { return cursor_; }

  private:
    std::vector<std::uint8_t> stream_;
    std::size_t cursor_ = 0;
};

struct Packet {
    std::uint8_t id = 0;
    std::vector<std::uint8_t> data;

    /// A packet whose payload is the single byte `value`.
    static Packet make(std::uint8_t id, std::uint8_t value) { return Packet{id, {value}}; }

    /// The packet stream: id, the low 16 bits of the payload length big-endian, the payload.
    std::vector<std::uint8_t> build_vec() &&;
    PacketBuilder build_packets() &&;
    /// As build_packets, but the length field says at least 62 and a shorter payload is
    /// padded with zeros to 62 bytes, so the stream always takes two reports or more.
    PacketBuilder build_packets_large() &&;

    /// Packet { id: 3, data: [1, 2] }
    std::string debug() const;

    bool operator==(const Packet&) const = default;
};

}  // namespace quillon::packet
