#pragma once
// The multi-line debug form of the codec kit, for log lines that show a whole record:
//
//     Version {
//         version: "1.2.0",
//         infomation: VersionInfo {
//             platforms: VersionPlatforms {
//                 macos: None,
//                 linux: Some(
//                     VersionPlatform {
//                         hash: "..",
//                     },
//                 ),
//             },
//         },
//     }
//
// Records, optional values and sequences are laid out one item a line, four spaces a level;
// every other value is written by its codec's one-line debug form. Field names are the debug
// names of the record description.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "quillon/codec/codec.hpp"

namespace quillon::codec {

namespace pretty_detail {

enum class Shape { Scalar, Record, Optional, Sequence };

template <class C>
struct ShapeOf {
    static constexpr Shape shape = Shape::Scalar;
};
template <Described T>
struct ShapeOf<Codec<T>> {
    static constexpr Shape shape = Shape::Record;
};
template <class V>
struct ShapeOf<Codec<std::optional<V>>> {
    static constexpr Shape shape = Shape::Optional;
    using inner = Codec<V>;
};
template <class E>
struct ShapeOf<Codec<std::vector<E>>> {
    static constexpr Shape shape = Shape::Sequence;
    using inner = Codec<E>;
};
template <class E, std::size_t N>
struct ShapeOf<Codec<std::array<E, N>>> {
    static constexpr Shape shape = Shape::Sequence;
    using inner = Codec<E>;
};
template <class E, std::size_t N, ArrayWording W>
struct ShapeOf<ArrayCodec<std::array<E, N>, W>> {
    static constexpr Shape shape = Shape::Sequence;
    using inner = detail::element_codec<E, W>;
};

inline void indent(std::string& out, std::size_t level) {
    out.append(level * 4, ' ');
}

template <class C, class V>
void write(std::string& out, const V& value, std::size_t level);

template <class T>
void write_record(std::string& out, const T& value, std::size_t level) {
    const auto& desc = description<T>();
    out += desc.name;
    if constexpr (std::remove_cvref_t<decltype(desc)>::size > 0) {
        out += " {\n";
        for_each_field(desc, [&](const auto& f) {
            indent(out, level + 1);
            out += f.debug_name();
            out += ": ";
            write<detail::field_codec<decltype(f)>>(out, value.*(f.member), level + 1);
            out += ",\n";
            return true;
        });
        indent(out, level);
        out += '}';
    }
}

template <class C, class V>
void write(std::string& out, const V& value, std::size_t level) {
    constexpr Shape shape = ShapeOf<C>::shape;
    if constexpr (shape == Shape::Record) {
        write_record(out, value, level);
    } else if constexpr (shape == Shape::Optional) {
        if (!value) {
            out += "None";
            return;
        }
        out += "Some(\n";
        indent(out, level + 1);
        write<typename ShapeOf<C>::inner>(out, *value, level + 1);
        out += ",\n";
        indent(out, level);
        out += ')';
    } else if constexpr (shape == Shape::Sequence) {
        if (std::empty(value)) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (const auto& item : value) {
            indent(out, level + 1);
            write<typename ShapeOf<C>::inner>(out, item, level + 1);
            out += ",\n";
        }
        indent(out, level);
        out += ']';
    } else {
        C::debug(out, value);
    }
}

}  // namespace pretty_detail

/// The multi-line debug form of a value (see the top of this file).
template <class T, class C = Codec<T>>
std::string to_debug_pretty(const T& value) {
    std::string out;
    pretty_detail::write<C>(out, value, 0);
    return out;
}

}  // namespace quillon::codec
