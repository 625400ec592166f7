#pragma once
// Helpers of the command tests: drivers put into slots over emulated devices, captured log
// lines, and a check that the exchanges on one device never interleaved.

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hidemu/hidemu.hpp"
#include "hidemu/packet_device.hpp"
#include "quillon/keypad.hpp"
#include "quillon/log.hpp"
#include "quillon_configurator/commands/common.hpp"
#include "quillon_configurator/device.hpp"
#include "quillon_configurator/state.hpp"

namespace quillon_configurator::commands {

/// A command's answer as the interface gets it: the value as compact JSON text, or the
/// application error object.
using Answer = std::expected<std::string, nlohmann::json>;

template <class T>
Answer answer(const error::Result<T>& result) {
    if (!result) return std::unexpected(result.error().to_json());
    if constexpr (std::is_void_v<T>) {
        return std::string("null");
    } else {
        return quillon::codec::json::write(*result);
    }
}

}  // namespace quillon_configurator::commands

namespace quillon_configurator::test {

inline void no_pause(std::chrono::milliseconds) {}

/// Keypad timing for tests: no pause after a report, short waits.
inline quillon::keypad::Timing fast_timing() {
    quillon::keypad::Timing t;
    t.pause = &no_pause;
    t.reply_timeout_ms = 300;
    t.ping_timeout_ms = 100;
    return t;
}

/// Opens the emulated device at the path and puts a new driver over it into the slot, as a
/// connect does (with the test timing).
template <class Slot>
void put_driver(Slot& slot, const std::string& path) {
    auto hid = device::HidDevice::open_path(path);
    ASSERT_TRUE(hid.has_value()) << path;
    slot.lock()->emplace(std::move(*hid), fast_timing());
}

/// Runs the command of this name from a family's table of (name, command) pairs.
template <class Table, class Slot>
commands::Answer run_named(const Table& table, const std::string& name, Slot& slot) {
    for (const auto& [n, fn] : table) {
        if (n == name) return fn(slot);
    }
    ADD_FAILURE() << "no command " << name;
    return commands::Answer{};
}

/// The ids of the requests an emulated device received, in order.
inline std::vector<std::uint8_t> request_ids(const hidemu::PacketDevice& device) {
    std::vector<std::uint8_t> ids;
    for (const auto& m : device.requests())
        ids.push_back(m.id);
    return ids;
}

/// Collects every log line written while it lives as "level|target|message".
class LogCapture {
  public:
    LogCapture() : sink_(std::make_shared<Sink>()), level_(quillon::log::level()) {
        quillon::log::set_level(quillon::log::Level::debug);
        quillon::log::sinks()->add_sink(sink_);
    }
    ~LogCapture() {
        quillon::log::sinks()->remove_sink(sink_);
        quillon::log::set_level(level_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// The lines of the targets starting with the prefix (all of them by default).
    std::vector<std::string> lines(
        const std::string& target_prefix = "quillon_configurator") const {
        std::lock_guard lock(sink_->m);
        std::vector<std::string> out;
        for (const auto& l : sink_->lines) {
            const auto bar = l.find('|');
            if (l.compare(bar + 1, target_prefix.size(), target_prefix) == 0) out.push_back(l);
        }
        return out;
    }

  private:
    struct Sink : spdlog::sinks::base_sink<spdlog::details::null_mutex> {
        std::mutex m;
        std::vector<std::string> lines;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(m);
            lines.push_back(std::string(spdlog::level::to_string_view(msg.level).data()) + "|" +
                            std::string(msg.logger_name.data(), msg.logger_name.size()) + "|" +
                            std::string(msg.payload.data(), msg.payload.size()));
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
    quillon::log::Level level_;
};

/// Counts, from the device's call record, the exchanges that overlapped another: every
/// exchange begins by draining (switching to non-blocking mode) and ends with the read of its
/// last reply report, so from one drain to the next the calls must end with a read that
/// delivered a report, and one handle alone must write and read, whichever it is.
struct ExchangeRecord {
    std::size_t exchanges = 0;
    std::size_t overlaps = 0;
};
inline ExchangeRecord exchange_record(const hidemu::Device& device) {
    ExchangeRecord rec;
    bool open = false;      // inside an exchange that has written its request
    bool answered = false;  // ... and has read a report since its last write
    std::uint64_t handle = 0;
    for (const auto& call : device.calls()) {
        if (call.op == hidemu::Op::SetNonblocking && call.argument == 1) {
            if (open && !answered) ++rec.overlaps;
            open = false;
        } else if (call.op == hidemu::Op::Write) {
            if (!open) {
                ++rec.exchanges;
                handle = call.handle;
            } else if (call.handle != handle) {
                ++rec.overlaps;
            }
            open = true;
            answered = false;
        } else if (call.op == hidemu::Op::ReadTimeout && open && call.result > 0) {
            if (call.handle != handle) ++rec.overlaps;
            answered = true;
        }
    }
    return rec;
}

}  // namespace quillon_configurator::test

namespace std {
// Shows a command's answer in test failures.
inline void PrintTo(const expected<string, nlohmann::json>& a, ostream* os) {
    *os << (a ? *a : "error " + a.error().dump());
}
}  // namespace std
