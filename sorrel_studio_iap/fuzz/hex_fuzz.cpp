// Fuzz target: the Intel HEX reader. Whatever the text, it answers parts that are whole 2 KiB
// pages, one per page, or an error naming a line of the text.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "sorrel_studio_iap/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parts = sorrel_studio_iap::parser::HexParser(text).parse();
    if (!parts) {
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        if (parts.error().line == 0 || parts.error().line > lines) std::abort();
        return 0;
    }
    std::set<std::uint32_t> pages;
    for (const auto& part : *parts) {
        if (part.len != 2048 || part.address % 2048 != 0) std::abort();
        if (!pages.insert(part.address).second) std::abort();
    }
    return 0;
}
