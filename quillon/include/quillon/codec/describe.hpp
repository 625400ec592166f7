#pragma once
// How a record is described once for every encoding of the codec kit: its name and a table of
// fields in declared order, each with its name (JSON and TOML member, debug name), optionally a
// short CBOR key, the member it reads and writes, and the codec of the member's type.
//
//     struct Rgb {
//         std::uint8_t red = 0, green = 0, blue = 0;
//         static constexpr auto describe = quillon::codec::record(
//             "Rgb", quillon::codec::field("red", &Rgb::red),
//             quillon::codec::field("green", &Rgb::green), quillon::codec::field("blue",
//             &Rgb::blue));
//     };
//
// A type declared elsewhere is described by specialising `quillon::codec::Describe<T>` with a
// `static constexpr auto value = record(...)`.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quillon::codec {

/// The codec of a value type: static functions per encoding (see codec.hpp for the members a
/// codec may have). Specialised for the built-in types, for described records, and by the
/// modules that define their own value types.
template <class T>
struct Codec;

/// Field option: read and write this field with the codec `C` instead of `Codec<M>`.
template <class C>
struct Use {};
template <class C>
inline constexpr Use<C> use{};

/// Field option for fixed arrays (also nested ones): the length texts say "an array of size N"
/// instead of "an array of length N".
struct ArraySize {};
inline constexpr ArraySize array_size{};

enum class ArrayWording { Length, Size };

/// Codec of a fixed array `A` (a std::array) with the given wording of its length texts.
template <class A, ArrayWording W>
struct ArrayCodec;

namespace detail {

template <class T>
struct is_std_array : std::false_type {};
template <class E, std::size_t N>
struct is_std_array<std::array<E, N>> : std::true_type {};

template <class M, class... Opts>
struct codec_for {
    using type = Codec<M>;
};
template <class M, class C>
struct codec_for<M, Use<C>> {
    using type = C;
};
template <class M>
struct codec_for<M, ArraySize> {
    static_assert(is_std_array<M>::value, "array_size applies to std::array fields");
    using type = ArrayCodec<M, ArrayWording::Size>;
};

}  // namespace detail

template <class T>
inline constexpr bool is_std_array_v = detail::is_std_array<T>::value;

/// One field of a record.
template <class T, class M, class C>
struct Field {
    using record_type = T;
    using member_type = M;
    using codec = C;

    std::string_view name;      // JSON and TOML member name, and the debug name
    std::string_view cbor_key;  // short CBOR key; the name when empty
    M T::*member;
    std::string_view debug_as{};  // debug name when it differs from the member name

    constexpr std::string_view key() const { return cbor_key.empty() ? name : cbor_key; }
    constexpr std::string_view debug_name() const { return debug_as.empty() ? name : debug_as; }
};

/// A field named `name` (JSON, TOML, debug form and CBOR key alike).
template <class T, class M, class... Opts>
constexpr auto field(std::string_view name, M T::*member, Opts...) {
    static_assert(sizeof...(Opts) <= 1, "one field option at most");
    return Field<T, M, typename detail::codec_for<M, Opts...>::type>{name, {}, member, {}};
}

/// A field of a device record: its debug name and its short CBOR key.
template <class T, class M, class... Opts>
constexpr auto field(std::string_view name, std::string_view cbor_key, M T::*member, Opts...) {
    static_assert(sizeof...(Opts) <= 1, "one field option at most");
    return Field<T, M, typename detail::codec_for<M, Opts...>::type>{name, cbor_key, member, {}};
}

/// The same field shown under another name in the debug form, for a member whose JSON name is no
/// identifier: `debug_named("macos", field("macos-app", &Platforms::macos))`.
template <class T, class M, class C>
constexpr Field<T, M, C> debug_named(std::string_view debug_name, Field<T, M, C> f) {
    f.debug_as = debug_name;
    return f;
}

/// A record: the name its messages and its debug form use, and its fields in declared order.
template <class... F>
struct Record {
    static constexpr std::size_t size = sizeof...(F);
    std::string_view name;
    std::tuple<F...> fields;

    constexpr std::array<std::string_view, size> names() const {
        return std::apply(
            [](const auto&... f) { return std::array<std::string_view, size>{f.name...}; }, fields);
    }
    constexpr std::array<std::string_view, size> keys() const {
        return std::apply(
            [](const auto&... f) { return std::array<std::string_view, size>{f.key()...}; },
            fields);
    }
};

template <class... F>
constexpr Record<F...> record(std::string_view name, F... fields) {
    return Record<F...>{name, std::tuple<F...>{fields...}};
}

/// Describes a type from outside: specialise with `static constexpr auto value = record(...)`.
template <class T>
struct Describe;

template <class T>
concept HasMemberDescription = requires {
    T::describe;
};
template <class T>
concept HasOutsideDescription = requires {
    Describe<T>::value;
};
template <class T>
concept Described = HasMemberDescription<T> || HasOutsideDescription<T>;

template <Described T>
constexpr const auto& description() {
    if constexpr (HasMemberDescription<T>) {
        return T::describe;
    } else {
        return Describe<T>::value;
    }
}

/// Calls `fn(field)` with field number `index` of a record description; answers its result
/// (false for an index out of range).
template <class R, class Fn>
bool with_field(const R& rec, std::size_t index, Fn&& fn) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        bool result = false;
        (void)((index == I ? (result = fn(std::get<I>(rec.fields)), true) : false) || ...);
        return result;
    }
    (std::make_index_sequence<R::size>{});
}

/// Calls `fn(field)` for every field in declared order while it answers true.
template <class R, class Fn>
bool for_each_field(const R& rec, Fn&& fn) {
    return std::apply([&](const auto&... f) { return (fn(f) && ...); }, rec.fields);
}

}  // namespace quillon::codec
