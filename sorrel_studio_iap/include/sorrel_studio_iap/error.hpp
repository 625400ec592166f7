#pragma once
// Errors of the studio-bootloader client.

#include <cstdint>
#include <string>
#include <variant>

#include "quillon/error.hpp"

namespace sorrel_studio_iap::error {

/// A transport failure; in practice always `Disconnect`.
struct Device {
    quillon::error::Error error;
    bool operator==(const Device&) const = default;
};
struct Io {
    std::string message;
    bool operator==(const Io&) const = default;
};
/// A reply too short for the value read from it; the byte reader's message.
struct InvalidData {
    std::string message;
    bool operator==(const InvalidData&) const = default;
};
/// The acknowledgement did not read 5A, command, FF, 00.
struct AckHeader {
    std::uint8_t expected = 0;
    std::uint8_t actual = 0;
    bool operator==(const AckHeader&) const = default;
};
/// The device's CRC of a part differs from the one computed here.
struct Crc {
    std::uint32_t address = 0;
    std::uint32_t expected = 0;
    std::uint32_t actual = 0;
    bool operator==(const Crc&) const = default;
};
struct BufferFull {
    bool operator==(const BufferFull&) const = default;
};

class IAPError {
  public:
    using Variant = std::variant<Device, Io, InvalidData, AckHeader, Crc, BufferFull>;

    template <class T>
    requires std::is_constructible_v<Variant, T&&> IAPError(T&& v)
        : v_(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)
    IAPError(quillon::error::Error e) : v_(Device{std::move(e)}) {}  // NOLINT

    const Variant& variant() const { return v_; }
    std::string to_string() const;
    bool operator==(const IAPError&) const = default;

  private:
    Variant v_;
};

}  // namespace sorrel_studio_iap::error
