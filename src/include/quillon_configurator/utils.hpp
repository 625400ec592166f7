#pragma once
// Small helpers of the application.

#include <compare>
#include <string_view>

namespace quillon_configurator::utils {

/// Orders two dotted version strings (such as 1.2.0 and 1.10) number by number, a missing
/// number counting as 0 and leading zeros not counting. A string that is not one or more
/// groups of ASCII digits 0 to 9 separated by single dots, or that holds a number beyond 64
/// bits, is no version: any pair with such a string compares equal. Never fails.
std::strong_ordering compare_version(std::string_view a, std::string_view b);

}  // namespace quillon_configurator::utils
