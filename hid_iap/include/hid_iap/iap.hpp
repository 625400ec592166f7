#pragma once
// The client of the old bootloader, which an erased 4-key keypad restarts in. Every request is
// one 65-byte output report; every reply is the first two bytes of one input report, 00 00
// meaning accepted. The image is written in 60-byte chunks (pass 1, Program) and read back for
// comparison by the bootloader (pass 2, Verify), each chunk addressed by a 16-bit offset.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "hid_iap/error.hpp"
#include "hid_iap/iap_command.hpp"
#include "quillon/device.hpp"

namespace hid_iap::iap {

inline constexpr std::size_t kReportSize = 65;
inline constexpr std::size_t kChunkSize = 60;
/// The offset of a chunk is 16 bits wide: a longer image cannot be addressed.
inline constexpr std::size_t kMaxImageSize = 65'536;

enum class IAPState : std::uint8_t { Idle = 0, Programming = 1, Verifying = 2 };

/// An image is taken when it is longer than 512 bytes, no longer than the offsets can address,
/// and carries the bytes 73 00 10 00 at offset 52.
bool accepts_image(std::span<const std::uint8_t> image);

/// The 65-byte request reports.
std::array<std::uint8_t, kReportSize> erase_report();
std::array<std::uint8_t, kReportSize> chunk_report(IAPCommand command, std::uint16_t offset,
                                                   std::span<const std::uint8_t> chunk);
std::array<std::uint8_t, kReportSize> end_report();

/// Pacing and bounds. The pause follows every chunk of an upload; tests replace it. Every
/// reply wait is bounded, so a silent bootloader fails with `Hid` instead of blocking.
struct Timing {
    using Pause = void (*)(std::chrono::milliseconds);
    /// Sleeps for the duration, without waking up late by more than a few microseconds.
    static void precise_sleep(std::chrono::milliseconds d);

    Pause pause = &Timing::precise_sleep;
    std::chrono::milliseconds chunk_pause{1};
    /// Longest wait for the reply to Program or Verify.
    std::int32_t reply_timeout_ms = 2'000;
    /// Longest wait for the reply to Erase (the bootloader erases the whole flash first).
    std::int32_t erase_timeout_ms = 10'000;
};

/// One connected old bootloader over its transport. It keeps the image, the position of the
/// next chunk of the current pass and the pass itself.
template <quillon::device::Device D>
class IAP {
  public:
    explicit IAP(D device, Timing timing = {}) : device_(std::move(device)), timing_(timing) {}

    /// Stores the image, erases the device and starts the Programming pass; answers the image
    /// length. Any running transfer is given up. A failure leaves the client Idle.
    std::expected<std::size_t, error::Error> start_program(std::vector<std::uint8_t> image) {
        firmware_ = std::move(image);
        reset();
        (void)device_.clear_buffer();  // a reply that came after its wait ended is no answer
        if (auto r = exchange(erase_report(), IAPCommand::Erase, timing_.erase_timeout_ms); !r)
            return std::unexpected(r.error());
        cursor_ = 0;
        offset_ = 0;
        state_ = IAPState::Programming;
        return firmware_->size();
    }

    /// Sends the next chunk with Program and answers the offset after it; at the end of the
    /// image switches to Verifying and answers 0 without sending anything.
    std::expected<std::uint16_t, error::Error> program() {
        if (state_ != IAPState::Programming)
            return std::unexpected(error::InvalidState{error::kNotProgramming});
        if (!cursor_ || !firmware_) return std::unexpected(error::NoFirmwareData{});
        if (*cursor_ < firmware_->size()) return send_chunk(IAPCommand::Program);
        cursor_ = 0;
        offset_ = 0;
        state_ = IAPState::Verifying;
        return std::uint16_t{0};
    }

    /// Sends the next chunk with Verify and answers the offset after it; at the end of the
    /// image goes Idle, sends End (no reply is awaited) and answers the offset.
    std::expected<std::uint16_t, error::Error> verify() {
        if (state_ != IAPState::Verifying)
            return std::unexpected(error::InvalidState{error::kNotVerifying});
        if (!cursor_ || !firmware_) return std::unexpected(error::NoFirmwareData{});
        if (*cursor_ < firmware_->size()) return send_chunk(IAPCommand::Verify);
        state_ = IAPState::Idle;
        const auto report = end_report();
        if (!device_.write(report)) return std::unexpected(error::Hid{});
        return offset_;
    }

    IAPState state() const { return state_; }
    std::uint16_t offset() const { return offset_; }
    const std::optional<std::vector<std::uint8_t>>& firmware() const { return firmware_; }
    const Timing& timing() const { return timing_; }
    void set_timing(Timing timing) { timing_ = timing; }
    D& device() { return device_; }

  private:
    /// After a failed request nothing may continue from a cursor that has passed a chunk the
    /// device did not take: the client goes Idle and only a new start_program goes on.
    void reset() {
        cursor_.reset();
        offset_ = 0;
        state_ = IAPState::Idle;
    }

    std::expected<std::uint16_t, error::Error> send_chunk(IAPCommand command) {
        const std::size_t at = *cursor_;
        const std::size_t n = std::min(kChunkSize, firmware_->size() - at);
        const auto report = chunk_report(command, offset_, std::span(firmware_->data() + at, n));
        if (auto r = exchange(report, command, timing_.reply_timeout_ms); !r)
            return std::unexpected(r.error());
        *cursor_ = at + n;
        offset_ = static_cast<std::uint16_t>(offset_ + n);
        return offset_;
    }

    /// Writes one request and waits for its two reply bytes.
    std::expected<void, error::Error> exchange(const std::array<std::uint8_t, kReportSize>& report,
                                               IAPCommand command, std::int32_t timeout_ms) {
        if (!device_.write(report)) {
            reset();
            return std::unexpected(error::Hid{});
        }
        std::array<std::uint8_t, 2> reply{};
        auto got = device_.read_timeout(reply, timeout_ms);
        if (!got || *got == 0) {
            reset();
            return std::unexpected(error::Hid{});
        }
        if (reply[0] != 0 || reply[1] != 0) {
            reset();
            return std::unexpected(error::CommandFailed{command});
        }
        return {};
    }

    std::optional<std::vector<std::uint8_t>> firmware_;
    D device_;
    std::optional<std::size_t> cursor_;  // index of the next chunk's first byte
    std::uint16_t offset_ = 0;
    IAPState state_ = IAPState::Idle;
    Timing timing_;
};

}  // namespace hid_iap::iap
