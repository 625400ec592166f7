// Fuzz target: the keyboard-family blob decoders (keyboard, its older form, V3 keypad). Whatever
// the bytes, a decoder answers a record or ConfigCborParseFailed; a record that decodes encodes
// to a blob that decodes to it again, and its interface form, when the range tests pass,
// survives JSON, TOML and the conversions.

#include "keyboard_family_fuzz.hpp"

namespace {

template <class Record, class Decode, class Encode>
const Record* decoded_again(const quillon::error::Result<Record>& decoded, Decode decode,
                            Encode encode) {
    if (!decoded) {
        fuzz::require(decoded.error().template is<quillon::error::ConfigCborParseFailed>());
        return nullptr;
    }
    fuzz::require(decode(encode(*decoded)) == *decoded);
    return &*decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    namespace kb = larkspire::cbor;
    namespace v3 = quillonv3::cbor;

    const auto keyboard = kb::device_from_cbor(input);
    if (const auto* device = decoded_again(keyboard, kb::device_from_cbor,
                                           [](const kb::Device& d) { return kb::to_cbor(d); })) {
        (void)kb::debug(*device);
        if (const auto interface = larkspire::config::Device::try_from(*device)) {
            fuzz::check_interface(*interface);
        }
    }
    const auto old = kb::device_old_from_cbor(input);
    if (const auto* device = decoded_again(old, kb::device_old_from_cbor,
                                           [](const kb::DeviceOld& d) { return kb::to_cbor(d); })) {
        // Whatever reads as the current form reads as the older one.
        if (keyboard) fuzz::require(*device == static_cast<const kb::DeviceOld&>(*keyboard));
        fuzz::check_interface(*larkspire::config::Device::try_from(*device));
    } else {
        fuzz::require(!keyboard);
    }

    const auto keypad = v3::CborConvertor::from_cbor(input);
    if (const auto* device =
            decoded_again(keypad, v3::CborConvertor::from_cbor, v3::CborConvertor::to_cbor)) {
        (void)v3::debug(*device);
        if (const auto interface = quillonv3::config::Device::try_from(*device)) {
            fuzz::require(v3::Device::try_from(*interface).has_value());
            fuzz::check_interface(*interface);
        }
    }
    return 0;
}
