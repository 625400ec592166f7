#pragma once
// The record codec kit. A record is described once (describe.hpp); that description drives
// the JSON value and text readers, the JSON writer, the TOML reader and writer, the CBOR
// encoder and decoder, and the debug form.
//
// A codec for a value type V is a struct with some of these static members (only the ones an
// encoding needs have to exist):
//
//     static bool read_json(const json::Node& node, V& out, json::Reader& r);
//     static void write_json(std::string& out, const V& value);
//     static bool read_toml(const ::toml::node& node, V& out, toml::Reader& r);
//     static toml::Value to_toml(const V& value);
//     static bool read_cbor(cbor::Reader& r, V& out);
//     static void write_cbor(cbor::Writer& w, const V& value);
//     static void debug(std::string& out, const V& value);
//     static bool on_missing(V& out);        // a record field of this type may be left out
//     static bool toml_omit(const V& value); // the TOML writer leaves this value out
//
// A reader answers false after recording exactly one failure in its reader state (the first
// one met); it may leave `out` half-filled, which is why records read into a temporary and
// the entry points below only hand out complete values. Codecs are found as `Codec<V>`
// (specialise it for a new value type) or named per field with `field(..., use<MyCodec>)`.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillon/codec/cbor.hpp"
#include "quillon/codec/describe.hpp"
#include "quillon/codec/json.hpp"
#include "quillon/codec/messages.hpp"
#include "quillon/codec/toml.hpp"
#include "quillon/error.hpp"

namespace quillon::codec {

// ---- integers ---------------------------------------------------------------------------

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) struct Codec<I> {
    static bool read_json(const json::Node& node, I& out, json::Reader& r) {
        return json::read_integer(node, out, r);
    }
    static void write_json(std::string& out, I value) {
        if constexpr (std::is_unsigned_v<I>) {
            json::write_unsigned(out, value);
        } else {
            json::write_signed(out, value);
        }
    }
    static bool read_toml(const ::toml::node& node, I& out, toml::Reader& r) {
        return toml::read_integer(node, out, r);
    }
    static toml::Value to_toml(I value) {
        if constexpr (std::is_unsigned_v<I>) {
            return toml::Value::scalar(std::to_string(value));
        } else {
            return toml::Value::integer(value);
        }
    }
    static bool read_cbor(cbor::Reader& r, I& out) {
        static_assert(std::is_unsigned_v<I>, "the device blobs hold unsigned integers only");
        std::uint64_t value = 0;
        if (!r.read_unsigned(std::numeric_limits<I>::max(), value)) return false;
        out = static_cast<I>(value);
        return true;
    }
    static void write_cbor(cbor::Writer& w, I value) {
        static_assert(std::is_unsigned_v<I>, "the device blobs hold unsigned integers only");
        w.unsigned_int(value);
    }
    static void debug(std::string& out, I value) { out += std::to_string(value); }
};

// ---- bool, f32, string ------------------------------------------------------------------

template <>
struct Codec<bool> {
    static bool read_json(const json::Node& node, bool& out, json::Reader& r) {
        return json::read_bool(node, out, r);
    }
    static void write_json(std::string& out, bool value) { json::write_bool(out, value); }
    static bool read_toml(const ::toml::node& node, bool& out, toml::Reader& r) {
        return toml::read_bool(node, out, r);
    }
    static toml::Value to_toml(bool value) { return toml::Value::boolean(value); }
    static bool read_cbor(cbor::Reader& r, bool& out) { return r.read_bool(out); }
    static void write_cbor(cbor::Writer& w, bool value) { w.boolean(value); }
    static void debug(std::string& out, bool value) { out += value ? "true" : "false"; }
};

template <>
struct Codec<float> {
    static bool read_json(const json::Node& node, float& out, json::Reader& r) {
        return json::read_f32(node, out, r);
    }
    static void write_json(std::string& out, float value) { json::write_f32(out, value); }
    static bool read_toml(const ::toml::node& node, float& out, toml::Reader& r) {
        return toml::read_f32(node, out, r);
    }
    static toml::Value to_toml(float value) { return toml::Value::floating(value); }
    static void debug(std::string& out, float value);
};

