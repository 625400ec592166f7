#pragma once
// The texts every reader of the codec kit reports in, and the number and string forms they
// quote. Readers never name the field that failed, except in the missing and duplicate field
// texts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillon::codec {

/// "invalid type: {found}, expected {expected}"
std::string invalid_type(std::string_view found, std::string_view expected);
/// "invalid value: {found}, expected {expected}"
std::string invalid_value(std::string_view found, std::string_view expected);
/// "invalid length {n}, expected {expected}"
std::string invalid_length(std::size_t n, std::string_view expected);
/// "missing field `{name}`"
std::string missing_field(std::string_view name);
/// "duplicate field `{name}`"
std::string duplicate_field(std::string_view name);
/// "unknown variant `{name}`, expected one of `A`, `B`"
std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants);
/// "invalid value: {n}, expected one of: 0, 1, 2": a number outside a listed set.
std::string not_one_of(std::uint64_t value, std::span<const std::uint8_t> allowed);

/// "integer `{n}`"
std::string describe_integer(std::int64_t value);
std::string describe_unsigned(std::uint64_t value);
/// "floating point `{x}`" with `x` in plain decimal (see plain_decimal); NaN and the
/// infinities as NaN, inf and -inf.
std::string describe_float(double value);
/// "string \"...\"" with quotes, backslashes and control characters escaped.
std::string describe_string(std::string_view value);
/// "boolean `true`" / "boolean `false`"
std::string describe_bool(bool value);

/// "struct {name}"
std::string struct_expectation(std::string_view name);
/// "struct {name} with {n} elements" ("1 element" for one).
std::string struct_length_expectation(std::string_view name, std::size_t fields);
/// "an array of length {n}"
std::string array_length_expectation(std::size_t n);
/// "an array of size {n}"
std::string array_size_expectation(std::size_t n);

/// The shortest decimal text that reads back as the same value, in plain notation (never an
/// exponent), with ".0" when it has no decimal point: 100.0, 37.5, 0.1, 1e30 as
/// 1000000000000000000000000000000.0. Finite values only.
std::string plain_decimal(double value);
std::string plain_decimal(float value);

/// Narrows a double to a float. Values that round to a finite float are taken (those just past
/// the largest float as the largest float); infinities, NaN and values beyond are refused.
bool narrow_f32(double value, float& out);

/// The text between the quotes of a debug string: quotes, backslashes and control characters
/// escaped by a backslash (\n, \r, \t, \0, others as \u{1b}).
std::string escape_debug(std::string_view text);

/// Whether the bytes are valid UTF-8.
bool is_utf8(std::span<const std::uint8_t> bytes);
inline bool is_utf8(std::string_view text) {
    return is_utf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace quillon::codec
