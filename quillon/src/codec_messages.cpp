#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillon/codec/messages.hpp"

namespace quillon::codec {

std::string invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t n, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", n, expected);
}

std::string missing_field(std::string_view name) {
    return fmt::format("missing field `{}`", name);
}

std::string duplicate_field(std::string_view name) {
    return fmt::format("duplicate field `{}`", name);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
    std::string out = fmt::format("unknown variant `{}`, ", name);
    switch (variants.size()) {
        case 0:
            out += "there are no variants";
            break;
        case 1:
            out += fmt::format("expected `{}`", variants[0]);
            break;
        case 2:
            out += fmt::format("expected `{}` or `{}`", variants[0], variants[1]);
            break;
        default:
            out += "expected one of ";
            for (std::size_t i = 0; i < variants.size(); ++i) {
                if (i > 0) out += ", ";
                out += fmt::format("`{}`", variants[i]);
            }
    }
    return out;
}

std::string not_one_of(std::uint64_t value, std::span<const std::uint8_t> allowed) {
    std::string out = fmt::format("invalid value: {}, expected one of: ", value);
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("{}", allowed[i]);
    }
    return out;
}

std::string describe_integer(std::int64_t value) {
    return fmt::format("integer `{}`", value);
}

std::string describe_unsigned(std::uint64_t value) {
    return fmt::format("integer `{}`", value);
}

std::string describe_float(double value) {
    if (std::isnan(value)) return "floating point `NaN`";
    if (std::isinf(value)) return value < 0 ? "floating point `-inf`" : "floating point `inf`";
    return fmt::format("floating point `{}`", plain_decimal(value));
}

std::string describe_string(std::string_view value) {
    return fmt::format("string \"{}\"", escape_debug(value));
}

std::string describe_bool(bool value) {
    return value ? "boolean `true`" : "boolean `false`";
}

std::string struct_expectation(std::string_view name) {
    return fmt::format("struct {}", name);
}

std::string struct_length_expectation(std::string_view name, std::size_t fields) {
    return fmt::format("struct {} with {} element{}", name, fields, fields == 1 ? "" : "s");
}

std::string array_length_expectation(std::size_t n) {
    return fmt::format("an array of length {}", n);
}

std::string array_size_expectation(std::size_t n) {
    return fmt::format("an array of size {}", n);
}

bool narrow_f32(double value, float& out) {
    // Halfway between the largest float and 2^128: from here on a value rounds to infinity.
    constexpr double kLimit = 0x1.ffffffp127;
    if (!std::isfinite(value) || std::fabs(value) >= kLimit) return false;
    constexpr double kMax = std::numeric_limits<float>::max();
    out = static_cast<float>(std::clamp(value, -kMax, kMax));
    return true;
}

namespace {

// Rewrites fmt's shortest round-trip form ("1.25e+20", "1e-07", "37.5") in plain notation.
std::string to_plain(const std::string& shortest) {
    std::string_view text = shortest;
    std::string sign;
    if (!text.empty() && text.front() == '-') {
        sign = "-";
        text.remove_prefix(1);
    }
    int exponent = 0;
    if (const auto e = text.find('e'); e != std::string_view::npos) {
        std::string_view exp_text = text.substr(e + 1);
        bool negative = false;
        if (!exp_text.empty() && (exp_text.front() == '+' || exp_text.front() == '-')) {
            negative = exp_text.front() == '-';
            exp_text.remove_prefix(1);
        }
        for (char c : exp_text)
            exponent = exponent * 10 + (c - '0');
        if (negative) exponent = -exponent;
        text = text.substr(0, e);
    }
    // Digits without the point; the point stands after `point` digits.
    std::string digits;
    int point = 0;
    if (const auto dot = text.find('.'); dot != std::string_view::npos) {
        digits = std::string(text.substr(0, dot)) + std::string(text.substr(dot + 1));
        point = static_cast<int>(dot);
    } else {
        digits = std::string(text);
        point = static_cast<int>(digits.size());
    }
    point += exponent;
    std::string out = sign;
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= static_cast<int>(digits.size())) {
        out += digits;
        out.append(static_cast<std::size_t>(point - static_cast<int>(digits.size())), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace

std::string plain_decimal(double value) {
    return to_plain(fmt::format("{}", value));
}

std::string plain_decimal(float value) {
    return to_plain(fmt::format("{}", value));
}

std::string escape_debug(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", byte);
                } else {
                    out += c;
                }
        }
    }
    return out;
}

bool is_utf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint8_t lo = 0x80;
        std::uint8_t hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (n - i < len) return false;
        if (bytes[i + 1] < lo || bytes[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace quillon::codec
