/*
 * Builds the wording of decode errors and the text forms of the values named in them. The
 * invalid_*, field, variant and expectation helpers format fixed sentences. The describe_* helpers
 * render a found value: floats through plain_decimal, which rewrites fmt's shortest output without
 * an exponent, and strings through escape_debug, which escapes quotes, some controls and a sorted
 * table of hard-to-see characters. narrow_f32 range-checks a double for float, and is_utf8 accepts
 * exactly the byte sequences decode_one decodes.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <span>
#include <utility>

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
    // The wording depends on the count. With three variants a, b and c it reads "expected one of
    // `a`, `b`, `c`".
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
        // Each allowed byte is listed as a decimal number.
        out += fmt::format("{}", allowed[i]);
    }
    return out;
}

std::string describe_integer(std::int64_t value) {
    return fmt::format("integer `{}`", value);
}

std::string describe_unsigned(std::uint64_t value) {
    // Unsigned and signed values share one wording, so the same number reads alike whichever kind
    // holds it.
    return fmt::format("integer `{}`", value);
}

std::string describe_float(double value) {
    if (std::isnan(value)) return "floating point `NaN`";
    if (std::isinf(value)) return value < 0 ? "floating point `-inf`" : "floating point `inf`";
    // NaN and infinities are handled above because plain_decimal expects fmt's digit forms.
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
    // Pluralised by count: 1 gives "element", 3 gives "elements".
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
    // NaN fails the isfinite test, so it is refused along with the infinities.
    if (!std::isfinite(value) || std::fabs(value) >= kLimit) return false;
    constexpr double kMax = std::numeric_limits<float>::max();
    // Values between the largest float and kLimit would round to that largest float, so clamping
    // gives the same float explicitly.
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
    // The exponent is split off and read as a signed decimal. The text after 'e' holds only an
    // optional sign and digits.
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
    // For example, "1.25e+20" has digits "125" and point 1 + 20 = 21, and becomes "125" followed
    // by 18 zeros and ".0".
    point += exponent;
    std::string out = sign;
    // "1e-07" gives point -6, hence "0." followed by six zeros and "1".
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
    // The float is formatted in its own shortest form, so 0.1f reads "0.1" and not the longer
    // digits of its double value.
    return to_plain(fmt::format("{}", value));
}

namespace {

// An inclusive range of code points.
struct Range {
    char32_t first;
    char32_t last;
};

bool in_ranges(char32_t c, std::span<const Range> ranges) {
    // upper_bound finds the first range starting after c, so only the range before it can hold c.
    // A c below every range leaves it at begin, which gives false. The ranges must be sorted and
    // must not overlap.
    const auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                                     [](char32_t v, const Range& r) { return v < r.first; });
    return it != ranges.begin() && c <= std::prev(it)->last;
}

// Characters a debug string shows as \u{...}: controls, format characters, separators other
// than the space, private use, non-characters, and the combining marks (which would otherwise
// attach to the quote or the character before them). Sorted, not overlapping.
constexpr Range kEscaped[] = {
    {0x0000, 0x001F},   {0x007F, 0x00A0},    {0x00AD, 0x00AD},   {0x0300, 0x036F},
    {0x0483, 0x0489},   {0x0591, 0x05BD},    {0x05BF, 0x05BF},   {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7},    {0x0600, 0x0605},   {0x0610, 0x061A},
    {0x061C, 0x061C},   {0x064B, 0x065F},    {0x0670, 0x0670},   {0x06D6, 0x06DD},
    {0x06DF, 0x06E4},   {0x06E7, 0x06E8},    {0x06EA, 0x06ED},   {0x070F, 0x070F},
    {0x0711, 0x0711},   {0x0730, 0x074A},    {0x0900, 0x0902},   {0x093C, 0x093C},
    {0x0941, 0x0948},   {0x094D, 0x094D},    {0x0951, 0x0957},   {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A},   {0x0E47, 0x0E4E},    {0x1680, 0x1680},   {0x180B, 0x180F},
    {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},    {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x2064},   {0x2066, 0x206F},    {0x20D0, 0x20F0},   {0x3000, 0x3000},
    {0x302A, 0x302F},   {0x3099, 0x309A},    {0xD800, 0xF8FF},   {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},    {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},
    {0x110BD, 0x110BD}, {0x1D165, 0x1D169},  {0x1D16D, 0x1D182}, {0x1F3FB, 0x1F3FF},
    {0xE0000, 0xE01EF}, {0xF0000, 0x10FFFF},
};
// Checked at compile time: an entry out of order or overlapping its neighbour stops the build.
static_assert(std::adjacent_find(std::begin(kEscaped), std::end(kEscaped),
                                 [](const Range& a, const Range& b) {
                                     return a.last >= b.first;
                                 }) == std::end(kEscaped));

// One UTF-8 sequence at the start of `text`: the character and its length, or length 0 when
// the bytes there are not UTF-8.
std::pair<char32_t, std::size_t> decode_one(std::string_view text) {
    // Precondition: text is not empty.
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len = 0;
    char32_t c = 0;
    // Lead bytes C0, C1 and F5 and above, and stray continuation bytes, are refused here.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07u;
    } else {
        return {0, 0};
    }
    // A sequence cut off by the end of text is refused.
    if (text.size() < len) return {0, 0};
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0u) != 0x80u) return {0, 0};
        c = (c << 6) | (b & 0x3Fu);
    }
    // Two-byte overlongs are already excluded by the C2 lower bound on the lead byte.
    const bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
    return {c, len};
}

}  // namespace

std::string escape_debug(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto [c, len] = decode_one(text);
        // The byte is copied raw, and decoding restarts at the next byte.
        if (len == 0) {  // not UTF-8: the byte as it is
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        // The named escapes are tested before the table, so '\n', although in a table range, gets
        // its short form.
        switch (c) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\0':
                out += "\\0";
                break;
            default:
                if (in_ranges(c, kEscaped)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
                } else {
                    out.append(text.substr(0, len));
                }
        }
        text.remove_prefix(len);
    }
    return out;
}

// Empty input counts as valid.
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
            // Tightening the second byte's range refuses overlong forms (E0, F0), surrogates (ED)
            // and values above 0x10FFFF (F4) without decoding.
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is refused.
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
