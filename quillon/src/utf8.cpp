#include "quillon/utf8.hpp"

#include <fmt/format.h>

namespace quillon::utf8 {

std::string Utf8Error::to_string() const {
    if (error_len) {
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len,
                           valid_up_to);
    }
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::string Utf8Error::debug() const {
    return fmt::format("Utf8Error {{ valid_up_to: {}, error_len: {} }}", valid_up_to,
                       error_len ? fmt::format("Some({})", *error_len) : std::string("None"));
}

namespace {

bool is_cont(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Whether `second` may follow the lead byte `first` of a three- or four-byte sequence
// (no overlong forms, no surrogates, nothing above U+10FFFF).
bool second_ok(std::uint8_t first, std::uint8_t second) {
    switch (first) {
        case 0xE0:
            return second >= 0xA0 && second <= 0xBF;
        case 0xED:
            return second >= 0x80 && second <= 0x9F;
        case 0xF0:
            return second >= 0x90 && second <= 0xBF;
        case 0xF4:
            return second >= 0x80 && second <= 0x8F;
        default:
            return is_cont(second);
    }
}

}  // namespace

std::expected<std::string, Utf8Error> from_utf8(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t first = bytes[i];
        if (first < 0x80) {
            ++i;
            continue;
        }
        int width = 0;
        if (first >= 0xC2 && first <= 0xDF)
            width = 2;
        else if (first >= 0xE0 && first <= 0xEF)
            width = 3;
        else if (first >= 0xF0 && first <= 0xF4)
            width = 4;
        if (width == 0) return std::unexpected(Utf8Error{i, 1});

        // Check the continuation bytes one by one: a missing byte means the input ended
        // inside the sequence, a wrong byte ends the invalid sequence before it.
        for (int k = 1; k < width; ++k) {
            if (i + static_cast<std::size_t>(k) >= n) return std::unexpected(Utf8Error{i, {}});
            const std::uint8_t b = bytes[i + static_cast<std::size_t>(k)];
            const bool ok = (k == 1 && width > 2) ? second_ok(first, b) : is_cont(b);
            if (!ok) return std::unexpected(Utf8Error{i, static_cast<std::uint8_t>(k)});
        }
        i += static_cast<std::size_t>(width);
    }
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace quillon::utf8
