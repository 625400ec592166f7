#pragma once
// The request-and-reply exchange every packet-speaking device family shares: framing and pacing
// of requests, reading a reply with its continuation requests, the liveness ping, the reply
// check and the debug logs. A family supplies a protocol description:
//
//   struct Protocol {
//       using Id = ...;                                       // its packet identifiers
//       static std::optional<Id> from_i64(std::int64_t);      // none for a non-identifier
//       static std::string_view name(Id);                     // as the reply log shows it
//       static constexpr Id kOk, kPing;
//       static constexpr std::string_view kLogTarget;         // the logger's module path
//       static constexpr bool kDumpOutgoing;                  // "raw：" dump of each output report
//       static constexpr bool kLogEveryReport;                // "收到数据包: " for continuations
//       too static constexpr bool kLogPingReport;                 // "收到数据包: " for the ping
//       reply
//   };
//
// Replies do not name the request they answer, so the exchange keeps the device in step: every
// wait is bounded, and once a reply has timed out or been abandoned (its rest may still arrive,
// late), the next exchange first pings the device, throwing away everything before the ping's
// reply, and only then sends its request. Replies to pings that went unanswered are skipped when
// they turn up in front of another request's reply. While nothing went wrong there is no extra
// traffic: only the input already waiting is dropped before each exchange.

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "quillon/device.hpp"
#include "quillon/error.hpp"
#include "quillon/hexdump.hpp"
#include "quillon/log.hpp"
#include "quillon/packet.hpp"

namespace quillon::exchange {

/// Pacing and bounds of the exchange. The pause paces the device after every output report;
/// tests replace it. Every wait is bounded: a device that stops answering fails the exchange
/// instead of blocking the caller (and its device slot).
struct Timing {
    using Pause = void (*)(std::chrono::milliseconds);
    /// Sleeps until shortly before the end and yields for the rest: a plain sleep wakes up
    /// late by the timer slack and the scheduler's delay, which adds up over the hundreds of
    /// pauses of a configuration transfer.
    static void sleep(std::chrono::milliseconds d) {
        constexpr auto kMargin = std::chrono::microseconds(1'000);
        const auto until = std::chrono::steady_clock::now() + d;
        if (d > kMargin) std::this_thread::sleep_until(until - kMargin);
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }

    Pause pause = &Timing::sleep;
    std::chrono::milliseconds report_pause{5};
    /// Longest wait for one report of a reply (erase and calibration take a while).
    std::int32_t reply_timeout_ms = 10'000;
    /// Longest a whole exchange may take, the request and every report of its reply included
    /// (a reply of 65,535 bytes takes 1,025 reports and about 5 s).
    std::int32_t exchange_timeout_ms = 30'000;
    /// Longest a ping waits for its whole reply; also the bound of the ping that brings an
    /// out-of-step device back in step.
    std::int32_t ping_timeout_ms = 1'000;
};

/// How a request is framed and paced.
enum class Framing {
    Paced,    // Packet::build_packets, a pause after every report
    Large,    // Packet::build_packets_large, a pause after every report
    Unpaced,  // Packet::build_packets, no pauses: the reply is read right after the last report
};

/// Writes the two standard-error lines of a failed reply check, whatever the log level:
/// "[position] packet.id = <id>" and "[position'] packet.data.hex_dump() = <dump>", where
/// position is "<file>:<line>:<column>" and position' the same one line further.
void print_check_failure(std::string_view file, int line, int column, const packet::Packet& reply);

template <device::Device D, class Protocol>
class Exchange {
  public:
    using Id = typename Protocol::Id;
    using Clock = std::chrono::steady_clock;

    explicit Exchange(D device, Timing timing = {})
        : device_(std::move(device)), timing_(timing), log_(log::get(Protocol::kLogTarget)) {}

    D& device() { return device_; }
    const Timing& timing() const { return timing_; }
    void set_timing(Timing timing) { timing_ = timing; }
    spdlog::logger& logger() const { return *log_; }
    bool debug_enabled() const { return log_->should_log(log::Level::debug); }

    /// False from a timed-out or abandoned reply until a ping has brought the device back in
    /// step.
    bool in_step() const { return !out_of_step_; }

    /// Frames the packet into reports and writes them, pausing after each. A failed write
    /// stops at once, without a pause.
    error::Result<void> write(packet::Packet packet) {
        return send(std::move(packet), Framing::Paced);
    }
    /// As write, with the length field at least 62 and a shorter payload padded to 62 bytes.
    error::Result<void> write_large(packet::Packet packet) {
        return send(std::move(packet), Framing::Large);
    }
    /// As write, without any pause.
    error::Result<void> write_unpaced(packet::Packet packet) {
        return send(std::move(packet), Framing::Unpaced);
    }