template <>
struct Codec<std::string> {
    static bool read_json(const json::Node& node, std::string& out, json::Reader& r) {
        return json::read_string(node, out, r);
    }
    static void write_json(std::string& out, const std::string& value) {
        json::write_string(out, value);
    }
    static bool read_toml(const ::toml::node& node, std::string& out, toml::Reader& r) {
        return toml::read_string(node, out, r);
    }
    static toml::Value to_toml(const std::string& value) { return toml::Value::string(value); }
    static void debug(std::string& out, const std::string& value) {
        out += '"';
        out += escape_debug(value);
        out += '"';
    }
};

// ---- one-byte enumerations --------------------------------------------------------------

/// Codec of an enumeration E held in one byte and written as its plain number, reading only the
/// numbers 0 to Max: first a u8 by the value rules ("invalid value: integer `256`, expected
/// u8"), then "invalid value: 11, expected one of: 0, 1, ..., 10". For a field:
/// `field("led_mode", &Device::led_mode, use<ByteEnumCodec<LightingMode, 10>>)`. It has no CBOR
/// form: device records keep such numbers as plain bytes, range-tested by their conversions.
template <class E, std::uint8_t Max>
struct ByteEnumCodec {
    static std::string out_of_range(std::uint8_t byte) {
        std::array<std::uint8_t, std::size_t{Max} + 1> allowed{};
        for (std::size_t i = 0; i < allowed.size(); ++i)
            allowed[i] = static_cast<std::uint8_t>(i);
        return not_one_of(byte, allowed);
    }
    static bool read_json(const json::Node& node, E& out, json::Reader& r) {
        std::uint8_t byte = 0;
        if (!json::read_integer(node, byte, r)) return false;
        if (byte > Max) return r.custom(node, out_of_range(byte));
        out = static_cast<E>(byte);
        return true;
    }
    static void write_json(std::string& out, E value) {
        json::write_unsigned(out, static_cast<std::uint8_t>(value));
    }
    static bool read_toml(const ::toml::node& node, E& out, toml::Reader& r) {
        std::uint8_t byte = 0;
        if (!toml::read_integer(node, byte, r)) return false;
        if (byte > Max) return r.fail(node, out_of_range(byte));
        out = static_cast<E>(byte);
        return true;
    }
    static toml::Value to_toml(E value) {
        return toml::Value::integer(static_cast<std::uint8_t>(value));
    }
    static void debug(std::string& out, E value) {
        out += std::to_string(static_cast<std::uint8_t>(value));
    }
};

// ---- optional ---------------------------------------------------------------------------

/// Absent when missing from an object or table, or null in JSON; written as null in JSON and
/// left out in TOML.
template <class V>
struct Codec<std::optional<V>> {
    static bool read_json(const json::Node& node, std::optional<V>& out, json::Reader& r) {
        if (node.kind == json::Node::Kind::Null) {
            out.reset();
            return true;
        }
        V value{};
        if (!Codec<V>::read_json(node, value, r)) return false;
        out = std::move(value);
        return true;
    }
    static void write_json(std::string& out, const std::optional<V>& value) {
        if (value) {
            Codec<V>::write_json(out, *value);
        } else {
            out += "null";
        }
    }
    static bool read_toml(const ::toml::node& node, std::optional<V>& out, toml::Reader& r) {
        V value{};
        if (!Codec<V>::read_toml(node, value, r)) return false;
        out = std::move(value);
        return true;
    }
    // Records leave an absent value out (toml_omit); TOML has no null for one inside a list.
    static toml::Value to_toml(const std::optional<V>& value) {
        return value ? Codec<V>::to_toml(*value) : toml::Value::make_table();
    }
    static bool toml_omit(const std::optional<V>& value) { return !value.has_value(); }
    static bool on_missing(std::optional<V>& out) {
        out.reset();
        return true;
    }
    static void debug(std::string& out, const std::optional<V>& value) {
        if (!value) {
            out += "None";
            return;
        }
        out += "Some(";
        Codec<V>::debug(out, *value);
        out += ')';
    }
};

