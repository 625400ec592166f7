#include "quillon_configurator/utils.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillon_configurator::utils {

namespace {

// The numbers of a dotted version string, or nothing when it is no version. The strings come
// from the network too: only ASCII digits count, and a number that does not fit 64 bits makes
// the string no version rather than an error.
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
    std::vector<std::uint64_t> numbers;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end == start) return std::nullopt;
        std::uint64_t value = 0;
        const auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, value);
        if (ec != std::errc() || ptr != text.data() + end) return std::nullopt;
        numbers.push_back(value);
        if (end == text.size()) return numbers;
        if (text[end] != '.') return std::nullopt;
        start = end + 1;
    }
}

}  // namespace

std::strong_ordering compare_version(std::string_view a, std::string_view b) {
    const auto left = parse_version(a);
    if (!left) return std::strong_ordering::equal;
    const auto right = parse_version(b);
    if (!right) return std::strong_ordering::equal;
    const std::size_t n = std::max(left->size(), right->size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t x = i < left->size() ? (*left)[i] : 0;
        const std::uint64_t y = i < right->size() ? (*right)[i] : 0;
        if (x != y) return x <=> y;
    }
    return std::strong_ordering::equal;
}

}  // namespace quillon_configurator::utils
