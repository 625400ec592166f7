// Fuzz target: the blob decoders of one keypad family, chosen when compiled: QUILLON_FAMILY is
// its library's namespace, QUILLON_FAMILY_CBOR and QUILLON_FAMILY_CONFIG its two headers. Whatever
// the bytes, a decoder answers a record or ConfigCborParseFailed. A record that decodes encodes to
// a blob that decodes to it again; its interface form, when the range checks pass, survives JSON
// and TOML and converts back to a device record that is stable from then on.

#include <cstdlib>

#include QUILLON_FAMILY_CBOR
#include QUILLON_FAMILY_CONFIG

namespace {

using namespace QUILLON_FAMILY;

config::Config with(const config::Key& key) {
    return config::Config{key, *config::Light::try_from(cbor::Light{})};
}
config::Config with(const config::Light& light) {
    return config::Config{*config::Key::try_from(cbor::Keyboard{}), light};
}

template <class Device, class Interface, class Decode>
void check(std::span<const std::uint8_t> input, Decode decode) {
    const auto decoded = decode(input);
    if (!decoded) {
        if (!decoded.error().template is<quillon::error::ConfigCborParseFailed>()) std::abort();
        return;
    }
    const auto again = decode(cbor::to_cbor(*decoded));
    if (!again || !(*again == *decoded)) std::abort();
    (void)cbor::debug(*decoded);

    const auto interface = Interface::try_from(*decoded);
    if (!interface) return;
    const auto json = quillon::codec::json::read<Interface>(
        nlohmann::json::parse(quillon::codec::json::write(*interface)));
    if (!json || !(*json == *interface)) std::abort();
    const config::Config text = with(*interface);
    const auto toml = config::read_raw_config(config::write_raw_config(text));
    if (!toml || !(*toml == text)) std::abort();

    const Device device = Device::from(*interface);
    const auto back = Interface::try_from(device);
    if (!back || !(Device::from(*back) == device)) std::abort();
    if (!decode(cbor::to_cbor(device))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    check<cbor::Keyboard, config::Key>(input, &cbor::keyboard_from_cbor);
    check<cbor::Light, config::Light>(input, &cbor::light_from_cbor);
    return 0;
}