// ---- arrays -----------------------------------------------------------------------------

namespace detail {

template <class E, ArrayWording W>
using element_codec =
    std::conditional_t<W == ArrayWording::Size && is_std_array_v<E>, ArrayCodec<E, W>, Codec<E>>;

template <class Seq, class EC>
void debug_sequence(std::string& out, const Seq& seq) {
    out += '[';
    bool first = true;
    for (const auto& item : seq) {
        if (!first) out += ", ";
        first = false;
        EC::debug(out, item);
    }
    out += ']';
}

template <class Seq, class EC>
void write_json_sequence(std::string& out, const Seq& seq) {
    out += '[';
    bool first = true;
    for (const auto& item : seq) {
        if (!first) out += ',';
        first = false;
        EC::write_json(out, item);
    }
    out += ']';
}

template <class Seq, class EC>
toml::Value toml_sequence(const Seq& seq) {
    toml::Value v = toml::Value::array();
    for (const auto& item : seq)
        v.items.push_back(EC::to_toml(item));
    return v;
}

}  // namespace detail

/// A fixed array of N elements. JSON: an array of exactly N ("invalid length 3, expected an
/// array of length 4"; surplus: "invalid length 5, expected fewer elements in array").
/// TOML: an array of at least N, the first N read. CBOR: an array of at least N (surplus left
/// unread, but there in full), or for numbers also a byte string of at least N bytes.
template <class E, std::size_t N, ArrayWording W>
struct ArrayCodec<std::array<E, N>, W> {
    using EC = detail::element_codec<E, W>;
    using A = std::array<E, N>;

    static std::string expectation() {
        return W == ArrayWording::Length ? array_length_expectation(N) : array_size_expectation(N);
    }

    static bool read_json(const json::Node& node, A& out, json::Reader& r) {
        if (node.kind != json::Node::Kind::Array) return r.invalid_type(node, expectation());
        A tmp{};
        for (std::size_t i = 0; i < N; ++i) {
            if (i >= node.items.size()) return r.too_short(node, node.items.size(), expectation());
            if (!EC::read_json(node.items[i], tmp[i], r)) return false;
        }
        if (node.items.size() > N) return r.too_long(node, N);
        out = std::move(tmp);
        return true;
    }
    static void write_json(std::string& out, const A& value) {
        detail::write_json_sequence<A, EC>(out, value);
    }

    static bool read_toml(const ::toml::node& node, A& out, toml::Reader& r) {
        const auto* array = node.as_array();
        if (array == nullptr) return r.invalid_type(node, expectation());
        A tmp{};
        for (std::size_t i = 0; i < N; ++i) {
            if (i >= array->size())
                return r.fail(node, invalid_length(array->size(), expectation()));
            if (!EC::read_toml(*array->get(i), tmp[i], r)) return false;
        }
        out = std::move(tmp);
        return true;
    }
    static toml::Value to_toml(const A& value) { return detail::toml_sequence<A, EC>(value); }

    static bool read_cbor(cbor::Reader& r, A& out) {
        A tmp{};
        if constexpr (std::is_integral_v<E> && std::is_unsigned_v<E> && !std::is_same_v<E, bool>) {
            if (r.at_byte_string()) {
                std::vector<std::uint8_t> bytes;
                if (!r.read_byte_string_prefix(N, bytes)) return false;
                std::copy_n(bytes.begin(), N, tmp.begin());
                out = tmp;
                return true;
            }
            if (r.failed()) return false;
        }
        cbor::Container array;
        if (!r.begin_array(array)) return false;
        for (std::size_t i = 0; i < N; ++i) {
            bool end = false;
            if (!r.next_element(array, end)) return false;
            if (end) return r.fail("array shorter than " + std::to_string(N));
            if (!EC::read_cbor(r, tmp[i])) return false;
        }
        if (!r.rest_present(array)) return false;
        r.leave();
        out = std::move(tmp);
        return true;
    }
    static void write_cbor(cbor::Writer& w, const A& value) {
        w.array(N);
        for (const E& item : value)
            EC::write_cbor(w, item);
    }

