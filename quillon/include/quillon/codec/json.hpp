#pragma once
// JSON side of the codec kit: the document tree both JSON readers walk, the reader state with
// its one failure, the value rules shared by every field type, and the writer helpers.
//
// Two readers share one walk over `Node`:
// - the value reader (command arguments): the tree comes from a parsed nlohmann::json, whose
//   objects hold each key once, sorted by key; messages carry no position;
// - the text reader (preset files): the tree comes from our own parser, members in text order
//   (a repeated key stays repeated), and every message ends with " at line L column C".

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quillon/codec/messages.hpp"

namespace quillon::codec::json {

/// Line (1-based) and column (1-based byte column of a character; 0 at the start of a line).
struct Pos {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

struct Member;

/// One JSON value with its place in the text (text reader only).
struct Node {
    enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Float, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t int_value = 0;    // Kind::Int: negative integers
    std::uint64_t uint_value = 0;  // Kind::Uint: non-negative integers
    double float_value = 0;        // Kind::Float: numbers with a fraction or an exponent
    std::string string;
    std::vector<Node> items;
    std::vector<Member> members;
    Pos begin;  // first character
    Pos end;    // last character

    bool is_integer() const { return kind == Kind::Int || kind == Kind::Uint; }
};

struct Member {
    std::string key;
    Node value;
    Pos key_end;  // the closing quote of the key
};

/// How reader messages describe a value: "integer `5`", "floating point `4.5`", "string \"a\"",
/// "boolean `true`", "null", "sequence", "map".
std::string describe(const Node& node);

/// The tree of a parsed value. Objects keep nlohmann's order (sorted by key). Nesting deeper
/// than `kMaxDepth` fails with "recursion limit exceeded".
std::optional<Node> from_value(const nlohmann::json& value, std::string* error);

/// Our own parser for the text reader: strict JSON, members in text order, repeated keys kept,
/// whitespace before and after the value only. Failures are the reader messages with the
/// position ("trailing characters at line 1 column 3", "EOF while parsing a value ...").
std::optional<Node> parse_text(std::string_view text, std::string* error);

inline constexpr std::size_t kMaxDepth = 128;

enum class Mode { Value, Text };

/// The state of one read: its mode and the first failure met.
class Reader {
  public:
    explicit Reader(Mode mode) : mode_(mode) {}

    Mode mode() const { return mode_; }
    bool failed() const { return failed_; }

    /// Records a failure (the first one stays) and answers false.
    bool fail(std::string message, Pos at);

    /// "invalid type: {describe(found)}, expected {expected}", placed at the end of a scalar or
    /// the start of an array or object.
    bool invalid_type(const Node& found, std::string_view expected);
    /// "invalid value: {describe(found)}, expected {expected}", placed at the value's end.
    bool invalid_value(const Node& found, std::string_view expected);
    /// Any text about a value that was read whole, placed at its end.
    bool custom(const Node& at, std::string message);
    /// An array that ran out: "invalid length {n}, expected {expected}", at the array's end.
    bool too_short(const Node& array, std::size_t n, std::string_view expected);
    /// An array with elements after the last one read: in the value reader "invalid length
    /// {total}, expected fewer elements in array"; in the text reader "trailing characters"
    /// at the first surplus element.
    bool too_long(const Node& array, std::size_t used);

    /// The failure text; in the text reader with " at line L column C".
    std::string message() const;

  private:
    Mode mode_;
    bool failed_ = false;
    std::string message_;
    Pos at_;
};

// ---- value rules shared by every field type -------------------------------------------------

/// What reader messages expect of an integer type: "u8", "u16", "u32", "u64", "i8" ... "i64".
template <class I>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<I, std::uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<I, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<I, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<I, std::uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<I, std::int8_t>)
        return "i8";
    else if constexpr (std::is_same_v<I, std::int16_t>)
        return "i16";
    else if constexpr (std::is_same_v<I, std::int32_t>)
        return "i32";
    else if constexpr (std::is_same_v<I, std::int64_t>)
        return "i64";
    else
        static_assert(!sizeof(I), "unsupported integer type");
}

/// An integer of type I: a JSON integer within range ("invalid value: integer `300`, expected
/// u8"); anything else, numbers with a fraction included, is a type error.
template <std::integral I>
bool read_integer(const Node& node, I& out, Reader& r) {
    constexpr std::string_view name = integer_name<I>();
    if (node.kind == Node::Kind::Uint) {
        if (node.uint_value > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
            return r.invalid_value(node, name);
        }
        out = static_cast<I>(node.uint_value);
        return true;
    }
    if (node.kind == Node::Kind::Int) {
        if constexpr (std::is_unsigned_v<I>) {
            return r.invalid_value(node, name);
        } else {
            if (node.int_value < static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
                return r.invalid_value(node, name);
            }
            out = static_cast<I>(node.int_value);
            return true;
        }
    }
    return r.invalid_type(node, name);
}

/// true or false only ("expected a boolean").
bool read_bool(const Node& node, bool& out, Reader& r);
/// A JSON string ("expected a string").
bool read_string(const Node& node, std::string& out, Reader& r);
/// Any JSON number as f32 ("expected f32").
bool read_f32(const Node& node, float& out, Reader& r);
/// A JSON null ("expected unit").
bool read_unit(const Node& node, Reader& r);

// ---- writer helpers ---------------------------------------------------------------------

/// A JSON string literal: quotes, backslashes and control characters escaped.
void write_string(std::string& out, std::string_view text);
void write_bool(std::string& out, bool value);
void write_unsigned(std::string& out, std::uint64_t value);
void write_signed(std::string& out, std::int64_t value);
/// The shortest decimal that reads back as the same f32 ("100.0", "0.1"); null when not finite.
void write_f32(std::string& out, float value);

}  // namespace quillon::codec::json
