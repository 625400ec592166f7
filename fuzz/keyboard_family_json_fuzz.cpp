// Fuzz target: the JSON readers of the keyboard and V3 records (command arguments and preset
// text). A record that reads survives its JSON and TOML and the conversions.

#include <string_view>

#include "keyboard_family_fuzz.hpp"

namespace {

template <class T>
void read_both(std::string_view text, const nlohmann::json& parsed) {
    if (const auto record = fuzz::codec::json::read_text<T>(text)) fuzz::check_interface(*record);
    if (!parsed.is_discarded()) {
        if (const auto record = fuzz::codec::json::read<T>(parsed)) fuzz::check_interface(*record);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    read_both<larkspire::config::Device>(text, parsed);
    read_both<quillonv3::config::Device>(text, parsed);
    return 0;
}