    static void debug(std::string& out, const A& value) {
        detail::debug_sequence<A, EC>(out, value);
    }
};

template <class E, std::size_t N>
struct Codec<std::array<E, N>> : ArrayCodec<std::array<E, N>, ArrayWording::Length> {};

/// A list of any length ("expected a sequence").
template <class E>
struct Codec<std::vector<E>> {
    using V = std::vector<E>;

    static bool read_json(const json::Node& node, V& out, json::Reader& r) {
        if (node.kind != json::Node::Kind::Array) return r.invalid_type(node, "a sequence");
        V tmp(node.items.size());
        for (std::size_t i = 0; i < node.items.size(); ++i) {
            if (!Codec<E>::read_json(node.items[i], tmp[i], r)) return false;
        }
        out = std::move(tmp);
        return true;
    }
    static void write_json(std::string& out, const V& value) {
        detail::write_json_sequence<V, Codec<E>>(out, value);
    }
    static bool read_toml(const ::toml::node& node, V& out, toml::Reader& r) {
        const auto* array = node.as_array();
        if (array == nullptr) return r.invalid_type(node, "a sequence");
        V tmp(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (!Codec<E>::read_toml(*array->get(i), tmp[i], r)) return false;
        }
        out = std::move(tmp);
        return true;
    }
    static toml::Value to_toml(const V& value) { return detail::toml_sequence<V, Codec<E>>(value); }
    static bool read_cbor(cbor::Reader& r, V& out) {
        cbor::Container array;
        if (!r.begin_array(array)) return false;
        V tmp;
        for (;;) {
            bool end = false;
            if (!r.next_element(array, end)) return false;
            if (end) break;
            if (!Codec<E>::read_cbor(r, tmp.emplace_back())) return false;
        }
        r.leave();
        out = std::move(tmp);
        return true;
    }
    static void write_cbor(cbor::Writer& w, const V& value) {
        w.array(value.size());
        for (const E& item : value)
            Codec<E>::write_cbor(w, item);
    }
    static void debug(std::string& out, const V& value) {
        detail::debug_sequence<V, Codec<E>>(out, value);
    }
};

// ---- records ----------------------------------------------------------------------------

namespace detail {

template <class F>
using field_codec = typename std::decay_t<F>::codec;

template <class C, class M>
bool field_on_missing(M& member) {
    if constexpr (requires { C::on_missing(member); }) {
        return C::on_missing(member);
    } else {
        return false;
    }
}

template <class C, class M>
bool field_toml_omit(const M& member) {
    if constexpr (requires { C::toml_omit(member); }) {
        return C::toml_omit(member);
    } else {
        return false;
    }
}

inline bool same_bytes(std::span<const std::uint8_t> a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), reinterpret_cast<const std::uint8_t*>(b.data()));
}

}  // namespace detail

/// A described record. JSON: an object (members by name, others skipped, a repeated member
/// fails, absent fields reported in declared order after the whole object: "missing field
/// `x`") or an array of the field values in declared order ("invalid length 2, expected
/// struct X with 3 elements"; surplus fails). TOML: a table of any form, visited in document
/// order, or an array (surplus ignored). CBOR: a map under the short keys.
template <Described T>
struct Codec<T> {
    static constexpr const auto& desc = description<T>();
    static constexpr std::size_t N = std::remove_cvref_t<decltype(desc)>::size;
    static constexpr std::array<std::string_view, N> names = desc.names();
    static constexpr std::array<std::string_view, N> keys = desc.keys();

