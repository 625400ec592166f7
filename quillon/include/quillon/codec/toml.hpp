#pragma once
// TOML side of the codec kit: the reader state (one failure with its key path and the place
// of the value in the text), the value rules shared by every field type, and the writer, which
// lays a tree of values out in the compact layout (one-line arrays, standard tables, arrays of
// tables as blocks). toml++ parses; it cannot write this layout, so the writer is ours.
//
// Note: inside namespace quillon::codec, `toml` names this namespace; toml++ is `::toml`.

#include <toml++/toml.h>

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillon/codec/json.hpp"
#include "quillon/codec/messages.hpp"

namespace quillon::codec::toml {

/// Line and column (1-based) in the text.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    bool operator==(const Position&) const = default;
};

/// Why a text did not read: the message, the keys of the tables from the root down to the
/// entry at fault, and the range of the value at fault.
struct Error {
    std::string message;
    std::vector<std::string> path;
    Position begin;
    Position end;

    /// "{message} at line L column C" and, when there is a path, " (key key.keys.dead_zone)".
    std::string to_string() const;
    bool operator==(const Error&) const = default;
};

/// The state of one read: the first failure met.
class Reader {
  public:
    bool failed() const { return failed_; }

    /// Records a failure at the node's range (the first failure stays); answers false.
    bool fail(const ::toml::node& at, std::string message);
    bool fail(const ::toml::source_region& at, std::string message);
    /// "invalid type: {describe(found)}, expected {expected}"
    bool invalid_type(const ::toml::node& found, std::string_view expected);
    /// "invalid value: {describe(found)}, expected {expected}"
    bool invalid_value(const ::toml::node& found, std::string_view expected);

    /// Called by a table reader when the value under `key` failed: puts the key in front of
    /// the path.
    void enter_failed_key(std::string_view key);

    const Error& error() const { return error_; }
    Error take() { return std::move(error_); }

  private:
    bool failed_ = false;
    Error error_;
};

/// Description of a TOML value: "integer `300`", "floating point `8.0`", "boolean `true`",
/// "string \"x\"", "sequence" for arrays, "map" for tables, dates and times.
std::string describe(const ::toml::node& node);

/// Entries of a table in document order (toml++ keeps them sorted by key).
std::vector<std::pair<const ::toml::key*, const ::toml::node*>> entries_in_order(
    const ::toml::table& table);

/// A date, time or date-time: read as a table whose only key names no field.
inline bool is_date_or_time(const ::toml::node& node) {
    return node.is_date() || node.is_time() || node.is_date_time();
}

// ---- value rules ------------------------------------------------------------------------

/// A TOML integer that fits I, in any notation; out of range: "invalid value: integer `256`,
/// expected u8"; any other value (a float also when whole, a string of digits) a type error.
template <std::integral I>
bool read_integer(const ::toml::node& node, I& out, Reader& r) {
    constexpr std::string_view name = json::integer_name<I>();
    const auto* v = node.as_integer();
    if (v == nullptr) return r.invalid_type(node, name);
    const std::int64_t value = v->get();
    if constexpr (std::is_unsigned_v<I>) {
        if (value < 0 || static_cast<std::uint64_t>(value) >
                             static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
            return r.invalid_value(node, name);
        }
    } else {
        if (value < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
            value > static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
            return r.invalid_value(node, name);
        }
    }
    out = static_cast<I>(value);
    return true;
}

/// true or false only ("expected a boolean").
bool read_bool(const ::toml::node& node, bool& out, Reader& r);
/// A string of any TOML form ("expected a string").
bool read_string(const ::toml::node& node, std::string& out, Reader& r);
/// A float or an integer ("expected f32").
bool read_f32(const ::toml::node& node, float& out, Reader& r);

// ---- writer -----------------------------------------------------------------------------

struct Entry;

/// A value of the document to write: a scalar already in its TOML text, an array, or a table
/// with its entries in declared order.
struct Value {
    enum class Kind : std::uint8_t { Scalar, Array, Table };

    Kind kind = Kind::Scalar;
    std::string text;          // Kind::Scalar
    std::vector<Value> items;  // Kind::Array
    std::vector<Entry> table;  // Kind::Table

    static Value scalar(std::string text);
    static Value integer(std::int64_t value);
    static Value boolean(bool value);
    static Value string(std::string_view value);
    static Value floating(double value);
    static Value array();
    static Value make_table();
};

struct Entry {
    std::string key;
    Value value;
};

/// Lays out a root table: plain entries first, then each table as a standard table `[a.b]` and
/// each non-empty array of tables as one `[[a.b]]` block per element, depth first in entry
/// order; every other array on one line ("[1, 2]"), tables inside it inline
/// ("{ t = \"Keyboard\", c = 4 }"); one empty line before every header that is not at the
/// start; a line feed after every line.
std::string layout(const Value& root);

}  // namespace quillon::codec::toml
