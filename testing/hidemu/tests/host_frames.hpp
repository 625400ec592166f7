#pragma once
// The host side of the keypads' packet protocol, framed by hand for the tests: a request is the
// stream [id][payload length u16 big-endian][payload] in 65-byte output reports (report id 0,
// further reports marked 0xFE at byte 1); a reply comes as 64-byte input reports, the first with
// [id][length u16 big-endian] and 61 payload bytes, each further one (64 payload bytes) asked for
// with a continuation request carrying the reply's id and a sequence number 1, 2, ...

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "hidemu/packet_device.hpp"

namespace hidemu_test {

using hidemu::Bytes;
using hidemu::Message;

struct Closer {
    void operator()(hid_device* h) const { hid_close(h); }
};
using Handle = std::unique_ptr<hid_device, Closer>;

inline std::vector<Bytes> frame(std::uint8_t id, const Bytes& payload) {
    Bytes stream{id, static_cast<std::uint8_t>(payload.size() >> 8),
                 static_cast<std::uint8_t>(payload.size() & 0xFF)};
    stream.insert(stream.end(), payload.begin(), payload.end());
    std::vector<Bytes> reports;
    std::size_t at = 0;
    while (at < stream.size()) {
        Bytes r(65, 0);
        const std::size_t offset = at == 0 ? 1 : 2;
        if (at != 0) r[1] = 0xFE;
        const std::size_t n = std::min(stream.size() - at, r.size() - offset);
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, r.begin() + offset);
        at += n;
        reports.push_back(r);
    }
    return reports;
}

inline void send(hid_device* h, std::uint8_t id, const Bytes& payload = {}) {
    for (const Bytes& r : frame(id, payload))
        ASSERT_EQ(hid_write(h, r.data(), r.size()), 65);
}

// One input report, or nothing when none came within the time-out.
inline std::optional<Bytes> receive(hid_device* h, int ms = 1000) {
    Bytes r(64, 0xEE);
    const int n = hid_read_timeout(h, r.data(), r.size(), ms);
    if (n <= 0) return std::nullopt;
    r.resize(static_cast<std::size_t>(n));
    return r;
}

// Reads a whole reply, asking for each further report with sequence numbers from `first_seq`.
// A missing or short report gives the id 0xEE, a report that came before it was asked for 0xEF.
inline Message receive_reply(hid_device* h, std::uint8_t first_seq = 1, int ms = 1000) {
    const auto head = receive(h, ms);
    if (!head || head->size() != 64) return {0xEE, {}};
    Message m{(*head)[0], {}};
    const std::size_t n = static_cast<std::size_t>((*head)[1]) << 8 | (*head)[2];
    m.data.assign(head->begin() + 3, head->begin() + 3 + std::min<std::size_t>(n, 61));
    std::uint8_t seq = first_seq;
    while (m.data.size() < n) {
        if (receive(h, 0)) return {0xEF, {}};  // nothing may come before it is asked for
        send(h, m.id, {seq++});
        const auto next = receive(h, ms);
        if (!next || next->size() != 64) return {0xEE, {}};
        m.data.insert(m.data.end(), next->begin(),
                      next->begin() + static_cast<std::ptrdiff_t>(
                                          std::min<std::size_t>(n - m.data.size(), 64)));
    }
    return m;
}

// One request and its whole reply.
inline Message exchange(hid_device* h, std::uint8_t id, const Bytes& payload = {}) {
    send(h, id, payload);
    return receive_reply(h);
}

}  // namespace hidemu_test