    static std::size_t index_of(std::string_view name) {
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) -
                                        names.begin());
    }

    // Fields not met are filled by their codec's absence rule, or reported in declared order.
    template <class FailFn>
    static bool finish_missing(T& tmp, const std::array<bool, N>& seen, FailFn&& fail) {
        std::size_t i = 0;
        return for_each_field(desc, [&](const auto& f) {
            if (seen[i++]) return true;
            if (detail::field_on_missing<detail::field_codec<decltype(f)>>(tmp.*(f.member))) {
                return true;
            }
            return fail(f);
        });
    }

    // ---- JSON
    static bool read_json(const json::Node& node, T& out, json::Reader& r) {
        T tmp{};
        if (node.kind == json::Node::Kind::Object) {
            std::array<bool, N> seen{};
            for (const json::Member& m : node.members) {
                const std::size_t idx = index_of(m.key);
                if (idx >= N) continue;
                if (seen[idx]) return r.fail(duplicate_field(m.key), m.key_end);
                seen[idx] = true;
                const bool ok = with_field(desc, idx, [&](const auto& f) {
                    return detail::field_codec<decltype(f)>::read_json(m.value, tmp.*(f.member), r);
                });
                if (!ok) return false;
            }
            const bool complete = finish_missing(
                tmp, seen, [&](const auto& f) { return r.fail(missing_field(f.name), node.end); });
            if (!complete) return false;
        } else if (node.kind == json::Node::Kind::Array) {
            std::size_t i = 0;
            const bool ok = for_each_field(desc, [&](const auto& f) {
                if (i >= node.items.size()) {
                    return r.too_short(node, node.items.size(),
                                       struct_length_expectation(desc.name, N));
                }
                return detail::field_codec<decltype(f)>::read_json(node.items[i++], tmp.*(f.member),
                                                                   r);
            });
            if (!ok) return false;
            if (node.items.size() > N) return r.too_long(node, N);
        } else {
            return r.invalid_type(node, struct_expectation(desc.name));
        }
        out = std::move(tmp);
        return true;
    }

    static void write_json(std::string& out, const T& value) {
        out += '{';
        bool first = true;
        for_each_field(desc, [&](const auto& f) {
            if (!first) out += ',';
            first = false;
            json::write_string(out, f.name);
            out += ':';
            detail::field_codec<decltype(f)>::write_json(out, value.*(f.member));
            return true;
        });
        out += '}';
    }

    // ---- TOML
    static bool read_toml(const ::toml::node& node, T& out, toml::Reader& r) {
        T tmp{};
        if (const auto* table = node.as_table()) {
            std::array<bool, N> seen{};
            for (const auto& [key, child] : toml::entries_in_order(*table)) {
                const std::size_t idx = index_of(key->str());
                if (idx >= N) continue;
                seen[idx] = true;
                const bool ok = with_field(desc, idx, [&](const auto& f) {
                    return detail::field_codec<decltype(f)>::read_toml(*child, tmp.*(f.member), r);
                });
                if (!ok) {
                    r.enter_failed_key(key->str());
                    return false;
                }
            }
            const bool complete = finish_missing(
                tmp, seen, [&](const auto& f) { return r.fail(node, missing_field(f.name)); });
            if (!complete) return false;
        } else if (toml::is_date_or_time(node)) {
            // Read as a table whose only key names no field.
            const std::array<bool, N> seen{};
            const bool complete = finish_missing(
                tmp, seen, [&](const auto& f) { return r.fail(node, missing_field(f.name)); });
            if (!complete) return false;
        } else if (const auto* array = node.as_array()) {
            std::size_t i = 0;
            const bool ok = for_each_field(desc, [&](const auto& f) {
                if (i >= array->size()) {
                    return r.fail(node, invalid_length(array->size(),
                                                       struct_length_expectation(desc.name, N)));
                }
                return detail::field_codec<decltype(f)>::read_toml(*array->get(i++),
                                                                   tmp.*(f.member), r);
            });
            if (!ok) return false;
        } else {
            return r.invalid_type(node, struct_expectation(desc.name));
        }
        out = std::move(tmp);
        return true;
    }

    static toml::Value to_toml(const T& value) {
        toml::Value table = toml::Value::make_table();
        for_each_field(desc, [&](const auto& f) {
            using C = detail::field_codec<decltype(f)>;
            if (detail::field_toml_omit<C>(value.*(f.member))) return true;
            table.table.push_back({std::string(f.name), C::to_toml(value.*(f.member))});
            return true;
        });
        return table;
    }

    // ---- CBOR
    static bool read_cbor(cbor::Reader& r, T& out) {
        cbor::Container map;
        if (!r.begin_map(map)) return false;
        T tmp{};
        std::array<bool, N> seen{};
        for (;;) {
            std::span<const std::uint8_t> key;
            bool end = false;
            if (!r.next_key(map, key, end)) return false;
            if (end) break;
            std::size_t idx = 0;
            while (idx < N && !detail::same_bytes(key, keys[idx]))
                ++idx;
            if (idx >= N) {
                if (!r.skip()) return false;
                continue;
            }
            if (seen[idx]) return r.fail("repeated key `" + std::string(keys[idx]) + "`");
            seen[idx] = true;
            const bool ok = with_field(desc, idx, [&](const auto& f) {
                return detail::field_codec<decltype(f)>::read_cbor(r, tmp.*(f.member));
            });
            if (!ok) return false;
        }
        r.leave();
        const bool complete = finish_missing(tmp, seen, [&](const auto& f) {
            return r.fail("missing key `" + std::string(f.key()) + "`");
        });
        if (!complete) return false;
        out = std::move(tmp);
        return true;
    }

    static void write_cbor(cbor::Writer& w, const T& value) {
        w.map(N);
        for_each_field(desc, [&](const auto& f) {
            w.text(f.key());
            detail::field_codec<decltype(f)>::write_cbor(w, value.*(f.member));
            return true;
        });
    }

    // ---- debug form: Name { a: 1, b: [1, 2] }
    static void debug(std::string& out, const T& value) {
        out += desc.name;
        if constexpr (N > 0) {
            out += " { ";
            bool first = true;
            for_each_field(desc, [&](const auto& f) {
                if (!first) out += ", ";
                first = false;
                out += f.debug_name();
                out += ": ";
                detail::field_codec<decltype(f)>::debug(out, value.*(f.member));
                return true;
            });
            out += " }";
        }
    }
};

