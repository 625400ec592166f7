#pragma once
// The transport the drivers and the bootloader clients are written against. The application
// has one implementation over hidapi (quillon_configurator::device::HidDevice); drivers are
// templates over it, so there is no dynamic dispatch.

#include <concepts>
#include <cstdint>
#include <span>

#include "quillon/error.hpp"

namespace quillon::device {

/// Every failure of a transport operation is the device error `Disconnect`.
template <class D>
concept Device = requires(D& d, std::span<const std::uint8_t> out, std::span<std::uint8_t> in,
                          std::int32_t timeout_ms) {
    /// Writes one output report, report id first; answers the number of bytes written.
    { d.write(out) } -> std::same_as<error::Result<std::size_t>>;
    /// Blocks until one input report has arrived and copies it into the buffer.
    { d.read(in) } -> std::same_as<error::Result<std::size_t>>;
    /// Waits at most the time-out for one input report; 0 bytes when none came in time.
    { d.read_timeout(in, timeout_ms) } -> std::same_as<error::Result<std::size_t>>;
    /// Discards every input report already waiting.
    { d.clear_buffer() } -> std::same_as<error::Result<void>>;
};

}  // namespace quillon::device
