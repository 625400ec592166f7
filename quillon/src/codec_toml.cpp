/*
 * Turns parsed toml++ nodes into program values, and lays a Value tree out as TOML text. On the
 * read side every helper returns bool and sends failures through Reader::fail, which keeps only
 * the first error and its source region. Callers unwinding out of nested tables prepend key names
 * with enter_failed_key, which builds the dotted path that Error::to_string prints. On the write
 * side a Value holds pre-rendered scalar text, an array of items, or a table of key/value pairs in
 * insertion order. layout walks that tree to emit plain keys, [table] headers and [[array]]
 * headers.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "quillon/codec/toml.hpp"

namespace quillon::codec::toml {

std::string Error::to_string() const {
    std::string out = fmt::format("{} at line {} column {}", message, begin.line, begin.column);
    if (!path.empty()) {
        out += " (key ";
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (i > 0) out += '.';
            out += path[i];
        }
        out += ')';
    }
    return out;
}

// Only the first failure is kept, so later calls made while unwinding leave the message and region
// untouched. Always returns false so callers can write return r.fail(...).
bool Reader::fail(const ::toml::source_region& at, std::string message) {
    if (!failed_) {
        failed_ = true;
        error_.message = std::move(message);
        error_.begin = {at.begin.line, at.begin.column};
        error_.end = {at.end.line, at.end.column};
    }
    return false;
}

bool Reader::fail(const ::toml::node& at, std::string message) {
    return fail(at.source(), std::move(message));
}

// Both this and invalid_value describe the node that was found and pass codec's standard message
// to fail.
bool Reader::invalid_type(const ::toml::node& found, std::string_view expected) {
    return fail(found, codec::invalid_type(describe(found), expected));
}

bool Reader::invalid_value(const ::toml::node& found, std::string_view expected) {
    return fail(found, codec::invalid_value(describe(found), expected));
}

// Prepends rather than appends because keys are added as callers return outward, innermost first;
// e.g. an inner "c" followed by an enclosing key "k" gives the path k.c.
void Reader::enter_failed_key(std::string_view key) {
    error_.path.insert(error_.path.begin(), std::string(key));
}

// Scalars are described by their content through the describe_* helpers. Arrays are "sequence",
// and every other type, tables and dates or times included, falls to "map".
std::string describe(const ::toml::node& node) {
    switch (node.type()) {
        case ::toml::node_type::integer:
            return describe_integer(node.as_integer()->get());
        case ::toml::node_type::floating_point:
            return describe_float(node.as_floating_point()->get());
        case ::toml::node_type::boolean:
            return describe_bool(node.as_boolean()->get());
        case ::toml::node_type::string:
            return describe_string(node.as_string()->get());
        case ::toml::node_type::array:
            return "sequence";
        default:
            return "map";
    }
}

// Returns pointers into table, so the result is usable only while table lives unchanged. Sorting
// by each key's source line and then column restores document order; stable_sort keeps the table's
// own iteration order for keys at equal positions.
std::vector<std::pair<const ::toml::key*, const ::toml::node*>> entries_in_order(
    const ::toml::table& table) {
    std::vector<std::pair<const ::toml::key*, const ::toml::node*>> entries;
    entries.reserve(table.size());
    for (const auto& [key, node] : table)
        entries.emplace_back(&key, &node);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto& pa = a.first->source().begin;
        const auto& pb = b.first->source().begin;
        return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
    });
    return entries;
}

bool read_bool(const ::toml::node& node, bool& out, Reader& r) {
    const auto* v = node.as_boolean();
    if (v == nullptr) return r.invalid_type(node, "a boolean");
    out = v->get();
    return true;
}

bool read_string(const ::toml::node& node, std::string& out, Reader& r) {
    const auto* v = node.as_string();
    if (v == nullptr) return r.invalid_type(node, "a string");
    out = v->get();
    return true;
}

// Floats are narrowed by narrow_f32 and rejected when out of f32 range, integers are converted
// directly, and any other type is a type error.
bool read_f32(const ::toml::node& node, float& out, Reader& r) {
    if (const auto* f = node.as_floating_point()) {
        if (!narrow_f32(f->get(), out))
            return r.invalid_value(node, "an f32 between -3.4028235e38 and 3.4028235e38");
        return true;
    }
    if (const auto* i = node.as_integer()) {
        out = static_cast<float>(i->get());
        return true;
    }
    return r.invalid_type(node, "f32");
}

// ---- writer -----------------------------------------------------------------------------

Value Value::scalar(std::string text) {
    Value v;
    v.text = std::move(text);
    return v;
}

Value Value::array() {
    Value v;
    v.kind = Kind::Array;
    return v;
}

Value Value::make_table() {
    Value v;
    v.kind = Kind::Table;
    return v;
}

Value Value::integer(std::int64_t value) {
    return scalar(fmt::format("{}", value));
}

Value Value::boolean(bool value) {
    return scalar(value ? "true" : "false");
}

Value Value::string(std::string_view value) {
    std::string text = "\"";
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                text += "\\\"";
                break;
            case '\\':
                text += "\\\\";
                break;
            case '\b':
                text += "\\b";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\f':
                text += "\\f";
                break;
            case '\r':
                text += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    text += fmt::format("\\u{:04X}", byte);
                } else {
                    text += c;
                }
        }
    }
    text += '"';
    return scalar(std::move(text));
}

// NaN and the infinities use TOML's nan, inf and -inf spellings, and the sign of a NaN is dropped;
// finite values go through plain_decimal.
Value Value::floating(double value) {
    if (std::isnan(value)) return scalar("nan");
    if (std::isinf(value)) return scalar(value < 0 ? "-inf" : "inf");
    return scalar(plain_decimal(value));
}

namespace {

// An empty key is never bare, so key_text quotes it.
bool is_bare_key(std::string_view key) {
    if (key.empty()) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

// A key with any character outside A-Z, a-z, 0-9, _ and - is quoted with the string escaper; e.g.
// a.b is written quoted, so its dot is not read as a path separator.
std::string key_text(std::string_view key) {
    if (is_bare_key(key)) return std::string(key);
    return Value::string(key).text;
}

// An empty array, or one mixing tables with other values, is not an array of tables and is written
// inline.
bool is_array_of_tables(const Value& v) {
    return v.kind == Value::Kind::Array && !v.items.empty() &&
           std::all_of(v.items.begin(), v.items.end(),
                       [](const Value& item) { return item.kind == Value::Kind::Table; });
}

bool is_section(const Value& v) {
    return v.kind == Value::Kind::Table || is_array_of_tables(v);
}

// Renders a value on one line for use after "key = ": arrays as [1, 2], tables as { a = 1, b = 2 }
// or as {} when empty, nesting recursively.
void inline_value(std::string& out, const Value& v) {
    switch (v.kind) {
        case Value::Kind::Scalar:
            out += v.text;
            return;
        case Value::Kind::Array:
            out += '[';
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i > 0) out += ", ";
                inline_value(out, v.items[i]);
            }
            out += ']';
            return;
        case Value::Kind::Table:
            if (v.table.empty()) {
                out += "{}";
                return;
            }
            out += "{ ";
            for (std::size_t i = 0; i < v.table.size(); ++i) {
                if (i > 0) out += ", ";
                out += key_text(v.table[i].key);
                out += " = ";
                inline_value(out, v.table[i].value);
            }
            out += " }";
            return;
    }
}

// Puts a blank line before every header except one at the very start of the output.
void header(std::string& out, std::string_view path, bool array) {
    if (!out.empty()) out += '\n';
    out += array ? "[[" : "[";
    out += path;
    out += array ? "]]\n" : "]\n";
}

// Two passes are needed because in TOML every key = value line after a header belongs to that
// header's table, so this table's plain values must come before any child section. Each
// array-of-tables element gets its own [[path]] header followed by its body.
void table_body(std::string& out, const std::string& path, const Value& table) {
    for (const auto& [key, value] : table.table) {
        if (is_section(value)) continue;
        out += key_text(key);
        out += " = ";
        inline_value(out, value);
        out += '\n';
    }
    for (const auto& [key, value] : table.table) {
        if (!is_section(value)) continue;
        // Child paths join the bare or quoted key texts with dots; e.g. path server with key a.b
        // gives server followed by a dot and the quoted "a.b".
        const std::string child = path.empty() ? key_text(key) : path + "." + key_text(key);
        if (value.kind == Value::Kind::Table) {
            header(out, child, false);
            table_body(out, child, value);
        } else {
            for (const Value& element : value.items) {
                header(out, child, true);
                table_body(out, child, element);
            }
        }
    }
}

}  // namespace

// The root is written with an empty path, so its plain keys come first with no header. For
// example, root { name = "x", sub = { a = 1 } } becomes name = "x", then a blank line, then [sub]
// and a = 1.
std::string layout(const Value& root) {
    std::string out;
    table_body(out, "", root);
    return out;
}

}  // namespace quillon::codec::toml
