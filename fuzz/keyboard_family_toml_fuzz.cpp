// Fuzz target: the TOML readers of the keyboard and V3 records (the table under `key` of the
// raw configuration). A record that reads survives its TOML and JSON and the conversions.

#include <string_view>

#include "keyboard_family_fuzz.hpp"

namespace {

template <class T>
void read(std::string_view text) {
    const auto raw = fuzz::codec::toml::read<fuzz::Raw<T>>(text);
    if (!raw) {
        (void)raw.error().to_string();
        return;
    }
    fuzz::check_interface(raw->key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    read<larkspire::config::Device>(text);
    read<quillonv3::config::Device>(text);
    return 0;
}