// ---- entry points -----------------------------------------------------------------------

namespace json {

/// Reads a value with the value reader (command arguments): one reader message, no
/// position.
template <class T, class C = Codec<T>>
std::expected<T, std::string> read(const nlohmann::json& value) {
    try {
        std::string error;
        const std::optional<Node> node = from_value(value, &error);
        if (!node) return std::unexpected(std::move(error));
        Reader r(Mode::Value);
        T out{};
        if (!C::read_json(*node, out, r)) return std::unexpected(r.message());
        return out;
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

/// Reads the record under `key` of a command's argument object. Every failure is the plain
/// text the command answers instead of running: "invalid args `KEY` for command `NAME`: ..."
/// with the reader's message. Arguments sent as raw bytes (a JSON binary value) are refused.
template <class T, class C = Codec<T>>
std::expected<T, std::string> read_argument(std::string_view command, std::string_view key,
                                            const nlohmann::json& args) {
    const auto refuse = [&](std::string_view text) {
        return std::unexpected(
            fmt::format("invalid args `{}` for command `{}`: {}", key, command, text));
    };
    if (args.is_binary()) {
        return refuse(fmt::format(
            "command {} expected a value for key {} but the IPC call used a bytes payload", command,
            key));
    }
    const auto found = args.is_object() ? args.find(key) : args.end();
    if (found == args.end()) {
        return refuse(fmt::format("command {} missing required key {}", command, key));
    }
    auto record = read<T, C>(*found);
    if (!record) return refuse(record.error());
    return record;
}

/// Reads a value from JSON text (preset files): members in text order, a repeated member
/// fails, nothing but whitespace around the value; messages end with " at line L column C".
template <class T, class C = Codec<T>>
std::expected<T, std::string> read_text(std::string_view text) {
    try {
        std::string error;
        const std::optional<Node> node = parse_text(text, &error);
        if (!node) return std::unexpected(std::move(error));
        Reader r(Mode::Text);
        T out{};
        if (!C::read_json(*node, out, r)) return std::unexpected(r.message());
        return out;
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

/// Compact JSON text: no spaces, record members in declared order.
template <class T, class C = Codec<T>>
std::string write(const T& value) {
    std::string out;
    C::write_json(out, value);
    return out;
}

}  // namespace json

namespace toml {

/// Reads a value from a parsed TOML node.
template <class T, class C = Codec<T>>
std::expected<T, Error> read_node(const ::toml::node& node) {
    try {
        Reader r;
        T out{};
        if (!C::read_toml(node, out, r)) return std::unexpected(r.take());
        return out;
    } catch (const std::exception& e) {
        return std::unexpected(Error{e.what(), {}, {}, {}});
    }
}

/// Parses TOML text and reads its root table as T. A text that is not TOML fails with the
/// parser's message and position.
template <class T, class C = Codec<T>>
std::expected<T, Error> read(std::string_view text) {
    try {
#if TOML_EXCEPTIONS
        const ::toml::table root = ::toml::parse(text);
#else
        const ::toml::parse_result parsed = ::toml::parse(text);
        if (!parsed) {
            const auto& e = parsed.error();
            return std::unexpected(Error{std::string(e.description()),
                                         {},
                                         {e.source().begin.line, e.source().begin.column},
                                         {e.source().end.line, e.source().end.column}});
        }
        const ::toml::table& root = parsed.table();
#endif
        return read_node<T, C>(root);
#if TOML_EXCEPTIONS
    } catch (const ::toml::parse_error& e) {
        return std::unexpected(Error{std::string(e.description()),
                                     {},
                                     {e.source().begin.line, e.source().begin.column},
                                     {e.source().end.line, e.source().end.column}});
#endif
    } catch (const std::exception& e) {
        return std::unexpected(Error{e.what(), {}, {}, {}});
    }
}

/// The compact TOML text of a record (the document's root table).
template <class T, class C = Codec<T>>
std::string write(const T& root) {
    return layout(C::to_toml(root));
}

}  // namespace toml

namespace cbor {

/// The blob of a record: a definite map, keys in declared order, shortest integers.
template <class T, class C = Codec<T>>
std::vector<std::uint8_t> encode(const T& value) {
    Writer w;
    C::write_cbor(w, value);
    return w.take();
}

/// Decodes one item from the start of the bytes (what follows it is ignored); the failure is
/// the reason.
template <class T, class C = Codec<T>>
std::expected<T, std::string> decode(std::span<const std::uint8_t> bytes) {
    try {
        Reader r(bytes);
        T out{};
        if (!C::read_cbor(r, out)) return std::unexpected(r.reason());
        return out;
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

/// As decode, with the failure as the device error ConfigCborParseFailed.
template <class T, class C = Codec<T>>
error::Result<T> decode_config(std::span<const std::uint8_t> bytes) {
    auto decoded = decode<T, C>(bytes);
    if (!decoded) return error::fail(error::ConfigCborParseFailed{std::move(decoded.error())});
    return std::move(*decoded);
}

}  // namespace cbor

/// The debug form: Name { a: 1, b: [1, 2] }.
template <class T, class C = Codec<T>>
std::string to_debug(const T& value) {
    std::string out;
    C::debug(out, value);
    return out;
}

}  // namespace quillon::codec
