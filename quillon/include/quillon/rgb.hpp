#pragma once
// The RGB colour record of the configuration records: one byte per component.

#include <cstdint>

#include "quillon/codec/describe.hpp"

namespace quillon::rgb {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const Rgb&) const = default;
};

}  // namespace quillon::rgb

template <>
struct quillon::codec::Describe<quillon::rgb::Rgb> {
    static constexpr auto value =
        record("Rgb", field("red", &rgb::Rgb::red), field("green", &rgb::Rgb::green),
               field("blue", &rgb::Rgb::blue));
};
