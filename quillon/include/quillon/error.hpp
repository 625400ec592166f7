#pragma once
// The device error: what the transport, the drivers and the configuration conversions return.
// Its texts are short words the interface uses as message keys.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "quillon/packet.hpp"
#include "quillon/utf8.hpp"

namespace quillon::error {

/// An I/O error as the byte readers report it: a kind and a message.
struct IoError {
    enum class Kind { UnexpectedEof, TimedOut, Other };
    Kind kind = Kind::Other;
    std::string message;

    static IoError unexpected_eof() { return {Kind::UnexpectedEof, "failed to fill whole buffer"}; }
    static IoError timed_out(std::string message) { return {Kind::TimedOut, std::move(message)}; }

    std::string to_string() const { return message; }
    std::string debug() const;
    bool operator==(const IoError&) const = default;
};

struct InvalidPacket {
    bool operator==(const InvalidPacket&) const = default;
};
struct EmptyConfig {
    bool operator==(const EmptyConfig&) const = default;
};
struct Disconnect {
    bool operator==(const Disconnect&) const = default;
};
/// The CBOR reader's error, kept for the debug form.
struct ConfigCborParseFailed {
    std::string reason;
    bool operator==(const ConfigCborParseFailed&) const = default;
};
/// A field of a device record that failed its range test, and the offending value.
struct ConfigDataCheckFailed {
    std::string_view key;
    std::uint64_t data = 0;
    bool operator==(const ConfigDataCheckFailed&) const = default;
};
struct ReadFailed {
    IoError io;
    bool operator==(const ReadFailed&) const = default;
};
struct UnexceptedResponse {
    packet::Packet packet;
    bool operator==(const UnexceptedResponse&) const = default;
};
struct Utf8Error {
    utf8::Utf8Error error;
    bool operator==(const Utf8Error&) const = default;
};
struct Other {
    std::string_view text;
    bool operator==(const Other&) const = default;
};

class Error {
  public:
    using Variant =
        std::variant<InvalidPacket, EmptyConfig, Disconnect, ConfigCborParseFailed,
                     ConfigDataCheckFailed, ReadFailed, UnexceptedResponse, Utf8Error, Other>;

    template <class T>
    requires std::is_constructible_v<Variant, T&&> Error(T&& v)
        : v_(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)

    const Variant& variant() const { return v_; }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(v_);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&v_);
    }

    /// Display text: "device_disconnected", "config_data_check_failed, key: k, data: 11", ...
    std::string to_string() const;
    /// Debug form: the variant name, then its payloads in parentheses.
    std::string debug() const;

    bool operator==(const Error&) const = default;

  private:
    Variant v_;
};

template <class T>
using Result = std::expected<T, Error>;

/// Shorthand for returning a failure: `return fail(Disconnect{});`
inline std::unexpected<Error> fail(Error e) {
    return std::unexpected<Error>(std::move(e));
}

}  // namespace quillon::error
