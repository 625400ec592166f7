// Fuzz target: the TOML reader. What reads must write text that reads again and writes the same
// text.

#include <cstdlib>
#include <string_view>

#include "fuzz_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = quillon::codec::toml::read<fuzz::Config>(text);
    if (!read) {
        (void)read.error().to_string();
        return 0;
    }
    const std::string written = quillon::codec::toml::write(*read);
    const auto again = quillon::codec::toml::read<fuzz::Config>(written);
    if (!again || quillon::codec::toml::write(*again) != written) std::abort();
    return 0;
}