    /// Reads one reply, asking for each further report with a continuation request. Each
    /// report is awaited for at most reply_timeout_ms, the whole reply for at most
    /// exchange_timeout_ms; running out of time is ReadFailed.
    error::Result<packet::Packet> read() {
        return read_reply(Clock::now() + std::chrono::milliseconds(timing_.exchange_timeout_ms));
    }

    /// Sends a request and reads its reply, within exchange_timeout_ms. Input still waiting
    /// from an earlier exchange is dropped first; after a reply that timed out or was
    /// abandoned the device is first brought back in step (a failure to do so is ReadFailed).
    error::Result<packet::Packet> request(packet::Packet packet, Framing framing = Framing::Paced) {
        if (auto s = prepare(); !s) return std::unexpected(s.error());
        const auto deadline = Clock::now() + std::chrono::milliseconds(timing_.exchange_timeout_ms);
        if (auto w = send(std::move(packet), framing); !w) return std::unexpected(w.error());
        return read_reply(deadline);
    }

    /// Asks the device to answer Ping within ping_timeout_ms in all. No answer in time reads
    /// as an empty Null reply, so a silent device gives false, not an error. A device that is
    /// out of step has everything before the Ping reply thrown away.
    error::Result<bool> ping() {
        drain();
        return ping_once(/*resync=*/out_of_step_);
    }

    /// The reply check: passes a reply whose id is Ok; otherwise prints the two standard-error
    /// lines at the given source position and answers false.
    bool check_reply(const packet::Packet& reply, std::string_view file, int line,
                     int column) const {
        if (reply.id == static_cast<std::uint8_t>(Protocol::kOk)) return true;
        print_check_failure(file, line, column, reply);
        return false;
    }

  private:
    using Buffer = std::array<std::uint8_t, packet::kInputReportSize>;
    static constexpr std::uint8_t raw(Id id) { return static_cast<std::uint8_t>(id); }

    error::Result<void> prepare() {
        drain();
        if (!out_of_step_) return {};
        auto answered = ping_once(/*resync=*/true);
        if (!answered) return std::unexpected(answered.error());
        if (!*answered) {
            return error::fail(error::ReadFailed{error::IoError::timed_out(fmt::format(
                "the device did not answer a ping within {} ms", timing_.ping_timeout_ms))});
        }
        return {};
    }

    void drain() { (void)device_.clear_buffer(); }

    error::Result<void> send(packet::Packet packet, Framing framing) {
        if (debug_enabled()) {
            log_->debug("发送：{}", packet.debug());
            log_->debug("总数据大小：{}", packet.data.size());
        }
        auto builder = framing == Framing::Large ? std::move(packet).build_packets_large()
                                                 : std::move(packet).build_packets();
        while (auto report = builder.next()) {
            if (Protocol::kDumpOutgoing && debug_enabled())
                log_->debug("raw：{}", hex_dump(*report));
            if (!device_.write(*report)) {
                // The device may hold half a request.
                out_of_step_ = true;
                return error::fail(error::Disconnect{});
            }
            if (framing != Framing::Unpaced) timing_.pause(timing_.report_pause);
        }
        return {};
    }

    /// Waits for one report until the earlier of the per-report bound and the deadline. A
    /// transport failure is Disconnect, no report in time ReadFailed; both leave the device
    /// out of step.
    error::Result<void> read_report(Buffer& buf, Clock::time_point deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const bool deadline_first = left.count() < timing_.reply_timeout_ms;
        const auto wait = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(left.count(), 0, timing_.reply_timeout_ms));
        // With the time up, a report already there is still taken: only an empty queue is late.
        auto got = device_.read_timeout(buf, wait);
        if (!got) {
            out_of_step_ = true;
            return error::fail(error::Disconnect{});
        }
        if (*got == 0) {
            out_of_step_ = true;
            return error::fail(error::ReadFailed{error::IoError::timed_out(
                deadline_first
                    ? fmt::format("the reply took longer than {} ms", timing_.exchange_timeout_ms)
                    : fmt::format("no report from the device within {} ms",
                                  timing_.reply_timeout_ms))});
        }
        return {};
    }

