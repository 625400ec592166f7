#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace quillon::utf8 {

/// Why a byte sequence is not UTF-8: the length of the valid prefix and, for an invalid
/// sequence, its length (1 to 3); no length when the input ends inside a sequence.
struct Utf8Error {
    std::size_t valid_up_to = 0;
    std::optional<std::uint8_t> error_len;

    /// "invalid utf-8 sequence of n bytes from index i" or
    /// "incomplete utf-8 byte sequence from index i".
    std::string to_string() const;
    std::string debug() const;
    bool operator==(const Utf8Error&) const = default;
};

/// The bytes as text when they are valid UTF-8 (NUL bytes included).
std::expected<std::string, Utf8Error> from_utf8(std::span<const std::uint8_t> bytes);

}  // namespace quillon::utf8
