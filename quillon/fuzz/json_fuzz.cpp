// Fuzz target: the JSON text reader and the value reader. What reads must write text that reads
// again and writes the same text.

#include <cstdlib>
#include <string_view>

#include "fuzz_records.hpp"

namespace {

// Aborts, which the fuzzer reports as a crash, unless the written text reads back through both the
// text reader and the value reader and each rewrite matches that text byte for byte.
template <class T>
void round_trip(const T& value) {
    const std::string text = quillon::codec::json::write(value);
    const auto again = quillon::codec::json::read_text<T>(text);
    if (!again || quillon::codec::json::write(*again) != text) std::abort();
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) std::abort();
    const auto from_value = quillon::codec::json::read<T>(parsed);
    if (!from_value || quillon::codec::json::write(*from_value) != text) std::abort();
}

template <class T>
void read_both(std::string_view text, const nlohmann::json& parsed) {
    if (const auto value = quillon::codec::json::read_text<T>(text)) round_trip(*value);
    if (!parsed.is_discarded()) {
        if (const auto value = quillon::codec::json::read<T>(parsed)) round_trip(*value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Parsed once without exceptions; a failed parse yields a discarded value, which read_both
    // checks before using the value reader.
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    read_both<fuzz::Device>(text, parsed);
    read_both<quillon::keycode::KeyValue>(text, parsed);
    return 0;
}