    error::Result<packet::Packet> read_reply(Clock::time_point deadline) {
        Buffer buf{};
        for (;;) {
            if (auto r = read_report(buf, deadline); !r) return std::unexpected(r.error());
            // The reply to a ping that went unanswered came after all: not this request's.
            if (owed_pings_ == 0 || buf[0] != raw(Protocol::kPing)) break;
            --owed_pings_;
            log_report(buf);
            buf.fill(0);
        }
        log_report(buf);

        const auto id = Protocol::from_i64(buf[0]);
        if (!id) {
            out_of_step_ = true;  // the rest of that reply is left unread
            return error::fail(error::InvalidPacket{});
        }
        const std::size_t n = (std::size_t{buf[1]} << 8) | buf[2];
        std::vector<std::uint8_t> payload;
        payload.reserve(n);

        std::size_t pos = 3;
        std::uint8_t seq = 1;
        while (payload.size() < n) {
            if (pos == buf.size()) {
                buf.fill(0);
                pos = 0;
                if (auto w = write(packet::Packet::make(raw(*id), seq)); !w)
                    return std::unexpected(w.error());
                if (auto r = read_report(buf, deadline); !r) return std::unexpected(r.error());
                if (Protocol::kLogEveryReport) log_report(buf);
                ++seq;  // wraps from 255 to 0
            }
            const std::size_t take = std::min(n - payload.size(), buf.size() - pos);
            payload.insert(payload.end(), buf.begin() + static_cast<std::ptrdiff_t>(pos),
                           buf.begin() + static_cast<std::ptrdiff_t>(pos + take));
            pos += take;
        }
        packet::Packet reply{raw(*id), std::move(payload)};
        log_reply(*id, reply);
        return reply;
    }

    /// One ping. `resync`: reports before the Ping reply are thrown away, and the Ping reply
    /// puts the device back in step.
    error::Result<bool> ping_once(bool resync) {
        ++owed_pings_;
        if (auto w = write(packet::Packet{raw(Protocol::kPing), {}}); !w)
            return std::unexpected(w.error());
        const auto deadline = Clock::now() + std::chrono::milliseconds(timing_.ping_timeout_ms);

        Buffer buf{};
        bool timed_out = false;
        for (;;) {
            auto got = wait_report(buf, deadline);
            if (!got) return std::unexpected(got.error());
            timed_out = *got == 0;
            if (timed_out || !resync || buf[0] == raw(Protocol::kPing)) break;
            log_report(buf);  // something older than the Ping reply
            buf.fill(0);
        }
        if (Protocol::kLogPingReport) log_report(buf);

        const auto id = Protocol::from_i64(buf[0]);
        if (!id) {
            out_of_step_ = true;
            return error::fail(error::InvalidPacket{});
        }
        if (*id == Protocol::kPing && owed_pings_ > 0) --owed_pings_;
        const std::size_t n = (std::size_t{buf[1]} << 8) | buf[2];
        std::vector<std::uint8_t> payload;
        payload.reserve(std::min<std::size_t>(n, buf.size() - 3));
        std::size_t pos = 3;
        while (!timed_out && payload.size() < n) {
            if (pos == buf.size()) {
                // No continuation request is sent here: further reports are taken as they
                // come, until the ping's time is up. The answer rests on the id alone.
                buf.fill(0);
                pos = 0;
                auto got = wait_report(buf, deadline);
                if (!got) return std::unexpected(got.error());
                if (*got == 0) break;
            }
            payload.push_back(buf[pos++]);
        }
        // A reply cut short may still send its rest; a silent device may answer late.
        if (timed_out || payload.size() < n) {
            out_of_step_ = true;
        } else if (*id == Protocol::kPing) {
            out_of_step_ = false;
        }
        packet::Packet reply{raw(*id), std::move(payload)};
        log_reply(*id, reply);
        return *id == Protocol::kPing;
    }

    /// One report within the deadline: 0 bytes when none came in time.
    error::Result<std::size_t> wait_report(Buffer& buf, Clock::time_point deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // Past the deadline a report already there is still taken, without waiting.
        auto got = device_.read_timeout(
            buf, static_cast<std::int32_t>(std::clamp<std::int64_t>(left.count(), 0, INT32_MAX)));
        if (!got) {
            out_of_step_ = true;
            return error::fail(error::Disconnect{});
        }
        return *got;
    }

    void log_report(const Buffer& buf) {
        if (debug_enabled()) log_->debug("收到数据包: {}", hex_dump(buf));
    }

    void log_reply(Id id, const packet::Packet& reply) {
        if (debug_enabled())
            log_->debug("返回包: {}\n内容: {}", Protocol::name(id), hex_dump(reply.data));
    }

    D device_;
    Timing timing_;
    std::shared_ptr<spdlog::logger> log_;
    bool out_of_step_ = false;
    std::size_t owed_pings_ = 0;  // pings sent whose reply has not come
};

}  // namespace quillon::exchange
